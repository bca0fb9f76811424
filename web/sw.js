// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The service worker: keeps the site in a cache so that the game installs and
// plays offline after the first visit (all of it but the screenshots, which
// only an install prompt or a software centre shows, online). The network
// comes first while there is one (so a new build is taken at once), and what
// it gives refreshes the cache.
'use strict';

const CACHE = `pelmak-@PROJECT_VERSION@ ${new URL('./', location.href).pathname}`;
const SITE = ['index.html', 'pelmak.css', 'pelmak.js', 'pelmak.wasm',
  'manifest.webmanifest', 'icon-32.png', 'icon-192.png', 'icon-512.png',
  'icon-maskable-192.png', 'icon-maskable-512.png',
  // The page's modules.
  'page/main.js', 'page/controls.js', 'page/gamepad.js', 'page/keeping.js', 'page/keys.js',
  'page/layout.js', 'page/messages.js', 'page/painting.js', 'page/pause.js', 'page/seen.js',
  'page/sharing.js', 'page/sound.js', 'page/store.js', 'page/touch.js', 'page/worker.js',
  'page/hall.js'];
const here = new URL('./', location.href).pathname;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(SITE))
    .then(() => self.skipWaiting()));
});

// A cache for each version (the build fills it in) and each site of the
// origin, so a new release's files never mix with an older one's: the caches
// of this site's earlier versions go (and the one of the builds before caches
// had versions).
self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names
      .filter((name) => name !== CACHE && (name === 'pelmak' || (name.startsWith('pelmak-') &&
        name.endsWith(` ${here}`))))
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// The cache's name for a request of the site, or null for anything else (key
// files of ?replay= are fetched as they are). The page is the one page under
// any query.
function kept(request) {
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== location.origin) return null;
  const name = url.pathname === here ? 'index.html' : url.pathname.slice(here.length);
  return url.pathname.startsWith(here) && SITE.includes(name) ? name : null;
}

self.addEventListener('fetch', (event) => {
  const name = kept(event.request);
  if (name === null) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    try {
      const response = await fetch(event.request);
      if (response.ok) await cache.put(name, response.clone());
      return response;
    } catch (error) {
      const copy = await cache.match(name);
      if (copy) return copy;
      throw error;
    }
  })());
});
