// The page's side of the web host: the canvas, the keyboard, the speaker on
// Web Audio, and the start and the end of the program. The program reaches it
// as Module.page; window.pelmak shows what happened, for the browser tests.
'use strict';

(function () {
  // Seconds between the program's clock and the sound it schedules: enough for
  // the audio thread to have each change before its time comes.
  const AUDIO_LATENCY = 0.05;
  const VOLUME = 0.1;

  // The PC's named keys by the page's key names, in the program's order of
  // them (pc::named_key); the program gets NAMED_KEY + their place.
  const NAMED_KEYS = [
    'Escape', 'Enter', 'Backspace', 'Tab', 'ArrowUp', 'ArrowLeft', 'ArrowRight', 'ArrowDown',
    'Home', 'End', 'PageUp', 'PageDown', 'Insert', 'Delete',
    'F1', 'F2', 'F3', 'F4', 'F5', 'F6', 'F7', 'F8', 'F9', 'F10', 'F11', 'F12',
  ];
  const NAMED_KEY = 0x110000;
  // The keypad's operators and Enter, whatever NumLock says.
  const KEYPAD = new Map([
    ['NumpadEnter', 'Enter'], ['NumpadAdd', '+'], ['NumpadSubtract', '-'],
    ['NumpadMultiply', '*'], ['NumpadDivide', '/'], ['NumpadDecimal', '.'],
  ]);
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
    const named = NAMED_KEYS.indexOf(key);
    if (named >= 0) return NAMED_KEY + named;
    if ([...key].length === 1 && (typeable ? typeable.has(key) : key >= ' ')) {
      return key.codePointAt(0);
    }
    return -1;
  }

  const canvas = document.getElementById('screen');
  const frame = document.getElementById('frame');
  const statusLine = document.getElementById('status');
  const params = new URLSearchParams(location.search);

  // What the tests look at.
  const seen = {
    tones: [],      // {at, requested, hz, time}: every sound / nosound and its audio time
    output: '',     // the program's standard output
    errors: [],     // its standard error, line by line
    paints: 0,      // pictures drawn into the canvas
    status: null,   // the exit status once the program has ended
    replayOver: false,
    audioState: 'none',
  };
  window.pelmak = seen;

  let context2d = null;
  let image = null;
  let shown = null;       // the picture presented last: palette indices and colours
  let paintAsked = false;
  let audio = null;
  let ended = false;
  const keys = [];
  const startup = { url: params.get('replay'), text: null, error: null };

  function fit() {
    const scale = Math.max(1, Math.floor(Math.min(
      (window.innerWidth - 16) / 640, (window.innerHeight - 120) / 480)));
    frame.style.width = `${640 * scale}px`;
    frame.style.height = `${480 * scale}px`;
    canvas.style.width = `${canvas.width * scale}px`;
    canvas.style.height = `${canvas.height * scale}px`;
  }

  function say(text) {
    statusLine.textContent = text;
  }

  function startAudio() {
    if (!audio) {
      const AudioContext = window.AudioContext || window.webkitAudioContext;
      if (!AudioContext) return;
      const ctx = new AudioContext();
      const oscillator = ctx.createOscillator();
      oscillator.type = 'square';
      const gain = ctx.createGain();
      gain.gain.value = 0;
      oscillator.connect(gain).connect(ctx.destination);
      oscillator.start();
      audio = { ctx, oscillator, gain, offset: null, last: 0 };
      // The clock stands still while suspended: tie it to the program's anew.
      ctx.onstatechange = () => {
        audio.offset = null;
        seen.audioState = ctx.state;
      };
      seen.audioState = ctx.state;
    }
    if (audio.ctx.state === 'suspended') audio.ctx.resume();
  }

  // The audio time of a moment of the program's clock (performance.now() ms).
  function audioTime(atMs) {
    const ctx = audio.ctx;
    if (audio.offset === null || atMs / 1000 + audio.offset < ctx.currentTime) {
      audio.offset = ctx.currentTime + AUDIO_LATENCY - atMs / 1000;
    }
    const t = Math.max(atMs / 1000 + audio.offset, audio.last);
    audio.last = t;
    return t;
  }

  // Sleeping until a deadline: the browser's timers are late by a millisecond
  // or so and, when each is set from the last one's callback, by 4 ms at
  // least. Set from a message event instead, a timer is not held back, and the
  // last fraction of a millisecond is waited out with messages.
  const alarm = new MessageChannel();
  let sleeper = null;
  alarm.port1.onmessage = () => {
    if (!sleeper) return;
    const left = sleeper.deadline - performance.now();
    if (left <= 0) {
      const { wakeUp } = sleeper;
      sleeper = null;
      wakeUp();
    } else if (left < 1) {
      alarm.port2.postMessage(0);
    } else {
      setTimeout(() => alarm.port2.postMessage(0), Math.floor(left));
    }
  };

  // The picture is coloured and drawn once per frame of the display, however
  // often the program presents.
  function paint() {
    paintAsked = false;
    const { indices, colours, width, height } = shown;
    if (canvas.width !== width || canvas.height !== height || !image) {
      canvas.width = width;
      canvas.height = height;
      image = context2d.createImageData(width, height);
      fit();
    }
    const pixels = new Uint32Array(image.data.buffer);
    for (let i = 0; i < indices.length; i++) pixels[i] = colours[indices[i] & 15];
    context2d.putImageData(image, 0, 0);
    seen.paints++;
  }

  window.addEventListener('resize', fit);
  window.addEventListener('keydown', (event) => {
    if (ended) {
      event.preventDefault();
      location.reload();
      return;
    }
    const key = pcKey(event);
    if (key < 0) return;
    event.preventDefault();
    if (!audio && startup.url === null) say('');
    startAudio();
    keys.push(key);
    if (sleeper && sleeper.onKey) {
      sleeper.deadline = -Infinity;
      alarm.port2.postMessage(0);
    }
  });

  const page = {
    typeable(characters) {
      typeable = new Set(characters);
    },
    open() {
      context2d = canvas.getContext('2d');
      return context2d !== null;
    },
    present(indices, width, height, palette) {
      if (!shown || shown.indices.length !== indices.length) {
        shown = { indices: new Uint8Array(indices.length), colours: new Uint32Array(16) };
      }
      shown.indices.set(indices);
      shown.width = width;
      shown.height = height;
      // 0xRRGGBB to the canvas's bytes R, G, B, A, read as one little-endian number.
      palette.forEach((c, i) => {
        shown.colours[i] = (0xff000000 | ((c & 0xff) << 16) | (c & 0xff00) | (c >> 16)) >>> 0;
      });
      if (!paintAsked) {
        paintAsked = true;
        requestAnimationFrame(paint);
      }
    },
    sleepUntil(deadline, wakeUp, onKey) {
      sleeper = { deadline, wakeUp, onKey };
      alarm.port2.postMessage(0);
    },
    nextKey() {
      return keys.length > 0 ? keys.shift() : -1;
    },
    speaker(atMs, requested, hz) {
      const tone = { at: atMs, requested, hz, time: null };
      if (audio) {
        const t = audioTime(atMs);
        tone.time = t;
        if (hz > 0) {
          audio.oscillator.frequency.setValueAtTime(hz, t);
          audio.gain.gain.setValueAtTime(VOLUME, t);
        } else {
          audio.gain.gain.setValueAtTime(0, t);
        }
      }
      seen.tones.push(tone);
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
      if (audio) audio.gain.gain.setValueAtTime(0, audio.ctx.currentTime);
      const error = seen.errors.length > 0 ? `${seen.errors[seen.errors.length - 1]} ` : '';
      say(`${error}Press a key to play again.`);
      ended = true;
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

  fit();
  if (startup.url === null) {
    say('Press a key to start.');
    load();
  } else {
    say(`Playing the key file ${startup.url}.`);
    fetch(new URL(startup.url, location.href))
      .then((response) => (response.ok ? response.text()
        : Promise.reject(new Error(`HTTP status ${response.status}`))))
      .then((text) => { startup.text = text; },
        (error) => { startup.error = `cannot fetch the key file (${error.message})`; })
      .finally(load);
  }
}());
