#!/usr/bin/env bash
# Plays the game in a real window on a private virtual X display, as a player
# would: looks at the window, types on the number row and the keypad, closes
# the window, listens to the speaker through SDL's disk audio driver.
#
#   play_in_window.sh CASE PELMAK XCTL TONE_PROBE
#
# CASE is one of: picture, keys, close, no_display, sound, silent_server.
# Exits 77 (skipped) when Xvfb or the screenshot tools are missing.
set -uo pipefail

case_name=$1 pelmak=$2 xctl=$3 probe=$4

work=$(mktemp -d)
xvfb_pid='' game_pid=''
# The shell that runs the test. A subshell forked from it inherits the exit
# trap, and a signal that reaches one before it has reset its traps (a
# background helper killed at once) runs the trap there: only this shell
# cleans up.
test_shell=$BASHPID
cleanup() {
    [[ $BASHPID == "$test_shell" ]] || return 0
    [[ -n $game_pid ]] && kill "$game_pid" 2>/dev/null && wait "$game_pid" 2>/dev/null
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL ($case_name): $*" >&2
    for f in out err; do [[ -s $work/$f ]] && { echo "--- game's std$f:" >&2; cat -v "$work/$f" >&2; }; done
    exit 1
}

need() { command -v "$1" >/dev/null || { echo "skipped: $1 is not installed"; exit 77; }; }

# Xvfb on a free display of its own, with a private cookie.
start_display() {
    need Xvfb; need xauth; need xwd; need convert; need mcookie
    local cookie
    cookie=$(mcookie)
    touch "$work/auth"
    xauth -q -f "$work/auth" add :0 . "$cookie"  # the server reads every cookie of its file
    Xvfb -displayfd 3 -noreset -nolisten tcp -auth "$work/auth" -screen 0 1280x1024x24 \
        3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
    [[ -s $work/display ]] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    local n
    n=$(tr -dc 0-9 <"$work/display")
    xauth -q -f "$work/auth" add ":$n" . "$cookie"
    export DISPLAY=":$n" XAUTHORITY="$work/auth"
    # The game's settings, kept games and screenshots in a home of the test's own.
    mkdir -p "$work/home"
    export HOME="$work/home"
    unset XDG_CONFIG_HOME XDG_STATE_HOME XDG_PICTURES_DIR
}

# Starts the game as a script would: it ends with the game (--once).
window=''
start_game() {
    start_program --once "$@"
}

start_program() {
    "$pelmak" "$@" >"$work/out" 2>"$work/err" &
    game_pid=$!
    window=$("$xctl" find Pelmak 10000) || fail "no window titled Pelmak appeared"
}

# Waits for the game to end; its exit status lands in $status.
status=''
end_of_game() {
    for _ in $(seq 200); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.05; done
    kill -0 "$game_pid" 2>/dev/null && fail "the game did not end"
    status=0
    wait "$game_pid" || status=$?
    game_pid=''
}

keys() { "$xctl" key "$window" "$@" || fail "could not type $*"; }

# expect_picture WHAT "X Y RRGGBB"...: the window shows these colours at these
# points of the 640 x 480 picture (scaled to the window), within a few seconds.
expect_picture() {
    local what=$1
    shift
    local actual=''
    for _ in $(seq 40); do
        if ! xwd -id "$window" -silent >"$work/shot.xwd" 2>/dev/null; then
            # SDL may make the window anew when it sets up drawing.
            window=$("$xctl" find Pelmak 1000) || fail "the window is gone"
            continue
        fi
        local scale fmt='' expected='' p x y colour
        scale=$(($(convert "$work/shot.xwd" -format '%w' info:) / 640))
        ((scale >= 1)) || fail "window narrower than the picture"
        for p in "$@"; do
            read -r x y colour <<<"$p"
            fmt+="%[hex:p{$((x * scale + scale / 2)),$((y * scale + scale / 2))}] "
            expected+="$colour "
        done
        actual=$(convert "$work/shot.xwd" -format "$fmt" info:)
        [[ $actual == "$expected" ]] && return 0
        sleep 0.1
    done
    fail "$what: expected $* but saw $actual"
}

# lit X Y W H: whether anything is drawn in that area of the picture (scaled).
lit() {
    local scale
    scale=$(($(convert "$work/shot.xwd" -format '%w' info:) / 640))
    convert "$work/shot.xwd" -crop "$(($3 * scale))x$(($4 * scale))+$(($1 * scale))+$(($2 * scale))" \
        -format '%[fx:maxima>0]' info:
}

ship_at() { expect_picture "ship at $1" "$1 445 0000AA" "$(($1 - 20)) 445 000000" "$(($1 + 20)) 445 000000"; }

# Waits (SECONDS at most, default 30) until the sound heard so far, through
# SDL's disk driver into $work/audio.raw, holds a tone between LOW and HIGH Hz
# that has lasted at least MIN_MS (default 1), so that a test follows the
# game's own pace rather than a timetable of the wall clock.
wait_for_tone() {
    local low=$1 high=$2 min_ms=${3:-1} seconds=${4:-30}
    for _ in $(seq $((seconds * 20))); do
        [[ -s $work/audio.raw ]] && "$probe" "$work/audio.raw" 2>/dev/null |
            awk -v lo="$low" -v hi="$high" -v min="$min_ms" \
                '$3 > lo && $3 < hi && $2 >= min { found = 1 } END { exit !found }' && return 0
        sleep 0.05
    done
    fail "no tone between $low and $high Hz lasting $min_ms ms was heard"
}

# Other window tests source this file for the helpers above.
[[ ${BASH_SOURCE[0]} == "$0" ]] || return 0

case $case_name in
picture)
    start_display
    SDL_AUDIODRIVER=no_such_driver start_game
    expect_picture "start picture" \
        "300 445 0000AA" "285 450 5555FF" "300 451 000000" \
        "0 452 AAAAAA" "639 452 AAAAAA" "0 453 555555" "400 465 555555" "639 479 555555"
    [[ $(lit 0 0 240 16) == 1 ]] || fail "no status line at the top left"
    [[ $(lit 248 0 392 16) == 0 ]] || fail "something beyond the status line"
    [[ $(wc -l <"$work/err") == 1 ]] && grep -q '^pelmak: no sound: ' "$work/err" ||
        fail "standard error should warn in one line that there is no sound"
    ;;
keys)
    start_display
    start_game --mute
    ship_at 300
    # X keycode, ship position after it: the number row's 6, then the keypad
    # with NumLock off and on.
    steps=("15 310" "83 300" "85 310" "77 310" "83 300" "85 310" "77 310")
    for step in "${steps[@]}"; do
        read -r code x <<<"$step"
        keys "$code"
        ship_at "$x"
    done
    keys 9  # Escape: the credits on the text screen
    expect_picture "credits screen" "310 445 000000" "400 465 000000"
    # The 640 x 400 text screen sits in the middle of the 4:3 area.
    [[ $(lit 0 40 320 20) == 1 ]] || fail "no credits text at the top left"
    [[ $(lit 0 0 640 40) == 0 ]] || fail "something above the text screen"
    keys 65  # any key ends the program
    end_of_game
    [[ $status == 0 ]] || fail "exit status $status"
    [[ $(head -c 29 "$work/out") == "Pelmak - Et oldtime spil af: " ]] || fail "no credits on stdout"
    ;;
close)
    start_display
    # Keys typed before the window is closed: none (waiting for the first
    # key), "6" (playing), "6" and Escape (waiting at the credits).
    for before in "" "15" "15 9"; do
        start_game --mute
        ship_at 300
        [[ -n $before ]] && keys $before && sleep 0.3
        "$xctl" close "$window" || fail "could not close the window"
        end_of_game
        [[ $status == 0 ]] || fail "closed after keys '$before': exit status $status"
    done
    ;;
no_display)
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER HOME="$work" "$pelmak" >"$work/out" 2>"$work/err" </dev/null ||
        status=$?
    [[ $status == 255 ]] || fail "exit status $status"
    printf "\r\nBGI Error: Graphics not initialized (use 'initgraph')\r\n\r\n" >"$work/expected"
    cmp -s "$work/out" "$work/expected" || fail "standard output is not the graphics error"
    [[ $(wc -l <"$work/err") == 1 ]] && grep -q 'no display' "$work/err" ||
        fail "standard error should say in one line that no display was found"
    ;;
sound)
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
    read -r _ length hz <"$work/tones"
    # How long the game held it, by the host's clock: the frame's two pauses
    # (10 + 3 ms with one shot in flight) and its drawing.
    held=$(sed -n 's/^  tones  *1, held median \([0-9.]*\),.*/\1/p' "$work/err")
    [[ -n $held ]] || fail "no held time in the statistics"
    awk -v l="$length" -v h="$held" -v f="$hz" \
        'BEGIN { exit !(h >= 13 && l > h - 0.05 && l < h + 0.05 && f > 639.6 && f < 640.6) }' ||
        fail "the shot's tone, held $held ms, sounded $length ms at $hz Hz"
    echo "the shot's tone: held $held ms, sounded $length ms at $hz Hz"
    ;;
silent_server)
    # A sound server that takes the connection and never answers: the game
    # says so in one line and plays on without sound.
    need python3
    start_display
    python3 -c 'import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(4)
time.sleep(60)' "$work/silent" >/dev/null 2>&1 &
    server_pid=$!
    for _ in $(seq 100); do [[ -S $work/silent ]] && break; sleep 0.05; done
    PULSE_SERVER="unix:$work/silent" start_game --volume 30
    ship_at 300
    keys 15
    ship_at 310
    keys 9 65
    end_of_game
    kill "$server_pid" 2>/dev/null
    [[ $status == 0 ]] || fail "exit status $status"
    [[ $(wc -l <"$work/err") == 1 ]] && grep -qx 'pelmak: no sound: the sound server does not answer' "$work/err" ||
        fail "standard error should say in one line that the sound server does not answer"
    ;;
*)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "passed: $case_name"
