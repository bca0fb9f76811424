// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// Touch: the buttons Left, Right, Fire and Quit, shown on a touch screen,
// each held by its finger until it lifts (several at once); a tap on the
// picture is a key where the game waits for one, starts a new game after the
// end, or ends a pause. During play only the buttons are keys.

import { ESCAPE, FIRE, LEFT, RIGHT, SPACE, activated, hold, press, release } from './keys.js';
import { layout } from './layout.js';
import { over, seen } from './seen.js';

const $ = (id) => document.getElementById(id);

const pad = [['left', LEFT, true], ['right', RIGHT, true], ['fire', FIRE, false],
  ['quit', ESCAPE, false]];
for (const [id, code, repeats] of pad) {
  const button = $(id);
  button.addEventListener('pointerdown', (event) => {
    event.preventDefault();
    button.setPointerCapture(event.pointerId);
    button.classList.add('held');
    hold(`pointer${event.pointerId}`, code, repeats);
  });
  const up = (event) => {
    button.classList.remove('held');
    release(`pointer${event.pointerId}`);
    activated();
  };
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
    button.addEventListener(type, up);
  }
  button.addEventListener('contextmenu', (event) => event.preventDefault());
}

function showPad() {
  for (const id of ['move', 'act']) $(id).hidden = false;
  $('page').classList.add('touch');
  layout();
}
if (navigator.maxTouchPoints > 0 || matchMedia('(any-pointer: coarse)').matches) showPad();
window.addEventListener('touchstart', () => {
  if ($('move').hidden) showPad();
}, { passive: true });

const frame = $('frame');
frame.addEventListener('pointerdown', (event) => {
  if (over() || seen.paused) {
    event.preventDefault();
    press(-1);
  } else if (seen.waiting) {
    event.preventDefault();
    seen.waiting = false;
    press(SPACE);
  }
});
// The pointer's up is the browser's user activation for touch: sound may start.
frame.addEventListener('pointerup', activated);
