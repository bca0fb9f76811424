// The page's side of the web host: the picture's place on the page, the keys
// (keyboard, touch buttons, gamepads), the speaker on Web Audio, the pause of
// a page left alone, and the start and the end of the program with its key
// file to keep and share. The program reaches it as Module.page;
// window.pelmak shows what happened, for the browser tests.
'use strict';

(function () {
  // The speaker's loudest amplitude (volume 100), as the desktop's.
  const FULL_VOLUME = 0.6;
  // A held button repeats as a held PC key does.
  const REPEAT_DELAY_MS = 500;
  const REPEAT_EVERY_MS = 100;
  // Scales below a whole number by at most this share are rounded down to it.
  const WHOLE_SCALE_SLACK = 0.1;
  // What a sleep of the program returns when the page has paused it.
  const PAUSED = 1;

  // The PC's named keys by the page's key names, in the program's order of
  // them (pc::named_key); the program gets NAMED_KEY + their place.
  const NAMED_KEYS = [
    'Escape', 'Enter', 'Backspace', 'Tab', 'ArrowUp', 'ArrowLeft', 'ArrowRight', 'ArrowDown',
    'Home', 'End', 'PageUp', 'PageDown', 'Insert', 'Delete',
    'F1', 'F2', 'F3', 'F4', 'F5', 'F6', 'F7', 'F8', 'F9', 'F10', 'F11', 'F12',
  ];
  const NAMED_KEY = 0x110000;
  const ESCAPE = NAMED_KEY;
  const LEFT = '4'.codePointAt(0);
  const RIGHT = '6'.codePointAt(0);
  const FIRE = '0'.codePointAt(0);
  // The keypad's operators and Enter, whatever NumLock says.
  const KEYPAD = new Map([
    ['NumpadEnter', 'Enter'], ['NumpadAdd', '+'], ['NumpadSubtract', '-'],
    ['NumpadMultiply', '*'], ['NumpadDivide', '/'], ['NumpadDecimal', '.'],
  ]);
  // Keys left to the browser.
  const BROWSER_KEYS = new Set(['F11']);
  // The characters the PC's keyboard types, once the program has told them.
  let typeable = null;

  // A keyboard event as the program takes it: a named key, the Unicode code
  // point of a character, or -1 for none.
  function pcKey(event) {
    if (event.ctrlKey || event.altKey || event.metaKey) return -1;
    const digit = /^(?:Digit|Numpad)(\d)$/.exec(event.code);
    if (digit && !(event.shiftKey && event.code.startsWith('Digit'))) {
      return digit[1].codePointAt(0);
    }
    const key = KEYPAD.get(event.code) ?? event.key;
    if (BROWSER_KEYS.has(key)) return -1;
    const named = NAMED_KEYS.indexOf(key);
    if (named >= 0) return NAMED_KEY + named;
    if ([...key].length === 1 && (typeable ? typeable.has(key) : key >= ' ')) {
      return key.codePointAt(0);
    }
    return -1;
  }

  // A key the player meant for the page: a character, Enter or Escape, with
  // no Ctrl, Alt or Meta held (so not the start of Alt+Tab or Ctrl+W).
  function realKey(event) {
    if (event.ctrlKey || event.altKey || event.metaKey) return false;
    return [...event.key].length === 1 || event.key === 'Enter' || event.key === 'Escape';
  }

  const $ = (id) => document.getElementById(id);
  const main = $('page');
  const frame = $('frame');
  const canvas = $('screen');
  const caption = $('caption');
  const statusLine = $('status');
  const params = new URLSearchParams(location.search);

  // What the tests look at.
  const seen = {
    tones: [],      // {at, requested, hz, time}: the latest sound / nosound and their audio times
    output: '',     // the program's standard output
    errors: [],     // its standard error, line by line
    paints: 0,      // pictures drawn into the canvas
    frames: 0,      // frames the game has run
    score: 0,       // the game's score after the last frame
    records: [],    // a digest of the game's record after each frame (the first 100000)
    keyFile: '',    // every key the game has read, as a key file
    status: null,   // the exit status once the program has ended
    replayOver: false,
    paused: false,
    newGame: false, // a new game asked for: the page is being loaded anew
    audioState: 'none',
    audio: null,    // {ahead, baseLatency, outputLatency, ties}: the sound's scheduling
    layout: null,   // {mode, scale}
    stats: null,    // with ?stats, the table of figures at the end
  };
  window.pelmak = seen;

  let context2d = null;
  let image = null;
  let shown = null;       // the picture presented last: palette indices and colours
  let paintAsked = false;
  // With ?stats: how long each picture waited from its present to its paint.
  const paintDelays = params.has('stats') ? [] : null;
  let presentedAt = 0;
  let audio = null;
  let started = false;    // a key or tap has come
  let ended = false;
  const keys = [];         // {code, at}: what the program has not taken yet
  let keyAt = 0;           // when the key it took last came
  // The keys of a replay: ?replay=URL fetched, or a shared game in #game=.
  const startup = { url: null, text: null, error: null };

  // What the page keeps in the browser.
  const store = {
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

  function say(text) {
    statusLine.textContent = text;
  }

  function showCaption(text) {
    caption.textContent = text;
    caption.hidden = text === '';
  }

  // ---- The picture's place ---------------------------------------------

  // The scale of the picture in a box: whole where that loses little.
  function pictureScale(width, height) {
    const scale = Math.min(width / 640, height / 480);
    const whole = Math.floor(scale);
    return whole >= 1 && whole >= scale * (1 - WHOLE_SCALE_SLACK) ? whole : scale;
  }

  // Tries the controls below the picture and beside it, and keeps the one that
  // leaves the larger picture.
  function layout() {
    main.classList.add('measuring');
    frame.style.width = '';
    frame.style.height = '';
    main.style.removeProperty('--frame-width');
    main.style.removeProperty('--frame-height');
    let best = null;
    for (const mode of ['tall', 'wide']) {
      main.dataset.layout = mode;
      const scale = pictureScale(frame.clientWidth, frame.clientHeight);
      if (!best || scale > best.scale) best = { mode, scale };
    }
    main.dataset.layout = best.mode;
    main.classList.remove('measuring');
    // Whole device pixels, so that every pixel of the picture stays sharp.
    const ratio = window.devicePixelRatio || 1;
    const width = Math.floor(640 * best.scale * ratio) / ratio;
    const height = Math.floor(480 * best.scale * ratio) / ratio;
    main.style.setProperty('--frame-width', `${width}px`);
    main.style.setProperty('--frame-height', `${height}px`);
    frame.style.width = `${width}px`;
    frame.style.height = `${height}px`;
    canvas.style.width = `${width}px`;
    canvas.style.height = `${Math.floor(width * ratio * canvas.height / canvas.width) / ratio}px`;
    seen.layout = best;
  }

  // ---- The speaker -----------------------------------------------------

  const sound = {
    volume: Math.min(100, Math.max(0, Number(store.get('volume', 30)) || 0)),
    muted: store.get('muted', false) === true,
  };

  function loudness() {
    return sound.muted ? 0 : FULL_VOLUME * sound.volume / 100;
  }

  function startAudio() {
    if (!audio) {
      const AudioContext = window.AudioContext || window.webkitAudioContext;
      if (!AudioContext) return;
      const ctx = new AudioContext({ latencyHint: 'interactive' });
      const oscillator = ctx.createOscillator();
      oscillator.type = 'square';
      // The speaker on or off, then the volume.
      const gate = ctx.createGain();
      gate.gain.value = 0;
      const volume = ctx.createGain();
      volume.gain.value = loudness();
      oscillator.connect(gate).connect(volume).connect(ctx.destination);
      oscillator.start();
      // How far ahead of the audio clock each change is scheduled: the
      // context's own processing latency and one render quantum, the least
      // that lets the audio thread have each change before its time comes.
      const ahead = (ctx.baseLatency || 0.01) + 128 / ctx.sampleRate;
      audio = { ctx, oscillator, gate, volume, ahead, offset: null, last: 0 };
      seen.audio = { ahead, baseLatency: ctx.baseLatency, outputLatency: ctx.outputLatency,
        ties: 0 };
      // The clock stands still while suspended: tie it to the program's anew.
      ctx.onstatechange = () => {
        audio.offset = null;
        seen.audioState = ctx.state;
      };
      seen.audioState = ctx.state;
    }
    if (audio.ctx.state === 'suspended' && !seen.paused) audio.ctx.resume();
  }

  function setSound(change) {
    Object.assign(sound, change);
    store.set('volume', sound.volume);
    store.set('muted', sound.muted);
    $('mute').setAttribute('aria-pressed', String(sound.muted));
    $('volume').value = String(sound.volume);
    if (audio) audio.volume.gain.setValueAtTime(loudness(), audio.ctx.currentTime);
  }

  // The audio time of a moment of the program's clock (performance.now() ms).
  function audioTime(atMs) {
    const ctx = audio.ctx;
    if (audio.offset === null || atMs / 1000 + audio.offset < ctx.currentTime) {
      audio.offset = ctx.currentTime + audio.ahead - atMs / 1000;
      seen.audio.ties++;
    }
    const t = Math.max(atMs / 1000 + audio.offset, audio.last);
    audio.last = t;
    return t;
  }

  // ---- Sleeping and the pause ------------------------------------------

  // Sleeping until a deadline: the browser's timers are late by a millisecond
  // or so and, when each is set from the last one's callback, by 4 ms at
  // least. Set from a message event instead, a timer is not held back, and the
  // last fraction of a millisecond is waited out with messages.
  const alarm = new MessageChannel();
  let sleeper = null;
  let resumer = null;     // wakes the program when the pause ends
  function wake(value) {
    const { wakeUp } = sleeper;
    sleeper = null;
    wakeUp(value);
  }
  alarm.port1.onmessage = () => {
    if (!sleeper) return;
    if (seen.paused && !sleeper.onKey) {
      wake(PAUSED);
      return;
    }
    const left = sleeper.deadline - performance.now();
    if (left <= 0) {
      wake(0);
    } else if (left < 1) {
      alarm.port2.postMessage(0);
    } else {
      setTimeout(() => alarm.port2.postMessage(0), Math.floor(left));
    }
  };

  // A page hidden or left for another window stops the game's time, unless it
  // waits for a key anyway; a key or a tap, not handed to the game, goes on.
  function pause() {
    if (seen.paused || ended || !sleeper || sleeper.onKey) return;
    seen.paused = true;
    releaseAll();
    if (audio) audio.ctx.suspend();
    showCaption('Paused: press a key or tap the picture to go on.');
    alarm.port2.postMessage(0);
  }

  function resume() {
    seen.paused = false;
    showCaption('');
    if (audio) audio.ctx.resume();
    if (resumer) {
      const wakeUp = resumer;
      resumer = null;
      wakeUp();
    }
  }

  document.addEventListener('visibilitychange', () => {
    if (document.hidden) pause();
  });
  window.addEventListener('blur', (event) => {
    if (event.target === window) pause();
  });

  // ---- Keys ------------------------------------------------------------

  function newGame() {
    seen.newGame = true;
    const url = new URL(location.href);
    url.hash = '';
    url.searchParams.delete('replay');
    if (url.href === location.href) location.reload();
    else location.assign(url.href);
  }

  // The first key or tap: the sound may start now (the browser's rule).
  function activated() {
    startAudio();
    if (!started) {
      started = true;
      if (!seen.paused && !ended) showCaption('');
    }
  }

  // A press of the player's: a new game after the end, the end of a pause,
  // or a key for the program. True when it went to the program.
  function press(code) {
    activated();
    if (ended) {
      newGame();
      return false;
    }
    if (seen.paused) {
      if (!document.hidden) resume();
      return false;
    }
    give(code);
    return true;
  }

  // A key into the program's keyboard; it ends a wait for one.
  function give(code) {
    keys.push({ code, at: performance.now() });
    if (sleeper && sleeper.onKey) {
      sleeper.deadline = -Infinity;
      alarm.port2.postMessage(0);
    }
  }

  // Held buttons (touch and gamepad) repeat like a held key.
  const held = new Map();   // id → timer
  function hold(id, code, repeats) {
    release(id);
    if (!press(code) || !repeats) {
      held.set(id, null);
      return;
    }
    const repeat = () => {
      if (seen.paused || ended) return;
      give(code);
      held.set(id, setTimeout(repeat, REPEAT_EVERY_MS));
    };
    held.set(id, setTimeout(repeat, REPEAT_DELAY_MS));
  }
  function release(id) {
    if (!held.has(id)) return;
    clearTimeout(held.get(id));
    held.delete(id);
  }
  function releaseAll() {
    for (const id of [...held.keys()]) release(id);
  }

  window.addEventListener('keydown', (event) => {
    activated();
    if (ended || seen.paused) {
      if (realKey(event)) {
        event.preventDefault();
        press(-1);
      }
      return;
    }
    const key = pcKey(event);
    if (key < 0) return;
    event.preventDefault();
    press(key);
  });

  // The touch buttons: each finger holds its button until it lifts.
  const pad = [['left', LEFT, true], ['right', RIGHT, true], ['fire', FIRE, false],
    ['quit', ESCAPE, false]];
  for (const [id, code, repeats] of pad) {
    const button = $(id);
    button.addEventListener('pointerdown', (event) => {
      event.preventDefault();
      button.setPointerCapture(event.pointerId);
      button.classList.add('held');
      hold(`pointer${event.pointerId}`, code, repeats);
    });
    const up = (event) => {
      button.classList.remove('held');
      release(`pointer${event.pointerId}`);
      activated();
    };
    for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
      button.addEventListener(type, up);
    }
    button.addEventListener('contextmenu', (event) => event.preventDefault());
  }
  function showPad() {
    for (const id of ['move', 'act']) $(id).hidden = false;
    layout();
  }
  if (navigator.maxTouchPoints > 0 || matchMedia('(any-pointer: coarse)').matches) showPad();
  window.addEventListener('touchstart', () => {
    if ($('move').hidden) showPad();
  }, { passive: true });

  // A tap on the picture starts a new game after the end, or ends a pause.
  frame.addEventListener('pointerdown', (event) => {
    if (ended || seen.paused) {
      event.preventDefault();
      press(-1);
    }
  });
  // The pointer's up is the browser's user activation for touch: sound may start.
  frame.addEventListener('pointerup', activated);

  // Gamepads: the d-pad or the left stick left and right, the bottom face
  // button fires, Start or Back quits. Read once per frame of the display
  // while one is connected.
  const GAMEPAD = [
    ['left', LEFT, true, (p) => p.buttons[14]?.pressed || p.axes[0] < -0.5],
    ['right', RIGHT, true, (p) => p.buttons[15]?.pressed || p.axes[0] > 0.5],
    ['fire', FIRE, false, (p) => p.buttons[0]?.pressed],
    ['quit', ESCAPE, false, (p) => p.buttons[8]?.pressed || p.buttons[9]?.pressed],
  ];
  const padsDown = new Set();
  let padsRead = false;
  function readPads() {
    const connected = [...(navigator.getGamepads ? navigator.getGamepads() : [])].filter(Boolean);
    for (const p of connected) {
      for (const [name, code, repeats, down] of GAMEPAD) {
        const id = `pad${p.index}${name}`;
        if (down(p) && !padsDown.has(id)) {
          padsDown.add(id);
          hold(id, code, repeats);
        } else if (!down(p) && padsDown.has(id)) {
          padsDown.delete(id);
          release(id);
        }
      }
    }
    padsRead = connected.length > 0;
    if (padsRead) requestAnimationFrame(readPads);
  }
  window.addEventListener('gamepadconnected', () => {
    if (!padsRead) readPads();
  });
  window.addEventListener('gamepaddisconnected', (event) => {
    for (const [name] of GAMEPAD) {
      const id = `pad${event.gamepad.index}${name}`;
      padsDown.delete(id);
      release(id);
    }
  });

  // ---- The page's controls ---------------------------------------------

  // A control gives the keyboard back to the game once used.
  function control(id, type, act) {
    const element = $(id);
    element.addEventListener(type, () => {
      act(element);
      if (type === 'click') element.blur();
    });
    element.addEventListener('change', () => element.blur());
  }
  control('mute', 'click', () => setSound({ muted: !sound.muted }));
  control('volume', 'input', (e) => setSound({ volume: Number(e.value), muted: false }));
  setSound({});
  if (document.fullscreenEnabled) {
    $('fullscreen').hidden = false;
    control('fullscreen', 'click', () => {
      if (document.fullscreenElement) document.exitFullscreen();
      else document.documentElement.requestFullscreen().catch(() => {});
    });
    document.addEventListener('fullscreenchange', () => {
      $('fullscreen').textContent = document.fullscreenElement ? 'Leave fullscreen' : 'Fullscreen';
      layout();
    });
  }

  // ---- Key files: kept, shared and the best game -----------------------

  function base64url(bytes) {
    let text = '';
    for (const b of bytes) text += String.fromCharCode(b);
    return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }
  function fromBase64url(text) {
    const bytes = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
    return Uint8Array.from(bytes, (c) => c.charCodeAt(0));
  }
  async function through(stream, bytes) {
    const out = new Blob([bytes]).stream().pipeThrough(stream);
    return new Uint8Array(await new Response(out).arrayBuffer());
  }
  // A key file in an address of its own: #game= and the file, compressed.
  async function gameLink(keyFile) {
    const packed = await through(new CompressionStream('deflate-raw'),
      new TextEncoder().encode(keyFile));
    return `${location.origin}${location.pathname}#game=${base64url(packed)}`;
  }
  async function gameFromLink(data) {
    const bytes = await through(new DecompressionStream('deflate-raw'), fromBase64url(data));
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  }
  const sharing = typeof CompressionStream === 'function';

  function showBest() {
    const best = store.get('best', null);
    if (!best || typeof best.score !== 'number') return;
    $('best').hidden = false;
    $('best-score').textContent = String(best.score);
    if (sharing && typeof best.keys === 'string') {
      gameLink(best.keys).then((link) => { $('watch-best').href = link; });
    } else {
      $('watch-best').hidden = true;
    }
  }

  // After the game: its key file to download and its address to share; the
  // best score when it beat it, unless the whole game was a replay.
  function afterGame() {
    const keyFile = seen.keyFile;
    const best = store.get('best', null);
    const played = startup.text === null || seen.replayOver;
    if (played && keyFile !== '' && (!best || seen.score > best.score)) {
      store.set('best', { score: seen.score, keys: keyFile });
    }
    showBest();
    if (keyFile === '') return;
    const download = $('download');
    download.href = URL.createObjectURL(new Blob([keyFile], { type: 'text/plain' }));
    download.download = `pelmak-score-${seen.score}.keys`;
    $('after').hidden = false;
    if (sharing) gameLink(keyFile).then((link) => { $('share').href = link; });
    else $('share').hidden = true;
  }

  // A shared game opened in this page is played from the start.
  window.addEventListener('hashchange', () => {
    if (location.hash.startsWith('#game=')) location.reload();
  });

  // ---- Painting --------------------------------------------------------

  // The picture is coloured and drawn once per frame of the display, however
  // often the program presents, and only in the rows that changed.
  function askPaint() {
    if (paintAsked) return;
    paintAsked = true;
    if (paintDelays) presentedAt = performance.now();
    requestAnimationFrame(paint);
  }

  function paint() {
    paintAsked = false;
    const { indices, colours, width, height, dirty } = shown;
    if (canvas.width !== width || canvas.height !== height || !image) {
      canvas.width = width;
      canvas.height = height;
      image = context2d.createImageData(width, height);
      dirty.fill(1);
      layout();
    }
    const pixels = new Uint32Array(image.data.buffer);
    for (let y = 0; y < height;) {
      if (!dirty[y]) {
        y++;
        continue;
      }
      const first = y;
      while (y < height && dirty[y]) y++;
      for (let i = first * width; i < y * width; i++) pixels[i] = colours[indices[i] & 15];
      context2d.putImageData(image, 0, 0, 0, first, width, y - first);
    }
    dirty.fill(0);
    seen.paints++;
    if (paintDelays) paintDelays.push(performance.now() - presentedAt);
  }

  window.addEventListener('resize', layout);
  new ResizeObserver(layout).observe($('panel'));

  // ---- What the program calls ------------------------------------------

  const page = {
    typeable(characters) {
      typeable = new Set(characters);
    },
    open() {
      // Low latency: the picture goes to the screen without waiting for the
      // page's next rendering (which also keeps the page's main thread freer).
      context2d = canvas.getContext('2d', { desynchronized: true });
      return context2d !== null;
    },
    picture(width, height, palette) {
      if (!shown || shown.width !== width || shown.height !== height) {
        shown = { width, height, indices: new Uint8Array(width * height),
          colours: new Uint32Array(16), dirty: new Uint8Array(height) };
      }
      // 0xRRGGBB to the canvas's bytes R, G, B, A, read as one little-endian number.
      let recoloured = false;
      palette.forEach((c, i) => {
        const colour = (0xff000000 | ((c & 0xff) << 16) | (c & 0xff00) | (c >> 16)) >>> 0;
        recoloured ||= shown.colours[i] !== colour;
        shown.colours[i] = colour;
      });
      if (recoloured) {
        shown.dirty.fill(1);
        askPaint();
      }
    },
    rows(indices, first, count) {
      shown.indices.set(indices, first * shown.width);
      shown.dirty.fill(1, first, first + count);
      askPaint();
    },
    sleepUntil(deadline, wakeUp, onKey) {
      sleeper = { deadline, wakeUp, onKey };
      alarm.port2.postMessage(0);
    },
    waitResumed(wakeUp) {
      if (seen.paused) resumer = wakeUp;
      else wakeUp();
    },
    nextKey() {
      if (keys.length === 0) return -1;
      const { code, at } = keys.shift();
      keyAt = at;
      return code;
    },
    keyTime() {
      return keyAt;
    },
    keyRead(frames, code) {
      seen.keyFile += `${frames} ${code}\n`;
    },
    frame(frames, score, digest) {
      seen.frames = frames;
      seen.score = score;
      if (seen.records.length < 100000) seen.records.push(digest);
    },
    speaker(atMs, requested, hz) {
      const tone = { at: atMs, requested, hz, time: null };
      if (audio) {
        const t = audioTime(atMs);
        tone.time = t;
        if (hz > 0) audio.oscillator.frequency.setValueAtTime(hz, t);
        audio.gate.gain.setValueAtTime(hz > 0 ? 1 : 0, t);
      }
      seen.tones.push(tone);
      // The log is for looking at: the latest changes are enough.
      if (seen.tones.length > 20000) seen.tones.splice(0, 10000);
    },
    wantsStats() {
      return paintDelays !== null;
    },
    // The page's own figures for the table: from a present to the paint that
    // showed it (the browser paints once a display frame), and how the sound
    // is scheduled. One a line: a name, a tab, the figure.
    statsFacts() {
      const sorted = [...paintDelays].sort((a, b) => a - b);
      const at = (p) => (sorted.length === 0 ? 0
        : sorted[Math.min(sorted.length, Math.max(1, Math.ceil(p * sorted.length))) - 1]);
      const ms = (s) => (s === undefined ? '?' : (1000 * s).toFixed(1));
      let facts = `present to paint\tmedian ${at(0.5).toFixed(3)}, p99 ${at(0.99).toFixed(3)} ` +
        `(${sorted.length} paints)\n`;
      if (audio) {
        facts += `sound\t${ms(audio.ahead)} ms ahead of the audio clock (base latency ` +
          `${ms(audio.ctx.baseLatency)}, output latency ${ms(audio.ctx.outputLatency)}); ` +
          `tied to it ${seen.audio.ties} times\n`;
      }
      return facts;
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
      return [startup.url, startup.text, startup.error][which];
    },
    output(text) {
      seen.output += text;
    },
    ended(status) {
      seen.status = status;
      if (audio) audio.gate.gain.setValueAtTime(0, audio.ctx.currentTime);
      const error = seen.errors.length > 0 ? `${seen.errors[seen.errors.length - 1]} ` : '';
      say(`${error}Press a key to play again.`);
      showCaption('Press a key or tap the picture for a new game.');
      ended = true;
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

  // The keys to replay, if any: a shared game in the address, or a key file's.
  async function replayKeys() {
    if (location.hash.startsWith('#game=')) {
      startup.url = 'the shared game';
      try {
        startup.text = await gameFromLink(location.hash.slice('#game='.length));
      } catch (error) {
        startup.error = 'the address holds no key file that can be read';
      }
      return 'Playing the shared game.';
    }
    if (params.has('replay')) {
      startup.url = params.get('replay');
      try {
        const response = await fetch(new URL(startup.url, location.href));
        if (!response.ok) throw new Error(`HTTP status ${response.status}`);
        startup.text = await response.text();
      } catch (error) {
        startup.error = `cannot fetch the key file (${error.message})`;
      }
      return `Playing the key file ${startup.url}.`;
    }
    return 'Press a key or tap to start.';
  }

  layout();
  showBest();
  showCaption('Sound starts with the first key or tap.');
  replayKeys().then((text) => {
    say(text);
    load();
  });
  if ('serviceWorker' in navigator && location.protocol !== 'file:') {
    navigator.serviceWorker.register('sw.js').catch(() => {});
  }
}());
