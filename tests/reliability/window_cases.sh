#!/usr/bin/env bash
# The game in a real window on a private virtual X display, treated roughly:
# a flood of random keys, endings at any moment (the window closed, SIGINT,
# SIGTERM), a sound device that is missing or goes away, a key file that
# cannot be written.
#
#   window_cases.sh CASE PELMAK XCTL TONE_PROBE KEY_FLOOD
#
# CASE is flood, no_sound, sound_lost, record_refused, record_full, or
# end:HOW:WHEN with HOW one of close, INT, TERM and WHEN one of start (before
# the first key), play, melody, game_over_wait, credits_wait. Exits 77
# (skipped) without Xvfb.
flood=$5
source "$(dirname "$0")/../window/play_in_window.sh" "$@"

# The moments are found by listening: with no key after the first, the game
# is over in about twenty seconds, and its melody (2250 ms of tones, one after
# another, after half a second of silence) is followed by the wait for a key.
# The melody is long enough to be caught early in it on a loaded machine too.

# Standard error less the disk sound driver's notices.
complaints() { grep -v '^CRITICAL: ' "$work/err"; }

# Whether the game is still running.
running() { kill -0 "$game_pid" 2>/dev/null; }

# Ends the game by HOW and waits for it; $status is its exit status and
# $took_ms the time from the request to the end.
end_by() {
    local start=$EPOCHREALTIME
    case $1 in
    close) "$xctl" close "$window" || fail "could not close the window" ;;
    INT | TERM) kill -"$1" "$game_pid" ;;
    esac
    # A watchdog in short sleeps, so that it dies at once when called off.
    (
        for _ in $(seq 100); do sleep 0.05; done
        kill -KILL "$game_pid"
    ) >/dev/null 2>&1 &
    local watchdog=$!
    status=0
    wait "$game_pid" || status=$?
    local end=$EPOCHREALTIME
    kill "$watchdog" 2>/dev/null
    wait "$watchdog" 2>/dev/null
    game_pid=''
    ((status == 137)) && fail "the game did not end within 5 s of $1"
    took_ms=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%d", (b - a) * 1000 }')
}

# One line of standard error that matches PATTERN, and nothing else.
one_warning() {
    [[ $(wc -l <"$work/err") == 1 ]] && grep -q -- "$1" "$work/err" ||
        fail "expected one warning matching '$1' on standard error"
}

# Escape, then the key after the credits: status 0 and the credits on stdout.
escape_and_end() {
    keys 9
    expect_picture "credits screen" "310 445 000000" "400 465 000000"
    keys 65
    end_of_game
    [[ $status == 0 ]] || fail "exit status $status"
    [[ $(head -c 29 "$work/out") == "Pelmak - Et oldtime spil af: " ]] || fail "no credits on stdout"
}

case $case_name in
flood)
    start_display
    # What the game reads is recorded, to count it and to play it again.
    start_game --mute --record "$work/flood.keys"
    ship_at 300
    keys 15
    ship_at 310
    # About one press a millisecond for five seconds: more than the 16 keys
    # of the keyboard's buffer in every frame, through the first ball's cue.
    sent=$("$flood" "$window" 5000 8 1) || fail "could not flood the window with keys"
    sleep 0.5
    running || fail "the game ended during the flood"
    expect_picture "ground after the flood" "0 452 AAAAAA" "639 452 AAAAAA" "320 465 555555"
    escape_and_end
    [[ -s $work/err ]] && fail "the flood made the game complain"
    read_keys=$(grep -c . "$work/flood.keys")
    # The same game once more from its record, headless.
    "$pelmak" --headless --replay "$work/flood.keys" >/dev/null 2>"$work/err" ||
        fail "the recorded flood does not play back"
    echo "flooded with $sent key presses, of which the game read $read_keys"
    ;;
end:*)
    IFS=: read -r _ how when <<<"$case_name"
    start_display
    # Job control, so that the game starts with SIGINT as a terminal gives it
    # (a script's background commands ignore it otherwise).
    set -m
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" start_game --volume 30
    ship_at 300
    case $when in
    start) sleep 0.3 ;;
    play) keys 15 && ship_at 310 ;;
    melody) keys 65 && wait_for_tone 200 900 500 60 ;;
    game_over_wait) keys 65 && wait_for_tone 200 900 2240 60 && sleep 0.3 ;;
    credits_wait) keys 9 && expect_picture "credits screen" "310 445 000000" ;;
    *) fail "no such moment: $when" ;;
    esac
    running || fail "the game ended by itself before $when"
    end_by "$how"
    [[ $status == 0 ]] || fail "ended by $how during $when: exit status $status"
    # How long the ending took is reported, not asserted (the watchdog above
    # catches a hang); docs/reliability.md has the measured figures.
    complaints && fail "ended by $how during $when with complaints"
    "$probe" "$work/audio.raw" >"$work/tones" || fail "could not read the sound"
    case $when in
    melody)
        # The game-over melody was sounding (the ball's cues are shorter than
        # 500 ms), and the rest of it was never played.
        read -r _ length hz < <(tail -n 1 "$work/tones")
        awk -v l="$length" -v f="$hz" 'BEGIN { exit !(l >= 500 && f > 200 && f < 900) }' ||
            fail "the last tone heard was not the melody's: $(cat "$work/tones")"
        awk -v l="$length" 'BEGIN { exit !(l < 2000) }' ||
            fail "the melody played on after the end: $length ms of its 2250 heard"
        echo "heard $length ms of the melody's 2250"
        ;;
    game_over_wait)
        # The melody (eight tones one after another, 2250 ms) was heard to
        # its end, which left the speaker silent.
        read -r _ length _ < <(tail -n 1 "$work/tones")
        awk -v l="$length" 'BEGIN { exit !(l > 2200) }' ||
            fail "the game-over melody was not over: $(cat "$work/tones")"
        ;;
    *)
        [[ -s $work/tones ]] && fail "tones heard: $(cat "$work/tones")"
        ;;
    esac
    echo "ended by $how during $when in $took_ms ms"
    ;;
no_sound)
    start_display
    SDL_AUDIODRIVER=no_such_driver start_game --volume 30
    ship_at 300
    keys 13 13
    ship_at 280
    escape_and_end
    one_warning '^pelmak: no sound: '
    ;;
sound_lost)
    start_display
    # The sound goes to a file that may grow to 64 KiB, a third of a second:
    # then every write fails, as when the device is pulled out.
    (
        trap '' XFSZ
        ulimit -f 64
        SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" exec "$pelmak" --volume 30
    ) >"$work/out" 2>"$work/err" &
    game_pid=$!
    window=$("$xctl" find Pelmak 10000) || fail "no window titled Pelmak appeared"
    ship_at 300
    sleep 1
    keys 15 90 15
    ship_at 320
    escape_and_end
    one_warning '^pelmak: .*sound'
    ;;
record_refused)
    start_display
    status=0
    "$pelmak" --record "$work/no/such/dir/game.keys" >"$work/out" 2>"$work/err" || status=$?
    [[ $status == 2 ]] || fail "exit status $status"
    [[ -s $work/out ]] && fail "the game started"
    one_warning "^pelmak: --record $work/no/such/dir/game.keys: cannot write"
    ;;
record_full)
    start_display
    start_game --mute --record /dev/full
    ship_at 300
    keys 15 15
    ship_at 320
    escape_and_end
    one_warning '^pelmak: --record /dev/full: write failed'
    ;;
*)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "passed: $case_name"
