// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The games kept: after a game its key file to download and its address to
// share (and to add to the hall of fame, hall.js), and the best score with
// its game, kept in the browser.

import { offerGame } from './hall.js';
import { seen } from './seen.js';
import { gameLink, sharing, startup } from './sharing.js';
import { store } from './store.js';

const $ = (id) => document.getElementById(id);

// "Best: N" and the link to watch that game, when one is kept.
export function showBest() {
  const best = store.get('best', null);
  if (!best || typeof best.score !== 'number') return;
  $('best').hidden = false;
  $('best-score').textContent = String(best.score);
  if (sharing && typeof best.keys === 'string') {
    gameLink(best.keys).then((link) => {
      if (link) $('watch-best').href = link;
      else $('watch-best').hidden = true;
    });
  } else {
    $('watch-best').hidden = true;
  }
}

// After the game: its key file to download and its address to share; the
// best score when it beat it, and the offer to add it to the hall of fame,
// unless the whole game was a replay: a watched game is not the viewer's
// until the game has read a key of the viewer's.
export function afterGame() {
  const keyFile = seen.keyFile;
  const best = store.get('best', null);
  const played = startup.url === null || seen.keysPlayed > 0;
  if (played && keyFile !== '' && (!best || seen.score > best.score)) {
    store.set('best', { score: seen.score, keys: keyFile });
  }
  if (played && keyFile !== '') offerGame(keyFile);
  showBest();
  if (keyFile === '') return;
  const download = $('download');
  download.href = URL.createObjectURL(new Blob([keyFile], { type: 'text/plain' }));
  download.download = `pelmak-score-${seen.score}.keys`;
  $('after').hidden = false;
  // A game longer than a shared game may be has no address.
  if (sharing) {
    gameLink(keyFile).then((link) => {
      if (link) $('share').href = link;
      else $('share').hidden = true;
    });
  } else {
    $('share').hidden = true;
  }
}
