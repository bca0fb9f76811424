// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// What the page keeps in the browser (the sound's settings, the best game),
// each value as JSON under pelmak.NAME.

export const store = {
  get(name, fallback) {
    try {
      const value = localStorage.getItem(`pelmak.${name}`);
      return value === null ? fallback : JSON.parse(value);
    } catch {
      return fallback;
    }
  },
  set(name, value) {
    try {
      localStorage.setItem(`pelmak.${name}`, JSON.stringify(value));
    } catch {
      // A browser that keeps nothing plays on without.
    }
  },
};
