// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The hall of fame beside the game, where there is one: the server of the
// page itself when it answers /api/best, or the hall whose address the page
// was built with (<meta name="pelmak-hall">). It shows the hall's best ten,
// each with a link that watches its game, and after a game offers to add it
// under a name the browser remembers, then tells the entry's place. Nothing
// is sent without the player asking: the best are read, and a game goes only
// when its Add button is pressed. Names are shown as text, whatever they hold.
// Where no hall answers, nothing of it shows.

import { seen } from './seen.js';

const SHOWN = 10;
// How many of the best are looked through for an entry's place.
const PLACES_LOOKED_AT = 100;
const LONGEST_NAME = 24;
// A request gives up after this long; a longer answer is not read.
const TIMEOUT_MS = 15000;
const LONGEST_ANSWER = 256 * 1024;
const NAME_KEPT = 'pelmak.hallName';
// What a hall keeps as "anonymous" in a name (hall/names.hpp): controls, the
// invisible characters that reorder or join text, separators, non-characters
// and tags.
const NOT_PRINTING = new RegExp(String.raw`[\u0000-\u001f\u007f-\u009f\u00ad\u061c\u180e` +
  String.raw`\u200b-\u200f\u2028-\u202e\u2060-\u206f\ufeff\ufff9-\ufffb\ufdd0-\ufdef` +
  String.raw`\ufffe\uffff\u{e0000}-\u{e007f}]`, 'u');

class Unanswered extends Error {}

// The folder the hall's api/ is in: the built-in address, or the page's own server.
function hallBase() {
  const built = document.querySelector('meta[name="pelmak-hall"]')?.content.trim() ?? '';
  if (built === '') return new URL('/', location.href);
  try {
    const url = new URL(built);
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
    url.search = '';
    url.hash = '';
    if (!url.pathname.endsWith('/')) url.pathname += '/';
    return url;
  } catch {
    return null;
  }
}

// The body of an answer as text, at most LONGEST_ANSWER bytes of it.
async function bodyOf(response) {
  const reader = response.body?.getReader();
  if (!reader) return '';
  const parts = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > LONGEST_ANSWER) {
      reader.cancel().catch(() => {});
      throw new Unanswered('its answer is too long');
    }
    parts.push(value);
  }
  const all = new Uint8Array(size);
  let at = 0;
  for (const part of parts) {
    all.set(part, at);
    at += part.length;
  }
  return new TextDecoder().decode(all);
}

// A request to the hall: its status, the JSON of its answer (or null) and
// its Retry-After; Unanswered when there is no answer.
async function ask(url, init = {}) {
  let response;
  let text;
  try {
    response = await fetch(url, { ...init, credentials: 'omit', cache: 'no-store',
      redirect: 'error', signal: AbortSignal.timeout(TIMEOUT_MS) });
    text = await bodyOf(response);
  } catch (error) {
    if (error instanceof Unanswered) throw error;
    throw new Unanswered(error?.name === 'TimeoutError' ? `no answer within ${TIMEOUT_MS / 1000} s`
      : 'no connection');
  }
  let json = null;
  try {
    json = JSON.parse(text);
  } catch {
    // Not the hall's JSON: told by the status.
  }
  return { status: response.status, json, retryAfter: response.headers.get('Retry-After') };
}

const whole = (n) => Number.isSafeInteger(n) && n >= 0;

// An entry of the hall's best, or null when it is not one.
function entryOf(e) {
  if (!e || typeof e !== 'object' || typeof e.name !== 'string' || !whole(e.score) ||
    !whole(e.level) || !(typeof e.id === 'string' || whole(e.id)) || String(e.id) === '') {
    return null;
  }
  return { id: String(e.id), name: e.name, score: e.score, level: e.level };
}

function bestOf(json) {
  if (!Array.isArray(json)) return null;
  const entries = json.map(entryOf);
  return entries.every(Boolean) ? entries : null;
}

function remembered() {
  try {
    const name = JSON.parse(localStorage.getItem(NAME_KEPT));
    return typeof name === 'string' ? name : '';
  } catch {
    return '';
  }
}

function remember(name) {
  try {
    localStorage.setItem(NAME_KEPT, JSON.stringify(name));
  } catch {
    // A browser that keeps nothing asks again next time.
  }
}

function element(tag, properties = {}, ...children) {
  const e = Object.assign(document.createElement(tag), properties);
  e.append(...children);
  return e;
}

// The hall's part of the page in the element given (hidden until a hall
// answers): what the page calls, or null where there is no hall.
async function initHall(section) {
  const base = hallBase();
  if (!section || !base) return null;
  const api = (path) => new URL(`api/${path}`, base);

  // The address that plays an entry's key file in this page.
  function watching(id) {
    const keys = api(`games/${encodeURIComponent(id)}.keys`);
    const replay = keys.origin === location.origin ? keys.pathname : keys.href;
    return `${location.pathname}?replay=${encodeURIComponent(replay)}`;
  }

  let best;
  try {
    const answer = await ask(api(`best?limit=${SHOWN}`));
    best = answer.status === 200 ? bestOf(answer.json) : null;
  } catch {
    best = null;
  }
  if (!best) return null;

  const rows = element('tbody');
  const table = element('table', { id: 'hall-best' },
    element('caption', { textContent: 'Hall of fame' }),
    element('thead', {}, element('tr', {}, ...['', 'Name', 'Score', 'Level', ''].map(
      (text) => element('th', { scope: 'col', textContent: text })))),
    rows);
  const nameInput = element('input', { id: 'hall-name', type: 'text', autocomplete: 'nickname',
    spellcheck: false, placeholder: 'anonymous', value: remembered() });
  const add = element('button', { type: 'submit', id: 'hall-add',
    textContent: 'Add to the hall of fame' });
  const form = element('form', { id: 'hall-form', hidden: true },
    element('label', {}, 'Name ', nameInput), ' ', add);
  const said = element('p', { id: 'hall-said', role: 'status' });
  const proof = element('p', { id: 'hall-proof', textContent: 'The hall plays the keys of every ' +
    'game again to score it: that proves the score comes from those keys, but not that a person ' +
    'typed them.' });
  section.replaceChildren(table, form, said, proof);
  // What is typed into the name, and Enter or Space on the button, are the
  // form's, not the game's (nor a new game's).
  form.addEventListener('keydown', (event) => {
    if (event.target === nameInput || event.key === 'Enter' || event.key === ' ') {
      event.stopPropagation();
    }
  });

  function show(entries, mine = null) {
    rows.replaceChildren(...entries.slice(0, SHOWN).map((e, i) => {
      const watch = element('a', { href: watching(e.id), textContent: 'Watch' });
      const name = element('td', { className: 'name', textContent: e.name, title: e.name });
      const row = element('tr', {}, element('td', { textContent: String(i + 1) }), name,
        element('td', { textContent: String(e.score) }),
        element('td', { textContent: String(e.level) }), element('td', {}, watch));
      if (e.id === mine) row.className = 'mine';
      return row;
    }));
  }
  show(best);
  section.hidden = false;

  let keyFile = '';
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    // The keyboard goes back to the page (a key then plays again), unless
    // the name is being typed.
    if (document.activeElement === add) add.blur();
    if (keyFile === '' || add.disabled) return;
    const name = nameInput.value.trim();
    if ([...name].length > LONGEST_NAME || NOT_PRINTING.test(name)) {
      said.textContent = `A name is at most ${LONGEST_NAME} characters, each one that prints ` +
        '(no control or invisible characters).';
      return;
    }
    remember(name);
    add.disabled = true;
    said.textContent = 'Sending the game to the hall of fame…';
    const target = api('games');
    if (name !== '') target.search = `?name=${encodeURIComponent(name)}`;
    let answer;
    try {
      answer = await ask(target, { method: 'POST', headers: { 'Content-Type': 'text/plain' },
        body: keyFile });
    } catch (error) {
      said.textContent = `The hall of fame could not be reached: ${error.message}.`;
      add.disabled = false;
      return;
    }
    const entry = answer.json && typeof answer.json === 'object' ? answer.json : {};
    const isEntry = (typeof entry.id === 'string' || whole(entry.id)) && String(entry.id) !== '' &&
      whole(entry.score);
    if ((answer.status === 200 || answer.status === 201) && !isEntry) {
      said.textContent = `The hall of fame did not take the game: its answer (HTTP ` +
        `${answer.status}) is not an entry.`;
      add.disabled = false;
      return;
    }
    if (answer.status === 200 || answer.status === 201) {
      const id = String(entry.id);
      let place = null;
      let looked = 0;
      try {
        const list = await ask(api(`best?limit=${PLACES_LOOKED_AT}`));
        const all = list.status === 200 ? bestOf(list.json) : null;
        if (all) {
          looked = Math.min(all.length, PLACES_LOOKED_AT);
          place = all.slice(0, looked).findIndex((e) => e.id === id) + 1;
          show(all, id);
        }
      } catch {
        // The game is in; only its place is not told.
      }
      const where = place === null ? '' : place === 0
        ? `, not among its best ${looked}` : `, place ${place}`;
      said.textContent = answer.status === 201
        ? `Added to the hall of fame: score ${entry.score}${where}.`
        : `This game is in the hall of fame already: score ${entry.score}${where}.`;
      form.hidden = true;
      return;
    }
    add.disabled = false;
    const error = typeof entry.error === 'string' && entry.error !== '' ? entry.error : null;
    const again = answer.retryAfter ? `; try again in ${/^\d+$/.test(answer.retryAfter)
      ? `${answer.retryAfter} s` : answer.retryAfter}` : '';
    if (answer.status >= 400 && answer.status < 500) {
      const why = error ?? (answer.status === 413 ? 'the key file is larger than it takes'
        : answer.status === 429 ? 'too many games sent' : `HTTP ${answer.status}`);
      said.textContent = `The hall of fame refused the game: ${why}${again}.`;
    } else {
      said.textContent = `The hall of fame did not take the game: it answers HTTP ` +
        `${answer.status}${error ? ` (${error})` : ''}${again}.`;
    }
  });

  return {
    // A game was played: its key file is offered, and sent only when Add is pressed.
    gameOver(keys) {
      if (typeof keys !== 'string' || keys === '') return;
      keyFile = keys;
      form.hidden = false;
      add.disabled = false;
      said.textContent = '';
    },
  };
}

let hall = Promise.resolve(null);

// Looks for a hall, and shows it in #hall when one answers.
export function startHall() {
  hall = initHall(document.getElementById('hall')).catch(() => null);
  hall.then((h) => { seen.hall = h ? 'shown' : 'none'; });
}

// A game was played: it is offered to the hall, if there is one.
export function offerGame(keyFile) {
  hall.then((h) => h?.gameOver(keyFile));
}
