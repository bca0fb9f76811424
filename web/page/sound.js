// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The PC speaker on Web Audio: a square wave gated on and off, every change
// scheduled on the audio clock at the program's time; the Mute button and
// the volume, kept in the browser.

import { control } from './controls.js';
import { seen } from './seen.js';
import { store } from './store.js';

// The speaker's loudest amplitude (volume 100), as the desktop's.
const FULL_VOLUME = 0.6;

const sound = {
  volume: Math.min(100, Math.max(0, Number(store.get('volume', 30)) || 0)),
  muted: store.get('muted', false) === true,
};
let audio = null;

function loudness() {
  return sound.muted ? 0 : FULL_VOLUME * sound.volume / 100;
}

// Starts the sound (allowed from the first key or tap), or goes on with it.
export function startAudio() {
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
  document.getElementById('mute').setAttribute('aria-pressed', String(sound.muted));
  document.getElementById('volume').value = String(sound.volume);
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

// A speaker change of the program's: hz, or silence for 0, at atMs.
export function speaker(atMs, requested, hz) {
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
}

// The speaker silent at once (the program has ended).
export function silence() {
  if (audio) audio.gate.gain.setValueAtTime(0, audio.ctx.currentTime);
}

// The audio clock stopped and started again by the page's pause.
export function suspendAudio() {
  if (audio) audio.ctx.suspend();
}
export function resumeAudio() {
  if (audio) audio.ctx.resume();
}

// The figure for the table: how the sound is scheduled.
export function soundFacts() {
  if (!audio) return '';
  const ms = (s) => (s === undefined ? '?' : (1000 * s).toFixed(1));
  return `sound\t${ms(audio.ahead)} ms ahead of the audio clock (base latency ` +
    `${ms(audio.ctx.baseLatency)}, output latency ${ms(audio.ctx.outputLatency)}); ` +
    `tied to it ${seen.audio.ties} times\n`;
}

control('mute', 'click', () => setSound({ muted: !sound.muted }));
control('volume', 'input', (e) => setSound({ volume: Number(e.value), muted: false }));
setSound({});
