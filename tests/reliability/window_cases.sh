#!/usr/bin/env bash
# The game in a real window on a private virtual X display, treated roughly:
# a flood of random keys, endings at any moment (the window closed, SIGINT,
# SIGTERM: status 0, 130, 143), a sound device that is missing or goes away, a key file that
# cannot be written.
#
#   window_cases.sh CASE PELMAK XCTL TONE_PROBE KEY_FLOOD
#
# CASE is flood, no_sound, sound_lost, record_refused, record_full,
# close_everywhere (closed at every wait, on two busy cores), resize and
# resize_wm (random sizes, without and with a window manager), exit_statuses
# (the whole table of them), low_memory (a small address space), or
# end:HOW:WHEN with HOW one of close, INT, TERM, HUP and WHEN one of start (before
# the first key), play, melody, game_over_wait, credits_wait. Exits 77
# (skipped) without Xvfb.
flood=$5
source "$(dirname "$0")/../window/play_in_window.sh" "$@"

# The moments are found by listening: with no key after the first, the game
# is over in about twenty seconds, and its melody (2250 ms of tones, one after
# another, after half a second of silence) is followed by the wait for a key.
# The melody is long enough to be caught early in it on a loaded machine too.

hogs=() wm_pid=''
# The helpers' cleanup, and the busy loops and window manager of some cases.
trap '[[ $BASHPID == "$test_shell" ]] && for p in "${hogs[@]}" $wm_pid; do kill "$p" 2>/dev/null; done; cleanup' EXIT

# expect_fitted WHAT "X Y RRGGBB"...: like expect_picture, in a window of any
# size: the picture fills the largest 4:3 area that fits (at a whole scale
# where one fits, else scaled down), the rest black bars.
expect_fitted() {
    local what=$1
    shift
    local actual='' expected='' size p x y colour fmt
    for _ in $(seq 40); do
        xwd -id "$window" -silent >"$work/shot.xwd" 2>/dev/null || { sleep 0.1 && continue; }
        size=$(convert "$work/shot.xwd" -format '%w %h' info:)
        fmt='' expected=''
        for p in "$@"; do
            read -r x y colour <<<"$p"
            fmt+=$(awk -v s="$size" -v x="$x" -v y="$y" 'BEGIN {
                split(s, d, " "); W = d[1]; H = d[2]
                k = int(W / 640) < int(H / 480) ? int(W / 640) : int(H / 480)
                if (k >= 1) { w = 640 * k; h = 480 * k } else {
                    w = W < int(H * 4 / 3) ? W : int(H * 4 / 3); h = int(w * 3 / 4) }
                x0 = int((W - w) / 2); y0 = int((H - h) / 2)
                printf "%%[hex:p{%d,%d}] ", x0 + int((x + 0.5) * w / 640), y0 + int((y + 0.5) * h / 480)
            }')
            expected+="$colour "
        done
        actual=$(convert "$work/shot.xwd" -format "$fmt" info:)
        [[ $actual == "$expected" ]] && return 0
        sleep 0.1
    done
    fail "$what ($size): expected $* but saw $actual"
}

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
    INT | TERM | HUP) kill -"$1" "$game_pid" ;;
    esac
    # Watched from this shell: a watchdog forked beside the game and killed
    # at once when the game ended fast could run the exit trap itself (and
    # take the display and the work folder with it).
    local end
    for _ in $(seq 1000); do
        end=$EPOCHREALTIME
        kill -0 "$game_pid" 2>/dev/null || break
        sleep 0.005
    done
    if kill -0 "$game_pid" 2>/dev/null; then
        kill -KILL "$game_pid"
        wait "$game_pid" 2>/dev/null
        game_pid=''
        fail "the game did not end within 5 s of $1"
    fi
    status=0
    wait "$game_pid" || status=$?
    game_pid=''
    took_ms=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%d", (b - a) * 1000 }')
}

# Plays on from the start to the moment WHEN: start (before the first key),
# play, melody, game_over_wait or credits_wait.
reach() {
    case $1 in
    start) sleep 0.3 ;;
    play) keys 15 && ship_at 310 ;;
    melody) keys 65 && wait_for_tone 200 900 500 60 ;;
    game_over_wait) keys 65 && wait_for_tone 200 900 2240 60 && sleep 0.3 ;;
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
    expect_picture "credits screen" "310 445 000000" "400 465 000000"
    keys 65
    end_of_game
    [[ $status == "${1:-0}" ]] || fail "exit status $status"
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
    reach "$when"
    end_by "$how"
    [[ $status == "$(status_after "$how")" ]] ||
        fail "ended by $how during $when: exit status $status, not $(status_after "$how")"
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
close_everywhere)
    # The window closed at every wait of the game, over and over, on two
    # cores kept busy beside it: each close ends with status 0 and nothing
    # on standard error. The short moments come round often, the two after
    # twenty seconds of play twice each.
    if taskset -pc 0,1 $$ >/dev/null 2>&1; then
        for _ in 1 2; do
            (while :; do :; done) &
            hogs+=($!)
        done
    else
        echo "note: cannot keep to cores 0 and 1; closing on the machine as it is"
    fi
    start_display
    moments=()
    for _ in $(seq 12); do moments+=(start play credits_wait); done
    moments+=(melody game_over_wait melody game_over_wait)
    started=$SECONDS clean=0 failures=()
    for when in "${moments[@]}"; do
        rm -f "$work/audio.raw"
        SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" start_game --volume 30
        ship_at 300
        reach "$when"
        end_by close
        if [[ $status == 0 ]] && ! complaints >/dev/null; then
            clean=$((clean + 1))
        else
            failures+=("during $when: status $status, $(complaints | head -n 3)")
        fi
    done
    echo "closed ${#moments[@]} times on two busy cores in $((SECONDS - started)) s: $clean clean"
    ((${#failures[@]} == 0)) || fail "$(printf '%s\n' "${failures[@]}")"
    ;;
resize | resize_wm)
    need xdotool
    start_display
    if [[ $case_name == resize_wm ]]; then
        need evilwm
        need xwininfo
        evilwm -fn fixed >"$work/wm.log" 2>&1 &
        wm_pid=$!
        sleep 0.5
    fi
    start_game --mute
    if [[ -n $wm_pid ]]; then
        framed=''
        for _ in $(seq 50); do
            xwininfo -id "$window" -tree | grep -q '^ *Parent window id: .*(the root window)' ||
                { framed=1 && break; }
            sleep 0.1
        done
        [[ -n $framed ]] || fail "the window manager did not take the window"
    fi
    ship_at 300
    # Random sizes from 100 to 1900 pixels (the same ones every run), drawn
    # at while the ship moves and the ball falls.
    RANDOM=865
    resizes=300
    for i in $(seq $resizes); do
        w=$((100 + RANDOM % 1801)) h=$((100 + RANDOM % 1801))
        xdotool windowsize "$window" "$w" "$h" || fail "could not resize the window to $w x $h"
        ((i % 10 == 0)) && keys $((i % 20 == 0 ? 13 : 15))
        sleep 0.02
        running || fail "the game ended after $i resizes, the last to $w x $h"
    done
    if [[ -z $wm_pid ]]; then
        # Smaller than the picture: all of it, scaled down between black
        # bars. (A window manager keeps the window to the least size the
        # game asks for, and may show only part of it in a smaller frame.)
        xdotool windowsize "$window" 400 200
        expect_fitted "a 400 x 200 window" "2 470 555555" "637 470 555555" "320 200 000000" \
            "-12 470 000000" "652 470 000000"
    fi
    xdotool windowsize "$window" 1280 960
    expect_fitted "a 1280 x 960 window" "2 470 555555" "637 470 555555" "320 200 000000"
    escape_and_end
    complaints && fail "the resizes made the game complain"
    [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null
    echo "resized $resizes times ${wm_pid:+with}${wm_pid:-without} a window manager"
    ;;
exit_statuses)
    # Every exit status of the program's table, each from its cause.
    start_display
    set -m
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
            end_by "$cause"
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
            kill "$xvfb_pid"
            wait "$xvfb_pid" 2>/dev/null
            xvfb_pid=''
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
    ;;
low_memory)
    # Address space cut to a few hundred megabytes: picking how to draw makes
    # no OpenGL context that could fail inside its driver, and the game plays.
    # (The sanitizers' shadow memory needs terabytes of address space.)
    ldd "$pelmak" | grep -q libasan && { echo "skipped: a sanitized build"; exit 77; }
    start_display
    for megabytes in 150 400 800; do
        (
            ulimit -v $((megabytes * 1024))
            exec "$pelmak" --once --mute
        ) >"$work/out" 2>"$work/err" &
        game_pid=$!
        window=$("$xctl" find Pelmak 10000) || fail "no window with $megabytes MB"
        ship_at 300
        escape_and_end
        [[ -s $work/err ]] && fail "with $megabytes MB the game complained"
        echo "played in $megabytes MB of address space"
    done
    ;;
no_sound)
    start_display
    SDL_AUDIODRIVER=no_such_driver start_game --volume 30
    ship_at 300
    # One step at a time: two steps typed before a frame make only one.
    keys 13 && ship_at 290
    keys 13 && ship_at 280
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
        SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" exec "$pelmak" --once --volume 30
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
    # One warning, the game played to its end, and the status of an output
    # that could not be written.
    escape_and_end 3
    one_warning '^pelmak: --record /dev/full: write failed'
    ;;
*)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "passed: $case_name"
