// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The service worker (sw.js) registered, so that the game installs and
// plays offline after the first visit.

export function registerWorker() {
  if ('serviceWorker' in navigator && location.protocol !== 'file:') {
    navigator.serviceWorker.register('sw.js').catch(() => {});
  }
}
