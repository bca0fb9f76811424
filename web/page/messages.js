// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The page's words to the player: the status line beside the picture and the
// caption over it.

const statusLine = document.getElementById('status');
const caption = document.getElementById('caption');

export function say(text) {
  statusLine.textContent = text;
}

export function showCaption(text) {
  caption.textContent = text;
  caption.hidden = text === '';
}
