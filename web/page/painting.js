// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The picture in the canvas: the program hands over its palette and the rows
// that changed, with their changed columns; those are coloured and drawn when
// the program next yields, at most once a frame of the display however often
// it presents. The canvas is a low-latency one: drawn outside the page's
// animation frames, it goes to the screen without the page being rendered
// anew, which costs the browser much less than drawing in an animation frame.

import { layout } from './layout.js';
import { params, seen } from './seen.js';

const canvas = document.getElementById('screen');
let context2d = null;
let image = null;
let shown = null;       // the picture presented last: palette indices and colours
let paintAsked = false;
let paintedAt = -Infinity;
// The display's frame period in ms (the median of a few of its frames, once
// the canvas is open): paints at most once in such a time.
let framePeriod = 1000 / 60;
// With ?stats: how long each picture waited from its present to its paint.
const paintDelays = params.has('stats') ? [] : null;
let presentedAt = 0;

function paint() {
  paintAsked = false;
  paintedAt = performance.now();
  const { indices, colours, width, height, left, right } = shown;
  if (canvas.width !== width || canvas.height !== height || !image) {
    canvas.width = width;
    canvas.height = height;
    image = context2d.createImageData(width, height);
    left.fill(0);
    right.fill(width);
    layout();
  }
  const pixels = new Uint32Array(image.data.buffer);
  // A run of changed rows is one rectangle, as wide as their changed columns.
  for (let y = 0; y < height;) {
    const first = y;
    let x0 = width;
    let x1 = 0;
    for (; y < height && left[y] < right[y]; y++) {
      x0 = Math.min(x0, left[y]);
      x1 = Math.max(x1, right[y]);
    }
    if (y === first) {
      y++;
      continue;
    }
    for (let row = first * width; row < y * width; row += width) {
      for (let i = row + x0; i < row + x1; i++) pixels[i] = colours[indices[i] & 15];
    }
    context2d.putImageData(image, 0, 0, x0, first, x1 - x0, y - first);
  }
  left.fill(width);
  right.fill(0);
  seen.paints++;
  seen.painted?.(shown);
  if (paintDelays) paintDelays.push(performance.now() - presentedAt);
}

function askPaint() {
  if (paintAsked) return;
  paintAsked = true;
  const now = performance.now();
  if (paintDelays) presentedAt = now;
  // A microtask runs once the program yields, after the rest of its present.
  const wait = paintedAt + framePeriod - now;
  if (wait <= 0) queueMicrotask(paint);
  else setTimeout(paint, wait);
}

function measureFramePeriod() {
  const times = [];
  const step = (time) => {
    times.push(time);
    if (times.length < 8) {
      requestAnimationFrame(step);
      return;
    }
    const periods = times.slice(1).map((t, i) => t - times[i]).sort((a, b) => a - b);
    const median = periods[periods.length >> 1];
    // A page hidden meanwhile has frames far apart: kept only if likely.
    if (median >= 4 && median <= 50) framePeriod = median;
  };
  requestAnimationFrame(step);
}

// The canvas to draw on; false when the page has none.
export function openCanvas() {
  // Low latency: the picture goes to the screen without waiting for the
  // page's next rendering (which also keeps the page's main thread freer).
  // Opaque, as every colour of the picture is: the browser then draws
  // nothing of the page under the canvas when a part of it changes.
  context2d = canvas.getContext('2d', { desynchronized: true, alpha: false });
  if (context2d) measureFramePeriod();
  return context2d !== null;
}

// The picture's size and palette (0xRRGGBB each).
export function picture(width, height, palette) {
  if (!shown || shown.width !== width || shown.height !== height) {
    // Columns left[y] to right[y] - 1 of row y are to be painted.
    shown = { width, height, indices: new Uint8Array(width * height),
      colours: new Uint32Array(16), left: new Int32Array(height).fill(width),
      right: new Int32Array(height) };
  }
  // 0xRRGGBB to the canvas's bytes R, G, B, A, read as one little-endian number.
  let recoloured = false;
  palette.forEach((c, i) => {
    const colour = (0xff000000 | ((c & 0xff) << 16) | (c & 0xff00) | (c >> 16)) >>> 0;
    recoloured ||= shown.colours[i] !== colour;
    shown.colours[i] = colour;
  });
  if (recoloured) {
    shown.left.fill(0);
    shown.right.fill(width);
    askPaint();
  }
}

// count rows of palette indices from row first, changed in columns left to
// left + columns - 1.
export function rows(indices, first, count, left = 0, columns = shown.width) {
  shown.indices.set(indices, first * shown.width);
  for (let y = first; y < first + count; y++) {
    shown.left[y] = Math.min(shown.left[y], left);
    shown.right[y] = Math.max(shown.right[y], left + columns);
  }
  askPaint();
}

// For the tests: the picture presented last, once painted (and seen.painted,
// called with it after each paint).
seen.shown = () => (paintAsked ? null : shown);

// Whether the page measures itself (?stats).
export function measured() {
  return paintDelays !== null;
}

// The figure for the table: from a present to the paint that showed it (at
// most one a display frame), as a name, a tab and the figure.
export function paintFacts() {
  const sorted = [...paintDelays].sort((a, b) => a - b);
  const at = (p) => (sorted.length === 0 ? 0
    : sorted[Math.min(sorted.length, Math.max(1, Math.ceil(p * sorted.length))) - 1]);
  return `present to paint\tmedian ${at(0.5).toFixed(3)}, p99 ${at(0.99).toFixed(3)} ` +
    `(${sorted.length} paints)\n`;
}
