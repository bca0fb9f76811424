#!/usr/bin/env bash

# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright the Pelmak developers

# Plays the game in a real window on a private virtual X display, as a player
# would: looks at the window, types on the number row and the keypad, closes
# the window, listens to the speaker through SDL's disk audio driver.
#
#   play_in_window.sh CASE PELMAK XCTL TONE_PROBE
#   play_in_window.sh --list        the cases, one a line (the case_ functions)
#
# Exits 77 (skipped) when Xvfb or the screenshot tools are missing.
source "$(dirname "$0")/window_lib.sh"
case_name=${1:-} pelmak=${2:-} xctl=${3:-} probe=${4:-}

# The start picture: the ship, the ground, the status line; no sound device.
case_picture() {
    start_display
    SDL_AUDIODRIVER=no_such_driver start_game
    expect_picture "start picture" \
        "300 445 0000AA" "285 450 5555FF" "300 451 000000" \
        "0 452 AAAAAA" "639 452 AAAAAA" "0 453 555555" "400 465 555555" "639 479 555555"
    [[ $(lit 0 0 240 16) == 1 ]] || fail "no status line at the top left"
    [[ $(lit 248 0 392 16) == 0 ]] || fail "something beyond the status line"
    [[ $(wc -l <"$work/err") == 1 ]] && grep -q '^pelmak: no sound: ' "$work/err" ||
        fail "standard error should warn in one line that there is no sound"
}

# Steps on the number row and the keypad (NumLock off and on), Escape to the
# credits, a key to the end.
case_keys() {
    start_display
    start_game --mute
    ship_at 300
    # X keycode, ship position after it: the number row's 6, then the keypad
    # with NumLock off and on.
    local steps=("15 310" "83 300" "85 310" "77 310" "83 300" "85 310" "77 310") step code x
    for step in "${steps[@]}"; do
        read -r code x <<<"$step"
        keys "$code"
        ship_at "$x"
    done
    keys 9  # Escape: the credits on the text screen
    expect_picture "credits screen" "310 445 000000" "400 465 000000"
    # The 640 x 400 text screen sits in the middle of the 4:3 area.
    [[ $(lit 0 40 320 20) == 1 ]] || fail "no credits text at the top left"
    # (Muted: the window's sign in the corner above its right end.)
    [[ $(lit 0 0 584 40) == 0 && $(lit 584 16 56 24) == 0 ]] || fail "something above the text screen"
    keys 65  # any key ends the program
    end_of_game
    [[ $status == 0 ]] || fail "exit status $status"
    [[ $(head -c 29 "$work/out") == "Pelmak - Et oldtime spil af: " ]] || fail "no credits on stdout"
}

# The window closed while the game waits for its first key, while it plays
# (after a step, seen) and while it waits at the credits (after Escape, seen):
# status 0 each time.
case_close() {
    start_display
    local when
    for when in start play credits; do
        start_game --mute
        ship_at 300
        case $when in
        play) keys 15 && ship_at 310 ;;
        credits) keys 15 && ship_at 310 && keys 9 && expect_picture "credits screen" "310 445 000000" ;;
        esac
        "$xctl" close "$window" || fail "could not close the window"
        end_of_game
        [[ $status == 0 ]] || fail "closed at $when: exit status $status"
    done
}

# No display at all, or none that can be reached (an X display that cannot
# be opened, Wayland's without its folder XDG_RUNTIME_DIR): the game's
# graphics error on standard output, our one line on standard error (none
# of the libraries' own), status 255.
case_no_display() {
    local environment
    printf "\r\nBGI Error: Graphics not initialized (use 'initgraph')\r\n\r\n" >"$work/expected"
    while IFS= read -r environment; do
        status=0
        # shellcheck disable=SC2086 # the words of the environment
        env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR HOME="$work" \
            $environment "$pelmak" >"$work/out" 2>"$work/err" </dev/null || status=$?
        [[ $status == 255 ]] || fail "$environment: exit status $status"
        cmp -s "$work/out" "$work/expected" || fail "$environment: standard output is not the graphics error"
        [[ $(wc -l <"$work/err") == 1 ]] && grep -q '^pelmak: no display found' "$work/err" ||
            fail "$environment: standard error should say in one line that no display was found"
    done <<EOF
XDG_RUNTIME_DIR=$work
DISPLAY=:x
DISPLAY=:x XDG_RUNTIME_DIR=$work/none
DISPLAY=:x XDG_RUNTIME_DIR=$work
WAYLAND_DISPLAY=wayland-0
WAYLAND_DISPLAY=wayland-0 XDG_RUNTIME_DIR=relative
EOF
}

# A shot's blip, heard through SDL's disk driver: one tone at 640 Hz, as long
# as the game held it by its own clock.
case_sound() {
    start_display
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" start_game --volume 30 --stats
    ship_at 300
    keys 90  # keypad 0 fires: a 640 Hz blip for the one frame that follows
    wait_for_tone 639 641 13
    keys 9 65
    end_of_game
    [[ $status == 0 ]] || fail "exit status $status"
    "$probe" "$work/audio.raw" >"$work/tones" || fail "could not read the sound"
    [[ $(wc -l <"$work/tones") == 1 ]] || fail "expected one tone, heard: $(cat "$work/tones")"
    local length hz held
    read -r _ length hz <"$work/tones"
    # How long the game held it, by the host's clock: the frame's two pauses
    # (10 + 3 ms with one shot in flight) and its drawing.
    held=$(sed -n 's/^  tones  *1, held median \([0-9.]*\),.*/\1/p' "$work/err")
    [[ -n $held ]] || fail "no held time in the statistics"
    awk -v l="$length" -v h="$held" -v f="$hz" \
        'BEGIN { exit !(h >= 13 && l > h - 0.05 && l < h + 0.05 && f > 639.6 && f < 640.6) }' ||
        fail "the shot's tone, held $held ms, sounded $length ms at $hz Hz"
    echo "the shot's tone: held $held ms, sounded $length ms at $hz Hz"
}

# A sound server that takes the connection and never answers: the window
# plays on while the connection waits, then the game says so in one line
# and plays on without sound.
case_silent_server() {
    need python3
    start_display
    python3 -c 'import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(4)
time.sleep(600)' "$work/silent" >/dev/null 2>&1 &
    stop_at_exit $!
    wait_until 10 "the silent server did not start" test -S "$work/silent"
    PULSE_SERVER="unix:$work/silent" start_game --volume 30
    ship_at 300
    wait_until 10 "no warning that the sound server does not answer" \
        grep -q 'does not answer' "$work/err"
    keys 15
    ship_at 310
    keys 9 65
    end_of_game
    [[ $status == 0 ]] || fail "exit status $status"
    [[ $(wc -l <"$work/err") == 1 ]] && grep -qx 'pelmak: no sound: the sound server does not answer' "$work/err" ||
        fail "standard error should say in one line that the sound server does not answer"
}

# frozen_server KIND [DRIVER]: the sound server (pulseaudio or pipewire)
# stopped by SIGSTOP in the middle of a game, and Ctrl+M twice: muting and
# unmuting (which connects to the frozen server again) hold the window up for
# no time, so the pause typed after them shows within a second. Once the
# server runs again the game plays on and ends well. DRIVER is SDL's sound
# driver asked for by name (pipewire: the game plays into PipeWire's graph;
# otherwise its stream goes to the server named by PULSE_SERVER).
frozen_server() {
    start_display
    start_sound_server "$1"
    if [[ -n ${2:-} ]]; then
        SDL_AUDIODRIVER=$2 start_game --volume 30 --stats
    else
        start_game --volume 30 --stats
    fi
    ship_at 300
    wait_until 10 "the game's stream did not start" \
        sh -c 'pactl list short sink-inputs | grep -q .'
    kill -STOP "${sound_server_pids[@]}"
    local start
    start=$(now_us)
    "$xctl" chord "$window" 37 58 || fail "could not type Ctrl+M"
    "$xctl" chord "$window" 37 58 || fail "could not type Ctrl+M"
    keys 127  # Pause
    poll_until 1 paused || {
        kill -CONT "${sound_server_pids[@]}"
        fail "the window did not pause within a second of the unmute with the server stopped"
    }
    echo "paused $((($(now_us) - start) / 1000)) ms after the mute and unmute"
    kill -CONT "${sound_server_pids[@]}"
    keys 127
    wait_until 10 "the pause did not end" not_paused
    keys 15
    ship_at 310
    keys 9 65
    end_of_game
    [[ $status == 0 ]] || fail "exit status $status"
    # A loaded machine may take the server past its few seconds to answer.
    grep '^pelmak: ' "$work/err" | grep -v '^pelmak: stats' |
        grep -vx 'pelmak: no sound: the sound server does not answer' &&
        fail "unexpected warnings"
    return 0
}

not_paused() { ! paused; }

case_frozen_pulseaudio() { frozen_server pulseaudio; }
case_frozen_pipewire() { frozen_server pipewire; }
case_frozen_pipewire_graph() { frozen_server pipewire pipewire; }

# PipeWire killed in the middle of a game played into its graph: one line
# says the sound went away, and the game plays on and ends well.
case_pipewire_lost() {
    start_display
    start_sound_server pipewire
    SDL_AUDIODRIVER=pipewire start_game --volume 30
    ship_at 300
    wait_until 10 "the game's stream did not start" \
        sh -c 'pactl list short sink-inputs | grep -q .'
    kill -KILL "${sound_server_pids[@]}"
    wait_until 10 "no warning that the sound went away" grep -q 'went away' "$work/err"
    keys 15
    ship_at 310
    keys 9 65
    end_of_game
    [[ $status == 0 ]] || fail "exit status $status"
    [[ $(wc -l <"$work/err") == 1 ]] && grep -qx 'pelmak: no sound: the sound server went away' "$work/err" ||
        fail "standard error should say in one line that the sound server went away: $(cat "$work/err")"
}

# The window draws only what changed: a step after a still stretch is drawn,
# and so is the cursor's blink on the credits, and nothing but its cell (the
# cell's two bottom rows, at scale 2 on this display: 16 x 4 pixels).
case_still_then_blink() {
    start_display
    start_game --mute
    ship_at 300
    # Nothing changes before the first key: the stillness is the point.
    sleep 2
    keys 15
    ship_at 310
    keys 9
    expect_picture "credits screen" "310 445 000000" "400 465 000000"
    snap before
    wait_until 5 "the cursor's blink in the window" blinked
    local differ
    differ=$(compare -metric AE "$work/before.xwd" "$work/blink.xwd" null: 2>&1) || true
    [[ $differ == 64 ]] || fail "the blink changed $differ pixels of the window, not 64"
    keys 65
    end_of_game
    [[ $status == 0 ]] || fail "exit status $status"
}
blinked() { snap blink && ! cmp -s "$work/before.xwd" "$work/blink.xwd"; }

run_case
