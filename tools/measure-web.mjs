// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// Plays the browser build in Debian's chromium (headless) with ?stats and
// prints the page's table of figures with the processor time of the
// browser's processes and of the page's main thread: a recorded game
// replayed, then a game played with keys typed at random moments (fire
// bursts and steering); still pictures (the first, waiting for a key; the
// credits' text screen with its cursor blinking); and, to compare, what the
// same browser spends on an empty page and on a page that only changes a
// band of a canvas every display frame (and from a timer, as the game's page
// draws). Last, each page's renderer and GPU
// processes against the empty page's: how many times its cost, and what a
// paint costs beyond it.
//
//   tools/measure-web BUILD-FOLDER [SECONDS [KEY-FILE]]
//
// (run through tests/web/run, which installs playwright-core in the build
// folder). SECONDS is how long the played game lasts (default 30).
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';

import { chromium } from 'playwright-core';

const site = process.env.PELMAK_WEB_DIR;
const [seconds = '30', keyFile = ''] = process.argv.slice(2);
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.png': 'image/png', '.webmanifest': 'application/manifest+json' };

// The least a page can do to show a picture like the game's: a 640 x 480
// canvas, scaled as the game's is, with a band of it changed every display
// frame; in an animation frame, or (?timer) as the game's page draws, into
// an opaque low-latency canvas from a timer of about a display frame.
const floorPage = (timer) => `<!doctype html><body style="margin:0;background:#000">
<canvas width="640" height="480" style="width:976px;height:732px;image-rendering:pixelated">
</canvas><script>
const c = document.querySelector('canvas').getContext('2d',
  ${timer ? '{ desynchronized: true, alpha: false }' : '{}'});
const image = c.createImageData(640, 480);
const pixels = new Uint32Array(image.data.buffer);
let y = 0;
(function frame() {
  pixels.fill(0xff000000, y * 640, (y + 10) * 640);
  y = (y + 1) % 470;
  pixels.fill(0xff00aa00, y * 640, (y + 10) * 640);
  c.putImageData(image, 0, 0, 0, y - 1, 640, 12);
  if (${timer}) setTimeout(frame, 16);
  else requestAnimationFrame(frame);
}());
</script>`;

const server = createServer((request, response) => {
  const url = new URL(request.url, 'http://localhost');
  const path = url.pathname;
  if (path === '/floor.html') {
    response.writeHead(200, { 'content-type': 'text/html' });
    response.end(floorPage(url.searchParams.has('timer')));
    return;
  }
  if (path === '/replay.keys' && keyFile) {
    response.writeHead(200, { 'content-type': 'text/plain' });
    response.end(readFileSync(keyFile));
    return;
  }
  const file = join(site, normalize(path === '/' ? '/index.html' : path));
  if (!file.startsWith(site) || !existsSync(file)) {
    response.writeHead(404);
    response.end();
    return;
  }
  response.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
  response.end(readFileSync(file));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const args = ['--headless', '--no-first-run', '--disable-background-networking',
  '--autoplay-policy=no-user-gesture-required'];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
const cdp = await browser.newBrowserCDPSession();

// What each page measured cost: the renderer's and GPU's share of a core,
// and paints a second.
const drawn = [];

// Processor seconds of each kind of the browser's processes.
async function cpuTimes() {
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  const byType = {};
  for (const p of processInfo) byType[p.type] = (byType[p.type] ?? 0) + p.cpuTime;
  return byType;
}

// What one page costs while play(page) runs: the processor time of each kind
// of the browser's processes and the page's main thread, as % of a core.
async function cost(page, play, name) {
  const session = await page.context().newCDPSession(page);
  await session.send('Performance.enable');
  const metrics = async () => Object.fromEntries(
    (await session.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const paints = () => page.evaluate(() => window.pelmak?.paints ?? 0);
  const [cpu0, main0, paints0, wall0] =
    [await cpuTimes(), await metrics(), await paints(), Date.now()];
  await play(page);
  const [cpu1, main1, paints1] = [await cpuTimes(), await metrics(), await paints()];
  const wall = (Date.now() - wall0) / 1000;
  const share = (a, b) => `${(100 * (a - b) / wall).toFixed(1)} %`;
  const lines = [`  processor time, % of a core over ${wall.toFixed(1)} s:`];
  for (const [type, t] of Object.entries(cpu1)) {
    if (t - (cpu0[type] ?? 0) > 0.005 * wall) {
      lines.push(`    ${type.padEnd(26)} ${share(t, cpu0[type] ?? 0)}`);
    }
  }
  lines.push(`    the page's main thread     ${share(main1.TaskDuration, main0.TaskDuration)}` +
    ` (scripts and the game ${share(main1.ScriptDuration, main0.ScriptDuration)})`);
  // What a picture drawn costs the tab's and the GPU's processes, beyond what
  // they spend on an empty page (measured last, the same way).
  const drawing = ['renderer', 'GPU'].reduce((sum, type) =>
    sum + (cpu1[type] ?? 0) - (cpu0[type] ?? 0), 0);
  drawn.push({ name, drawing: drawing / wall, paints: (paints1 - paints0) / wall });
  lines.push(`    renderer and GPU together  ${(100 * drawing / wall).toFixed(1)} %, ` +
    `${(paints1 - paints0)} paints (${((paints1 - paints0) / wall).toFixed(1)} a second)`);
  return lines.join('\n');
}

// Waits, asking the page twice a second: the default, at every animation
// frame, would have the page rendered at every display frame and measured
// with it.
const until = (page, what) => page.waitForFunction(what, null, { timeout: 0, polling: 500 });

async function measure(name, path, play) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 1024 } });
  await page.goto(origin + path);
  await page.waitForFunction(() => window.pelmak.paints > 0);
  const costs = await cost(page, async () => {
    await play(page);
    await until(page, () => window.pelmak.stats !== null);
  }, name);
  console.log(`${name}\n${await page.evaluate(() => window.pelmak.stats)}${costs}\n`);
  await page.close();
}

// Leaves a game: Escape, then keys for the credits (or, after a game over, its screens).
async function leave(page) {
  for (let i = 0; i < 6 && await page.evaluate(() => window.pelmak.status === null); i++) {
    await page.keyboard.press(i === 0 ? 'Escape' : 'x');
    await page.waitForTimeout(300);
  }
}

if (keyFile) {
  await measure(`replay of ${keyFile}`, '/?stats&replay=/replay.keys', async (page) => {
    await page.keyboard.press('Shift');
    await until(page, () => window.pelmak.status !== null);
  });
}

await measure(`played for ${seconds} s with keys at random moments`, '/?stats', async (page) => {
  let seed = 7;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return Math.floor(seed / 65536) % n;
  };
  // The page is asked whether the game is over once a second, not at every key.
  let over = false;
  const watch = setInterval(async () => {
    over = await page.evaluate(() => window.pelmak.status !== null).catch(() => true);
  }, 1000);
  const end = Date.now() + Number(seconds) * 1000;
  while (Date.now() < end && !over) {
    const choice = random(6);
    if (choice < 2) await page.keyboard.press('0');
    else if (choice === 2) for (let i = 0; i < 3; i++) await page.keyboard.press('0');
    else if (choice === 3) await page.keyboard.press('4');
    else if (choice === 4) await page.keyboard.press('6');
    else await page.waitForTimeout(300);
    await page.waitForTimeout(random(250) + 20);
  }
  clearInterval(watch);
  await leave(page);
});

// Still pictures, which cost the page nothing between them: the first
// picture waiting for the game's first key, then the credits' text screen
// (after Escape) with its cursor blinking.
{
  const page = await browser.newPage({ viewport: { width: 1280, height: 1024 } });
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => window.pelmak.paints > 0);
  await page.waitForTimeout(1000);
  console.log(`the first picture, waiting for a key, 10 s\n${await cost(page,
    () => page.waitForTimeout(10000), 'the first picture')}\n`);
  await page.keyboard.press('Escape');
  await page.waitForTimeout(1000);
  const paints = await page.evaluate(() => window.pelmak.paints);
  const blinks = await cost(page, () => page.waitForTimeout(10000), 'the cursor blinking');
  console.log(`the credits' text screen, the cursor blinking, 10 s (${
    await page.evaluate(() => window.pelmak.paints) - paints} paints)\n${blinks}\n`);
  if (process.env.PELMAK_SHOT) await page.screenshot({ path: process.env.PELMAK_SHOT });
  await page.close();
}

for (const [name, url] of [['an empty page (about:blank)', 'about:blank'],
  ['a page that only changes a band of a canvas like the game\'s every display frame',
    `${origin}/floor.html`],
  ['the same, drawn from a timer into an opaque low-latency canvas',
    `${origin}/floor.html?timer`]]) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 1024 } });
  await page.goto(url);
  // Not the start of the page's process, which costs more than a second of
  // processor time.
  await page.waitForTimeout(2000);
  console.log(`${name}, 10 s\n${await cost(page, () => page.waitForTimeout(10000), name)}\n`);
  await page.close();
}

// Each page's drawing against the empty page's.
const empty = drawn.find((d) => d.name.startsWith('an empty page'));
console.log('renderer and GPU, against the empty page:');
for (const d of drawn) {
  if (d === empty) continue;
  const perPaint = d.paints > 0
    ? `, ${(1000 * (d.drawing - empty.drawing) / d.paints).toFixed(2)} ms more a paint` : '';
  console.log(`  ${d.name}: ${(d.drawing / empty.drawing).toFixed(1)} times${perPaint}`);
}

await browser.close();
server.close();
