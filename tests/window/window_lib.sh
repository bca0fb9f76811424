# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright the Pelmak developers
#
# The window tests' helpers, sourced by play_in_window.sh, desktop_cases.sh,
# tests/reliability/window_cases.sh and sound_lag.sh: a private virtual X
# display, the game started and ended, its window found, typed at, looked at
# (at any window size) and listened to, and bounded waits on what can be seen.
#
# A script of cases defines a function case_NAME for each case, sets
#   case_name pelmak xctl probe
# from its arguments and calls run_case: `SCRIPT --list` prints the cases (the
# build asks for them), `SCRIPT CASE ...` runs one. Everything the test starts
# is stopped by its process id when it ends, the game first, then the rest in
# the reverse order of their start, the display last; its work folder goes.
set -uo pipefail

work='' xvfb_pid='' game_pid='' window='' status=''
stopped_at_exit=()
# The shell that runs the test: a subshell forked from it inherits the exit
# trap, and a signal that reaches one before it has reset its traps (a
# background helper killed at once) runs the trap there. Only this shell
# cleans up.
test_shell=$BASHPID

cleanup() {
    [[ $BASHPID == "$test_shell" ]] || return 0
    [[ -n $game_pid ]] && stop_pid "$game_pid"
    game_pid=''
    local i
    for ((i = ${#stopped_at_exit[@]} - 1; i >= 0; i--)); do stop_pid "${stopped_at_exit[i]}"; done
    stopped_at_exit=()
    stop_display
    [[ -n $work ]] && rm -rf "$work"
    work=''
}

# stop_pid PID: ends a process this shell started, SIGTERM and then, when
# it has not ended within 5 s, SIGKILL; and reaps it.
stop_pid() {
    kill "$1" 2>/dev/null || { wait "$1" 2>/dev/null; return 0; }
    poll_until 5 ended "$1" || kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    return 0
}

# stop_at_exit PID...: stopped when the test ends (after the game, before the
# display and any process started before PID).
stop_at_exit() { stopped_at_exit+=("$@"); }

# begin_test NAME: the work folder and the cleanup at exit.
begin_test() {
    case_name=$1
    work=$(mktemp -d) || { echo "cannot make a work folder" >&2; exit 1; }
    trap cleanup EXIT
}

fail() {
    echo "FAIL ($case_name): $*" >&2
    local f
    for f in out err; do
        [[ -n $work && -s $work/$f ]] && { echo "--- game's std$f:" >&2; cat -v "$work/$f" >&2; }
    done
    exit 1
}

need() { command -v "$1" >/dev/null || { echo "skipped: $1 is not installed"; exit 77; }; }

# The case functions' names (case_NAME), or the cases a script lists itself
# by defining list_cases.
defined_cases() { declare -F | sed -n 's/^declare -f case_//p'; }

# run_case: `--list` prints the cases; otherwise runs the case $case_name,
# with case_NAME for NAME or, for NAME:MORE, case_NAME (which reads the rest
# from $case_name).
run_case() {
    local list=defined_cases
    declare -F list_cases >/dev/null && list=list_cases
    local names
    names=$("$list")
    if [[ $case_name == --list ]]; then
        echo "$names"
        exit 0
    fi
    if ! grep -qxF -- "$case_name" <<<"$names"; then
        echo "unknown case '$case_name'; the cases are: $(xargs <<<"$names")" >&2
        exit 2
    fi
    begin_test "$case_name"
    "case_${case_name%%:*}"
    echo "passed: $case_name"
}

# --- Waits -------------------------------------------------------------------

# The wall clock in microseconds.
now_us() { echo "${EPOCHREALTIME//[.,]/}"; }

# SECONDS (a decimal number) in microseconds.
us_of() {
    local whole=${1%%.*} part=''
    [[ $1 == *.* ]] && part=${1#*.}
    part=${part}000000
    echo $((${whole:-0} * 1000000 + 10#${part:0:6}))
}

# poll_until SECONDS COMMAND...: runs COMMAND every $poll_interval seconds
# (50 ms unless a caller makes it local) until it succeeds (status 0) or
# SECONDS have passed (status 1).
poll_interval=0.05
poll_until() {
    local deadline=$(($(now_us) + $(us_of "$1")))
    shift
    while :; do
        "$@" && return 0
        (($(now_us) >= deadline)) && return 1
        sleep "$poll_interval"
    done
}

# wait_until SECONDS WHAT COMMAND...: as poll_until, and the test fails with
# "WHAT" when it runs out.
wait_until() {
    local seconds=$1 what=$2
    shift 2
    poll_until "$seconds" "$@" || fail "$what (waited $seconds s)"
}

# Whether process PID has ended (this shell reaps its own children as they end).
ended() { ! kill -0 "$1" 2>/dev/null; }

# Whether FILE is at least BYTES long.
file_reaches() { [[ -e $1 ]] && (($(stat -c %s "$1") >= $2)); }

# --- The display ---------------------------------------------------------------

# start_display: Xvfb of 1280 x 1024 on a free display of its own (the
# server picks it), with a private cookie; the game's settings, kept games
# and screenshots in a home of the test's own.
start_display() {
    need Xvfb; need xauth; need xwd; need convert; need mcookie
    [[ -z $xvfb_pid ]] || fail "a display is running already"
    local cookie n
    cookie=$(mcookie)
    rm -f "$work/display"
    touch "$work/auth"
    xauth -q -f "$work/auth" add :0 . "$cookie"  # the server reads every cookie of its file
    Xvfb -displayfd 3 -noreset -nolisten tcp -auth "$work/auth" -screen 0 1280x1024x24 \
        3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    # -displayfd writes the number once the server takes connections.
    poll_until 10 grep -q '[0-9]' "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    n=$(tr -dc 0-9 <"$work/display")
    xauth -q -f "$work/auth" add ":$n" . "$cookie"
    export DISPLAY=":$n" XAUTHORITY="$work/auth"
    mkdir -p "$work/home"
    export HOME="$work/home"
    unset XDG_CONFIG_HOME XDG_STATE_HOME XDG_PICTURES_DIR
}

# stop_display: the X server ended and gone (its socket too) before anything
# goes on.
stop_display() {
    [[ -n $xvfb_pid ]] || return 0
    stop_pid "$xvfb_pid"
    xvfb_pid=''
}

# --- The game ----------------------------------------------------------------

# start_game ARGS...: the game as a script starts it (it ends with the game:
# --once), its window in $window.
start_game() { start_program --once "$@"; }

# start_program ARGS...: the desktop program as a player starts it.
start_program() { start_command "$pelmak" "$@"; }

# start_command COMMAND...: COMMAND (the program, or a function that runs
# it) in the background, standard output and error in $work/out and err.
start_command() {
    "$@" >"$work/out" 2>"$work/err" &
    game_pid=$!
    find_window
}

# find_window: the game's window (SDL may make it anew), within ten seconds.
find_window() { window=$("$xctl" find Pelmak 10000) || fail "no window titled Pelmak appeared"; }

# Whether the game is still running.
running() { kill -0 "$game_pid" 2>/dev/null; }

# What the game is doing, for a failure: its state and what it waits on in
# the kernel, and what its window shows.
game_state() {
    local state wchan
    state=$(sed -n 's/^State:\t//p' "/proc/$game_pid/status" 2>/dev/null)
    wchan=$(cat "/proc/$game_pid/wchan" 2>/dev/null)
    echo "process ${state:-gone}${wchan:+, waiting in $wchan}; the window shows" \
        "$(snap && colours_at "$work/shot.xwd" "300 445" "0 452" "400 465" "320 240" || echo nothing)" \
        "$(credits_shown && echo "(the credits)")"
}

# end_of_game [SECONDS]: waits (30 s at most: a busy machine's disk may hold
# up the files written at the end) for the game to end by itself; its exit
# status lands in $status.
end_of_game() {
    poll_until "${1:-30}" ended "$game_pid" || fail "the game did not end ($(game_state))"
    status=0
    wait "$game_pid" || status=$?
    game_pid=''
}

# stop_game HOW: ends the game by closing its window (close) or a signal
# (INT, TERM, HUP, KILL) and waits for it, 10 s at most (then it is killed
# and the test fails: a hang, not a figure); $status is its exit status and
# $took_ms the time from the request to its end.
stop_game() {
    local start poll_interval=0.005
    start=$(now_us)
    case $1 in
    close) "$xctl" close "$window" || fail "could not close the window" ;;
    *) kill -"$1" "$game_pid" ;;
    esac
    if ! poll_until 10 ended "$game_pid"; then
        local state
        state=$(game_state)
        stop_pid "$game_pid"
        game_pid=''
        fail "the game did not end within 10 s of $1 ($state)"
    fi
    took_ms=$((($(now_us) - start) / 1000))
    status=0
    wait "$game_pid" || status=$?
    game_pid=''
}

# keys KEYCODE...: typed on the window, one after another (X keycodes).
keys() { "$xctl" key "$window" "$@" || fail "could not type $*"; }

# --- Pictures ----------------------------------------------------------------

# snap [NAME]: a picture of the window in $work/NAME.xwd (shot.xwd by
# default); fails when there is none to take (the window is gone).
snap() { xwd -id "$window" -silent >"$work/${1:-shot}.xwd" 2>/dev/null; }

# snap_png NAME: a picture of the window as $work/NAME.png.
snap_png() {
    snap "$1" || fail "could not take a picture"
    convert "$work/$1.xwd" "$work/$1.png" || fail "could not convert the picture"
}

# picture_area FILE: where the 640 x 480 picture lies in a picture of the
# window, "W H X0 Y0": the largest 4:3 area that fits, at a whole scale
# where one fits, else scaled down, in the middle (black bars around it).
picture_area() {
    convert "$1" -format '%w %h' info: | awk '{
        W = $1; H = $2
        k = int(W / 640) < int(H / 480) ? int(W / 640) : int(H / 480)
        if (k >= 1) { w = 640 * k; h = 480 * k } else {
            w = W < int(H * 4 / 3) ? W : int(H * 4 / 3); h = int(w * 3 / 4) }
        printf "%d %d %d %d\n", w, h, int((W - w) / 2), int((H - h) / 2) }'
}

# The window's pixel for the middle of the picture's pixel X Y, "X,Y", in
# an area "W H X0 Y0".
window_point() {
    local w h x0 y0
    read -r w h x0 y0 <<<"$1"
    echo "$((x0 + (2 * $2 + 1) * w / 1280)),$((y0 + (2 * $3 + 1) * h / 960))"
}

# The colours (RRGGBB) at points "X Y" of the picture in FILE.
colours_at() {
    local file=$1 area fmt='' p x y
    shift
    area=$(picture_area "$file")
    for p in "$@"; do
        read -r x y <<<"$p"
        fmt+="%[hex:p{$(window_point "$area" "$x" "$y")}] "
    done
    convert "$file" -format "${fmt% }" info:
}

# colour_at FILE X Y: the colour at X Y of the picture in FILE.
colour_at() { colours_at "$1" "$2 $3"; }

# shows "X Y RRGGBB"...: whether a picture of the window taken now has these
# colours at these points of the picture ($seen says what it had).
seen=''
shows() {
    local points=() expected='' p x y colour
    snap || { find_window; return 1; }
    for p in "$@"; do
        read -r x y colour <<<"$p"
        points+=("$x $y")
        expected+="$colour "
    done
    seen=$(colours_at "$work/shot.xwd" "${points[@]}")
    [[ "$seen " == "$expected" ]]
}

# expect_picture WHAT "X Y RRGGBB"...: the window shows these colours at
# these points of the 640 x 480 picture, within 20 s, whatever its size.
expect_picture() {
    local what=$1
    shift
    poll_until 20 shows "$@" || fail "$what ($(convert "$work/shot.xwd" -format '%wx%h' info: 2>/dev/null)): expected $* but saw $seen"
}

# The crop of area X Y W H of the picture (640 x 480) in a picture of the
# window, FILE, for convert -crop.
crop_of() {
    local w h x0 y0
    read -r w h x0 y0 < <(picture_area "$5")
    echo "$(($3 * w / 640))x$(($4 * h / 480))+$((x0 + $1 * w / 640))+$((y0 + $2 * h / 480))"
}

# lit X Y W H [FILE]: 1 when anything is drawn in that area of the picture
# (in the last picture taken, or in FILE), else 0.
lit() {
    local file=${5:-$work/shot.xwd}
    convert "$file" -crop "$(crop_of "$1" "$2" "$3" "$4" "$file")" -format '%[fx:maxima>0]' info:
}

# lit_in RRGGBB X Y W H FILE: 1 when that colour is in that area, else 0.
lit_in() {
    convert "$6" -crop "$(crop_of "$2" "$3" "$4" "$5" "$6")" -fill black +opaque "#$1" \
        -format '%[fx:maxima>0]' info:
}

# Whether the window shows the pause: "Paused" in white over the middle of
# the picture, or in the bar above the text screen (where the picture has
# its white status line, left of it; in $work/paused.xwd).
paused() {
    snap paused || return 1
    [[ $(lit_in FFFFFF 220 220 200 40 "$work/paused.xwd") == 1 ]] && return 0
    [[ $(lit_in FFFFFF 220 20 200 14 "$work/paused.xwd") == 1 &&
        $(lit_in FFFFFF 0 0 200 16 "$work/paused.xwd") == 0 ]]
}

# Whether the credits show: their grey text on the first rows of the text
# screen, the ground gone.
credits_shown() {
    snap now &&
        [[ $(colour_at "$work/now.xwd" 400 465) == 000000 && $(lit_in AAAAAA 0 40 320 20 "$work/now.xwd") == 1 ]]
}

# frame_runs: waits until the picture differs from the one shown now, that
# is until a frame has run. The game runs a frame only when no key is
# waiting, so the keyboard's buffer is empty then.
frame_runs() {
    snap still || fail "could not take a picture"
    wait_until 20 "no frame ran" changed_since still
}

# Whether a picture taken now differs from $work/NAME.xwd.
changed_since() { snap now && ! cmp -s "$work/$1.xwd" "$work/now.xwd"; }

# ship_at X: the ship's point, and nothing beside it.
ship_at() { expect_picture "ship at $1" "$1 445 0000AA" "$(($1 - 20)) 445 000000" "$(($1 + 20)) 445 000000"; }

# --- Sound -------------------------------------------------------------------

# How long the sound recorded in $work/audio.raw (48 kHz mono 16-bit) lasts
# so far, in whole milliseconds.
audio_ms() { [[ -e $work/audio.raw ]] && echo $(($(stat -c %s "$work/audio.raw") / 96)) || echo 0; }

# heard [--from MS] [--quiet MS] LOW HIGH MIN_MS: whether the sound recorded
# so far holds a tone between LOW and HIGH Hz that lasted MIN_MS at least,
# began MS into the sound or later (--from), and was followed by MS of
# silence (--quiet: it is over).
heard() {
    local from=0 quiet=-1
    while [[ $1 == --* ]]; do
        case $1 in
        --from) from=$2 ;;
        --quiet) quiet=$2 ;;
        esac
        shift 2
    done
    [[ -s $work/audio.raw ]] || return 1
    local total
    total=$(audio_ms)
    "$probe" "$work/audio.raw" 2>/dev/null |
        awk -v lo="$1" -v hi="$2" -v min="$3" -v from="$from" -v quiet="$quiet" -v total="$total" '
            $3 > lo && $3 < hi && $2 >= min && $1 >= from && (quiet < 0 || total - $1 - $2 >= quiet) { found = 1 }
            END { exit !found }'
}

# wait_for_tone [--from MS] [--quiet MS] LOW HIGH [MIN_MS [SECONDS]]: waits
# (30 s at most) until the sound heard so far, through SDL's disk driver into
# $work/audio.raw, holds such a tone, so that a test follows the game's own
# pace rather than a timetable of the wall clock.
wait_for_tone() {
    local options=()
    while [[ $1 == --* ]]; do
        options+=("$1" "$2")
        shift 2
    done
    local low=$1 high=$2 min_ms=${3:-1} seconds=${4:-30}
    poll_until "$seconds" heard "${options[@]}" "$low" "$high" "$min_ms" ||
        fail "no tone between $low and $high Hz lasting $min_ms ms ${options[*]} was heard"
}

# wait_for_sound MS: waits until the sound recorded reaches MS milliseconds,
# so that what was to be heard by then has been.
wait_for_sound() {
    wait_until 10 "the sound did not reach $1 ms" file_reaches "$work/audio.raw" $(($1 * 96))
}

# --- The sound server ----------------------------------------------------------

sound_server_pids=()

# Whether the sound server answers.
sound_server_answers() { pactl info >/dev/null 2>&1; }

# start_sound_server [pulseaudio|pipewire]: a private sound server whose
# default sink is a null sink at the game's own rate (sink "speaker"),
# everything it keeps in the work folder, its clients pointed at it
# (PULSE_SERVER); $sound_server_pids are its processes. PulseAudio has no
# configuration but its socket and the sink, and its debug log in
# $work/pulse.log names every stream that ran dry; PipeWire is started by
# hand as a session would start it (a private session bus, the server, its
# session manager and its PulseAudio service), without systemd. Exits 77
# (skipped) when the server is not installed.
start_sound_server() {
    local kind=${1:-pulseaudio}
    need pactl
    mkdir -p "$work/sound" "$work/sound/home"
    chmod 700 "$work/sound"
    export XDG_RUNTIME_DIR="$work/sound" XDG_STATE_HOME="$work/sound/state"
    unset PULSE_RUNTIME_PATH PULSE_STATE_PATH
    case $kind in
    pulseaudio)
        need pulseaudio
        export PULSE_RUNTIME_PATH="$work/sound/pulse-run" PULSE_STATE_PATH="$work/sound/pulse-state"
        cat >"$work/sound/default.pa" <<PA
load-module module-native-protocol-unix socket=$work/sound/native auth-anonymous=1
load-module module-null-sink sink_name=speaker format=s16le rate=48000 channels=1
set-default-sink speaker
PA
        export PULSE_SERVER="unix:$work/sound/native"
        HOME="$work/sound/home" pulseaudio -n -F "$work/sound/default.pa" --daemonize=no \
            --exit-idle-time=-1 --log-level=debug --log-time=1 --use-pid-file=no \
            >"$work/pulse.log" 2>&1 &
        sound_server_pids+=($!)
        stop_at_exit $!
        wait_until 10 "the sound server did not start: $(cat "$work/pulse.log")" sound_server_answers
        ;;
    pipewire)
        need pipewire; need wireplumber; need pipewire-pulse; need dbus-daemon
        : >"$work/pulse.log"
        dbus-daemon --session --nofork --nopidfile --address="unix:path=$work/sound/bus" \
            >"$work/dbus.log" 2>&1 &
        stop_at_exit $!
        export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/sound/bus"
        wait_until 10 "the session bus did not start: $(cat "$work/dbus.log")" test -S "$work/sound/bus"
        local part
        for part in pipewire wireplumber pipewire-pulse; do
            HOME="$work/sound/home" XDG_CONFIG_HOME="$work/sound/config" "$part" \
                >"$work/$part.log" 2>&1 &
            sound_server_pids+=($!)
            stop_at_exit $!
            [[ $part == pipewire ]] &&
                wait_until 10 "PipeWire did not start: $(cat "$work/pipewire.log")" \
                    test -S "$work/sound/pipewire-0"
        done
        export PULSE_SERVER="unix:$work/sound/pulse/native"
        wait_until 10 "PipeWire's PulseAudio service did not start: $(cat "$work/pipewire-pulse.log")" \
            sound_server_answers
        pactl load-module module-null-sink sink_name=speaker format=s16le rate=48000 channels=1 \
            >/dev/null || fail "PipeWire made no null sink"
        # The session manager takes a moment to see the sink it may make the default.
        wait_until 10 "PipeWire's null sink is not the default sink" speaker_is_default
        ;;
    *) fail "no such sound server: $kind" ;;
    esac
}

speaker_is_default() {
    pactl set-default-sink speaker 2>/dev/null
    [[ $(pactl get-default-sink 2>/dev/null) == speaker ]]
}

# The processor time of process PID so far (its threads too), in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }

# The sound server's processor time so far, in clock ticks.
sound_server_ticks() {
    local pid total=0
    for pid in "${sound_server_pids[@]}"; do total=$((total + $(cpu_ticks "$pid"))); done
    echo "$total"
}
