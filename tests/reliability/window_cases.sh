#!/usr/bin/env bash

# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright the Pelmak developers

# The game in a real window on a private virtual X display, treated roughly:
# a flood of random keys, endings at any moment (the window closed, SIGINT,
# SIGTERM: status 0, 130, 143), a sound device that is missing or goes away,
# a key file that cannot be written, random window sizes, every exit status,
# a small address space.
#
#   window_cases.sh CASE PELMAK XCTL TONE_PROBE KEY_FLOOD
#   window_cases.sh --list          the cases, one a line
#
# The cases are the case_ functions below, and end:HOW:WHEN for the ways and
# moments that list_cases names. Exits 77 (skipped) without Xvfb.
source "$(dirname "$0")/../window/window_lib.sh"
case_name=${1:-} pelmak=${2:-} xctl=${3:-} probe=${4:-} flood=${5:-}

# The endings: each way (HOW) at each moment (WHEN); the game-over melody
# (the moment "melody") and the wait after it come after about twenty
# seconds of play, the wait once for a closed window, once for a signal.
list_cases() {
    defined_cases | grep -vx end
    local how when
    for how in close INT TERM; do
        for when in start play melody credits_wait; do echo "end:$how:$when"; done
    done
    echo end:close:game_over_wait
    echo end:TERM:game_over_wait
}

# The moments are found by listening: with no key after the first, the game
# is over in about twenty seconds, and its melody (2250 ms of tones, one after
# another, after half a second of silence) is followed by the wait for a key.
# The melody is long enough to be caught early in it on a loaded machine too.

# Standard error less the disk sound driver's notices.
complaints() { grep -v '^CRITICAL: ' "$work/err"; }

# Plays on from the start to the moment WHEN: start (the start picture
# shown, before the first key), play, melody, game_over_wait (the melody
# heard to its end, and 300 ms of silence after it) or credits_wait.
reach() {
    case $1 in
    start) ;;
    play) keys 15 && ship_at 310 ;;
    melody) keys 65 && wait_for_tone 200 900 500 60 ;;
    game_over_wait) keys 65 && wait_for_tone --quiet 300 200 900 2240 60 ;;
    credits_wait) keys 9 && expect_picture "credits screen" "310 445 000000" ;;
    *) fail "no such moment: $1" ;;
    esac
    running || fail "the game ended by itself before $1"
}

# The exit status after an end by HOW: a closed window is a normal end; a
# signal's is 128 + its number.
status_after() {
    case $1 in
    close) echo 0 ;;
    *) echo $((128 + $(kill -l "$1"))) ;;
    esac
}

# One line of standard error that matches PATTERN, and nothing else.
one_warning() {
    [[ $(wc -l <"$work/err") == 1 ]] && grep -q -- "$1" "$work/err" ||
        fail "expected one warning matching '$1' on standard error"
}

# Escape, then the key after the credits: status 0 (or EXPECTED) and the
# credits on stdout.
escape_and_end() {
    keys 9
    wait_until 20 "the credits did not show after Escape" credits_shown
    keys 65
    end_of_game
    [[ $status == "${1:-0}" ]] || fail "exit status $status"
    [[ $(head -c 29 "$work/out") == "Pelmak - Et oldtime spil af: " ]] || fail "no credits on stdout"
}

# Two busy loops beside the test, which keeps to cores 0 and 1 from now on
# (the display and the game with it, when they start after this); status 1
# where it cannot keep to them.
load_two_cores() {
    taskset -pc 0,1 $BASHPID >/dev/null 2>&1 || return 1
    local i
    for i in 1 2; do
        (while :; do :; done) &
        stop_at_exit $!
    done
}

# About one press a millisecond for five seconds: more than the 16 keys of
# the keyboard's buffer in every frame, through the first ball's cue.
case_flood() {
    local seed=8 sent read_keys
    start_display
    # What the game reads is recorded, to count it and to play it again.
    start_game --mute --record "$work/flood.keys"
    ship_at 300
    keys 15
    ship_at 310
    echo "key flood: seed $seed"
    sent=$("$flood" "$window" 5000 "$seed" 1) || fail "could not flood the window with keys"
    # The Pause key after the flood: once the window shows the pause, the
    # window has taken every key of the flood. The next key is the pause's.
    keys 127
    wait_until 20 "the window did not pause after the flood" paused
    running || fail "the game ended during the flood"
    keys 65
    expect_picture "ground after the flood" "0 452 AAAAAA" "639 452 AAAAAA" "320 465 555555"
    # The buffer may still be full of the flood's keys, and a key typed
    # into a full buffer is lost, as on the PC: the Escape waits for a frame,
    # which runs only once the game has read them.
    frame_runs
    escape_and_end
    [[ -s $work/err ]] && fail "the flood made the game complain"
    read_keys=$(grep -c . "$work/flood.keys")
    # The same game once more from its record, headless.
    "$pelmak" --headless --replay "$work/flood.keys" >/dev/null 2>"$work/err" ||
        fail "the recorded flood does not play back"
    echo "flooded with $sent key presses, of which the game read $read_keys"
}

# end:HOW:WHEN: ended by HOW (close, INT, TERM, HUP) at the moment WHEN.
case_end() {
    local how when length hz
    IFS=: read -r _ how when <<<"$case_name"
    start_display
    # Job control, so that the game starts with SIGINT as a terminal gives it
    # (a script's background commands ignore it otherwise).
    set -m
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" start_game --volume 30
    ship_at 300
    reach "$when"
    stop_game "$how"
    [[ $status == "$(status_after "$how")" ]] ||
        fail "ended by $how during $when: exit status $status, not $(status_after "$how")"
    # How long the ending took is reported, not asserted (stop_game fails on
    # a hang); docs/reliability.md has the measured figures.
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
}

# The window closed at every wait of the game, over and over, on two cores
# kept busy beside it: each close ends with status 0 and nothing on standard
# error. The short moments come round often, the two after twenty seconds of
# play twice each.
case_close_everywhere() {
    load_two_cores || echo "note: cannot keep to cores 0 and 1; closing on the machine as it is"
    start_display
    local moments=() when started=$SECONDS clean=0 failures=()
    for _ in $(seq 12); do moments+=(start play credits_wait); done
    moments+=(melody game_over_wait melody game_over_wait)
    for when in "${moments[@]}"; do
        rm -f "$work/audio.raw"
        SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" start_game --volume 30
        ship_at 300
        reach "$when"
        stop_game close
        if [[ $status == 0 ]] && ! complaints >/dev/null; then
            clean=$((clean + 1))
        else
            failures+=("during $when: status $status, $(complaints | head -n 3)")
        fi
    done
    echo "closed ${#moments[@]} times on two busy cores in $((SECONDS - started)) s: $clean clean"
    ((${#failures[@]} == 0)) || fail "$(printf '%s\n' "${failures[@]}")"
}

# Whether a window manager runs on the display (evilwm names itself on the
# root window).
window_manager() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# Whether a window manager has framed the game's window (it is no longer a
# child of the root window).
framed() { ! xwininfo -id "$window" -tree | grep -q '^ *Parent window id: .*(the root window)'; }

# Random sizes from 100 to 1900 pixels (the same ones every run, from a
# seed), each drawn at before the next while the ship moves and the ball
# falls; without a window manager (resize) and with one (resize_wm).
resize_cases() {
    local wm='' seed=865 resizes=300 i w h
    start_display
    if [[ $case_name == resize_wm ]]; then
        need evilwm
        need xwininfo
        need xprop
        evilwm -fn fixed >"$work/wm.log" 2>&1 &
        wm=$!
        stop_at_exit "$wm"
        wait_until 10 "the window manager did not start: $(cat "$work/wm.log")" window_manager
    fi
    start_game --mute
    [[ -n $wm ]] && wait_until 10 "the window manager did not take the window" framed
    ship_at 300
    echo "window sizes: seed $seed"
    RANDOM=$seed
    for i in $(seq $resizes); do
        w=$((100 + RANDOM % 1801)) h=$((100 + RANDOM % 1801))
        "$xctl" resize "$window" "$w" "$h" 5000 ||
            fail "the window was not drawn in within 5 s of resize $i, to $w x $h"
        ((i % 10 == 0)) && keys $((i % 20 == 0 ? 13 : 15))
        running || fail "the game ended after $i resizes, the last to $w x $h"
    done
    if [[ -z $wm ]]; then
        # Smaller than the picture: all of it, scaled down between black
        # bars. (A window manager keeps the window to the least size the
        # game asks for, and may show only part of it in a smaller frame.)
        "$xctl" resize "$window" 400 200
        expect_picture "a 400 x 200 window" "2 470 555555" "637 470 555555" "320 200 000000" \
            "-12 470 000000" "652 470 000000"
    fi
    "$xctl" resize "$window" 1280 960
    expect_picture "a 1280 x 960 window" "2 470 555555" "637 470 555555" "320 200 000000"
    escape_and_end
    complaints && fail "the resizes made the game complain"
    echo "resized $resizes times $([[ -n $wm ]] && echo with || echo without) a window manager"
}
case_resize() { resize_cases; }
case_resize_wm() { resize_cases; }

# Every exit status of the program's table, each from its cause.
case_exit_statuses() {
    start_display
    set -m
    local demos table row cause expected said
    demos=$(dirname "$0")/../../demos
    # CAUSE|STATUS|what standard error says (one line), or nothing.
    table=(
        "finished|0|"
        "close|0|"
        "INT|130|"
        "TERM|143|"
        "HUP|129|"
        "bad_option|2|^pelmak: .*--no-such-option"
        "output|3|^pelmak: --record /dev/full: write failed"
        "output_headless|3|^pelmak: --record /dev/full: write failed"
        "no_display|255|^pelmak: no display"
        "display_lost|4|^pelmak: the display went away$"
    )
    for row in "${table[@]}"; do
        IFS='|' read -r cause expected said <<<"$row"
        status=0
        case $cause in
        finished)
            start_game --mute
            ship_at 300
            keys 9 65
            end_of_game
            ;;
        close | INT | TERM | HUP)
            start_game --mute
            ship_at 300
            keys 15
            stop_game "$cause"
            ;;
        bad_option) "$pelmak" --no-such-option </dev/null >"$work/out" 2>"$work/err" || status=$? ;;
        output)
            start_game --mute --record /dev/full
            ship_at 300
            keys 15 9 65
            end_of_game
            ;;
        output_headless)
            "$pelmak" --headless --replay "$demos/repair.keys" --record /dev/full \
                </dev/null >"$work/out" 2>"$work/err" || status=$?
            ;;
        no_display)
            env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$pelmak" </dev/null \
                >"$work/out" 2>"$work/err" || status=$?
            ;;
        display_lost)
            start_game --mute
            ship_at 300
            keys 15
            stop_display
            end_of_game
            ;;
        esac
        [[ $status == "$expected" ]] || fail "$cause: exit status $status, not $expected"
        if [[ -z $said ]]; then
            [[ -s $work/err ]] && fail "$cause: standard error says $(cat "$work/err")"
        else
            [[ $(wc -l <"$work/err") == 1 ]] && grep -q -- "$said" "$work/err" ||
                fail "$cause: standard error should say one line matching '$said'"
        fi
        echo "$cause: $status"
    done
}

# The game under an address space of MEGABYTES.
game_in() {
    ulimit -v $(($1 * 1024))
    exec "$pelmak" --once --mute
}

# Address space cut to a few hundred megabytes: picking how to draw makes no
# OpenGL context that could fail inside its driver, and the game plays. (The
# sanitizers' shadow memory needs terabytes of address space.)
case_low_memory() {
    ldd "$pelmak" | grep -q libasan && { echo "skipped: a sanitized build"; exit 77; }
    start_display
    local megabytes
    for megabytes in 150 400 800; do
        start_command game_in "$megabytes"
        ship_at 300
        escape_and_end
        [[ -s $work/err ]] && fail "with $megabytes MB the game complained"
        echo "played in $megabytes MB of address space"
    done
}

# No sound device at start: one warning, and the game plays silently.
case_no_sound() {
    start_display
    SDL_AUDIODRIVER=no_such_driver start_game --volume 30
    ship_at 300
    # One step at a time: two steps typed before a frame make only one.
    keys 13 && ship_at 290
    keys 13 && ship_at 280
    escape_and_end
    one_warning '^pelmak: no sound: '
}

# The game, its sound into a file that may grow to 64 KiB, a third of a
# second: then every write fails, as when the device is pulled out.
game_with_small_sound_file() {
    trap '' XFSZ
    ulimit -f 64
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" exec "$pelmak" --once --volume 30
}

# The sound device lost mid-game: one warning, and the game plays on.
case_sound_lost() {
    start_display
    start_command game_with_small_sound_file
    ship_at 300
    wait_until 20 "the sound file did not reach its limit" file_reaches "$work/audio.raw" 65536
    wait_until 20 "the game did not notice that the sound device went away" grep -q "^pelmak: .*sound" "$work/err"
    # One step at a time: two typed before a frame make one.
    keys 15 && ship_at 310
    keys 90 15 && ship_at 320
    escape_and_end
    one_warning '^pelmak: .*sound'
}

# A replay from a named pipe whose writer went silent after a few keys: the
# window stays alive while the game waits for the next key, and closing it,
# SIGINT or SIGTERM ends the game at once with its usual status.
case_silent_pipe() {
    start_display
    set -m
    mkfifo "$work/keys.pipe"
    local how pipe
    for how in close INT TERM; do
        # The test's shell is the writer: the pipe stays open and silent
        # after three keys. The game waits for a fourth as soon as it has
        # the third, before the frame that shows its step.
        exec {pipe}<>"$work/keys.pipe"
        printf '0 32\n1 54\n9 54\n' >&"$pipe"
        start_game --mute --replay "$work/keys.pipe"
        ship_at 310
        stop_game "$how"
        exec {pipe}>&-
        [[ $status == "$(status_after "$how")" ]] ||
            fail "a silent pipe ended by $how: exit status $status, not $(status_after "$how")"
        complaints && fail "a silent pipe ended by $how with complaints"
        echo "a silent pipe ended by $how in $took_ms ms"
    done
}

# --record to a file in a missing folder: refused before a window opens.
case_record_refused() {
    start_display
    status=0
    "$pelmak" --record "$work/no/such/dir/game.keys" >"$work/out" 2>"$work/err" || status=$?
    [[ $status == 2 ]] || fail "exit status $status"
    [[ -s $work/out ]] && fail "the game started"
    one_warning "^pelmak: --record $work/no/such/dir/game.keys: cannot write"
}

# --record to a file whose writes fail: one warning, the game played to its
# end, and the status of an output that could not be written.
case_record_full() {
    start_display
    start_game --mute --record /dev/full
    ship_at 300
    # One step at a time: two typed before a frame make one.
    keys 15 && ship_at 310
    keys 15 && ship_at 320
    escape_and_end 3
    one_warning '^pelmak: --record /dev/full: write failed'
}

run_case
