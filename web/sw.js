// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The service worker: keeps the site in a cache so that the game installs and
// plays offline after the first visit (all of it but the screenshots). The
// network comes first while there is one, asked again (not the browser's
// kept answer), so that a new release is taken at once; a file named by its
// content's digest (the build fills the names in) comes from the cache first.
'use strict';

const CACHE = `pelmak-@PROJECT_VERSION@ ${new URL('./', location.href).pathname}`;
const SITE = [{{files}}];
const here = new URL('./', location.href).pathname;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(SITE.map((name) =>
    new Request(name, { cache: 'no-cache' })))).then(() => self.skipWaiting()));
});

// A cache for each version (the build fills it in) and each site of the
// origin, so a new release's files never mix with an older one's: the caches
// of this site's earlier versions go (and the one of the builds before caches
// had versions), and so do the files of this one no longer named.
self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names
      .filter((name) => name !== CACHE && (name === 'pelmak' || (name.startsWith('pelmak-') &&
        name.endsWith(` ${here}`))))
      .map((name) => caches.delete(name))))
    .then(() => caches.open(CACHE))
    .then((cache) => cache.keys().then((requests) => Promise.all(requests
      .filter((request) => kept(request) === null)
      .map((request) => cache.delete(request)))))
    .then(() => self.clients.claim()));
});

// The cache's name for a request of the site, or null for anything else (key
// files of ?replay= are fetched as they are). The page is the one page under
// any query; the other files are named with their digest, if they have one.
function kept(request) {
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== location.origin) return null;
  if (!url.pathname.startsWith(here)) return null;
  const path = url.pathname.slice(here.length);
  const name = url.pathname === here || path === 'index.html' ? 'index.html' : path + url.search;
  return SITE.includes(name) ? name : null;
}

self.addEventListener('fetch', (event) => {
  const name = kept(event.request);
  if (name === null) return;
  const digested = name.includes('?v=');
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    if (digested) {
      const copy = await cache.match(name);
      if (copy) return copy;
    }
    try {
      const response = await fetch(event.request.url, { cache: digested ? 'default' : 'no-cache',
        credentials: 'same-origin' });
      if (response.ok) await cache.put(name, response.clone());
      return response;
    } catch (error) {
      const copy = await cache.match(name);
      if (copy) return copy;
      throw error;
    }
  })());
});
