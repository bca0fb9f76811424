// Plays the browser build in Chromium: the start picture, the ship's keys, the
// firing tone on the audio clock, the credits and the replay of key files.
// PELMAK_WEB_DIR names the folder with index.html, pelmak.js and pelmak.wasm.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { delimiter, extname, join, normalize } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { chromium } from 'playwright-core';

const bundle = process.env.PELMAK_WEB_DIR;
assert.ok(bundle && existsSync(join(bundle, 'pelmak.wasm')), `no web build in ${bundle}`);

// Key files the replay tests fetch.
const keyFiles = {
  '/keys/right.txt': '# one step right\n0 54\n\n',
  '/keys/start.txt': '0 32\n',
  '/keys/bad-code.txt': '0 54\n3 300\n',
  '/keys/backwards.txt': '5 54\n3 27\n',
};

const types = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
};

function serve() {
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://localhost').pathname;
    if (path in keyFiles) {
      response.writeHead(200, { 'content-type': 'text/plain' });
      response.end(keyFiles[path]);
      return;
    }
    const file = join(bundle, normalize(path === '/' ? '/index.html' : path));
    if (!file.startsWith(bundle) || !existsSync(file) || !(extname(file) in types)) {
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

async function open(path = '/', prepare = async () => {}) {
  const page = await browser.newPage({ viewport: { width: 1400, height: 1100 } });
  await prepare(page);
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.goto(origin + path);
  await until(page, () => page.evaluate(() => window.pelmak.paints > 0 ||
    window.pelmak.status !== null), 'the first picture');
  return { page, problems };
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
    const style = await page.evaluate(() => {
      const s = getComputedStyle(document.getElementById('screen'));
      return { rendering: s.imageRendering, width: s.width };
    });
    assert.equal(style.rendering, 'pixelated');
    assert.equal(parseFloat(style.width) % 640, 0, 'integer scale');
    assert.match(await page.textContent('#keys'), /4.*left.*6.*right.*0.*fire/s);
    await page.screenshot({ path: join(bundle, 'start-picture.png') });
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
    const tones = await until(page, async () => {
      const log = await page.evaluate(() => window.pelmak.tones);
      const fire = log.findIndex((t) => t.requested === 640);
      return fire >= 0 && fire + 1 < log.length ? log.slice(fire, fire + 2) : null;
    }, 'the firing tone and the silence after it');
    const [fire, silence] = tones;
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
    await Promise.all([page.waitForEvent('load'), page.keyboard.press('x')]);
    await until(page, () => page.evaluate(() => window.pelmak.paints > 0), 'a new game');
    assert.ok(await shipAt(page, 300));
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

describe('?replay=URL', () => {
  test('plays a key file, then hands over to the keyboard', async () => {
    const { page } = await open('/?replay=/keys/right.txt');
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
    ['/keys/bad-code.txt', /bad-code\.txt:2:/],
    ['/keys/backwards.txt', /backwards\.txt:2:/],
    ['/keys/missing.txt', /missing\.txt: cannot fetch the key file/],
  ];
  for (const [file, message] of refused) {
    test(`refuses ${file} with one line and status 2`, async () => {
      const { page } = await open(`/?replay=${file}`);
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
