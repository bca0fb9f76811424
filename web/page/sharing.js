// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// Games by address: a key file in an address of its own (#game= and the
// file, compressed, so that no server is needed), and the key file a page
// opened with #game= or ?replay=URL plays. The program reads that file as
// the game asks for keys, a piece at a time (checked whole first, then read
// again for the game), so the page holds no more of it than a piece: the
// address is unpacked, or the URL fetched, as the program reads.

import { params } from './seen.js';

// Whether the browser can make and read such addresses.
export const sharing = typeof CompressionStream === 'function';

// The most a shared game may unpack to: 8 MiB. The busiest game recorded
// (bench/busy.keys, two keys every frame) writes 1.7 MB in half an hour, and
// an address of the longest the browser opens (2 MB) holds about 5.6 MB of
// such keys; what unpacks to more is no game of ours but a bomb.
export const mostSharedBytes = 8 * 1024 * 1024;
// The most a key file of ?replay= may hold: 64 MiB, over 18 hours of the
// busiest game, so that a runaway or endless answer is refused instead of
// read for ever before the game can start.
export const mostFetchedBytes = 64 * 1024 * 1024;

// The replay, if any: what the page plays (its name in the program's
// lines), why it cannot be played at all, and why its last read failed.
export const startup = { url: null, error: null, failure: null };

// The open replay: how to read it from its start, what its faults are
// called, and the reading under way.
let source = null;
let reading = null;

class TooLong extends Error {}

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

// The bytes given to a stream a small piece at a time, as it asks: a piece
// of deflate unpacks to at most about a thousand times its size, so the
// unpacked bytes waiting to be read stay below a megabyte.
function inPieces(bytes, piece = 1024) {
  let at = 0;
  return new ReadableStream({
    pull(controller) {
      if (at >= bytes.length) {
        controller.close();
        return;
      }
      controller.enqueue(bytes.slice(at, at + piece));
      at += piece;
    },
  }, { highWaterMark: 0 });
}

// The address that replays a key file; null when it is longer than a
// shared game may be.
export async function gameLink(keyFile) {
  const bytes = new TextEncoder().encode(keyFile);
  if (bytes.length > mostSharedBytes) return null;
  const packed = await through(new CompressionStream('deflate-raw'), bytes);
  return `${location.origin}${location.pathname}#game=${base64url(packed)}`;
}

// A shared game: its bytes unpacked from the address as they are read.
function sharedGame(data) {
  const packed = fromBase64url(data);
  return {
    most: mostSharedBytes,
    tooLong: 'unpacks to more than 8 MiB, more than a shared game may hold',
    unreadable: () => 'the address holds no key file that can be read',
    open: async () => inPieces(packed).pipeThrough(new DecompressionStream('deflate-raw')),
  };
}

async function fetched(url, init) {
  const response = await fetch(url, init);
  if (!response.ok) throw new Error(`HTTP status ${response.status}`);
  return response.body ?? new Blob([]).stream();
}

// A key file of ?replay=: fetched first before the program starts (so that
// a missing file is told at once), its body read as the program asks; read
// again, it is fetched again, from the browser's cache when it keeps it.
async function keyFileAt(url) {
  let first = await fetched(url);
  return {
    most: mostFetchedBytes,
    tooLong: 'holds more than 64 MiB, more than the page plays',
    unreadable: (error) => `cannot fetch the key file (${error.message})`,
    open: async () => {
      const body = first ?? await fetched(url, { cache: 'force-cache' });
      first = null;
      return body;
    },
  };
}

// The next bytes of the replay, at most size of them (an empty array at its
// end), or null when they cannot be read (startup.failure tells why).
export async function keyBytes(size) {
  try {
    if (reading === null) reading = { reader: (await source.open()).getReader(), left: null, read: 0 };
    while (reading.left === null || reading.left.length === 0) {
      const { done, value } = await reading.reader.read();
      if (done) return new Uint8Array(0);
      reading.read += value.length;
      if (reading.read > source.most) throw new TooLong();
      reading.left = value;
    }
    const piece = reading.left.subarray(0, size);
    reading.left = reading.left.subarray(piece.length);
    return piece;
  } catch (error) {
    startup.failure = error instanceof TooLong ? source.tooLong : source.unreadable(error);
    keyRewind();
    return null;
  }
}

// The next read starts again from the replay's first byte.
export function keyRewind() {
  reading?.reader.cancel().catch(() => {});
  reading = null;
}

// The keys to replay, if any: a shared game in the address, or a key file's;
// gives what the page says it plays.
export async function replayKeys() {
  if (location.hash.startsWith('#game=')) {
    startup.url = 'the shared game';
    try {
      source = sharedGame(location.hash.slice('#game='.length));
    } catch (error) {
      startup.error = 'the address holds no key file that can be read';
    }
    return 'Playing the shared game.';
  }
  if (params.has('replay')) {
    startup.url = params.get('replay');
    try {
      source = await keyFileAt(new URL(startup.url, location.href));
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
