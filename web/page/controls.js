// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The page's controls (buttons and the volume): each gives the keyboard back
// to the game once used.

export function control(id, type, act) {
  const element = document.getElementById(id);
  element.addEventListener(type, () => {
    act(element);
    if (type === 'click') element.blur();
  });
  element.addEventListener('change', () => element.blur());
}
