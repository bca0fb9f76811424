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
import { phase, tell } from './messages.js';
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
  // A sleep until a key is the game waiting for one (at its start, on the
  // game-over screen, after the credits), where a tap on the picture is a key.
  sleepUntil(deadline, wakeUp, onKey) {
    seen.waiting = onKey;
    sleepUntil(deadline, wakeUp, onKey);
  },
  waitResumed,
  nextKey,
  keyTime,
  keyRead(frames, code) {
    seen.keyFile += `${frames} ${code}\n`;
    if (seen.replayOver) seen.keysPlayed++;
    // Escape in play goes to the credits (not the scan code after an
    // extended key's 0); the key after the game-over screen too.
    const escape = code === 27 && seen.lastCode !== 0;
    seen.lastCode = code;
    if (phase() === 'gameover' || (escape && ['start', 'play'].includes(phase()))) {
      tell({ phase: 'credits' });
    } else if (phase() === 'start') {
      tell({ phase: 'play' });
    }
  },
  frame(frames, score, digest, last) {
    if (last) tell({ phase: 'gameover' });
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
    seen.readAtReplayOver = seen.keyFile;
    tell({ replayOver: 'now' });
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
    tell({ phase: 'ended' });
    releaseAll();
    afterGame();
  },
};

window.Module = {
  page,
  print: (line) => { seen.output += `${line}\n`; },
  printErr: (line) => {
    seen.errors.push(line);
    tell({ error: line });
  },
};

// The program's files by the names of this release (the page's import map).
function load() {
  window.Module.locateFile = (name) => import.meta.resolve(`../${name}`);
  const script = document.createElement('script');
  script.src = import.meta.resolve('../pelmak.js');
  document.body.appendChild(script);
}

layout();
showBest();
startHall();
replayKeys().then(load);
registerWorker();
