#!/usr/bin/env bash
# How long after a shot appears in the window its blip is heard, through a
# real sound server: a private PulseAudio with a null sink as its default
# sink, whose monitor is recorded with the server's own clock of when each
# sample was played, while the X server's damage reports tell when the shot
# was drawn in the window. Both times are on CLOCK_MONOTONIC, the clock the
# game's host uses too.
#
#   sound_lag.sh PELMAK XCTL TONE_PROBE SINK_RECORDER KEYS FRAMES [HOGS]
#
# Replays the key file KEYS in the window, up to frame FRAMES (about 60 a
# second), and prints the lag (median, 99th percentile, range) and the
# game's statistics. HOGS busy loops run beside it for as long (run the
# whole under `taskset -c 0,1` for two loaded cores). It fails only on gross
# faults: a blip the headless game sounds not heard or
# one too many, a blip of the wrong length (a few, where the server says it
# ran the stream dry) or pitch, many blips heard more than 20 ms before or
# 100 ms after their shot's picture; the fine figures are reported, never
# asserted. Exits 77 (skipped) when Xvfb or the sound server is missing.
source "$(dirname "$0")/window_lib.sh"
pelmak=$1 xctl=$2 probe=$3 recorder=$4 keys_file=$5 frames=$6 hogs=${7:-0}
begin_test sound_lag

need pulseaudio
need pactl

# Whether the sound server answers.
answers() { pactl info >/dev/null 2>&1; }

# The sound server: no configuration but its socket and one null sink at the
# game's own rate, everything it keeps in the work folder.
start_sound_server() {
    mkdir -p "$work/pulse"
    cat >"$work/pulse/default.pa" <<EOF
load-module module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1
load-module module-null-sink sink_name=speaker format=s16le rate=48000 channels=1
set-default-sink speaker
EOF
    export HOME="$work/pulse" PULSE_RUNTIME_PATH="$work/pulse/run" PULSE_STATE_PATH="$work/pulse/state"
    export PULSE_SERVER="unix:$work/pulse/native"
    # Its debug log names every stream that ran dry.
    pulseaudio -n -F "$work/pulse/default.pa" --daemonize=no --exit-idle-time=-1 \
        --log-level=debug --log-time=1 --use-pid-file=no >"$work/pulse.log" 2>&1 &
    stop_at_exit $!
    wait_until 10 "the sound server did not start: $(cat "$work/pulse.log")" answers
}

start_display
start_sound_server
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
# A blip is a 640 Hz tone that silence follows (one that runs straight into
# a hit's tone is heard as one tone with it).
expected=$(awk -F, 'NR > 1 { if (prev == 640 && $2 == 0) n++; prev = $2 } END { print n + 0 }' \
    "$work/expected.csv")

SDL_AUDIODRIVER=pulseaudio start_game --replay "$work/game.keys" --volume 30 --stats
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
# Each blip heard when the sink played its first sample (by the readings of
# the server's clock within half a second of it), against the shot's
# appearance nearest to it: the lag, and the blip's length.
dry=$(grep -c 'nderrun of' "$work/pulse.log")
awk -v expected="$expected" -v dry="$dry" '
    FNR == 1 { file++ }
    file == 1 { rs[++r] = $1; ra[r] = $2; next }
    file == 2 { appeared[++a] = $1; delay[a] = $1 / 1e6 - $2; next }
    $3 > 639 && $3 < 641 {
        blips++
        len[blips] = $2
        first = $1 * 48
        m = 0
        for (i = 1; i <= r; i++) if (rs[i] > first - 24000 && rs[i] < first + 24000) off[++m] = ra[i] - rs[i] * ns
        if (m == 0) next
        sort(off, m)
        heard = at(off, m, 0.5) + first * ns
        # Its shot: the latest picture with a new shot up to 100 ms before
        # it, else one up to 20 ms after it (a blip ahead of its picture).
        # One missed (hidden by a rebuilt picture, or a watcher woken too
        # late to see it) leaves its blip unmatched.
        best = 0
        for (i = 1; i <= a; i++) {
            d = heard - appeared[i]
            if (d >= 0 && d < 100e6 && (!best || bd < 0 || d < bd)) { best = i; bd = d }
            else if (d < 0 && d > -20e6 && (!best || (bd < 0 && d > bd))) { best = i; bd = d }
        }
        if (best) lag[++n] = bd / 1e6
    }
    function sort(v, k,    i, j, t) {
        for (i = 2; i <= k; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    }
    function at(v, k, q) { return v[int((k - 1) * q + 0.5) + 1] }
    BEGIN { ns = 1e9 / 48000 }
    END {
        sort(lag, n); sort(len, blips); sort(delay, a)
        printf "lag from picture to sound: median %.1f ms, p99 %.1f ms, %.1f to %.1f ms (%d shots seen of %d heard)\n", \
            at(lag, n, 0.5), at(lag, n, 0.99), lag[1], lag[n], n, blips
        printf "blips: %d of the %d the game sounds, %.2f to %.2f ms long\n", blips, expected, len[1], len[blips]
        printf "pictures seen %.2f ms median after the X server drew them (its clock counts whole ms)\n", \
            at(delay, a, 0.5)
        # Each time the stream ran dry may cut a blip in two, and it upsets
        # the recording'"'"'s time line for a moment (the sink rewinds).
        for (i = 1; i <= blips; i++) odd_lengths += len[i] < 2 || len[i] > 60
        # A blip and the next shot'"'"'s, less than a millisecond apart, are heard as one.
        if (blips > expected + dry || blips < expected * 0.98 - dry) print "FAIL: blips lost or added"
        # Blips far ahead of their pictures or far behind them match none.
        else if (n < blips * 0.8) print "FAIL: too few blips within 20 ms before and 100 ms after a shot seen"
        # A blip lasts a frame: its pauses are 13 to 18 ms, and a frame that a
        # busy machine woke late runs that much longer (14 ms more was seen
        # beside a full parallel test run). Past 60 ms, three frames, the tone
        # outlived its frame: that is a fault, not load.
        else if (odd_lengths > dry) printf "FAIL: %d blips shorter than 2 or longer than 60 ms\n", odd_lengths
    }' "$work/clock" "$work/appeared" "$work/tones" >"$work/figures"
cat "$work/figures"
# Every stream the game played (its own, or SDL's), as the server saw it.
echo "the sound server ran the game's stream dry $dry times"
grep -E '^pelmak: (tones|audio)' "$work/err"
grep -q FAIL "$work/figures" && fail "$(grep FAIL "$work/figures")"
echo "passed: sound_lag"
