// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The picture in the canvas: the program hands over its palette and the rows
// that changed; they are coloured and drawn once per frame of the display,
// however often the program presents, and only in the rows that changed.

import { layout } from './layout.js';
import { params, seen } from './seen.js';

const canvas = document.getElementById('screen');
let context2d = null;
let image = null;
let shown = null;       // the picture presented last: palette indices and colours
let paintAsked = false;
// With ?stats: how long each picture waited from its present to its paint.
const paintDelays = params.has('stats') ? [] : null;
let presentedAt = 0;

function paint() {
  paintAsked = false;
  const { indices, colours, width, height, dirty } = shown;
  if (canvas.width !== width || canvas.height !== height || !image) {
    canvas.width = width;
    canvas.height = height;
    image = context2d.createImageData(width, height);
    dirty.fill(1);
    layout();
  }
  const pixels = new Uint32Array(image.data.buffer);
  for (let y = 0; y < height;) {
    if (!dirty[y]) {
      y++;
      continue;
    }
    const first = y;
    while (y < height && dirty[y]) y++;
    for (let i = first * width; i < y * width; i++) pixels[i] = colours[indices[i] & 15];
    context2d.putImageData(image, 0, 0, 0, first, width, y - first);
  }
  dirty.fill(0);
  seen.paints++;
  if (paintDelays) paintDelays.push(performance.now() - presentedAt);
}

function askPaint() {
  if (paintAsked) return;
  paintAsked = true;
  if (paintDelays) presentedAt = performance.now();
  requestAnimationFrame(paint);
}

// The canvas to draw on; false when the page has none.
export function openCanvas() {
  // Low latency: the picture goes to the screen without waiting for the
  // page's next rendering (which also keeps the page's main thread freer).
  context2d = canvas.getContext('2d', { desynchronized: true });
  return context2d !== null;
}

// The picture's size and palette (0xRRGGBB each).
export function picture(width, height, palette) {
  if (!shown || shown.width !== width || shown.height !== height) {
    shown = { width, height, indices: new Uint8Array(width * height),
      colours: new Uint32Array(16), dirty: new Uint8Array(height) };
  }
  // 0xRRGGBB to the canvas's bytes R, G, B, A, read as one little-endian number.
  let recoloured = false;
  palette.forEach((c, i) => {
    const colour = (0xff000000 | ((c & 0xff) << 16) | (c & 0xff00) | (c >> 16)) >>> 0;
    recoloured ||= shown.colours[i] !== colour;
    shown.colours[i] = colour;
  });
  if (recoloured) {
    shown.dirty.fill(1);
    askPaint();
  }
}

// count rows of palette indices from row first.
export function rows(indices, first, count) {
  shown.indices.set(indices, first * shown.width);
  shown.dirty.fill(1, first, first + count);
  askPaint();
}

// Whether the page measures itself (?stats).
export function measured() {
  return paintDelays !== null;
}

// The figure for the table: from a present to the paint that showed it (the
// browser paints once a display frame), as a name, a tab and the figure.
export function paintFacts() {
  const sorted = [...paintDelays].sort((a, b) => a - b);
  const at = (p) => (sorted.length === 0 ? 0
    : sorted[Math.min(sorted.length, Math.max(1, Math.ceil(p * sorted.length))) - 1]);
  return `present to paint\tmedian ${at(0.5).toFixed(3)}, p99 ${at(0.99).toFixed(3)} ` +
    `(${sorted.length} paints)\n`;
}
