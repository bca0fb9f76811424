// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// What the page has seen happen, kept where the browser tests look
// (window.pelmak), and the page's address parameters.

export const params = new URLSearchParams(location.search);

export const seen = {
  tones: [],      // {at, requested, hz, time}: the latest sound / nosound and their audio times
  output: '',     // the program's standard output
  errors: [],     // its standard error, line by line
  paints: 0,      // pictures drawn into the canvas
  frames: 0,      // frames the game has run
  score: 0,       // the game's score after the last frame
  records: [],    // a digest of the game's record after each frame (the first 100000)
  keyFile: '',    // every key the game has read, as a key file
  status: null,   // the exit status once the program has ended
  replayOver: false, // the game has read the replay's last key
  readAtReplayOver: null, // the keys read when that was said
  keysPlayed: 0,  // keys the game read after that: the viewer's own
  lastCode: -1,   // the code the game read last
  waiting: true,  // the game waits for a key (a tap on the picture is one)
  paused: false,
  newGame: false, // a new game asked for: the page is being loaded anew
  audioState: 'none',
  audio: null,    // {ahead, baseLatency, outputLatency, ties}: the sound's scheduling
  layout: null,   // {mode, scale}
  stats: null,    // with ?stats, the table of figures at the end
  hall: null,     // 'shown' or 'none' once the page has looked for a hall of fame
};
window.pelmak = seen;

// Whether the program has ended.
export function over() {
  return seen.status !== null;
}
