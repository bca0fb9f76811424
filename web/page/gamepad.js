// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// Gamepads, plugged in at any time: the d-pad or the left stick left and
// right, the bottom face button fires, Start or Back quits. Read once per
// frame of the display while one is connected.

import { ESCAPE, FIRE, LEFT, RIGHT, hold, release } from './keys.js';

const GAMEPAD = [
  ['left', LEFT, true, (p) => p.buttons[14]?.pressed || p.axes[0] < -0.5],
  ['right', RIGHT, true, (p) => p.buttons[15]?.pressed || p.axes[0] > 0.5],
  ['fire', FIRE, false, (p) => p.buttons[0]?.pressed],
  ['quit', ESCAPE, false, (p) => p.buttons[8]?.pressed || p.buttons[9]?.pressed],
];
const padsDown = new Set();
let padsRead = false;

function readPads() {
  const connected = [...(navigator.getGamepads ? navigator.getGamepads() : [])].filter(Boolean);
  for (const p of connected) {
    for (const [name, code, repeats, down] of GAMEPAD) {
      const id = `pad${p.index}${name}`;
      if (down(p) && !padsDown.has(id)) {
        padsDown.add(id);
        hold(id, code, repeats);
      } else if (!down(p) && padsDown.has(id)) {
        padsDown.delete(id);
        release(id);
      }
    }
  }
  padsRead = connected.length > 0;
  if (padsRead) requestAnimationFrame(readPads);
}

window.addEventListener('gamepadconnected', () => {
  if (!padsRead) readPads();
});
window.addEventListener('gamepaddisconnected', (event) => {
  for (const [name] of GAMEPAD) {
    const id = `pad${event.gamepad.index}${name}`;
    padsDown.delete(id);
    release(id);
  }
});
