// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The page's words to the player: the status line beside the picture, which
// follows the game (what it waits for, that it plays, a pause, its end), and
// the pause's sign, the one thing ever shown over the picture.

const statusLine = document.getElementById('status');
const caption = document.getElementById('caption');

// Where the game is: 'start' (its first key), 'play', 'gameover' (the key
// after the game-over screen), 'credits' (the key after them) and 'ended';
// before any of it, 'loading' a replay's key file.
const told = {
  phase: 'start',
  replay: null,         // what the page replays ("the key file URL"), while it does
  replayOver: false,    // the replay's keys have all been read: said once
  paused: false,
  error: null,          // the program's last line on standard error
  loading: null,        // how far the loading of a key file has come
  soundHint: false,     // a replay plays and the sound has not started yet
};

const waits = {
  start: 'Press a key or tap to start.',
  play: 'Playing.',
  gameover: 'Game over: press a key or tap the picture.',
  credits: 'The credits: press a key or tap the picture.',
  ended: 'Press a key or tap the picture for a new game.',
};

function line() {
  if (told.phase === 'loading') return told.loading ?? 'Loading the key file\u2026';
  const parts = [];
  if (told.error) parts.push(told.error);
  if (told.paused) {
    parts.push('Paused.');
  } else if (told.replay !== null && !told.replayOver && told.phase !== 'ended') {
    parts.push(`Playing ${told.replay}.`);
    if (told.soundHint) parts.push('Sound starts with the first key or tap.');
  } else {
    if (told.replayOver === 'now') parts.push('The key file has been played: the keyboard plays now.');
    parts.push(waits[told.phase]);
  }
  return parts.join(' ');
}

// Changes what the status line tells (some of told's fields) and says it.
export function tell(changes) {
  if ('phase' in changes && changes.phase !== told.phase && told.replayOver === 'now' &&
    !('replayOver' in changes)) {
    told.replayOver = true;
  }
  Object.assign(told, changes);
  statusLine.textContent = line();
}

export function phase() {
  return told.phase;
}

export function showCaption(text) {
  caption.textContent = text;
  caption.hidden = text === '';
}
