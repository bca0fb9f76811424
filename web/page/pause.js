// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The program's sleeps on the browser's timers, and the pause: a page hidden
// or left for another window stops the game's time, unless it waits for a
// key anyway; a key or a tap, not handed to the game, goes on.

import { showCaption, tell } from './messages.js';
import { over, seen } from './seen.js';
import { resumeAudio, suspendAudio } from './sound.js';

// What a sleep of the program returns when the page has paused it.
const PAUSED = 1;

// Sleeping until a deadline: the browser's timers are late by a millisecond
// or so and, when each is set from the last one's callback, by 4 ms at
// least. Set from a message event instead, a timer is not held back, and the
// last fraction of a millisecond is waited out with messages.
const alarm = new MessageChannel();
let sleeper = null;
let resumer = null;     // wakes the program when the pause ends
const pausing = [];     // what else stops when the page pauses
function wake(value) {
  const { wakeUp } = sleeper;
  sleeper = null;
  wakeUp(value);
}
alarm.port1.onmessage = () => {
  if (!sleeper) return;
  if (seen.paused && !sleeper.onKey) {
    wake(PAUSED);
    return;
  }
  const left = sleeper.deadline - performance.now();
  if (left <= 0) {
    wake(0);
  } else if (left < 1) {
    alarm.port2.postMessage(0);
  } else {
    setTimeout(() => alarm.port2.postMessage(0), Math.floor(left));
  }
};

// The program sleeps until the page's clock (performance.now()) reaches
// deadline, or (onKey) a key comes; wakeUp gets PAUSED when the page pauses.
export function sleepUntil(deadline, wakeUp, onKey) {
  sleeper = { deadline, wakeUp, onKey };
  alarm.port2.postMessage(0);
}

// The program waits for the pause to end.
export function waitResumed(wakeUp) {
  if (seen.paused) resumer = wakeUp;
  else wakeUp();
}

// A key has come for the program: it ends a sleep until a key.
export function keyArrived() {
  if (sleeper && sleeper.onKey) {
    sleeper.deadline = -Infinity;
    alarm.port2.postMessage(0);
  }
}

// Calls stop whenever the page pauses.
export function whenPaused(stop) {
  pausing.push(stop);
}

function pause() {
  if (seen.paused || over() || !sleeper || sleeper.onKey) return;
  seen.paused = true;
  for (const stop of pausing) stop();
  suspendAudio();
  showCaption('Paused: press a key or tap the picture to go on.');
  tell({ paused: true });
  alarm.port2.postMessage(0);
}

export function resume() {
  seen.paused = false;
  showCaption('');
  tell({ paused: false });
  resumeAudio();
  if (resumer) {
    const wakeUp = resumer;
    resumer = null;
    wakeUp();
  }
}

document.addEventListener('visibilitychange', () => {
  if (document.hidden) pause();
});
window.addEventListener('blur', (event) => {
  if (event.target === window) pause();
});
