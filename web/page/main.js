// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The page's side of the web host: what the program calls (Module.page), the
// program's output, and the start: the replay's key file found first (its
// bytes are read as the program asks), then the program loaded. Each concern
// of the page is a module of this folder; window.pelmak shows what happened,
// for the browser tests.

import './gamepad.js';
import './touch.js';
import { startHall } from './hall.js';
import { afterGame, showBest } from './keeping.js';
import { keyTime, nextKey, releaseAll, setTypeable } from './keys.js';
import { layout } from './layout.js';
import { say, showCaption } from './messages.js';
import { measured, openCanvas, paintFacts, picture, rows } from './painting.js';
import { sleepUntil, waitResumed } from './pause.js';
import { seen } from './seen.js';
import { keyBytes, keyRewind, replayKeys, startup } from './sharing.js';
import { silence, soundFacts, speaker } from './sound.js';
import { registerWorker } from './worker.js';

const page = {
  typeable: setTypeable,
  open: openCanvas,
  picture,
  rows,
  sleepUntil,
  waitResumed,
  nextKey,
  keyTime,
  keyRead(frames, code) {
    seen.keyFile += `${frames} ${code}\n`;
  },
  frame(frames, score, digest) {
    seen.frames = frames;
    seen.score = score;
    if (seen.records.length < 100000) seen.records.push(digest);
  },
  speaker,
  wantsStats: measured,
  // The page's own figures for the table, one a line: a name, a tab, the figure.
  statsFacts() {
    return paintFacts() + soundFacts();
  },
  // The program's table of figures at the end.
  stats(table) {
    seen.stats = table;
    console.log(table);
  },
  replayOver() {
    seen.replayOver = true;
    say('The key file has been played: the keyboard plays now.');
  },
  startup(which) {
    return [startup.url, startup.error, startup.failure][which];
  },
  keyBytes,
  keyRewind,
  output(text) {
    seen.output += text;
  },
  ended(status) {
    seen.status = status;
    silence();
    const error = seen.errors.length > 0 ? `${seen.errors[seen.errors.length - 1]} ` : '';
    say(`${error}Press a key to play again.`);
    showCaption('Press a key or tap the picture for a new game.');
    releaseAll();
    afterGame();
  },
};

window.Module = {
  page,
  print: (line) => { seen.output += `${line}\n`; },
  printErr: (line) => {
    seen.errors.push(line);
    say(line);
  },
};

function load() {
  const script = document.createElement('script');
  script.src = 'pelmak.js';
  document.body.appendChild(script);
}

layout();
showBest();
startHall();
showCaption('Sound starts with the first key or tap.');
replayKeys().then((text) => {
  say(text);
  load();
});
registerWorker();
