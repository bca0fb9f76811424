// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// Plays the browser build in Chromium: the start picture, the ship's keys, the
// firing tone on the audio clock, the credits and the replay of key files;
// the picture at every size, touch buttons and gamepads, the pause of a page
// left alone, key files kept and shared, the best score, and the site alone
// and offline. PELMAK_WEB_DIR names the site's folder (index.html, pelmak.js,
// pelmak.wasm and the rest); screenshots go to the folder the test runs in.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { delimiter, extname, join, normalize } from 'node:path';
import { createHash } from 'node:crypto';
import { after, before, describe, test } from 'node:test';
import { deflateRawSync, gzipSync } from 'node:zlib';

import { chromium } from 'playwright-core';

const site = process.env.PELMAK_WEB_DIR;
assert.ok(site && existsSync(join(site, 'pelmak.wasm')), `no web site in ${site}`);

const MiB = 2 ** 20;
// A comment line of 100 bytes: files of nothing else pass every check of a line.
const COMMENT = `#${' '.repeat(98)}\n`;

// A key file of about bytes whose game ends at frame 10 (Escape, then the
// key after the credits), after a MiB of comments, the rest of its keys
// never read.
function longKeyFile(bytes) {
  const lines = [COMMENT.repeat(MiB / COMMENT.length).slice(0, -1), '0 32', '5 54', '10 27',
    '10 32'];
  let size = MiB;
  for (let f = 11; size < bytes; f++) {
    lines.push(`${f} 54`);
    size += lines[lines.length - 1].length + 1;
  }
  return `${lines.join('\n')}\n`;
}
const WITH_NUL = '0 32\n5 54\0\n10 27\n10 32\n';

// Key files the replay tests fetch.
const keyFiles = {
  '/keys/nul.txt': WITH_NUL,
  '/keys/long.txt': longKeyFile(10 * MiB),
  '/keys/right.txt': '# one step right\n0 54\n\n',
  // The start, then three keys typed ahead in one frame: one step right.
  '/keys/ahead.txt': '0 32\n3 52\n3 54\n3 54\n',
  '/keys/start.txt': '0 32\n',
  '/keys/bad-code.txt': '0 54\n3 300\n',
  '/keys/backwards.txt': '5 54\n3 27\n',
  // The start of a game that scores a point by frame 44; the keys run out at frame 60.
  '/keys/score.txt': ['0 32', '1 52', '2 52', '3 52', '4 52', '5 52', '6 52', '7 52', '8 52',
    '9 52', '10 48', '11 48', '12 48', ...[18, 20, 23, 25, 27, 29, 31, 34, 36, 38, 40, 42]
      .map((f) => `${f} 54`), ...Array.from({ length: 17 }, (_, i) => `${44 + i} 52`), ''].join('\n'),
};

const types = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
  '.png': 'image/png', '.webmanifest': 'application/manifest+json',
};

// The server, and whether it is down (every request cut off).
const network = { down: false };
// Whether the trickling key file may send its end, and what sends it.
const trickleGate = { passed: false, waiting: null };

// Answers a request for a file of the site or a key file of the tests;
// index.html as edit(its text) gives it, when edit is given.
function sendSite(path, response, edit = null) {
  if (path === '/keys/endless.txt') {
    // An answer that does not end: comment lines until the page stops
    // reading (or 128 MiB).
    response.writeHead(200, { 'content-type': 'text/plain' });
    const piece = Buffer.alloc(COMMENT.length * 640, COMMENT);
    let sent = 0;
    const more = () => {
      while (!response.destroyed && sent < 128 * 2 ** 20) {
        sent += piece.length;
        if (!response.write(piece)) {
          response.once('drain', more);
          return;
        }
      }
      response.end();
    };
    more();
    return;
  }
  if (path === '/keys/trickle.txt' || path === '/keys/stall.txt') {
    // The start file a line every 50 ms; after three lines the trickling
    // one waits for the test to have seen the page say that it loads (see
    // trickleSeen), the stalling one holds the answer open for ever.
    response.writeHead(200, { 'content-type': 'text/plain' });
    const lines = ['# a slow server', '0 32', '3 54', '# the end'].map((l) => `${l}\n`);
    let sent = 0;
    const next = () => {
      if (response.destroyed) return;
      if (sent === 3) {
        if (path === '/keys/stall.txt') return;
        if (!trickleGate.passed) {
          trickleGate.waiting = next;
          return;
        }
      }
      if (sent === lines.length) {
        response.end();
        return;
      }
      response.write(lines[sent++]);
      setTimeout(next, 50);
    };
    next();
    return;
  }
  if (path in keyFiles) {
    response.writeHead(200, { 'content-type': 'text/plain' });
    response.end(keyFiles[path]);
    return;
  }
  const file = join(site, normalize(path === '/' ? '/index.html' : path));
  if (!file.startsWith(site) || !existsSync(file) || !(extname(file) in types)) {
    response.writeHead(404);
    response.end();
    return;
  }
  response.writeHead(200, { 'content-type': types[extname(file)] });
  const index = file === join(site, 'index.html');
  response.end(index && edit ? edit(readFileSync(file, 'utf8')) : readFileSync(file));
}

function serve(edit = null) {
  const server = createServer((request, response) => {
    if (network.down) {
      request.socket.destroy();
      return;
    }
    sendSite(new URL(request.url, 'http://localhost').pathname, response, edit);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function chromiumOnPath() {
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = join(dir, name);
      if (existsSync(candidate)) return candidate;
    }
  }
  assert.fail('no chromium on PATH (install the web packages: tools/install-deps web)');
}

let server;
let browser;
let origin;

before(async () => {
  server = await serve();
  origin = `http://127.0.0.1:${server.address().port}`;
  const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--disable-quic', '--no-first-run', '--headless'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await chromium.launch({ executablePath: chromiumOnPath(), headless: true, args });
});

after(async () => {
  await browser?.close();
  server?.close();
});

// What every page of the test holds before its own script runs: helpers that
// look at the page from inside it, as window.testing.
function pageHelpers() {
  const screen = () => document.getElementById('screen');
  const colourAt = (data, width) => (x, y) => {
    const i = 4 * (y * width + x);
    return (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
  };
  window.testing = {
    // The canvas now: its size, the colours (0xRRGGBB) of the points asked
    // for, and how many pixels of each rectangle {x0, y0, x1, y1, colour}
    // have that colour.
    canvas(points = [], rectangles = []) {
      const c = screen();
      const at = colourAt(c.getContext('2d').getImageData(0, 0, c.width, c.height).data, c.width);
      const count = ({ x0, y0, x1, y1, colour }) => {
        let n = 0;
        for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) if (at(x, y) === colour) n++;
        return n;
      };
      return {
        width: c.width, height: c.height,
        colours: points.map(([x, y]) => at(x, y)), counts: rectangles.map(count),
      };
    },
    // True when the ship's fill (blue) is centred on column x: ten columns
    // either side inside it, fifteen outside.
    shipAt(x) {
      const { colours } = this.canvas([[x, 445], [x - 10, 445], [x + 10, 445], [x - 15, 445],
        [x + 15, 445]]);
      return colours.slice(0, 3).every((c) => c === 0x0000aa) &&
        colours.slice(3).every((c) => c !== 0x0000aa);
    },
    // The keys the game has read, as [frames, code] pairs.
    keysRead() {
      return window.pelmak.keyFile.split('\n').filter(Boolean).map((l) => l.split(' ').map(Number));
    },
    // Resolves at the next frame of the display after the page has painted
    // what was presented (a paint waits at most a display frame).
    displayFrame() {
      return new Promise((resolve) => {
        const frame = () => requestAnimationFrame(() => resolve(true));
        const wait = () => (window.pelmak.shown() === null ? setTimeout(wait, 1) : frame());
        wait();
      });
    },
    // The pixels [x, y] where the canvas differs from the picture (a data:
    // URL), at most limit of them; [[-1, -1]] when the sizes differ.
    async differences(url, limit = 100) {
      const image = new Image();
      image.src = url;
      await image.decode();
      const c = screen();
      if (image.width !== c.width || image.height !== c.height) return [[-1, -1]];
      const other = new OffscreenCanvas(c.width, c.height).getContext('2d');
      other.drawImage(image, 0, 0);
      const a = colourAt(c.getContext('2d').getImageData(0, 0, c.width, c.height).data, c.width);
      const b = colourAt(other.getImageData(0, 0, c.width, c.height).data, c.width);
      const found = [];
      for (let y = 0; y < c.height && found.length < limit; y++) {
        for (let x = 0; x < c.width && found.length < limit; x++) {
          if (a(x, y) !== b(x, y)) found.push([x, y]);
        }
      }
      return found;
    },
  };
}

// A browser context whose pages hold the helpers.
async function newContext(options) {
  const context = await browser.newContext(options);
  await context.addInitScript(pageHelpers);
  return context;
}

// Waits until check, run in the page with arg, gives a truthy value, and
// returns that value. The page looks every 10 ms (a hidden page less often).
async function until(page, check, what, { arg, seconds = 15 } = {}) {
  try {
    const handle = await page.waitForFunction(check, arg, { timeout: seconds * 1000, polling: 10 });
    return await handle.jsonValue();
  } catch (error) {
    if (error.name === 'TimeoutError') assert.fail(`timed out waiting for ${what}`);
    throw error;
  }
}

// The canvas now (see testing.canvas).
function canvas(page, points = [], rectangles = []) {
  return page.evaluate(([p, r]) => window.testing.canvas(p, r), [points, rectangles]);
}

// Whether the canvas shows the ship centred on column x now.
function shipAt(page, x) {
  return page.evaluate((column) => window.testing.shipAt(column), x);
}

// Waits until the canvas shows the ship centred on column x.
function untilShipAt(page, x, what) {
  return until(page, (column) => window.testing.shipAt(column), what, { arg: x });
}

// Waits until the page's display has shown what the program presented last.
function painted(page) {
  return page.evaluate(() => window.testing.displayFrame());
}

// True when the pixels that differ are none, or just the blink of the text
// cursor: the two bottom rows of one 8 x 16 text cell, whole. The cursor
// blinks on the host's clock, so a screen left at any moment may show it or not.
function cursorBlinkOnly(differences) {
  if (differences.length === 0) return true;
  if (differences.length !== 16) return false;
  const x0 = Math.min(...differences.map(([x]) => x));
  const y0 = Math.min(...differences.map(([, y]) => y));
  return x0 % 8 === 0 && y0 % 16 === 14 &&
    differences.every(([x, y]) => x - x0 < 8 && y - y0 < 2);
}

const BLUE = 0x0000aa;
const LIGHT_BLUE = 0x5555ff;
const LIGHT_GREY = 0xaaaaaa;
const DARK_GREY = 0x555555;
const WHITE = 0xffffff;

async function firstPicture(page) {
  await until(page, () => window.pelmak && (window.pelmak.paints > 0 ||
    window.pelmak.status !== null), 'the first picture');
}

// A page in a context of its own; device: the context's options (viewport,
// isMobile, hasTouch, ...). Closing the page closes its context.
async function open(path = '/', prepare = async () => {}, device = {}) {
  const context = await newContext({ viewport: { width: 1400, height: 1100 }, ...device });
  const page = await context.newPage();
  page.on('close', () => context.close());
  await prepare(page);
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.goto(origin + path);
  await firstPicture(page);
  return { page, problems };
}

const PHONE = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true,
  deviceScaleFactor: 3 };

// The centre of an element, in the page's coordinates.
async function centre(page, selector) {
  const box = await page.locator(selector).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

// The keys the game has read, as [frames, code] pairs.
function keysRead(page) {
  return page.evaluate(() => window.testing.keysRead());
}

// The address of a shared game whose key file is these bytes.
function sharedGame(bytes) {
  return `/#game=${deflateRawSync(Buffer.from(bytes, 'latin1')).toString('base64url')}`;
}

// The tab's memory: its JavaScript heaps and the array buffers they hold
// (the program's own 16 MiB heap is not among them).
async function tabMemory(cdp) {
  const { usedSize, embedderHeapUsedSize, backingStorageSize } =
    await cdp.send('Runtime.getHeapUsage');
  assert.equal(typeof backingStorageSize, 'number', 'the array buffers measured');
  return usedSize + embedderHeapUsedSize + backingStorageSize;
}

// Watches the tab's memory from before the page loads: peak() gives the
// most seen (every 10 ms), retained() what is left after a collection.
async function watchMemory(page) {
  const cdp = await page.context().newCDPSession(page);
  let most = await tabMemory(cdp);
  let watching = true;
  const watched = (async () => {
    while (watching) {
      most = Math.max(most, await tabMemory(cdp).catch(() => 0));
      await new Promise((resolve) => { setTimeout(resolve, 10); });
    }
  })();
  return {
    async peak() {
      watching = false;
      await watched;
      return most;
    },
    async retained() {
      await cdp.send('HeapProfiler.collectGarbage');
      return tabMemory(cdp);
    },
  };
}

const mib = (bytes) => `${(bytes / MiB).toFixed(1)} MiB`;

// The program's heap: fixed at 16 MiB, it never grows.
function programHeap(page) {
  return page.evaluate(() => wasmMemory.buffer.byteLength);
}

// The firing tone once it is scheduled on the audio clock, with the silence after it.
function firingTone(page) {
  return until(page, () => {
    const log = window.pelmak.tones;
    const fire = log.findIndex((t) => t.requested === 640);
    return fire >= 0 && fire + 1 < log.length ? log.slice(fire, fire + 2) : null;
  }, 'the firing tone and the silence after it');
}

// The end of a game: the status, the score, the key file, the record's
// digest after every frame, the share link and the last picture as shown.
async function theEnd(page, seconds = 15) {
  await until(page, () => window.pelmak.status !== null && document.getElementById('share').href
    .includes('#game='), 'the end and its share link', { seconds });
  await painted(page);
  return page.evaluate(() => ({ status: window.pelmak.status, score: window.pelmak.score,
    keyFile: window.pelmak.keyFile, records: window.pelmak.records,
    share: document.getElementById('share').href,
    picture: document.getElementById('screen').toDataURL() }));
}

// Waits for the end of the game replayed in page and checks that it is the
// game played: the same record after every frame, the same keys read at the
// same frames, the same score and status, and the same last screen (but for
// the cursor's blink, which goes by the clock).
async function sameGame(page, played, what = '') {
  const replayed = await theEnd(page, 60);
  const frames = Math.max(played.records.length, replayed.records.length);
  let differ = 0;
  while (differ < frames && played.records[differ] === replayed.records[differ]) differ++;
  assert.ok(differ === frames, `${what}the record differs after frame ${differ + 1} ` +
    `(${played.records.length} frames played, ${replayed.records.length} replayed)`);
  assert.deepEqual(
    { status: replayed.status, score: replayed.score, keyFile: replayed.keyFile },
    { status: played.status, score: played.score, keyFile: played.keyFile }, what);
  const differences = await page.evaluate((url) => window.testing.differences(url),
    played.picture);
  assert.ok(cursorBlinkOnly(differences), `${what}the last screen differs at ` +
    `${JSON.stringify(differences.slice(0, 20))}`);
}

describe('the page', () => {
  test('shows the start picture: ship, ground and status line, crisply scaled', async () => {
    const { page, problems } = await open();
    const expected = [
      [300, 445, BLUE], [300, 450, LIGHT_BLUE], [300, 420, LIGHT_BLUE], [300, 451, 0],
      [0, 452, LIGHT_GREY], [639, 452, LIGHT_GREY], [0, 453, DARK_GREY], [639, 479, DARK_GREY],
      [400, 300, 0],
    ];
    // "Lives: 3   Level: 1   Score: 0" fills the first 30 cells of row 1 and no more.
    const text = [{ x0: 0, y0: 0, x1: 240, y1: 16, colour: WHITE },
      { x0: 240, y0: 0, x1: 640, y1: 16, colour: WHITE }];
    const c = await canvas(page, expected.map(([x, y]) => [x, y]), text);
    assert.deepEqual([c.width, c.height], [640, 480]);
    expected.forEach(([x, y, colour], i) => {
      assert.equal(c.colours[i].toString(16), colour.toString(16), `pixel (${x}, ${y})`);
    });
    assert.ok(c.counts[0] > 0, 'status text drawn');
    assert.equal(c.counts[1], 0, 'nothing after the status text');
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('screen'))
      .imageRendering), 'pixelated');
    assert.match(await page.textContent('#keys'), /4.*left.*6.*right.*0.*fire/s);
    assert.equal(await page.textContent('#status'), 'Press a key or tap to start.');
    assert.ok(await page.isHidden('#caption'), 'nothing over the picture');
    assert.equal(await page.textContent('h1'), 'Pelmak');
    assert.deepEqual(await page.evaluate(() => {
      const r = document.querySelector('h1').getBoundingClientRect();
      return [r.width, r.height];
    }), [1, 1], 'the heading visually hidden');
    await page.screenshot({ path: 'start-picture.png' });
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('moves the ship one step per key, from the number row and the keypad', async () => {
    const { page } = await open();
    // A key name is typed; {code, key} is the event of a keypad with NumLock off.
    const steps = [['6', 310], ['Numpad6', 320], ['Numpad4', 310], ['4', 300],
      [{ code: 'Numpad6', key: 'ArrowRight' }, 310]];
    for (const [key, x] of steps) {
      if (typeof key === 'string') {
        await page.keyboard.press(key);
      } else {
        await page.evaluate((init) => window.dispatchEvent(new KeyboardEvent('keydown', init)), key);
      }
      await untilShipAt(page, x, `the ship at ${x} after ${JSON.stringify(key)}`);
    }
    await page.close();
  });

  test('fires with "0": a 640 Hz tone on the audio clock, held until the frame ends', async () => {
    const { page } = await open();
    // A key that does nothing starts the frames and the audio clock.
    await page.keyboard.press('x');
    await until(page, () => window.pelmak.audioState === 'running', 'the audio clock');
    await page.keyboard.press('0');
    const [fire, silence] = await firingTone(page);
    assert.ok(Math.abs(fire.hz - 1193181 / 1864) < 1e-9, `tone ${fire.hz} Hz`);
    assert.deepEqual([silence.requested, silence.hz], [0, 0]);
    assert.ok(fire.time !== null && silence.time !== null, 'scheduled on the audio clock');
    const held = silence.at - fire.at;
    assert.ok(held > 0);
    assert.ok(Math.abs((silence.time - fire.time) * 1000 - held) < 1e-6, 'the tone keeps its length');
    await page.close();
  });

  // The page draws only the rectangles that changed: what it drew must be
  // the whole picture as presented, however long nothing changed before, as
  // the ball moves, as the text cursor blinks, and after a resize.
  test('draws every change presented: after a still second, moving, resized, blinking', async () => {
    const { page } = await open();
    // The pixels where the canvas differs from the picture presented: once
    // nothing is left to paint (at most 0.2 s after, as a paint waits at
    // most a display frame), else after each of some paints (at most 5 s of
    // them), and how many were looked at.
    const drawnFor = (paints) => page.evaluate((n) => new Promise((resolve) => {
      let differ = 0;
      let looked = 0;
      const look = ({ indices, colours, width, height }) => {
        const drawn = new Uint32Array(document.getElementById('screen').getContext('2d')
          .getImageData(0, 0, width, height).data.buffer);
        for (let i = 0; i < width * height; i++) if (drawn[i] !== colours[indices[i] & 15]) differ++;
        looked++;
      };
      let timer = null;
      const done = () => {
        clearTimeout(timer);
        window.pelmak.painted = null;
        resolve({ differ, looked });
      };
      if (n === 0) {
        const until = performance.now() + 200;
        const still = () => {
          const shown = window.pelmak.shown();
          if (!shown && performance.now() < until) {
            setTimeout(still, 1);
            return;
          }
          if (shown) look(shown);
          done();
        };
        still();
        return;
      }
      timer = setTimeout(done, 5000);
      window.pelmak.painted = (shown) => {
        look(shown);
        if (looked === n) done();
      };
    }), paints);
    const check = async (what, paints = 20) => {
      const { differ, looked } = await drawnFor(paints);
      assert.equal(looked, Math.max(1, paints), `${what}: the paints looked at`);
      assert.equal(differ, 0, `${what}: pixels of the canvas not as presented`);
    };
    // Still for a second (nothing moves before the first key), then moving.
    await page.waitForTimeout(1000);
    await check('the first picture, after a still second', 0);
    await page.keyboard.press('6');
    await untilShipAt(page, 310, 'the ship at 310');
    await page.keyboard.press('0');
    await check('the ball and the shot moving');
    await page.setViewportSize({ width: 900, height: 700 });
    await check('after a resize');
    await page.keyboard.press('Escape');
    await until(page, () => window.testing.canvas().height === 400, 'the text screen');
    // Presented right after the game's last picture, within a display frame
    // of its paint: painted when that frame's time is over.
    await check('the text screen, shown after the game', 0);
    // Nothing but the cursor changes now: eight of its blinks.
    await check('the cursor blinking', 8);
    await page.close();
  });

  test('Escape shows the credits; the next key ends, and one more plays again', async () => {
    const { page } = await open();
    await page.keyboard.press('Escape');
    await until(page, () => window.pelmak.output.includes(
      'Pelmak - Et oldtime spil af: '), 'the credits');
    const row1 = { x0: 0, y0: 0, x1: 640, y1: 16, colour: LIGHT_GREY };
    await until(page, (row) => {
      const c = window.testing.canvas([], [row]);
      return c.height === 400 && c.counts[0] > 0;
    }, 'the credits on the text screen', { arg: row1 });
    await page.keyboard.press('x');
    await until(page, () => window.pelmak.status === 0, 'the end');
    assert.equal(await page.textContent('#status'), 'Press a key or tap the picture for a new game.');
    assert.ok(await page.isHidden('#caption'), 'nothing over the last screen');
    // Modifiers alone, or a key with Ctrl or Alt held, are not for the page:
    // each press is handled by the page before it returns, and none asks for
    // a new game.
    await page.evaluate(() => {
      window.stillHere = true;
      window.keysSeen = 0;
      addEventListener('keydown', () => { window.keysSeen++; });
    });
    const modifiers = ['Shift', 'Control', 'Alt', 'Meta', 'Control+w', 'Alt+Tab'];
    for (const key of modifiers) await page.keyboard.press(key);
    assert.deepEqual(await page.evaluate(() => [window.keysSeen, window.pelmak.newGame,
      window.stillHere]), [modifiers.join('+').split('+').length, false, true], 'the end screen stays');
    assert.equal((await canvas(page)).height, 400, 'the text screen');
    await Promise.all([page.waitForEvent('load'), page.keyboard.press('x')]);
    await until(page, () => window.pelmak.paints > 0, 'a new game');
    assert.ok(await shipAt(page, 300));
    await page.close();
  });

  test('?stats: the table of figures at the end, on the console too', async () => {
    const { page } = await open('/?stats');
    const logged = [];
    page.on('console', (message) => logged.push(message.text()));
    await page.keyboard.press('x');
    await until(page, () => window.pelmak.frames > 20, 'frames');
    await page.keyboard.press('Escape');
    await until(page, () => window.pelmak.output.includes('Pelmak - Et'),
      'the credits');
    await page.keyboard.press('x');
    const table = await until(page, () => window.pelmak.stats, 'the table');
    for (const row of [/frames run +\d+/, /^  0 +\d+ +17 /m, /delay lateness +median/,
      /presents +\d+/, /key to present +median/, /present to paint +median/, /sound +[\d.]+ ms/]) {
      assert.match(table, row);
    }
    assert.ok(logged.includes(table), 'on the console');
    await page.close();
  });

  test('without a canvas to draw on: the graphics error and status 255', async () => {
    const { page } = await open('/', (p) => p.addInitScript(() => {
      HTMLCanvasElement.prototype.getContext = () => null;
    }));
    const seen = await page.evaluate(() => window.pelmak);
    assert.equal(seen.status, 255);
    assert.equal(seen.output, "\r\nBGI Error: Graphics not initialized (use 'initgraph')\r\n\r\n");
    assert.deepEqual(seen.errors, ['pelmak: the page has no canvas to draw on']);
    await page.close();
  });
});

describe('?replay=URL and #game=', () => {
  test('plays a key file, then hands over to the keyboard', async () => {
    // Every line the status line says, as it says it.
    const { page } = await open('/?replay=/keys/ahead.txt', (p) => p.addInitScript(() => {
      window.said = [];
      addEventListener('DOMContentLoaded', () => {
        const line = document.getElementById('status');
        new MutationObserver(() => window.said.push(line.textContent))
          .observe(line, { childList: true, characterData: true, subtree: true });
      });
    }));
    await until(page, () => window.said.includes(
      'Playing the key file /keys/ahead.txt. Sound starts with the first key or tap.'),
    'the replay told');
    assert.ok(await page.isHidden('#caption'), 'nothing over the picture');
    await untilShipAt(page, 310, 'the ship one step right');
    await until(page, () => window.pelmak.replayOver, 'the end of the file');
    // Said once the game has read the keys typed ahead at the file's end.
    assert.equal(await page.evaluate(() => window.pelmak.readAtReplayOver),
      keyFiles['/keys/ahead.txt']);
    assert.equal(await page.textContent('#status'),
      'The key file has been played: the keyboard plays now. Playing.');
    await page.keyboard.press('Escape');
    await until(page, () => window.pelmak.output.includes('Pelmak - Et'),
      'the credits');
    await page.close();
  });

  test('a game left alone ends in the game-over screen, its melody, the credits and status 0',
    async () => {
      const { page } = await open('/?replay=/keys/start.txt');
      const melody = [440, 550, 660, 880, 440, 220, 210, 220];
      await until(page, (tune) => window.pelmak.tones.map((t) => t.requested).join(' ')
        .endsWith(`0 ${tune.join(' ')} 0`), 'the game-over melody', { arg: melody, seconds: 120 });
      assert.equal((await canvas(page)).height, 400, 'the text screen');
      assert.equal(await page.evaluate(() => window.pelmak.replayOver), true);
      assert.equal(await page.textContent('#status'), 'Game over: press a key or tap the picture.');
      // A tap on the picture is the key each screen waits for.
      const middle = await centre(page, '#screen');
      await page.mouse.click(middle.x, middle.y);
      await until(page, () => window.pelmak.output.includes('Pelmak - Et'),
        'the credits');
      assert.equal(await page.textContent('#status'), 'The credits: press a key or tap the picture.');
      await page.mouse.click(middle.x, middle.y);
      await until(page, () => window.pelmak.status === 0, 'the end');
      assert.deepEqual((await keysRead(page)).slice(1).map(([, c]) => c), [32, 32]);
      assert.ok(await page.isHidden('#caption'), 'nothing over the final score');
      await page.close();
    });

  // [address, the line, what the test calls it]. A NUL byte is refused where
  // the desktop refuses it, with its line.
  const refused = [
    ['/?replay=/keys/bad-code.txt', /bad-code\.txt:2:/],
    ['/?replay=/keys/backwards.txt', /backwards\.txt:2:/],
    ['/?replay=/keys/missing.txt', /missing\.txt: cannot fetch the key file/],
    ['/#game=not-a-game', /the shared game: the address holds no key file that can be read/],
    [sharedGame('0 32\n1 54\n').slice(0, -4),
      /the shared game: the address holds no key file that can be read/, 'a shared game cut short'],
    ['/?replay=/keys/nul.txt', /pelmak: \/keys\/nul\.txt:2: CODE '54\?' is not a number/],
    [sharedGame(WITH_NUL), /pelmak: the shared game:2: CODE '54\?' is not a number/,
      'a shared game with a NUL byte'],
  ];
  for (const [address, message, what = address] of refused) {
    test(`refuses ${what} with one line and status 2`, async () => {
      const { page } = await open(address);
      await until(page, () => window.pelmak.status !== null, 'the end');
      const seen = await page.evaluate(() => window.pelmak);
      assert.equal(seen.status, 2);
      assert.equal(seen.errors.length, 1);
      assert.match(seen.errors[0], message);
      assert.match(await page.textContent('#status'), message);
      await Promise.all([page.waitForEvent('load'), page.keyboard.press('x')]);
      await until(page, () => window.pelmak.paints > 0, 'a new game after it');
      await page.close();
    });
  }
});

describe('a key file from a slow server', () => {
  test('says it loads, then plays it', async () => {
    trickleGate.passed = false;
    const context = await newContext({ viewport: { width: 1280, height: 720 } });
    const page = await context.newPage();
    await page.goto(`${origin}/?replay=/keys/trickle.txt`);
    await until(page, () => /^Loading the key file\u2026 (?:\d+ bytes|[\d.]+ KB) so far\.$/
      .test(document.getElementById('status').textContent), 'the loading told');
    // Seen: the rest of the file may come.
    trickleGate.passed = true;
    trickleGate.waiting?.();
    trickleGate.waiting = null;
    await untilShipAt(page, 310, 'the ship one step right');
    await context.close();
  });

  test('a server that stops sending is given up after 30 s, in one line', async () => {
    const context = await newContext({ viewport: { width: 1280, height: 720 } });
    const page = await context.newPage();
    page.on('close', () => context.close());
    await page.goto(`${origin}/?replay=/keys/stall.txt`);
    await until(page, () => document.getElementById('status').textContent
      .startsWith('Loading the key file\u2026'), 'the loading told');
    await until(page, () => window.pelmak.status !== null, 'the refusal', { seconds: 45 });
    const seen = await page.evaluate(() => window.pelmak);
    assert.deepEqual({ status: seen.status, errors: seen.errors, frames: seen.frames }, {
      status: 2, frames: 0,
      errors: ['pelmak: /keys/stall.txt: cannot fetch the key file (nothing came for 30 seconds)'] });
    await page.close();
  });
});

describe('long key files', () => {
  // The keys after a MiB of comments, read again for the game far from the
  // start of the file. The page keeps the address (a shared game's is 1 MB),
  // and nothing of the key file.
  const plays = [
    ['a key file of 10 MiB', () => '/?replay=/keys/long.txt'],
    ['a shared game of 4 MiB', () => sharedGame(longKeyFile(4 * MiB))],
  ];
  for (const [what, address] of plays) {
    test(`${what} plays, the page keeping none of it, and a new game follows`, async (t) => {
      let memory;
      const path = address();
      const { page, problems } = await open(path, async (p) => {
        memory = await watchMemory(p);
      });
      await until(page, () => window.pelmak.status !== null, 'the end of its game', { seconds: 60 });
      const seen = await page.evaluate(() => window.pelmak);
      assert.deepEqual({ status: seen.status, errors: seen.errors, keys: seen.keyFile },
        { status: 0, errors: [], keys: '0 32\n5 54\n10 27\n10 32\n' });
      const peak = await memory.peak();
      const retained = await memory.retained();
      t.diagnostic(`the tab's memory: ${mib(peak)} at most, ${mib(retained)} kept`);
      assert.ok(retained < 5 * MiB + 2 * path.length, `${mib(retained)} kept after the game`);
      assert.equal(await programHeap(page), 16 * MiB);
      await Promise.all([page.waitForEvent('load'), page.keyboard.press('x')]);
      await until(page, () => window.pelmak.paints > 0, 'a new game');
      assert.ok(await shipAt(page, 300));
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test('a game too long for an address has none to share', async () => {
    const { page } = await open('/');
    const links = await page.evaluate(async (mib) => {
      const { gameLink } = await import('./page/sharing.js');
      // Keys of a busy game compress about four times: 6 MiB of them make
      // an address of more than the 2 MiB the browser opens.
      let keys = '';
      for (let f = 0; keys.length < 6 * mib; f++) keys += `${f} ${48 + (f * 7919) % 7}\n`;
      return [await gameLink(keys.slice(0, 4000)), await gameLink(keys),
        await gameLink('#'.repeat(16 * mib + 1))];
    }, MiB);
    assert.match(links[0], /#game=/);
    assert.deepEqual(links.slice(1), [null, null]);
    await page.close();
  });

  // [what, its address, its line, the most the tab may hold meanwhile]. The
  // page plays at most 16 MiB of a key file: a bomb is unpacked no further
  // (so the tab never holds more, whenever its garbage is collected), an
  // answer is read no further, and neither is kept.
  const tooLong = [
    ['a shared game that unpacks to 64 MiB', () => sharedGame(Buffer.alloc(64 * MiB, COMMENT)),
      'the shared game: unpacks to more than 16 MiB, more than the page plays', 40 * MiB],
    ['a key file that does not end', () => '/?replay=/keys/endless.txt',
      '/keys/endless.txt: holds more than 16 MiB, more than the page plays', null],
  ];
  for (const [what, address, line, most] of tooLong) {
    test(`${what}: refused with one line before any game, and a new game follows`, async (t) => {
      let memory;
      const path = address();
      const { page, problems } = await open(path, async (p) => {
        memory = await watchMemory(p);
      });
      await until(page, () => window.pelmak.status !== null, 'the refusal', { seconds: 60 });
      const seen = await page.evaluate(() => window.pelmak);
      assert.deepEqual({ status: seen.status, errors: seen.errors, frames: seen.frames,
        paints: seen.paints }, { status: 2, errors: [`pelmak: ${line}`], frames: 0, paints: 0 });
      assert.equal(await page.textContent('#status'),
        `pelmak: ${line} Press a key or tap the picture for a new game.`);
      const peak = await memory.peak();
      const retained = await memory.retained();
      t.diagnostic(`the tab's memory: ${mib(peak)} at most, ${mib(retained)} kept`);
      if (most !== null) assert.ok(peak < most, `${mib(peak)} at most`);
      assert.ok(retained < 5 * MiB + 2 * path.length, `${mib(retained)} kept after it`);
      await Promise.all([page.waitForEvent('load'), page.keyboard.press('x')]);
      await until(page, () => window.pelmak.paints > 0, 'a new game');
      assert.ok(await shipAt(page, 300));
      assert.deepEqual(problems, []);
      await page.close();
    });
  }
});

describe('every screen', () => {
  // Phones and a tablet with touch, desktop windows without.
  const screens = [
    { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 3 },
    { viewport: { width: 844, height: 390 }, isMobile: true, hasTouch: true, deviceScaleFactor: 3 },
    { viewport: { width: 768, height: 1024 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 },
    { viewport: { width: 1280, height: 720 } },
    { viewport: { width: 1920, height: 950 } },
    { viewport: { width: 2560, height: 1440 }, whole: 3 },
  ];
  for (const { whole, ...device } of screens) {
    const { width, height } = device.viewport;
    test(`${width} x ${height}${device.hasTouch ? ' (touch)' : ''}: the whole picture, as large as ` +
      'the controls leave it, sharp and beside them', async () => {
      const { page } = await open('/', async () => {}, device);
      const seen = await page.evaluate(() => {
        const rect = (e) => {
          const r = e.getBoundingClientRect();
          return { x: r.x, y: r.y, right: r.right, bottom: r.bottom, width: r.width, name: e.id };
        };
        const shown = (e) => e.getClientRects().length > 0;
        return {
          picture: rect(document.getElementById('screen')),
          ratio: devicePixelRatio,
          scroll: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
          buttons: [...document.querySelectorAll('button')].filter(shown).map(rect),
          pad: [...document.querySelectorAll('.pad button')].filter(shown).map((e) => e.id),
        };
      });
      const { picture } = seen;
      const near = 0.5;
      assert.ok(picture.x >= -near && picture.y >= -near && picture.right <= width + near &&
        picture.bottom <= height + near, `the picture ${JSON.stringify(picture)} in the viewport`);
      assert.deepEqual(seen.scroll, [width, height], 'nothing to scroll');
      const largest = Math.min(width, height * 4 / 3);
      assert.ok(picture.width >= 0.9 * largest, `picture ${picture.width} wide of ${largest}`);
      if (whole) assert.equal(picture.width, 640 * whole, 'a whole-number scale');
      assert.ok(Math.abs(picture.width * seen.ratio - Math.round(picture.width * seen.ratio)) < 1e-6,
        'whole device pixels');
      assert.deepEqual(seen.pad, device.hasTouch ? ['left', 'right', 'fire', 'quit'] : []);
      for (const b of seen.buttons) {
        assert.ok(b.right <= picture.x + near || b.x >= picture.right - near ||
          b.bottom <= picture.y + near || b.y >= picture.bottom - near, `${b.name} beside the picture`);
        assert.ok(b.x >= -near && b.y >= -near && b.right <= width + near &&
          b.bottom <= height + near, `${b.name} in the viewport`);
      }
      await page.screenshot({ path: `screen-${width}x${height}.png` });
      await page.close();
    });
  }

  test('fullscreen: the whole page goes fullscreen and the picture fills the screen', async () => {
    const { page } = await open('/', async () => {}, { viewport: { width: 1280, height: 720 },
      screen: { width: 1920, height: 1080 } });
    await page.click('#fullscreen');
    await until(page, () => document.fullscreenElement ===
      document.documentElement && document.getElementById('fullscreen').textContent ===
      'Leave fullscreen', 'fullscreen, and the button to leave it');
    // The headless browser keeps its viewport: grown to the screen here.
    await page.setViewportSize({ width: 1920, height: 1080 });
    await until(page, () => document.getElementById('screen').getBoundingClientRect().height ===
      1080, 'the picture as high as the screen');
    await page.click('#fullscreen');
    await until(page, () => document.fullscreenElement === null, 'the window again');
    await page.close();
  });
});

describe('phones', () => {
  // Held across: the words beside the picture, nothing cut off, Left and
  // Right under the left thumb, Fire under the right one, all of it inside
  // the screen's safe area (a notch on either side, a bar at the bottom); at
  // the start and at the end, with its links.
  const across = [[844, 390, { left: 47, right: 47, bottom: 21 }], [667, 375, {}],
    [932, 430, { left: 59, right: 59, bottom: 21 }]];
  for (const [width, height, insets] of across) {
    test(`${width} x ${height} held across: all of it on the screen, every control a finger's`,
      async () => {
        const { page } = await open('/', async (p) => {
          const cdp = await p.context().newCDPSession(p);
          await cdp.send('Emulation.setSafeAreaInsetsOverride', { insets });
        }, { viewport: { width, height }, isMobile: true, hasTouch: true, deviceScaleFactor: 3 });
        const safe = { left: insets.left ?? 0, right: width - (insets.right ?? 0),
          bottom: height - (insets.bottom ?? 0) };
        const look = () => page.evaluate((area) => {
          const rect = (e) => {
            const r = e.getBoundingClientRect();
            return { name: e.id || e.textContent.trim(), x: r.x, y: r.y, right: r.right,
              bottom: r.bottom, width: r.width, height: r.height };
          };
          const shown = (e) => e.getClientRects().length > 0;
          const parts = ['panel', 'more', 'move', 'act'].map((id) => document.getElementById(id));
          return {
            scroll: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
            cut: parts.filter((e) => e.scrollHeight > e.clientHeight + 1 ||
              e.scrollWidth > e.clientWidth + 1).map((e) => e.id),
            outside: [...document.querySelectorAll('main *')].filter(shown).map(rect)
              .filter((r) => r.width > 1 && (r.x < area.left - 0.5 || r.y < -0.5 ||
                r.right > area.right + 0.5 || r.bottom > area.bottom + 0.5)).map((r) => r.name),
            controls: [...document.querySelectorAll('button, a, input')].filter(shown).map(rect),
            picture: rect(document.getElementById('screen')),
          };
        }, safe);
        const check = async (when) => {
          const seen = await look();
          assert.deepEqual(seen.scroll, [width, height], `${when}: nothing to scroll`);
          assert.deepEqual(seen.cut, [], `${when}: nothing cut off`);
          assert.deepEqual(seen.outside, [], `${when}: all of it on the screen`);
          for (const c of seen.controls) {
            assert.ok(c.width >= 44 && c.height >= 44, `${when}: ${c.name} ${c.width} x ${c.height}`);
          }
          const [left, right, fire] = ['left', 'right', 'fire']
            .map((id) => seen.controls.find((c) => c.name === id));
          assert.ok(left.right <= right.x && Math.abs(left.y - right.y) < 1 &&
            right.right <= seen.picture.x, `${when}: Left beside Right, left of the picture`);
          assert.ok(fire.x >= seen.picture.right, `${when}: Fire right of the picture`);
          assert.ok(left.bottom > safe.bottom - 100 && fire.bottom > safe.bottom - 100,
            `${when}: the buttons at the bottom, under the thumbs`);
          assert.ok(seen.picture.width >= least * Math.min(safe.right - safe.left,
            safe.bottom * 4 / 3),
            `${when}: the picture ${seen.picture.width} wide`);
        };
        // At the end its links take room from the picture.
        let least = 0.85;
        await check('at the start');
        assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('main'))
          .paddingLeft), `${Math.max(8, safe.left)}px`, 'the notch\'s inset kept');
        least = 0.55;
        await page.keyboard.press('Escape');
        await until(page, () => window.pelmak.output.includes('Pelmak - Et'), 'the credits');
        await page.keyboard.press('x');
        await until(page, () => window.pelmak.status === 0 && !document.getElementById('after')
          .hidden && !document.getElementById('best').hidden, 'the end and its links');
        await painted(page);
        await check('at the end');
        await page.screenshot({ path: `across-${width}x${height}.png` });
        await page.close();
      });
  }

  test('upright: the buttons off the edges, a hint to turn it; laid out before the first paint',
    async () => {
      const { page } = await open('/', (p) => p.addInitScript(() => {
        window.shifted = 0;
        new PerformanceObserver((list) => {
          for (const entry of list.getEntries()) if (!entry.hadRecentInput) window.shifted += entry.value;
        }).observe({ type: 'layout-shift', buffered: true });
      }), PHONE);
      for (let i = 0; i < 10; i++) await painted(page);
      const shifted = await page.evaluate(() => window.shifted);
      assert.ok(shifted < 0.1, `layout shift ${shifted}`);
      const pads = await page.evaluate(() => [...document.querySelectorAll('.pad button')]
        .map((e) => e.getBoundingClientRect()).map((r) => [r.x, r.right]));
      for (const [x, right] of pads) assert.ok(x >= 8 && right <= 390 - 8, `a button at ${x}..${right}`);
      assert.equal(await page.textContent('#turn:not([hidden])'),
        'Turn the phone for a larger picture.');
      await page.close();
    });
});

describe('touch and gamepads', () => {
  test('touch buttons: Left, Right and Fire; held Left with a tap on Fire; a held Right repeats',
    async () => {
      const { page } = await open('/', async () => {}, PHONE);
      const cdp = await page.context().newCDPSession(page);
      // touchStart gives every finger down, touchEnd the fingers lifted.
      const touch = (type, touchPoints) => cdp.send('Input.dispatchTouchEvent',
        { type, touchPoints });
      for (const name of ['Left', 'Right', 'Fire', 'Quit']) {
        assert.equal(await page.getByRole('button', { name, exact: true }).count(), 1, name);
      }
      // The first tap starts the game and the sound.
      const right = await centre(page, '#right');
      await page.touchscreen.tap(right.x, right.y);
      await untilShipAt(page, 310, 'the ship one step right');
      await until(page, () => window.pelmak.audioState === 'running', 'the audio clock');
      assert.equal(await page.textContent('#caption'), '', 'the caption gone');

      // Two fingers: Left held, Fire tapped while it is.
      const left = { ...await centre(page, '#left'), id: 0 };
      const fire = { ...await centre(page, '#fire'), id: 1 };
      await touch('touchStart', [left]);
      await untilShipAt(page, 300, 'the ship one step left');
      await touch('touchStart', [left, fire]);
      await touch('touchEnd', [fire]);
      const [tone] = await firingTone(page);
      assert.ok(tone.time !== null, 'the firing tone on the audio clock');
      await until(page, () => window.testing.keysRead().filter(([, c]) => c === 52).length >= 3,
        'the held Left repeating');
      await touch('touchEnd', [left]);

      // A held Right: a key at once, the first repeat after half a second, then
      // ten a second. Held until the game has read six keys from it, which
      // cannot come sooner than 0.9 s after the finger went down; two frames
      // of the game after it lifts, the game has read every key it gave.
      const rightsRead = async () => (await keysRead(page)).filter(([, c]) => c === 54).length;
      const before = await rightsRead();
      const from = Date.now();
      await touch('touchStart', [{ ...right, id: 2 }]);
      await until(page, (n) => window.testing.keysRead().filter(([, c]) => c === 54).length >= n,
        'six keys from the held Right', { arg: before + 6 });
      const sixthMs = Date.now() - from;
      await touch('touchEnd', [{ ...right, id: 2 }]);
      const heldMs = Date.now() - from;
      await until(page, (f) => window.pelmak.frames >= f + 2, 'two frames after the lift',
        { arg: await page.evaluate(() => window.pelmak.frames) });
      const repeats = await rightsRead() - before;
      assert.ok(sixthMs >= 900, `six keys after ${sixthMs} ms`);
      assert.ok(repeats <= 2 + Math.floor((heldMs - 500) / 100), `${repeats} keys in ${heldMs} ms`);

      // No zoom, no scrolling and nothing selected by all that.
      assert.deepEqual(await page.evaluate(() => [scrollX, scrollY, visualViewport.scale,
        getSelection().toString()]), [0, 0, 1, '']);
      await page.close();
    });

  test('a tap on the picture is the key the game waits for, and no key in play', async () => {
    const { page } = await open('/', async () => {}, PHONE);
    const middle = await centre(page, '#screen');
    const status = () => page.textContent('#status');
    assert.equal(await status(), 'Press a key or tap to start.');
    await page.touchscreen.tap(middle.x, middle.y);
    await until(page, () => window.pelmak.frames > 5, 'the game started by the tap');
    assert.equal(await status(), 'Playing.');
    await page.touchscreen.tap(middle.x, middle.y);
    const quit = await centre(page, '#quit');
    await page.touchscreen.tap(quit.x, quit.y);
    await until(page, () => window.pelmak.output.includes('Pelmak - Et'), 'the credits');
    assert.equal(await status(), 'The credits: press a key or tap the picture.');
    await page.touchscreen.tap(middle.x, middle.y);
    await until(page, () => window.pelmak.status === 0, 'the end');
    assert.deepEqual((await keysRead(page)).map(([, c]) => c), [32, 27, 32],
      'the tap in play was no key');
    assert.equal(await status(), 'Press a key or tap the picture for a new game.');
    await Promise.all([page.waitForEvent('load'), page.touchscreen.tap(middle.x, middle.y)]);
    await firstPicture(page);
    await page.close();
  });

  test('a gamepad plugged in: the d-pad steers, the bottom button fires, Start quits', async () => {
    const { page } = await open('/', (p) => p.addInitScript(() => {
      // One standard gamepad, its buttons pressed by the test.
      const buttons = Array.from({ length: 17 }, () => ({ pressed: false, value: 0 }));
      window.testPad = { index: 0, connected: true, mapping: 'standard', buttons, axes: [0, 0, 0, 0] };
      window.testPads = [];
      navigator.getGamepads = () => window.testPads;
    }));
    const plug = () => page.evaluate(() => {
      window.testPads = [window.testPad];
      const event = new Event('gamepadconnected');
      event.gamepad = window.testPad;
      window.dispatchEvent(event);
    });
    const button = (index, pressed) => page.evaluate(([i, p]) => {
      window.testPad.buttons[i].pressed = p;
    }, [index, pressed]);
    await plug();
    await button(15, true);
    await untilShipAt(page, 310, 'the ship one step right');
    await button(15, false);
    await page.evaluate(() => { window.testPad.axes[0] = -1; });
    await untilShipAt(page, 300, 'the ship back, by the stick');
    await page.evaluate(() => { window.testPad.axes[0] = 0; });
    await button(0, true);
    await firingTone(page);
    await button(0, false);
    await button(9, true);
    await until(page, () => window.pelmak.output.includes('Pelmak - Et'),
      'the credits');
    assert.deepEqual((await keysRead(page)).map(([, c]) => c), [54, 52, 48, 27]);
    await page.close();
  });
});

describe('a page left alone', () => {
  test('another tab in front pauses the game; a key goes on and is not the game\'s', async () => {
    const context = await newContext({ viewport: { width: 1280, height: 720 } });
    const page = await context.newPage();
    await page.goto(`${origin}/`);
    await firstPicture(page);
    // The page's real focus, not the one Playwright pretends for every page.
    const cdp = await context.newCDPSession(page);
    await cdp.send('Emulation.setFocusEmulationEnabled', { enabled: false });
    await page.keyboard.press('x');
    const running = () => page.evaluate(() => ({ frames: window.pelmak.frames,
      tones: window.pelmak.tones.length, paused: window.pelmak.paused }));
    await until(page, () => window.pelmak.frames > 10, 'frames');

    const other = await context.newPage();
    await other.goto(`${origin}/`);
    await other.bringToFront();
    await until(page, () => window.pelmak.paused, 'the pause');
    const stopped = await running();
    // Time passing is the point here: a second of it in the background.
    await page.waitForTimeout(1000);
    assert.deepEqual(await running(), stopped, 'no frames and no speaker changes while paused');
    assert.equal(await page.evaluate(() => window.pelmak.audioState), 'suspended');

    await page.bringToFront();
    assert.match(await page.textContent('#caption'), /paused.*press a key or tap the picture to go on/i);
    // Shown and focused again, the page's display runs: twenty of its frames.
    await until(page, () => document.visibilityState === 'visible' && document.hasFocus(),
      'the page shown and focused');
    for (let i = 0; i < 20; i++) await painted(page);
    assert.equal((await running()).frames, stopped.frames, 'still paused when shown again');
    await page.keyboard.press('6');
    await until(page, (f) => window.pelmak.frames > f + 10, 'the game going on',
      { arg: stopped.frames });
    assert.equal(await page.textContent('#caption'), '');
    assert.deepEqual(await keysRead(page), [[0, 120]], 'the key that went on is not the game\'s');
    assert.ok(await shipAt(page, 300));
    await context.close();
  });
});

describe('a played game', () => {
  // Its start from a key file that scores a point, then Escape and a key on
  // the keyboard.
  let played;
  before(async () => {
    const { page } = await open('/?replay=/keys/score.txt');
    await until(page, () => window.pelmak.replayOver, 'the end of the file');
    await page.keyboard.press('Escape');
    await until(page, () => window.pelmak.output.includes('Pelmak - Et'),
      'the credits');
    await page.keyboard.press('x');
    played = await theEnd(page);
    played.page = page;
    assert.ok(played.score >= 1, `score ${played.score}`);
  });
  after(() => played?.page.close());

  test('its key file downloads as it was played', async () => {
    const { page } = played;
    assert.match(played.keyFile, /^0 32\n1 52\n/);
    assert.match(played.keyFile, /\d+ 27\n\d+ 120\n$/);
    const [download] = await Promise.all([page.waitForEvent('download'),
      page.getByRole('link', { name: 'Download the key file' }).click()]);
    const path = await download.path();
    assert.equal(readFileSync(path, 'utf8'), played.keyFile);
  });

  test('its share link replays it to the same score and the same final screen', async () => {
    const { page } = await open(played.share.slice(origin.length));
    await sameGame(page, played);
    // Watched to its end, every key the file's: not the viewer's game.
    assert.ok(await page.isHidden('#best'), 'no best score of the viewer\'s');
    assert.ok(await page.isHidden('#caption'), 'nothing over the picture');
    await page.close();
  });

  test('its score is the best, kept over a reload with its game to watch', async () => {
    const { page } = played;
    assert.equal(await page.textContent('#best-score'), String(played.score));
    await page.reload();
    await firstPicture(page);
    assert.equal(await page.textContent('#best-score'), String(played.score));
    await until(page, () => document.getElementById('watch-best').href
      .includes('#game='), 'the link to the best game');
    assert.equal(await page.getAttribute('#watch-best', 'href'), played.share);
  });
});

// A small generator of numbers from 0 to 1 (mulberry32), from a seed.
function randomFrom(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Makes the page's main thread slow and busy at random moments, as a loaded
// two-core machine does: the processor throttled four times, and now and
// then the thread held for up to 120 ms.
async function hostile(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
  return (random) => page.evaluate((ms) => {
    const end = performance.now() + ms;
    while (performance.now() < end) { /* busy */ }
  }, Math.floor(random() * 120));
}

describe('a game played on a slow page', () => {
  test('keys typed at awkward moments replay, frame by frame, to the same game', async (t) => {
    const seed = Number(process.env.PELMAK_TEST_SEED ?? Math.floor(Math.random() * 2 ** 31));
    t.diagnostic(`seed ${seed} (PELMAK_TEST_SEED=${seed} plays the same keys)`);
    const random = randomFrom(seed);
    const pick = (list) => list[Math.floor(random() * list.length)];
    const { page } = await open('/');
    const busy = await hostile(page);
    const keys = ['4', '6', '0', 'Numpad4', 'Numpad6', 'Numpad0', 'x', 'ArrowLeft', 'F1'];
    // The frame the game is at, and a wait for the next few.
    const frames = () => page.evaluate(() => window.pelmak.frames);
    const onwards = async (n) => until(page, (f) => window.pelmak.frames >= f,
      `frame ${n}`, { arg: n });
    await page.keyboard.press(pick(keys));
    // Up to 300 frames, far from the first ball that can come down (frame 433).
    while (await frames() < 300) {
      const what = random();
      if (what < 0.5) {
        await page.keyboard.press(pick(keys));
      } else if (what < 0.65) {
        // Typed ahead: several keys before the game reads one.
        const typed = Array.from({ length: 2 + Math.floor(random() * 6) }, () => pick(keys));
        for (const key of typed) await page.keyboard.press(key);
      } else if (what < 0.7) {
        // More at once than the key buffer holds: the rest are lost.
        await page.evaluate((key) => {
          for (let i = 0; i < 24; i++) dispatchEvent(new KeyboardEvent('keydown', { key, code: `Digit${key}` }));
        }, pick(['4', '6']));
      } else if (what < 0.75) {
        // The page left for a moment: the key that goes on is not the game's.
        await page.evaluate(() => dispatchEvent(new Event('blur')));
        await page.keyboard.press(pick(['4', '6', '0', 'x']));
      } else {
        await busy(random);
      }
      await onwards(await frames() + Math.floor(random() * 4));
    }
    await page.keyboard.press('Escape');
    await until(page, () => window.pelmak.output.includes('Pelmak - Et'), 'the credits');
    await page.keyboard.press('x');
    const played = await theEnd(page);
    await page.close();
    assert.ok(played.records.length >= 300, `${played.records.length} frames played`);

    // Replayed on a page as slow, with keys typed at it until its end (the
    // replay's keys are the file's alone; a key after the end would start a
    // new game).
    const replay = await open(played.share.slice(origin.length));
    const replayBusy = await hostile(replay.page);
    let typing = true;
    const typed = (async () => {
      while (typing) {
        await replay.page.evaluate((key) => {
          if (window.pelmak.status !== null) return;
          for (const type of ['keydown', 'keyup']) {
            dispatchEvent(new KeyboardEvent(type, { key, code: `Digit${key}` }));
          }
        }, pick(['4', '6', '0']));
        if (random() < 0.3) await replayBusy(random);
      }
    })();
    try {
      await sameGame(replay.page, played, `seed ${seed}: `);
    } finally {
      typing = false;
      await typed;
    }
    await replay.page.close();
  });
});

describe('a hall of fame', () => {
  // Names a hall may hold: markup, quotes and the longest.
  const HOSTILE = '<img src=x onerror="window.hacked=1">';
  const NAMES = [HOSTILE, '</td></tr><script>window.hacked=2</script>', 'Åse & "Bo"',
    'x'.repeat(24), 'Ada', 'Bo', 'Cy', 'Di', 'Ed', 'Flo', 'Gus', 'Hal'];
  const WATCHED = '# one step right\n0 54\n';

  // A fake hall on loopback: its best (NAMES, scores 120 down), the games sent
  // to it, and a log of every request to its api/. withSite: it serves the
  // page too (a hall that serves it). Then as the test sets them: allow lets
  // that origin read its answers; answer(method, path) may answer instead
  // (null: as a hall does); down cuts every request off.
  async function fakeHall({ withSite = false } = {}) {
    const hall = { log: [], down: false, answer: null, nextScore: 0, allow: null,
      entries: NAMES.map((name, i) => ({ id: `e${i + 1}`, name, score: 120 - 10 * i, level: 2,
        frames: 9000, when: '2025-01-31T14:05:09Z', keys: WATCHED })) };
    const server = createServer((request, response) => {
      if (hall.down) {
        request.socket.destroy();
        return;
      }
      const url = new URL(request.url, 'http://localhost');
      if (!url.pathname.startsWith('/api/')) {
        if (withSite) sendSite(url.pathname, response);
        else response.writeHead(404).end();
        return;
      }
      const chunks = [];
      request.on('data', (chunk) => chunks.push(chunk));
      request.on('end', () => {
        const body = Buffer.concat(chunks).toString('utf8');
        hall.log.push({ method: request.method, path: url.pathname,
          query: Object.fromEntries(url.searchParams), body,
          type: request.headers['content-type'] ?? null });
        const headers = hall.allow ? { 'access-control-allow-origin': hall.allow,
          'access-control-expose-headers': 'Retry-After' } : {};
        const send = (status, answer, more = {}) => {
          response.writeHead(status, { 'content-type': 'application/json', ...headers, ...more });
          response.end(typeof answer === 'string' ? answer : JSON.stringify(answer));
        };
        const told = hall.answer?.(request.method, url.pathname);
        if (told) {
          send(told.status, told.body ?? '', told.headers);
          return;
        }
        const shown = ({ id, name, score, level, frames, when }) =>
          ({ id, name, score, level, frames, when });
        const keys = /^\/api\/games\/([^/]+)\.keys$/.exec(url.pathname);
        if (request.method === 'GET' && url.pathname === '/api/best') {
          const limit = Number(url.searchParams.get('limit'));
          send(200, [...hall.entries].sort((a, b) => b.score - a.score).slice(0, limit).map(shown));
        } else if (request.method === 'GET' && keys) {
          const entry = hall.entries.find((e) => e.id === keys[1]);
          if (!entry) send(404, { error: 'no such game' });
          else send(200, entry.keys, { 'content-type': 'text/plain' });
        } else if (request.method === 'POST' && url.pathname === '/api/games') {
          const known = hall.entries.find((e) => e.keys === body);
          const entry = known ?? { id: `new${hall.entries.length}`,
            name: url.searchParams.get('name') || 'anonymous', score: hall.nextScore, level: 1,
            frames: 100, when: '2025-02-01T10:00:00Z', keys: body };
          if (!known) hall.entries.push(entry);
          const { id, score, level, frames } = entry;
          send(known ? 200 : 201, { id, score, level, frames });
        } else {
          send(404, { error: 'no such thing' });
        }
      });
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    hall.origin = `http://127.0.0.1:${server.address().port}`;
    hall.close = () => new Promise((resolve) => server.close(resolve));
    return hall;
  }

  // Looks from inside the page at what it shows of the hall, as
  // window.hallShown(): whether it shows, the rows of its best (place, name,
  // score, level, the Watch link's address, whether it is the game just
  // added), its line, whether Add is offered, and the elements and text in it.
  function hallHelpers() {
    window.hallShown = () => {
      const section = document.getElementById('hall');
      const form = document.getElementById('hall-form');
      return {
        visible: section.getClientRects().length > 0 && !section.hidden,
        rows: [...section.querySelectorAll('tbody tr')].map((tr) => ({
          cells: [...tr.cells].slice(0, 4).map((td) => td.textContent),
          watch: tr.querySelector('a')?.getAttribute('href'), mine: tr.className === 'mine',
        })),
        said: document.getElementById('hall-said')?.textContent ?? '',
        adding: !!form && !form.hidden,
        elements: [...section.querySelectorAll('*')].map((e) => e.tagName.toLowerCase()),
        text: section.textContent,
      };
    };
  }

  // A page of address in a context of its own, with the helpers; prepare(page)
  // runs before it loads.
  async function openAt(address, prepare = async () => {}) {
    const context = await newContext({ viewport: { width: 1400, height: 1100 } });
    await context.addInitScript(hallHelpers);
    const page = await context.newPage();
    page.on('close', () => context.close());
    await prepare(page);
    await page.goto(address);
    await firstPicture(page);
    return page;
  }

  const hallShown = (page) => page.evaluate(() => window.hallShown());
  // Waits until the page has looked for a hall, and tells what it found.
  const looked = (page) => until(page, () => window.pelmak.hall, 'the look for a hall');
  // Waits until the hall's line says something that starts so.
  const untilSaid = (page, start) => until(page, (s) => window.hallShown().said.startsWith(s) &&
    window.hallShown().said, `the line "${start}..."`, { arg: start });
  const untilOffered = (page) => until(page, () => window.hallShown().adding, 'the offer to add');

  // A short game on the keyboard, to its end.
  async function playAGame(page) {
    for (const key of ['6', '6', '4', 'Escape']) await page.keyboard.press(key);
    await until(page, () => window.pelmak.output.includes('Pelmak - Et'), 'the credits');
    await page.keyboard.press('x');
    await until(page, () => window.pelmak.status === 0, 'the end');
    return page.evaluate(() => window.pelmak.keyFile);
  }

  test('a hall that serves the page: its best ten beside the game, every name as text',
    async () => {
      const hall = await fakeHall({ withSite: true });
      try {
        const page = await openAt(`${hall.origin}/`);
        assert.equal(await looked(page), 'shown');
        const shown = await hallShown(page);
        assert.equal(shown.visible, true);
        assert.deepEqual(shown.rows.map((r) => r.cells), NAMES.slice(0, 10).map((name, i) =>
          [String(i + 1), name, String(120 - 10 * i), '2']));
        assert.deepEqual(shown.rows.map((r) => r.watch), NAMES.slice(0, 10).map((_, i) =>
          `/?replay=${encodeURIComponent(`/api/games/e${i + 1}.keys`)}`));
        // Markup in a name is text: no element of its own, nothing run.
        assert.ok(!shown.elements.includes('img') && !shown.elements.includes('script'),
          shown.elements.join(' '));
        assert.equal(await page.evaluate(() => window.hacked), undefined);
        assert.match(shown.text, /not that a person typed/);
        // Read, and nothing sent: one look at the best.
        assert.deepEqual(hall.log.map((r) => `${r.method} ${r.path}?limit=${r.query.limit}`),
          ['GET /api/best?limit=10']);
        assert.equal(shown.adding, false, 'no offer before a game');
        await page.screenshot({ path: 'hall-of-fame.png' });
        await page.close();
      } finally {
        await hall.close();
      }
    });

  test('Add sends exactly the key file of the game just played, under the name kept, and ' +
    'tells its place; nothing goes before', async () => {
    const hall = await fakeHall({ withSite: true });
    hall.nextScore = 105;
    try {
      const page = await openAt(`${hall.origin}/`, (p) => p.addInitScript(() => {
        if (!localStorage.getItem('pelmak.hallName')) {
          localStorage.setItem('pelmak.hallName', JSON.stringify('Kept'));
        }
      }));
      assert.equal(await looked(page), 'shown');
      const keyFile = await playAGame(page);
      await untilOffered(page);
      assert.deepEqual(hall.log.map((r) => r.method), ['GET'], 'nothing sent without Add');
      assert.equal(await page.inputValue('#hall-name'), 'Kept');
      await page.screenshot({ path: 'hall-of-fame-add.png' });

      // What is typed into the name is not a key for a new game.
      await page.evaluate(() => { window.stillHere = true; });
      await page.fill('#hall-name', '');
      await page.type('#hall-name', '  Åse <b>Ø</b> ');
      await page.press('#hall-name', 'Enter');
      assert.equal(await untilSaid(page, 'Added'), 'Added to the hall of fame: score 105, place 3.');
      assert.equal(await page.evaluate(() => window.stillHere), true, 'the same page');
      const posts = hall.log.filter((r) => r.method === 'POST');
      assert.equal(posts.length, 1);
      assert.equal(posts[0].body, keyFile);
      assert.equal(posts[0].type, 'text/plain');
      assert.deepEqual(posts[0].query, { name: 'Åse <b>Ø</b>' });
      const shown = await hallShown(page);
      assert.deepEqual(shown.rows[2], { cells: ['3', 'Åse <b>Ø</b>', '105', '1'],
        watch: `/?replay=${encodeURIComponent(`/api/games/new${NAMES.length}.keys`)}`,
        mine: true });
      assert.equal(shown.adding, false, 'offered once');
      // The name is kept for the next time.
      await page.reload();
      await firstPicture(page);
      await looked(page);
      await playAGame(page);
      await untilOffered(page);
      assert.equal(await page.inputValue('#hall-name'), 'Åse <b>Ø</b>');
      await page.close();
    } finally {
      await hall.close();
    }
  });

  test('a refusal and a hall out of reach each say so in one line', async () => {
    const hall = await fakeHall({ withSite: true });
    try {
      const page = await openAt(`${hall.origin}/`);
      assert.equal(await looked(page), 'shown');
      await playAGame(page);
      await untilOffered(page);
      // A name the hall would not keep as it is goes nowhere.
      for (const name of ['x'.repeat(25), 'Bo\u202eoB', 'tab\there']) {
        await page.fill('#hall-name', name);
        await page.click('#hall-add');
        assert.equal(await untilSaid(page, 'A name'), 'A name is at most 24 characters, each ' +
          'one that prints (no control or invisible characters).');
        await page.evaluate(() => { document.getElementById('hall-said').textContent = ''; });
      }
      assert.ok(!hall.log.some((r) => r.method === 'POST'), 'no name the hall would not keep');
      await page.fill('#hall-name', '');
      const cases = [
        [{ status: 422, body: { error: 'the game does not end within 2000000 frames' } },
          'The hall of fame refused the game: the game does not end within 2000000 frames.'],
        [{ status: 429, body: { error: 'slow down' }, headers: { 'retry-after': '30' } },
          'The hall of fame refused the game: slow down; try again in 30 s.'],
        [{ status: 413, body: '' }, 'The hall of fame refused the game: the key file is larger ' +
          'than it takes.'],
        [{ status: 500, body: 'oops' }, 'The hall of fame did not take the game: it answers ' +
          'HTTP 500.'],
        [{ status: 503, body: { error: 'every worker is busy' }, headers: { 'retry-after': '1' } },
          'The hall of fame did not take the game: it answers HTTP 503 (every worker is busy); ' +
          'try again in 1 s.'],
        [{ status: 201, body: '<html>welcome</html>' }, 'The hall of fame did not take the ' +
          'game: its answer (HTTP 201) is not an entry.'],
        ['down', 'The hall of fame could not be reached: no connection.'],
      ];
      for (const [answer, line] of cases) {
        hall.down = answer === 'down';
        hall.answer = (method) => (method === 'POST' && answer !== 'down' ? answer : null);
        await page.click('#hall-add');
        assert.equal(await untilSaid(page, 'The hall'), line);
        assert.equal((await hallShown(page)).adding, true, 'the offer stays');
        await page.evaluate(() => { document.getElementById('hall-said').textContent = ''; });
      }
      // The button gives the keyboard back: a key plays again.
      await Promise.all([page.waitForEvent('load'), page.keyboard.press('x')]);
      await page.close();
    } finally {
      hall.down = false;
      await hall.close();
    }
  });

  test('built with the address of a hall elsewhere: its best from there, and Watch plays ' +
    'its key file in this page', async () => {
    const hall = await fakeHall();
    const built = await serve((html) => html.replace(
      '<meta name="pelmak-hall" content="">', `<meta name="pelmak-hall" content="${hall.origin}/">`));
    const here = `http://127.0.0.1:${built.address().port}`;
    try {
      // A hall that does not let this page read it shows nothing.
      const forbidden = await openAt(`${here}/`);
      assert.equal(await looked(forbidden), 'none');
      assert.equal((await hallShown(forbidden)).visible, false, 'no panel');
      assert.ok(hall.log.length > 0, 'the hall was asked');
      await forbidden.close();

      // Once it lets this page read it: its best, and its games to watch here.
      hall.allow = here;
      const page = await openAt(`${here}/`);
      assert.equal(await looked(page), 'shown');
      const keys = `${hall.origin}/api/games/e5.keys`;
      assert.equal((await hallShown(page)).rows[4].watch, `/?replay=${encodeURIComponent(keys)}`);
      await Promise.all([page.waitForEvent('load'), page.click('tbody tr:nth-child(5) a')]);
      await firstPicture(page);
      await untilShipAt(page, 310, 'the ship one step right, as its keys say');
      await until(page, () => window.pelmak.replayOver, 'the end of its keys');
      assert.equal(await page.evaluate(() => window.pelmak.keyFile), '0 54\n');
      assert.ok(hall.log.some((r) => r.path === '/api/games/e5.keys'));
      // Played on from there, the game goes to that hall when Add is pressed.
      const keyFile = await playAGame(page);
      await untilOffered(page);
      assert.ok(!hall.log.some((r) => r.method === 'POST'), 'nothing sent without Add');
      await page.click('#hall-add');
      assert.equal(await untilSaid(page, 'Added'),
        `Added to the hall of fame: score 0, place ${NAMES.length + 1}.`);
      assert.deepEqual(hall.log.filter((r) => r.method === 'POST').map((r) => r.body), [keyFile]);
      await page.close();
    } finally {
      built.close();
      await hall.close();
    }
  });

  test('no hall: nothing of it, before a game or after', async () => {
    // The test's own server has no api/; a server whose /api/best is a page
    // of its own is no hall either.
    const notAHall = await fakeHall({ withSite: true });
    notAHall.answer = () => ({ status: 200, body: '<html>hello</html>',
      headers: { 'content-type': 'text/html' } });
    try {
      for (const address of [origin, notAHall.origin]) {
        const page = await openAt(`${address}/`);
        assert.equal(await looked(page), 'none', address);
        await playAGame(page);
        await until(page, () => !document.getElementById('after').hidden,
          'the links after the game');
        const shown = await hallShown(page);
        assert.equal(shown.visible, false, address);
        assert.deepEqual(shown.elements, [], address);
        await page.close();
      }
      assert.ok(notAHall.log.every((r) => r.method === 'GET'));
    } finally {
      await notAHall.close();
    }
  });
});

describe('the site', () => {
  test('holds the page alone, every file a visit loads kept by the service worker, ' +
    'installable, below 108 KB gzipped', async () => {
    const within = (folder) => readdirSync(join(site, folder)).flatMap((name) => {
      const path = folder ? `${folder}/${name}` : name;
      return statSync(join(site, path)).isDirectory() ? within(path) : [path];
    });
    const files = within('').sort();
    const modules = files.filter((f) => f.startsWith('page/'));
    assert.deepEqual(files.filter((f) => !modules.includes(f)), ['icon-192.png', 'icon-32.png',
      'icon-512.png', 'icon-maskable-192.png', 'icon-maskable-512.png', 'index.html',
      'manifest.webmanifest', 'pelmak.css', 'pelmak.js', 'pelmak.wasm', 'screenshot-level2.png',
      'screenshot-narrow.png', 'screenshot-shots.png', 'sw.js']);
    assert.ok(modules.includes('page/main.js') && modules.every((f) => f.endsWith('.js')),
      modules.join(' '));
    // What a visit loads: all but the screenshots, which only an install
    // prompt or a software centre shows.
    const loaded = files.filter((f) => !f.startsWith('screenshot-'));
    const kept = /const SITE = \[([^\]]*)\]/.exec(readFileSync(join(site, 'sw.js'), 'utf8'))[1]
      .match(/'[\w./?=-]+'/g).map((name) => name.slice(1, -1));
    // The files that change with a build are named by their content's digest.
    for (const name of kept.filter((n) => n.includes('?v='))) {
      const [file, sum] = name.split('?v=');
      assert.equal(createHash('sha256').update(readFileSync(join(site, file))).digest('hex')
        .slice(0, 8), sum, name);
    }
    assert.deepEqual(kept.map((n) => n.replace(/\?v=\w+$/, '')).sort(),
      loaded.filter((f) => f !== 'sw.js'));
    // Built with no hall of fame of its own.
    assert.match(readFileSync(join(site, 'index.html'), 'utf8'),
      /<meta name="pelmak-hall" content="">/);
    const gzipped = loaded.reduce((sum, f) => sum + gzipSync(readFileSync(join(site, f)),
      { level: 9 }).length, 0);
    assert.ok(gzipped < 108 * 1024, `${gzipped} bytes gzipped`);
    const manifest = JSON.parse(readFileSync(join(site, 'manifest.webmanifest'), 'utf8'));
    assert.equal(manifest.display, 'standalone');
    assert.equal(manifest.orientation, 'any');
    assert.equal(manifest.id, './');
    const size = (src) => {
      const png = readFileSync(join(site, src));
      return [png.readUInt32BE(16), png.readUInt32BE(20)];
    };
    for (const picture of [...manifest.icons, ...manifest.screenshots])
      assert.equal(size(picture.src).join('x'), picture.sizes, picture.src);
    assert.deepEqual(manifest.icons.filter((i) => i.purpose === 'maskable').map((i) => i.sizes),
      ['192x192', '512x512']);
    const shapes = manifest.screenshots.map((shot) => {
      const [width, height] = size(shot.src);
      return `${shot.form_factor} ${width > height ? 'across' : 'upright'}`;
    });
    assert.deepEqual(shapes, ['wide across', 'narrow upright']);
    // The build fills in the version of the page's line and the worker's cache.
    for (const file of ['index.html', 'sw.js'])
      assert.doesNotMatch(readFileSync(join(site, file), 'utf8'), /@[A-Z_]+@/, file);
  });

  test('maskable icons are opaque to their corners, the ship and the ball inside the safe circle',
    async () => {
      const { page } = await open('/');
      for (const size of [192, 512]) {
        // Alpha at the corner, and how far from the middle the farthest non-black pixel lies,
        // as a share of the size (a crop to a circle keeps 0.4).
        const [corner, reach] = await page.evaluate(async (src) => {
          const image = new Image();
          image.src = src;
          await image.decode();
          const canvas = new OffscreenCanvas(image.width, image.height);
          const context = canvas.getContext('2d');
          context.drawImage(image, 0, 0);
          const { data } = context.getImageData(0, 0, image.width, image.height);
          let far = 0;
          for (let y = 0; y < image.height; ++y) {
            for (let x = 0; x < image.width; ++x) {
              const i = 4 * (y * image.width + x);
              if (data[i] + data[i + 1] + data[i + 2] === 0) continue;
              far = Math.max(far, Math.hypot(x + 0.5 - image.width / 2, y + 0.5 - image.height / 2));
            }
          }
          return [data[3], far / image.width];
        }, `icon-maskable-${size}.png`);
        assert.equal(corner, 255, `${size}: the corner's alpha`);
        assert.ok(reach > 0.25 && reach <= 0.4, `${size}: drawn out to ${reach} of the size`);
      }
      await page.close();
    });

  test('plays offline after the first visit', async () => {
    const context = await newContext({ viewport: { width: 1280, height: 720 } });
    const page = await context.newPage();
    // A cache left by a build before caches had versions, made on a page that
    // registers no worker.
    await page.goto(`${origin}/keys/start.txt`);
    await page.evaluate(() => caches.open('pelmak'));
    await page.goto(`${origin}/`);
    await until(page, () => navigator.serviceWorker.controller !== null,
      'the service worker');
    network.down = true;
    try {
      await context.setOffline(true);
      await page.reload();
      await firstPicture(page);
      await page.keyboard.press('6');
      await untilShipAt(page, 310, 'the ship one step right, offline');
      assert.equal(await page.evaluate(() => document.querySelector('link[rel=icon]').href
        .endsWith('icon-32.png')), true);
      // One cache, this version's: the one of the builds before versions is gone.
      const names = await page.evaluate(() => caches.keys());
      assert.equal(names.length, 1, names.join(', '));
      assert.match(names[0], /^pelmak-\d+\.\d+\.\d+ \/$/);
    } finally {
      network.down = false;
      await context.close();
    }
  });

  test('a new release reaches a returning player whole: the page asked again, its files by digest',
    async () => {
      // Release B: two files changed, the page and the worker naming them by
      // their new digests as the build does. Every answer may be kept by the
      // browser's cache as it likes (dated long ago, no cache rules).
      const digest = (bytes) => createHash('sha256').update(bytes).digest('hex').slice(0, 8);
      const changed = { 'page/messages.js': "\nwindow.pelmakRelease = 'B';\n",
        'pelmak.css': '\n:root { --release: B; }\n' };
      const b = new Map();
      let page = readFileSync(join(site, 'index.html'), 'utf8');
      let worker = readFileSync(join(site, 'sw.js'), 'utf8');
      for (const [name, tail] of Object.entries(changed)) {
        const before = readFileSync(join(site, name));
        const after = Buffer.concat([before, Buffer.from(tail)]);
        b.set(`/${name}`, after);
        for (const text of [page, worker]) assert.ok(text.includes(`${name}?v=${digest(before)}`), name);
        page = page.replaceAll(`${name}?v=${digest(before)}`, `${name}?v=${digest(after)}`);
        worker = worker.replaceAll(`${name}?v=${digest(before)}`, `${name}?v=${digest(after)}`);
      }
      b.set('/index.html', Buffer.from(page));
      b.set('/sw.js', Buffer.from(worker));
      const release = { now: 'A' };
      const server = createServer((request, response) => {
        let path = new URL(request.url, 'http://localhost').pathname;
        if (path === '/') path = '/index.html';
        const file = join(site, normalize(path));
        if (release.now === 'B' && b.has(path)) {
          response.writeHead(200, { 'content-type': types[extname(path)],
            'last-modified': 'Mon, 01 Jan 2024 00:00:00 GMT' });
          response.end(b.get(path));
        } else if (file.startsWith(site) && existsSync(file) && extname(file) in types) {
          response.writeHead(200, { 'content-type': types[extname(file)],
            'last-modified': 'Mon, 01 Jan 2024 00:00:00 GMT' });
          response.end(readFileSync(file));
        } else {
          response.writeHead(404);
          response.end();
        }
      });
      await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
      const address = `http://127.0.0.1:${server.address().port}/`;
      const context = await newContext({ viewport: { width: 1280, height: 720 } });
      try {
        const tab = await context.newPage();
        await tab.goto(address);
        await firstPicture(tab);
        await until(tab, () => navigator.serviceWorker.controller !== null, 'the service worker');
        assert.equal(await tab.evaluate(() => window.pelmakRelease), undefined);
        release.now = 'B';
        await tab.goto(address);
        await firstPicture(tab);
        const loaded = await tab.evaluate(() => ({
          script: window.pelmakRelease,
          style: getComputedStyle(document.documentElement).getPropertyValue('--release').trim(),
          files: performance.getEntriesByType('resource').map((e) => new URL(e.name))
            .filter((u) => u.search.startsWith('?v=')).map((u) => u.pathname.slice(1) + u.search),
        }));
        assert.deepEqual([loaded.script, loaded.style], ['B', 'B'], 'the new release\'s files');
        for (const name of loaded.files) assert.ok(page.includes(name), `${name} of the new release`);
        assert.ok(loaded.files.some((f) => f.startsWith('pelmak.wasm?v=')), loaded.files.join(' '));
      } finally {
        await context.close();
        server.close();
      }
    });

  test('remembers the sound: mute and volume over a reload', async () => {
    const { page } = await open('/');
    await page.click('#mute');
    await page.locator('#volume').fill('55');
    await page.click('#mute');
    await page.reload();
    await firstPicture(page);
    assert.equal(await page.getAttribute('#mute', 'aria-pressed'), 'true');
    assert.equal(await page.inputValue('#volume'), '55');
    await page.close();
  });
});
