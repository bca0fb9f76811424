// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The keys for the program: the keyboard's as the PC's keyboard types them,
// and the presses of the touch buttons and gamepads, held ones repeating as
// a held key does; after the end, a real key starts a new game, and during
// a pause it goes on.

import { tell } from './messages.js';
import { keyArrived, resume, whenPaused } from './pause.js';
import { over, seen } from './seen.js';
import { startAudio } from './sound.js';

// A held button repeats as a held PC key does.
const REPEAT_DELAY_MS = 500;
const REPEAT_EVERY_MS = 100;

// The PC's named keys by the page's key names, in the program's order of
// them (pc::named_key); the program gets NAMED_KEY + their place.
const NAMED_KEYS = [
  'Escape', 'Enter', 'Backspace', 'Tab', 'ArrowUp', 'ArrowLeft', 'ArrowRight', 'ArrowDown',
  'Home', 'End', 'PageUp', 'PageDown', 'Insert', 'Delete',
  'F1', 'F2', 'F3', 'F4', 'F5', 'F6', 'F7', 'F8', 'F9', 'F10', 'F11', 'F12',
];
const NAMED_KEY = 0x110000;
export const ESCAPE = NAMED_KEY;
export const LEFT = '4'.codePointAt(0);
export const RIGHT = '6'.codePointAt(0);
export const FIRE = '0'.codePointAt(0);
// What a tap on the picture gives where the game waits for a key: a key that
// does nothing else.
export const SPACE = ' '.codePointAt(0);
// The keypad's operators and Enter, whatever NumLock says.
const KEYPAD = new Map([
  ['NumpadEnter', 'Enter'], ['NumpadAdd', '+'], ['NumpadSubtract', '-'],
  ['NumpadMultiply', '*'], ['NumpadDivide', '/'], ['NumpadDecimal', '.'],
]);
// Keys left to the browser.
const BROWSER_KEYS = new Set(['F11']);
// The characters the PC's keyboard types, once the program has told them.
let typeable = null;

const keys = [];         // {code, at}: what the program has not taken yet
let keyAt = 0;           // when the key it took last came
let started = false;     // a key or tap has come

// A keyboard event as the program takes it: a named key, the Unicode code
// point of a character, or -1 for none.
function pcKey(event) {
  if (event.ctrlKey || event.altKey || event.metaKey) return -1;
  const digit = /^(?:Digit|Numpad)(\d)$/.exec(event.code);
  if (digit && !(event.shiftKey && event.code.startsWith('Digit'))) {
    return digit[1].codePointAt(0);
  }
  const key = KEYPAD.get(event.code) ?? event.key;
  if (BROWSER_KEYS.has(key)) return -1;
  const named = NAMED_KEYS.indexOf(key);
  if (named >= 0) return NAMED_KEY + named;
  if ([...key].length === 1 && (typeable ? typeable.has(key) : key >= ' ')) {
    return key.codePointAt(0);
  }
  return -1;
}

// A key the player meant for the page: a character, Enter or Escape, with
// no Ctrl, Alt or Meta held (so not the start of Alt+Tab or Ctrl+W).
function realKey(event) {
  if (event.ctrlKey || event.altKey || event.metaKey) return false;
  return [...event.key].length === 1 || event.key === 'Enter' || event.key === 'Escape';
}

// The characters (a string) that the PC's keyboard types; no others are taken.
export function setTypeable(characters) {
  typeable = new Set(characters);
}

function newGame() {
  seen.newGame = true;
  const url = new URL(location.href);
  url.hash = '';
  url.searchParams.delete('replay');
  if (url.href === location.href) location.reload();
  else location.assign(url.href);
}

// The first key or tap: the sound may start now (the browser's rule).
export function activated() {
  startAudio();
  if (!started) {
    started = true;
    tell({ soundHint: false });
  }
}

// A key into the program's keyboard; it ends a wait for one.
function give(code) {
  keys.push({ code, at: performance.now() });
  keyArrived();
}

// A press of the player's: a new game after the end, the end of a pause,
// or a key for the program. True when it went to the program.
export function press(code) {
  activated();
  if (over()) {
    newGame();
    return false;
  }
  if (seen.paused) {
    if (!document.hidden) resume();
    return false;
  }
  give(code);
  return true;
}

// Held buttons (touch and gamepad) repeat like a held key.
const held = new Map();   // id → timer
export function hold(id, code, repeats) {
  release(id);
  if (!press(code) || !repeats) {
    held.set(id, null);
    return;
  }
  const repeat = () => {
    if (seen.paused || over()) return;
    give(code);
    held.set(id, setTimeout(repeat, REPEAT_EVERY_MS));
  };
  held.set(id, setTimeout(repeat, REPEAT_DELAY_MS));
}
export function release(id) {
  if (!held.has(id)) return;
  clearTimeout(held.get(id));
  held.delete(id);
}
export function releaseAll() {
  for (const id of [...held.keys()]) release(id);
}
whenPaused(releaseAll);

// The program's next key (-1 for none), and when it came.
export function nextKey() {
  if (keys.length === 0) return -1;
  const { code, at } = keys.shift();
  keyAt = at;
  return code;
}
export function keyTime() {
  return keyAt;
}

window.addEventListener('keydown', (event) => {
  activated();
  if (over() || seen.paused) {
    if (realKey(event)) {
      event.preventDefault();
      press(-1);
    }
    return;
  }
  const key = pcKey(event);
  if (key < 0) return;
  event.preventDefault();
  press(key);
});
