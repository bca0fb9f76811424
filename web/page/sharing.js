// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// Games by address: a key file in an address of its own (#game= and the
// file, compressed, so that no server is needed), and the key file a page
// opened with #game= or ?replay=URL plays. The program reads that file as
// the game asks for keys, a piece at a time (checked whole first, then read
// again for the game), and the page holds no more of it than a piece: a
// shared game is unpacked from the address as the program reads, a fetched
// key file kept by the browser as a blob (outside the page's memory) and
// read a slice at a time.

import { tell } from './messages.js';
import { params } from './seen.js';

// Whether the browser can make and read such addresses.
export const sharing = typeof CompressionStream === 'function';

// The most the page plays of a key file, shared or fetched: 16 MiB. The
// busiest game recorded (bench/busy.keys, two keys every frame) writes
// 1.7 MB in half an hour, so this is over four hours of it; a shared game
// that unpacks to more is a bomb, and a fetched file that holds more is a
// runaway (or endless) answer, which would otherwise be read for ever before
// the game could start.
export const mostKeyBytes = 16 * 1024 * 1024;
const tooLong = 'more than 16 MiB, more than the page plays';
// The longest address the browser opens.
const longestAddress = 2 * 1024 * 1024;
// A key file of ?replay= from which nothing more has come for this long is
// given up.
const stalledMs = 30 * 1000;

// The replay, if any: what the page plays (its name in the program's
// lines), why it cannot be played at all, and why its last read failed.
export const startup = { url: null, error: null, failure: null };

// The replay's key file: read(size) gives its next bytes (none at its end)
// or throws, rewind() goes back to its start.
let source = null;

// A fault of the key file that says what is wrong in its own words.
class Refused extends Error {}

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

// The address that replays a key file; null when the game is too long for
// one (more than the page plays, or an address longer than the browser opens).
export async function gameLink(keyFile) {
  const bytes = new TextEncoder().encode(keyFile);
  if (bytes.length > mostKeyBytes) return null;
  const packed = await through(new CompressionStream('deflate-raw'), bytes);
  const link = `${location.origin}${location.pathname}#game=${base64url(packed)}`;
  return link.length > longestAddress ? null : link;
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

// A shared game: unpacked from the address as it is read, anew from its start.
function sharedGame(data) {
  const packed = fromBase64url(data);
  let reading = null;
  return {
    async read(size) {
      try {
        if (reading === null) {
          reading = { bytes: inPieces(packed).pipeThrough(new DecompressionStream('deflate-raw'))
            .getReader(), left: new Uint8Array(0), unpacked: 0 };
        }
        while (reading.left.length === 0) {
          const { done, value } = await reading.bytes.read();
          if (done) return reading.left;
          reading.unpacked += value.length;
          if (reading.unpacked > mostKeyBytes) throw new Refused(`unpacks to ${tooLong}`);
          reading.left = value;
        }
      } catch (error) {
        if (error instanceof Refused) throw error;
        throw new Refused('the address holds no key file that can be read');
      }
      const piece = reading.left.subarray(0, size);
      reading.left = reading.left.subarray(piece.length);
      return piece;
    },
    rewind() {
      reading?.bytes.cancel().catch(() => {});
      reading = null;
    },
  };
}

// How much of a key file has come, as the status line tells it.
function loaded(bytes) {
  const kb = bytes < 10240 ? (bytes / 1024).toFixed(1) : String(Math.round(bytes / 1024));
  return `Loading the key file\u2026 ${bytes < 1024 ? `${bytes} bytes` : `${kb} KB`} so far.`;
}

// A key file of ?replay=: fetched whole before the program starts (at most
// mostKeyBytes of it), into a blob a megabyte at a time, then read a slice
// at a time. A fetched body held open would be read by the browser into the
// page whole, whatever is taken from it. A server that sends nothing for
// stalledMs, before its answer or in the middle of it, is given up.
async function keyFileAt(url) {
  const stop = new AbortController();
  let timer = null;
  const watch = () => {
    clearTimeout(timer);
    timer = setTimeout(() => stop.abort(), stalledMs);
  };
  const stalled = `nothing came for ${stalledMs / 1000} seconds`;
  watch();
  try {
    return await fetchedKeyFile(url, stop.signal, watch);
  } catch (error) {
    if (stop.signal.aborted) throw new Error(stalled);
    throw error;
  } finally {
    clearTimeout(timer);
  }
}

async function fetchedKeyFile(url, signal, progress) {
  const response = await fetch(url, { signal });
  if (!response.ok) throw new Error(`HTTP status ${response.status}`);
  let kept = new Blob([]);
  if (response.body) {
    const reader = response.body.getReader();
    let parts = [];
    let held = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      progress();
      tell({ loading: loaded(kept.size + held + value.length) });
      if (kept.size + held + value.length > mostKeyBytes) {
        reader.cancel().catch(() => {});
        throw new Refused(`holds ${tooLong}`);
      }
      parts.push(value);
      held += value.length;
      if (held >= 1024 * 1024) {
        kept = new Blob([kept, ...parts]);
        parts = [];
        held = 0;
      }
    }
    kept = new Blob([kept, ...parts]);
  }
  let at = 0;
  return {
    async read(size) {
      const piece = new Uint8Array(await kept.slice(at, at + size).arrayBuffer());
      at += piece.length;
      return piece;
    },
    rewind() {
      at = 0;
    },
  };
}

// The next bytes of the replay, at most size of them (an empty array at its
// end), or null when they cannot be read (startup.failure tells why).
export async function keyBytes(size) {
  try {
    return await source.read(size);
  } catch (error) {
    startup.failure = error instanceof Refused ? error.message : `cannot be read (${error.message})`;
    return null;
  }
}

// The next read starts again from the replay's first byte.
export function keyRewind() {
  source.rewind();
}

// The keys to replay, if any: a shared game in the address, or a key file's
// (the status line tells its loading, then that it plays).
export async function replayKeys() {
  if (location.hash.startsWith('#game=')) {
    startup.url = 'the shared game';
    try {
      source = sharedGame(location.hash.slice('#game='.length));
    } catch (error) {
      startup.error = 'the address holds no key file that can be read';
    }
    tell({ replay: 'the shared game', soundHint: true });
    return;
  }
  if (params.has('replay')) {
    startup.url = params.get('replay');
    tell({ phase: 'loading' });
    try {
      source = await keyFileAt(new URL(startup.url, location.href));
    } catch (error) {
      startup.error = error instanceof Refused ? error.message
        : `cannot fetch the key file (${error.message})`;
    }
    tell({ phase: 'start', replay: `the key file ${startup.url}`, soundHint: true });
    return;
  }
  tell({ phase: 'start' });
}

// A shared game opened in this page is played from the start.
window.addEventListener('hashchange', () => {
  if (location.hash.startsWith('#game=')) location.reload();
});
