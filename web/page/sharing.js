// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// Games by address: a key file in an address of its own (#game= and the
// file, compressed, so that no server is needed), and the keys a page opened
// with #game= or ?replay=URL plays.

import { params } from './seen.js';

// Whether the browser can make and read such addresses.
export const sharing = typeof CompressionStream === 'function';

// The keys of a replay: ?replay=URL fetched, or a shared game in #game=.
export const startup = { url: null, text: null, error: null };

function base64url(bytes) {
  let text = '';
  for (const b of bytes) text += String.fromCharCode(b);
  return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}
function fromBase64url(text) {
  const bytes = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(bytes, (c) => c.charCodeAt(0));
}
async function through(stream, bytes) {
  const out = new Blob([bytes]).stream().pipeThrough(stream);
  return new Uint8Array(await new Response(out).arrayBuffer());
}

// The address that replays a key file.
export async function gameLink(keyFile) {
  const packed = await through(new CompressionStream('deflate-raw'),
    new TextEncoder().encode(keyFile));
  return `${location.origin}${location.pathname}#game=${base64url(packed)}`;
}
async function gameFromLink(data) {
  const bytes = await through(new DecompressionStream('deflate-raw'), fromBase64url(data));
  return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
}

// The keys to replay, if any, into startup: a shared game in the address, or
// a key file's; gives what the page says it plays.
export async function replayKeys() {
  if (location.hash.startsWith('#game=')) {
    startup.url = 'the shared game';
    try {
      startup.text = await gameFromLink(location.hash.slice('#game='.length));
    } catch (error) {
      startup.error = 'the address holds no key file that can be read';
    }
    return 'Playing the shared game.';
  }
  if (params.has('replay')) {
    startup.url = params.get('replay');
    try {
      const response = await fetch(new URL(startup.url, location.href));
      if (!response.ok) throw new Error(`HTTP status ${response.status}`);
      startup.text = await response.text();
    } catch (error) {
      startup.error = `cannot fetch the key file (${error.message})`;
    }
    return `Playing the key file ${startup.url}.`;
  }
  return 'Press a key or tap to start.';
}

// A shared game opened in this page is played from the start.
window.addEventListener('hashchange', () => {
  if (location.hash.startsWith('#game=')) location.reload();
});
