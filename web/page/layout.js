// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The picture's place on the page: the largest 4:3 box beside the controls
// or below them, at a whole scale where that loses little, in whole device
// pixels; and the Fullscreen button.

import { control } from './controls.js';
import { seen } from './seen.js';

// Scales below a whole number by at most this share are rounded down to it.
const WHOLE_SCALE_SLACK = 0.1;

const $ = (id) => document.getElementById(id);
const main = $('page');
const frame = $('frame');
const canvas = $('screen');

// The scale of the picture in a box: whole where that loses little.
function pictureScale(width, height) {
  const scale = Math.min(width / 640, height / 480);
  const whole = Math.floor(scale);
  return whole >= 1 && whole >= scale * (1 - WHOLE_SCALE_SLACK) ? whole : scale;
}

// Tries the controls below the picture and beside it, and keeps the one that
// leaves the larger picture.
export function layout() {
  main.classList.add('measuring');
  frame.style.width = '';
  frame.style.height = '';
  main.style.removeProperty('--frame-width');
  main.style.removeProperty('--frame-height');
  let best = null;
  for (const mode of ['tall', 'wide']) {
    main.dataset.layout = mode;
    const scale = pictureScale(frame.clientWidth, frame.clientHeight);
    if (!best || scale > best.scale) best = { mode, scale };
  }
  main.dataset.layout = best.mode;
  main.classList.remove('measuring');
  // Whole device pixels, so that every pixel of the picture stays sharp.
  const ratio = window.devicePixelRatio || 1;
  const width = Math.floor(640 * best.scale * ratio) / ratio;
  const height = Math.floor(480 * best.scale * ratio) / ratio;
  main.style.setProperty('--frame-width', `${width}px`);
  main.style.setProperty('--frame-height', `${height}px`);
  frame.style.width = `${width}px`;
  frame.style.height = `${height}px`;
  canvas.style.width = `${width}px`;
  canvas.style.height = `${Math.floor(width * ratio * canvas.height / canvas.width) / ratio}px`;
  seen.layout = best;
}

if (document.fullscreenEnabled) {
  $('fullscreen').hidden = false;
  control('fullscreen', 'click', () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(() => {});
  });
  document.addEventListener('fullscreenchange', () => {
    $('fullscreen').textContent = document.fullscreenElement ? 'Leave fullscreen' : 'Fullscreen';
    layout();
  });
}

window.addEventListener('resize', layout);
new ResizeObserver(layout).observe($('panel'));
