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

// Whether some of the page's words or controls do not fit their place.
function cutOff() {
  return ['panel', 'more', 'move', 'act'].map($).some((e) => e.getClientRects().length > 0 &&
    (e.scrollHeight > e.clientHeight + 1 || e.scrollWidth > e.clientWidth + 1));
}

// The key help at the end of the words before the picture, or at the
// start of those after it.
function place(where) {
  const keys = $('keys');
  if (where === 'panel' && keys.parentElement !== $('panel')) $('panel').append(keys);
  if (where === 'more' && keys.parentElement !== $('more')) $('more').prepend(keys);
}

// Side columns to try, narrow to wide, in rem: the picture takes what they leave.
const SIDES = Array.from({ length: 33 }, (_, i) => 8 + i / 2);

// Tries the controls below the picture and beside it (with sides as narrow
// as hold their words), and keeps the one that leaves the larger picture
// with nothing cut off.
export function layout() {
  main.classList.add('measuring');
  frame.style.width = '';
  frame.style.height = '';
  main.style.removeProperty('--frame-width');
  main.style.removeProperty('--frame-height');
  main.style.removeProperty('--side');
  let best = null;
  const tryIt = (mode, side, where = 'panel') => {
    main.dataset.layout = mode;
    if (side) main.style.setProperty('--side', `${side}rem`);
    const fits = !cutOff();
    const scale = pictureScale(frame.clientWidth, frame.clientHeight);
    const better = !best || (fits && !best.fits) || (fits === best.fits && scale > best.scale);
    if (better) best = { mode, scale, side, fits, where };
    return fits;
  };
  place('panel');
  tryIt('tall', null);
  if (main.classList.contains('touch')) {
    // The key help on the side that leaves the larger picture.
    for (const where of ['panel', 'more']) {
      place(where);
      for (const side of SIDES) if (tryIt('wide', side, where)) break;
    }
  } else {
    tryIt('wide', null);
  }
  place(best.where);
  main.dataset.layout = best.mode;
  if (best.side) main.style.setProperty('--side', `${best.side}rem`);
  else main.style.removeProperty('--side');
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
  // Upright on a small screen, the text screen's letters are tiny: turned,
  // the picture would be larger.
  // (Across, the words and buttons beside it take about a third of the width.)
  const across = pictureScale(window.innerHeight * 0.62, window.innerWidth);
  const turn = best.mode === 'tall' && main.classList.contains('touch') &&
    across > best.scale * 1.2;
  if ($('turn').hidden === turn) $('turn').hidden = !turn;
  seen.layout = { mode: best.mode, scale: best.scale, side: best.side, fits: best.fits };
  document.documentElement.classList.remove('laying-out');
  // What it changed itself is no change of the words.
  changes.takeRecords();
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
const resized = new ResizeObserver(layout);
for (const id of ['panel', 'more']) resized.observe($(id));
// What the words beside the picture say changes their room, not their box:
// laid out again (once a frame at most) when they change.
let again = false;
const changes = new MutationObserver(() => {
  if (again) return;
  again = true;
  requestAnimationFrame(() => {
    again = false;
    layout();
  });
});
changes.observe(main, { subtree: true, childList: true, characterData: true, attributes: true,
  attributeFilter: ['hidden'] });
