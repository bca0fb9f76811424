#!/usr/bin/env bash

# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright the Pelmak developers

# How long after a shot appears in the window its blip is heard, through a
# real sound server: a private PulseAudio with a null sink as its default
# sink, whose monitor is recorded with the server's own clock of when each
# sample was played, while the X server's damage reports tell when the shot
# was drawn in the window. Both times are on CLOCK_MONOTONIC, the clock the
# game's host uses too.
#
#   sound_lag.sh PELMAK XCTL TONE_PROBE SINK_RECORDER FIGURES KEYS FRAMES [HOGS [SERVER]]
#
# Replays the key file KEYS in the window, up to frame FRAMES (about 60 a
# second), and prints the lag (median, 99th percentile, range) and the
# game's statistics. HOGS busy loops run beside it for as long (run the
# whole under `taskset -c 0,1` for two loaded cores). FIGURES
# (sound_lag_figures, lag_figures.hpp) matches the blips to the shots and
# fails only on gross faults: a blip the headless game sounds not heard or
# one too many, a blip of the wrong length (a few, where the server says it
# ran the stream dry) or pitch, many blips heard more than 20 ms before or
# 100 ms after their shot's picture; the fine figures are reported, never
# asserted. SERVER is pulseaudio (the default), pipewire (played to in its
# graph) or pipewire-pulse (PipeWire, played to through its PulseAudio
# service). Exits 77 (skipped) when Xvfb or the sound server is
# missing.
source "$(dirname "$0")/window_lib.sh"
pelmak=$1 xctl=$2 probe=$3 recorder=$4 figures=$5 keys_file=$6 frames=$7 hogs=${8:-0}
server=${9:-pulseaudio}
begin_test sound_lag

# The game's device: its own stream to PulseAudio; PipeWire's graph; or its
# stream to PipeWire's PulseAudio service.
case $server in
pulseaudio) driver=pulseaudio ;;
pipewire) driver=pipewire ;;
pipewire-pulse) driver=pulseaudio server=pipewire ;;
*) fail "no such sound server: $server" ;;
esac
start_display
start_sound_server "$server"
"$recorder" "$work/audio.raw" "$work/clock" 2>"$work/recorder.err" &
recorder_pid=$!
stop_at_exit "$recorder_pid"
poll_until 10 test -s "$work/audio.raw" ||
    fail "nothing recorded from the sound server: $(cat "$work/recorder.err")"

for ((i = 0; i < hogs; i++)); do
    (while :; do :; done) &
    stop_at_exit $!
done

# The game: the key file up to FRAMES, then half a second of frames without
# keys (the program silences the speaker at once when it ends, so a blip
# must be over by then), Escape and the key after the credits; played
# headless first for the blips it must sound.
awk -v last="$frames" '/^[0-9]/ && $1 < last { print }
    END { print last + 30, 27; print last + 30, 32 }' "$keys_file" >"$work/game.keys"
"$pelmak" --headless --replay "$work/game.keys" --tones "$work/expected.csv" >/dev/null 2>&1 ||
    fail "the game does not replay headless"

SDL_AUDIODRIVER=$driver start_game --replay "$work/game.keys" --volume 30 --stats
poll_until 10 snap || fail "no picture of the window"
# A new shot is drawn 34 pixels above the ship's base line (450) and shown
# first one step up, 44 above it, in red within a light red outline: watch
# that band of the picture, shown nowhere else.
scale=$(($(convert "$work/shot.xwd" -format '%w' info:) / 640))
"$xctl" appear "$window" 0 $((403 * scale)) $((640 * scale)) $((7 * scale)) AA0000 \
    $((frames / 40 + 60)) >"$work/appeared" &
watcher_pid=$!
stop_at_exit "$watcher_pid"
end_of_game $((frames / 40 + 60))
[[ $status == 0 ]] || fail "exit status $status"
stop_pid "$watcher_pid"
kill "$recorder_pid"
wait "$recorder_pid" || fail "the recording failed: $(cat "$work/recorder.err")"

"$probe" "$work/audio.raw" >"$work/tones" || fail "could not read the sound"
# PulseAudio's debug log names each time; PipeWire's service logs none, and
# the game's own count (the server's underflow reports) stands in.
dry=$(grep -c 'nderrun of' "$work/pulse.log")
if [[ $server != pulseaudio ]]; then
    dry=$(sed -n 's/^ *audio .* \([0-9]*\) underruns.*/\1/p' "$work/err" | tail -1)
    dry=${dry:-0}
fi
"$figures" "$work/expected.csv" "$work/clock" "$work/appeared" "$work/tones" "$dry" >"$work/figures"
verdict=$?
cat "$work/figures"
# Every stream the game played (its own, or SDL's), as the server saw it.
echo "the sound server ran the game's stream dry $dry times"
grep -E '^ *(tones|audio) ' "$work/err"
((verdict == 0)) || fail "$(grep '^FAIL' "$work/figures" || echo "the figures could not be made")"
echo "passed: sound_lag"
