// Plays the browser build in Chromium: the start picture, the ship's keys, the
// firing tone on the audio clock, the credits and the replay of key files;
// the picture at every size, touch buttons and gamepads, the pause of a page
// left alone, key files kept and shared, the best score, and the site alone
// and offline. PELMAK_WEB_DIR names the site's folder (index.html, pelmak.js,
// pelmak.wasm and the rest); screenshots go to the folder the test runs in.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { delimiter, extname, join, normalize } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { gzipSync } from 'node:zlib';

import { chromium } from 'playwright-core';

const site = process.env.PELMAK_WEB_DIR;
assert.ok(site && existsSync(join(site, 'pelmak.wasm')), `no web site in ${site}`);

// Key files the replay tests fetch.
const keyFiles = {
  '/keys/right.txt': '# one step right\n0 54\n\n',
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

function serve() {
  const server = createServer((request, response) => {
    if (network.down) {
      request.socket.destroy();
      return;
    }
    const path = new URL(request.url, 'http://localhost').pathname;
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
    response.end(readFileSync(file));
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

// Waits until check(page) gives a truthy value, and returns it.
async function until(page, check, what, seconds = 15) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const value = await check(page);
    if (value) return value;
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await page.waitForTimeout(20);
  }
}

// The canvas now: its size, the colours (0xRRGGBB) of the points asked for,
// and how many pixels of each rectangle {x0, y0, x1, y1, colour} have that colour.
function canvas(page, points = [], rectangles = []) {
  return page.evaluate(([points, rectangles]) => {
    const c = document.getElementById('screen');
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const at = (x, y) => {
      const i = 4 * (y * c.width + x);
      return (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    };
    const count = ({ x0, y0, x1, y1, colour }) => {
      let n = 0;
      for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) if (at(x, y) === colour) n++;
      return n;
    };
    return {
      width: c.width, height: c.height,
      colours: points.map(([x, y]) => at(x, y)), counts: rectangles.map(count),
    };
  }, [points, rectangles]);
}

const BLUE = 0x0000aa;
const LIGHT_BLUE = 0x5555ff;
const LIGHT_GREY = 0xaaaaaa;
const DARK_GREY = 0x555555;
const WHITE = 0xffffff;

// True when the ship's fill is centred on column x (ten columns either side
// inside it, fifteen outside).
async function shipAt(page, x) {
  const { colours } = await canvas(page, [[x, 445], [x - 10, 445], [x + 10, 445],
    [x - 15, 445], [x + 15, 445]]);
  return colours.slice(0, 3).every((c) => c === BLUE) && colours.slice(3).every((c) => c !== BLUE);
}

async function firstPicture(page) {
  await until(page, () => page.evaluate(() => window.pelmak.paints > 0 ||
    window.pelmak.status !== null), 'the first picture');
}

// A page in a context of its own; device: the context's options (viewport,
// isMobile, hasTouch, ...). Closing the page closes its context.
async function open(path = '/', prepare = async () => {}, device = {}) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 1100 }, ...device });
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
async function keysRead(page) {
  const text = await page.evaluate(() => window.pelmak.keyFile);
  return text.split('\n').filter(Boolean).map((line) => line.split(' ').map(Number));
}

// The firing tone once it is scheduled on the audio clock, with the silence after it.
async function firingTone(page) {
  return until(page, async () => {
    const log = await page.evaluate(() => window.pelmak.tones);
    const fire = log.findIndex((t) => t.requested === 640);
    return fire >= 0 && fire + 1 < log.length ? log.slice(fire, fire + 2) : null;
  }, 'the firing tone and the silence after it');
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
    assert.match(await page.textContent('#caption'), /sound starts with the first key or tap/i);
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
      await until(page, () => shipAt(page, x), `the ship at ${x} after ${JSON.stringify(key)}`);
    }
    await page.close();
  });

  test('fires with "0": a 640 Hz tone on the audio clock, held until the frame ends', async () => {
    const { page } = await open();
    // A key that does nothing starts the frames and the audio clock.
    await page.keyboard.press('x');
    await until(page, () => page.evaluate(() => window.pelmak.audioState === 'running'),
      'the audio clock');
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

  test('Escape shows the credits; the next key ends, and one more plays again', async () => {
    const { page } = await open();
    await page.keyboard.press('Escape');
    await until(page, () => page.evaluate(() => window.pelmak.output.includes(
      'Pelmak - Et oldtime spil af: ')), 'the credits');
    const row1 = { x0: 0, y0: 0, x1: 640, y1: 16, colour: LIGHT_GREY };
    await until(page, async () => {
      const c = await canvas(page, [], [row1]);
      return c.height === 400 && c.counts[0] > 0;
    }, 'the credits on the text screen');
    await page.keyboard.press('x');
    await until(page, () => page.evaluate(() => window.pelmak.status === 0), 'the end');
    assert.match(await page.textContent('#status'), /press a key to play again/i);
    // Modifiers alone, or a key with Ctrl or Alt held, are not for the page.
    await page.evaluate(() => { window.stillHere = true; });
    for (const key of ['Shift', 'Control', 'Alt', 'Meta', 'Control+w', 'Alt+Tab']) {
      await page.keyboard.press(key);
    }
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => window.stillHere), true, 'the end screen stays');
    assert.equal((await canvas(page)).height, 400, 'the text screen');
    await Promise.all([page.waitForEvent('load'), page.keyboard.press('x')]);
    await until(page, () => page.evaluate(() => window.pelmak.paints > 0), 'a new game');
    assert.ok(await shipAt(page, 300));
    await page.close();
  });

  test('?stats: the table of figures at the end, on the console too', async () => {
    const { page } = await open('/?stats');
    const logged = [];
    page.on('console', (message) => logged.push(message.text()));
    await page.keyboard.press('x');
    await until(page, () => page.evaluate(() => window.pelmak.frames > 20), 'frames');
    await page.keyboard.press('Escape');
    await until(page, () => page.evaluate(() => window.pelmak.output.includes('Pelmak - Et')),
      'the credits');
    await page.keyboard.press('x');
    const table = await until(page, () => page.evaluate(() => window.pelmak.stats), 'the table');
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
    const { page } = await open('/?replay=/keys/right.txt');
    assert.match(await page.textContent('#caption'), /sound starts with the first key or tap/i);
    await until(page, () => shipAt(page, 310), 'the ship one step right');
    await until(page, () => page.evaluate(() => window.pelmak.replayOver), 'the end of the file');
    await page.keyboard.press('Escape');
    await until(page, () => page.evaluate(() => window.pelmak.output.includes('Pelmak - Et')),
      'the credits');
    await page.close();
  });

  test('a game left alone ends in the game-over screen, its melody, the credits and status 0',
    async () => {
      const { page } = await open('/?replay=/keys/start.txt');
      const melody = [440, 550, 660, 880, 440, 220, 210, 220];
      await until(page, async () => {
        const requested = await page.evaluate(() => window.pelmak.tones.map((t) => t.requested));
        return requested.join(' ').endsWith(`0 ${melody.join(' ')} 0`);
      }, 'the game-over melody', 120);
      assert.equal((await canvas(page)).height, 400, 'the text screen');
      assert.equal(await page.evaluate(() => window.pelmak.replayOver), true);
      await page.keyboard.press('x');
      await until(page, () => page.evaluate(() => window.pelmak.output.includes('Pelmak - Et')),
        'the credits');
      await page.keyboard.press('x');
      await until(page, () => page.evaluate(() => window.pelmak.status === 0), 'the end');
      await page.close();
    });

  const refused = [
    ['/?replay=/keys/bad-code.txt', /bad-code\.txt:2:/],
    ['/?replay=/keys/backwards.txt', /backwards\.txt:2:/],
    ['/?replay=/keys/missing.txt', /missing\.txt: cannot fetch the key file/],
    ['/#game=not-a-game', /the shared game: the address holds no key file that can be read/],
  ];
  for (const [address, message] of refused) {
    test(`refuses ${address} with one line and status 2`, async () => {
      const { page } = await open(address);
      await until(page, () => page.evaluate(() => window.pelmak.status !== null), 'the end');
      const seen = await page.evaluate(() => window.pelmak);
      assert.equal(seen.status, 2);
      assert.equal(seen.errors.length, 1);
      assert.match(seen.errors[0], message);
      assert.match(await page.textContent('#status'), message);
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
    await until(page, () => page.evaluate(() => document.fullscreenElement ===
      document.documentElement && document.getElementById('fullscreen').textContent ===
      'Leave fullscreen'), 'fullscreen, and the button to leave it');
    // The headless browser keeps its viewport: grown to the screen here.
    await page.setViewportSize({ width: 1920, height: 1080 });
    await until(page, async () => (await page.locator('#screen').boundingBox()).height === 1080,
      'the picture as high as the screen');
    await page.click('#fullscreen');
    await until(page, () => page.evaluate(() => document.fullscreenElement === null),
      'the window again');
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
      await until(page, () => shipAt(page, 310), 'the ship one step right');
      await until(page, () => page.evaluate(() => window.pelmak.audioState === 'running'),
        'the audio clock');
      assert.equal(await page.textContent('#caption'), '', 'the caption gone');

      // Two fingers: Left held, Fire tapped while it is.
      const left = { ...await centre(page, '#left'), id: 0 };
      const fire = { ...await centre(page, '#fire'), id: 1 };
      await touch('touchStart', [left]);
      await until(page, () => shipAt(page, 300), 'the ship one step left');
      await touch('touchStart', [left, fire]);
      await touch('touchEnd', [fire]);
      const [tone] = await firingTone(page);
      assert.ok(tone.time !== null, 'the firing tone on the audio clock');
      await until(page, async () => (await keysRead(page)).filter(([, c]) => c === 52).length >= 3,
        'the held Left repeating');
      await touch('touchEnd', [left]);

      // A held Right: a key at once, the first repeat after half a second, then
      // ten a second.
      const before = (await keysRead(page)).filter(([, c]) => c === 54).length;
      const from = Date.now();
      await touch('touchStart', [{ ...right, id: 2 }]);
      await page.waitForTimeout(1300);
      await touch('touchEnd', [{ ...right, id: 2 }]);
      const heldMs = Date.now() - from;
      const rights = async () => (await keysRead(page)).filter(([, c]) => c === 54).length - before;
      await until(page, async () => await rights() >= 3, `keys from Right held ${heldMs} ms`);
      await page.waitForTimeout(200);
      const repeats = await rights();
      assert.ok(repeats <= 2 + Math.floor((heldMs - 500) / 100), `${repeats} keys in ${heldMs} ms`);

      // No zoom, no scrolling and nothing selected by all that.
      assert.deepEqual(await page.evaluate(() => [scrollX, scrollY, visualViewport.scale,
        getSelection().toString()]), [0, 0, 1, '']);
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
    await until(page, () => shipAt(page, 310), 'the ship one step right');
    await button(15, false);
    await page.evaluate(() => { window.testPad.axes[0] = -1; });
    await until(page, () => shipAt(page, 300), 'the ship back, by the stick');
    await page.evaluate(() => { window.testPad.axes[0] = 0; });
    await button(0, true);
    await firingTone(page);
    await button(0, false);
    await button(9, true);
    await until(page, () => page.evaluate(() => window.pelmak.output.includes('Pelmak - Et')),
      'the credits');
    assert.deepEqual((await keysRead(page)).map(([, c]) => c), [54, 52, 48, 27]);
    await page.close();
  });
});

describe('a page left alone', () => {
  test('another tab in front pauses the game; a key goes on and is not the game\'s', async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
    const page = await context.newPage();
    await page.goto(`${origin}/`);
    await firstPicture(page);
    // The page's real focus, not the one Playwright pretends for every page.
    const cdp = await context.newCDPSession(page);
    await cdp.send('Emulation.setFocusEmulationEnabled', { enabled: false });
    await page.keyboard.press('x');
    const running = () => page.evaluate(() => ({ frames: window.pelmak.frames,
      tones: window.pelmak.tones.length, paused: window.pelmak.paused }));
    await until(page, async () => (await running()).frames > 10, 'frames');

    const other = await context.newPage();
    await other.goto(`${origin}/`);
    await other.bringToFront();
    await until(page, async () => (await running()).paused, 'the pause');
    const stopped = await running();
    await page.waitForTimeout(1000);
    assert.deepEqual(await running(), stopped, 'no frames and no speaker changes while paused');
    assert.equal(await page.evaluate(() => window.pelmak.audioState), 'suspended');

    await page.bringToFront();
    assert.match(await page.textContent('#caption'), /paused.*press a key or tap the picture to go on/i);
    await page.waitForTimeout(300);
    assert.equal((await running()).frames, stopped.frames, 'still paused when shown again');
    await page.keyboard.press('6');
    await until(page, async () => (await running()).frames > stopped.frames + 10,
      'the game going on');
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
    await until(page, () => page.evaluate(() => window.pelmak.replayOver), 'the end of the file');
    await page.keyboard.press('Escape');
    await until(page, () => page.evaluate(() => window.pelmak.output.includes('Pelmak - Et')),
      'the credits');
    await page.keyboard.press('x');
    await until(page, () => page.evaluate(() => window.pelmak.status === 0), 'the end');
    await until(page, () => page.evaluate(() => document.getElementById('share').href
      .includes('#game=')), 'the share link');
    played = await page.evaluate(() => ({ score: window.pelmak.score, keyFile: window.pelmak.keyFile,
      share: document.getElementById('share').href }));
    played.page = page;
    played.picture = await page.evaluate(() => document.getElementById('screen').toDataURL());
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
    await until(page, () => page.evaluate(() => window.pelmak.status !== null), 'the end', 60);
    const replayed = await page.evaluate(() => ({ score: window.pelmak.score,
      keyFile: window.pelmak.keyFile, status: window.pelmak.status,
      picture: document.getElementById('screen').toDataURL() }));
    assert.deepEqual(replayed, { score: played.score, keyFile: played.keyFile, status: 0,
      picture: played.picture });
    await page.close();
  });

  test('its score is the best, kept over a reload with its game to watch', async () => {
    const { page } = played;
    assert.equal(await page.textContent('#best-score'), String(played.score));
    await page.reload();
    await firstPicture(page);
    assert.equal(await page.textContent('#best-score'), String(played.score));
    await until(page, () => page.evaluate(() => document.getElementById('watch-best').href
      .includes('#game=')), 'the link to the best game');
    assert.equal(await page.getAttribute('#watch-best', 'href'), played.share);
  });
});

describe('the site', () => {
  test('holds the page alone, installable, below 100 KB gzipped', async () => {
    const files = readdirSync(site).sort();
    assert.deepEqual(files, ['icon-192.png', 'icon-32.png', 'icon-512.png', 'index.html',
      'manifest.webmanifest', 'pelmak-page.js', 'pelmak.css', 'pelmak.js', 'pelmak.wasm', 'sw.js']);
    const gzipped = files.reduce((sum, f) => sum + gzipSync(readFileSync(join(site, f)),
      { level: 9 }).length, 0);
    assert.ok(gzipped < 100 * 1024, `${gzipped} bytes gzipped`);
    const manifest = JSON.parse(readFileSync(join(site, 'manifest.webmanifest'), 'utf8'));
    assert.equal(manifest.display, 'standalone');
    assert.equal(manifest.orientation, 'landscape');
    for (const icon of manifest.icons) {
      const png = readFileSync(join(site, icon.src));
      assert.equal(`${png.readUInt32BE(16)}x${png.readUInt32BE(20)}`, icon.sizes, icon.src);
    }
  });

  test('plays offline after the first visit', async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
    const page = await context.newPage();
    await page.goto(`${origin}/`);
    await until(page, () => page.evaluate(() => navigator.serviceWorker.controller !== null),
      'the service worker');
    network.down = true;
    try {
      await context.setOffline(true);
      await page.reload();
      await firstPicture(page);
      await page.keyboard.press('6');
      await until(page, () => shipAt(page, 310), 'the ship one step right, offline');
      assert.equal(await page.evaluate(() => document.querySelector('link[rel=icon]').href
        .endsWith('icon-32.png')), true);
    } finally {
      network.down = false;
      await context.close();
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
