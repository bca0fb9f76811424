#!/usr/bin/env bash

# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright the Pelmak developers

# The desktop game around the game, in a real window on a private virtual X
# display, in a home of its own: another game after the credits, the games
# kept and listed, the pause, the window's own keys, its icon, its scale and
# its text screen, a gamepad, the settings remembered, and replays that hand
# over to the keyboard.
#
#   desktop_cases.sh CASE PELMAK XCTL TONE_PROBE GAMEPAD_TEST DEMOS
#   desktop_cases.sh --list         the cases, one a line (the case_ functions)
#
# Exits 77 (skipped) without Xvfb.
source "$(dirname "$0")/window_lib.sh"
case_name=${1:-} pelmak=${2:-} xctl=${3:-} probe=${4:-} gamepad_test=${5:-} demos=${6:-}

# X keycodes of the virtual display's keyboard.
key_6=15 key_escape=9 key_space=65 key_enter=36 key_pause=127 key_f11=95 key_f12=96

# The window's size, WxH.
window_size() { snap size && convert "$work/size.xwd" -format '%wx%h' info:; }

# Whether the window is WxH.
sized() { [[ $(window_size) == "$1" ]]; }

# expect_size WxH WHAT: the window takes this size (SDL may make it so late).
expect_size() { poll_until 10 sized "$1" || fail "$2: the window is $(window_size), not $1"; }

# How many pixels two pictures differ in.
differing() { compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 || true; }

# Whether a picture of the window taken now (as NOW) differs from THEN.
changed_from() { snap_png "$2" && [[ $(differing "$1" "$2") != 0 ]]; }

# Where the ball is in a picture of the window, FILE: its centre in the
# 640 x 480 picture, "X Y", from what is drawn between the status line and
# the ship (the ball, whatever its colours, when no shot flies); nothing when
# there is none, or only part of it (round, 15 pixels across), in sight.
ball_at() {
    local box w h x y aw ah
    read -r aw ah _ _ < <(picture_area "$1")
    box=$(convert "$1" -crop "$(crop_of 0 16 640 394 "$1")" +repage -fill white +opaque black \
        -bordercolor black -border 1 -format '%@' info: 2>/dev/null)
    IFS='x+' read -r w h x y <<<"$box"
    ((w == h && w * 640 / aw >= 12 && w * 640 / aw <= 20)) || return 0
    echo "$(((x - 1 + w / 2) * 640 / aw)) $((16 + (y - 1 + h / 2) * 480 / ah))"
}

# Whether the ball is in sight now: its place in $ball_x $ball_y.
ball_x='' ball_y=''
ball_seen() {
    snap ball || return 1
    read -r ball_x ball_y < <(ball_at "$work/ball.xwd")
    [[ -n $ball_x ]]
}

# Whether the ball is in sight at least PIXELS sideways from X.
ball_moved() { ball_seen && (((ball_x - $1) ** 2 >= $2 ** 2)); }

# The first ball of a game, "SIDE HEIGHT": where it came in and at which of
# the table's heights, from two pictures taken once it is in and once it has
# moved.
first_ball() {
    poll_until 10 ball_seen || fail "no ball came in"
    local x1=$ball_x y1=$ball_y
    poll_until 10 ball_moved "$x1" 1 || fail "the ball did not move"
    # 5 pixels sideways and one down in every frame, from x -20 or 650.
    if ((ball_x > x1)); then
        echo "left $((y1 - (x1 + 20) / 5))"
    else
        echo "right $((y1 - (650 - x1) / 5))"
    fi
}

# wait_frames N: waits until the game has run N more frames, as the ball
# shows: it moves 5 pixels sideways in each (and turns only at the edges,
# some hundred frames away at the start; the ball that follows one come
# down comes in at an edge).
wait_frames() {
    poll_until 10 ball_seen || fail "no ball in sight"
    poll_until 20 ball_moved "$ball_x" $(($1 * 5)) || fail "the ball did not move on for $1 frames"
}

# The trace's last row, as "NAME=VALUE" words for the fields asked for.
trace_end() {
    local file=$1
    shift
    awk -F, -v want="$*" 'NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
        { last = $0 } END { split(last, v, ","); n = split(want, w, " ");
        for (i = 1; i <= n; i++) printf "%s=%s ", w[i], v[col[w[i]]]; print "" }' "$file"
}

# The value of a field in the trace's first row.
trace_first() {
    awk -F, -v want="$2" 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == want) c = i; next }
        NR == 2 { print $c; exit }' "$1"
}

now_ms() { echo $(($(now_us) / 1000)); }

quit_at_offer() {
    # The credits' key; then the play-again question, and Escape quits.
    expect_caption
    keys "$key_escape"
    end_of_game
    [[ $status == 0 ]] || fail "exit status $status"
}

# Whether the play-again caption is in the bar under the text screen.
captioned() { snap caption && [[ $(lit 0 440 640 40 "$work/caption.xwd") == 1 ]]; }
expect_caption() { poll_until 20 captioned || fail "no play-again caption under the text screen"; }

# shot_above X Y: whether a shot is in flight above the ship at X, higher
# than Y: its red in the ship's column.
shot_above() { snap && [[ $(lit_in AA0000 $(($1 - 10)) 20 20 $(($2 - 20)) "$work/shot.xwd") == 1 ]]; }

# Another game after the credits (Enter), on a fresh PC: its first ball is
# the one a fresh start has.
case_play_again() {
    local direction height fresh game ball
    start_display
    # The first ball of a fresh start, as the headless host plays it.
    printf '0 32\n' >"$work/start.keys"
    "$pelmak" --headless --replay "$work/start.keys" --frames 1 --trace "$work/start.csv" \
        >/dev/null 2>&1 || fail "the headless start did not run"
    direction=$(trace_first "$work/start.csv" baddirection)
    height=$(($(trace_first "$work/start.csv" bady) - 1))
    [[ $direction == 6 ]] && fresh="left $height" || fresh="right $height"

    start_program --mute --scale 2
    for game in 1 2; do
        expect_picture "start picture of game $game" \
            "300 445 0000AA" "285 450 5555FF" "0 452 AAAAAA" "639 479 555555"
        # (Up to the mute's sign in the corner.)
        [[ $(lit 248 0 336 16) == 0 ]] || fail "game $game: something beyond the status line"
        keys "$key_space"
        ball=$(first_ball)
        [[ $ball == "$fresh" ]] || fail "game $game: first ball $ball, a fresh start's is $fresh"
        keys "$key_escape"
        expect_picture "credits of game $game" "310 445 000000"
        keys "$key_space"
        expect_caption
        [[ $game == 1 ]] && keys "$key_enter"
    done
    keys "$key_escape"
    end_of_game
    [[ $status == 0 ]] || fail "exit status $status"
    [[ $(grep -o 'Pelmak - Et oldtime spil af: ' "$work/out" | wc -l) == 2 ]] || fail "not two credits"
    echo "both games began with the ball of a fresh start: $fresh"
}

# At the play-again question the window closed ends with status 0, a signal
# with its own.
case_offer_ends() {
    local how want
    start_display
    for how in close TERM; do
        start_program --mute
        ship_at 300
        keys "$key_escape"
        expect_picture "credits" "310 445 000000"
        keys "$key_space"
        expect_caption
        if [[ $how == close ]]; then "$xctl" close "$window"; else kill -TERM "$game_pid"; fi
        end_of_game
        want=$([[ $how == close ]] && echo 0 || echo 143)
        [[ $status == "$want" ]] || fail "ended by $how at the question: status $status, not $want"
    done
}

# A game played and ended with Escape: kept, listed, and it replays
# headless; its best score in the title; a game killed mid-way leaves a
# valid key file, listed at the next look.
case_kept() {
    local rank score level frames path replayed listed
    start_display
    start_program --mute
    ship_at 300
    # One step at a time: two steps typed before a frame make only one.
    keys "$key_6" && ship_at 310
    keys "$key_6" && ship_at 320
    keys "$key_escape"
    expect_picture "credits screen" "310 445 000000"
    keys "$key_space"
    quit_at_offer
    "$pelmak" --scores >"$work/scores" 2>"$work/err" || fail "--scores failed"
    [[ -s $work/err ]] && fail "--scores complained"
    [[ $(head -1 "$work/scores") == "rank  score  level   frames  date"* ]] || fail "no table"
    read -r rank score level frames _ _ path < <(sed -n 2p "$work/scores")
    [[ $rank == 1 && $path == "$HOME/.local/state/pelmak/games/"*"_score${score}_level${level}_frames${frames}.keys" ]] ||
        fail "not the game: $(sed -n 2p "$work/scores")"
    "$pelmak" --headless --replay "$path" --trace "$work/kept.csv" >/dev/null 2>&1 ||
        fail "the kept game does not replay"
    replayed=$(trace_end "$work/kept.csv" frame score level)
    [[ $replayed == "frame=$frames score=$score level=$level " ]] ||
        fail "listed frames $frames, score $score, level $level; replayed $replayed"
    grep -qx '0 54' "$path" || fail "the kept game lacks its first key"
    # The best score in the window's title.
    start_game --mute
    [[ $("$xctl" title "$window") == "Pelmak · best $score" ]] ||
        fail "the title is '$("$xctl" title "$window")'"
    "$xctl" close "$window"
    end_of_game

    start_program --mute
    ship_at 300
    keys "$key_6" && ship_at 310
    keys "$key_6" && ship_at 320
    keys "$key_6" && ship_at 330
    kill -KILL "$game_pid"
    wait "$game_pid" 2>/dev/null
    game_pid=''
    "$pelmak" --scores >"$work/scores" 2>"$work/err" || fail "--scores failed after the kill"
    [[ $(grep -c '_score' "$work/scores") == 2 ]] || fail "the killed game is not listed: $(cat "$work/scores")"
    for listed in $(awk 'NR > 1 { print $NF }' "$work/scores"); do
        "$pelmak" --headless --replay "$listed" >/dev/null 2>&1 || fail "$listed does not replay"
    done
    ls "$HOME/.local/state/pelmak/games" | grep -v '_score' && fail "a game left unnamed"
    echo "kept, listed and replayed: $(sed -n 2,3p "$work/scores" | awk '{ print $2 }' | xargs)"
}

# Paused by the Pause key, then by the focus lost: the picture dimmed with
# "Paused" over it, nothing moves, the key that ends the pause is the
# pause's, and no frames run while paused.
case_pause() {
    local started paused_ms=0 how from to ended last unpaused
    start_display
    start_program --mute --scale 2 --record "$work/pause.keys"
    ship_at 300
    keys "$key_space"
    started=$(now_ms)
    wait_frames 20
    for how in key focus; do
        if [[ $how == key ]]; then keys "$key_pause"; else "$xctl" unfocus; fi
        from=$(now_ms)
        wait_until 10 "paused by $how: the window does not show the pause" paused
        convert "$work/paused.xwd" "$work/paused_a.png"
        # The ground dimmed under the word.
        [[ $(colour_at "$work/paused_a.png" 20 465) != 555555 && $(colour_at "$work/paused_a.png" 20 465) != 000000 ]] ||
            fail "paused by $how: the picture is not dimmed"
        # Nothing moves while paused: the wait is the point.
        sleep 2
        snap_png paused_b
        [[ $(differing paused_a paused_b) == 0 ]] || fail "paused by $how: the picture moved"
        to=$(now_ms)
        paused_ms=$((paused_ms + to - from))
        # The key that ends the pause is the pause's: the ship stays.
        keys "$key_6"
        poll_until 10 changed_from paused_b resumed || fail "paused by $how: did not resume"
        ship_at "$([[ $how == key ]] && echo 300 || echo 310)"
        keys "$key_6"
        ship_at "$([[ $how == key ]] && echo 310 || echo 320)"
        wait_frames 20
    done
    ended=$(now_ms)
    keys "$key_escape" "$key_space"
    end_of_game
    [[ $status == 0 ]] || fail "exit status $status"
    # No frames ran while paused: at 17 ms or more a frame, the frames before
    # the last key fit in the time that was not paused.
    last=$(awk '$2 == 54 { f = $1 } END { print f }' "$work/pause.keys")
    unpaused=$((ended - started - paused_ms))
    echo "frames before the last 6: $last, in $unpaused ms unpaused of $((ended - started)) ms"
    ((last * 17 <= unpaused + 300)) || fail "$last frames ran in $unpaused ms unpaused"
    ((last >= 20)) || fail "the game did not run between the pauses"
    [[ $(grep -c . "$work/pause.keys") == 5 ]] || fail "keys read: $(cat "$work/pause.keys")"
}

# Paused during the game-over melody (the first ball comes down after a few
# seconds with no key): silent while paused, and after it the melody plays
# what it had left.
case_pause_sound() {
    local paused_at gap sounded
    start_display
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" start_game --volume 30
    ship_at 300
    keys "$key_space"
    wait_for_tone 200 900 500 60
    keys "$key_pause"
    wait_until 10 "the window does not show the pause" paused
    paused_at=$(audio_ms)
    # Silent while paused: the wait is the point.
    sleep 1.5
    keys "$key_space"
    # The rest of the melody, heard to its end; then the game-over text's
    # key and the credits' key.
    wait_for_tone --from "$paused_at" --quiet 300 200 900 1 10
    keys "$key_space" "$key_space"
    end_of_game
    [[ $status == 0 ]] || fail "exit status $status"
    "$probe" "$work/audio.raw" >"$work/tones" || fail "could not read the sound"
    # From the melody's first tone (above 600 Hz, after the balls' low cues):
    # the longest silence between its tones, and how long they sounded.
    read -r gap sounded < <(awk '$3 > 600 && !m { m = 1 } m { if (n++) g = ($1 - end > g) ? $1 - end : g;
        end = $1 + $2; sum += $2 } END { printf "%d %d\n", g, sum }' "$work/tones")
    echo "the melody sounded $sounded ms, with a silence of $gap ms"
    ((gap >= 1200)) || fail "no silence while paused: $(cat "$work/tones")"
    ((sounded > 2150 && sounded < 2400)) || fail "the melody sounded $sounded ms, not its 2250"
}

# Whether standard error names at least N screenshots.
screenshots_named() { (($(grep -c '^pelmak: screenshot ' "$work/err") >= $1)); }

# F12: the picture, and the text screen, as PNG files in the pictures
# folder; F12 never reaches the game.
case_screenshot() {
    local taken=0 screen shot size
    start_display
    start_program --mute --record "$work/shot.keys"
    ship_at 300
    for screen in start credits; do
        keys "$key_f12"
        taken=$((taken + 1))
        poll_until 10 screenshots_named "$taken" || fail "no screenshot of the $screen screen named"
        shot=$(sed -n 's/^pelmak: screenshot //p' "$work/err" | sed -n "${taken}p")
        [[ $shot == "$HOME/Pictures/pelmak/pelmak-"*.png && -s $shot ]] ||
            fail "no screenshot of the $screen screen"
        size=$(identify -format '%m %wx%h' "$shot")
        if [[ $screen == start ]]; then
            [[ $size == "PNG 640x480" ]] || fail "the picture's screenshot is $size"
            [[ $(convert "$shot" -format '%[hex:p{300,445}] %[hex:p{0,452}]' info:) == "0000AA AAAAAA" ]] ||
                fail "the screenshot is not the start picture"
            keys "$key_escape"
            expect_picture "credits" "310 445 000000"
        else
            [[ $size == "PNG 640x400" ]] || fail "the text screen's screenshot is $size"
        fi
    done
    keys "$key_space"
    end_of_game
    [[ $(grep -vc '^pelmak: screenshot ' "$work/err") == 0 ]] || fail "complaints"
    # F12 never reached the game: its first key was Escape.
    [[ $(head -1 "$work/shot.keys") == "0 27" ]] || fail "keys read: $(cat "$work/shot.keys")"
}

# The window's icon.
case_icon() {
    start_display
    start_game --mute
    [[ $("$xctl" icon "$window") == "64 64" ]] || fail "no 64 x 64 icon on the window"
}

# The 640 x 400 text screen at scale 2 in the middle of the 1280 x 960
# window: black bars of 80 rows above and below, and every pixel of a glyph
# a 2 x 2 block, so that each of its rows is two rows tall. (Silent, but not
# muted: nothing of the host's over the bars.)
case_even_text() {
    start_display
    start_game --volume 0 --scale 2
    keys "$key_escape"
    expect_picture "credits" "310 445 000000"
    snap_png credits
    [[ $(convert "$work/credits.png" -crop 1280x80+0+0 -format '%[fx:maxima>0]' info:) == 0 ]] ||
        fail "something in the bar above the text"
    [[ $(convert "$work/credits.png" -crop 1280x80+0+880 -format '%[fx:maxima>0]' info:) == 0 ]] ||
        fail "something in the bar below the text"
    convert "$work/credits.png" -crop 1280x800+0+80 +repage "$work/text.png"
    convert "$work/text.png" -sample 640x400 -sample 1280x800 "$work/blocks.png"
    [[ $(differing text blocks) == 0 ]] || fail "the glyphs' rows are not evenly tall"
    [[ $(convert "$work/text.png" -crop 1280x32+0+0 -format '%[fx:maxima>0]' info:) == 1 ]] ||
        fail "no credits in the first text row"
    keys "$key_space"
    end_of_game
}

# taken WHAT: the window has taken the keys typed so far (the Pause key
# after them pauses it, and again goes on).
unpaused() { ! paused; }
taken() {
    keys "$key_pause"
    wait_until 10 "the window did not pause after $1" paused
    keys "$key_pause"
    wait_until 10 "the window stayed paused after $1" unpaused
}

# A window narrower than the picture shows the text screen made smaller by
# averaging, so that no stroke of a letter is lost: greys between the text's
# grey and black. (Sampled, "Email" read "Inail".)
small_credits() {
    snap now && [[ $(colour_at "$work/now.xwd" 400 465) == 000000 && $(lit 0 40 320 20 "$work/now.xwd") == 1 ]]
}
case_small_text() {
    start_display
    start_game --mute
    ship_at 300
    "$xctl" resize "$window" 400 300 5000 || fail "the window was not drawn in at 400 x 300"
    keys "$key_escape"
    poll_until 10 small_credits || fail "no credits in a 400 x 300 window"
    local greys
    greys=$(convert "$work/now.xwd" -crop "$(crop_of 0 40 640 80 "$work/now.xwd")" +repage \
        -fill black -opaque '#000000' -fill black -opaque '#AAAAAA' -format '%[fx:maxima>0]' info:)
    [[ $greys == 1 ]] || fail "the text of a 400 x 300 window is not averaged"
    keys "$key_space"
    end_of_game
}

# Alt+Enter on a display without a window manager leaves the window as it
# is: the picture is drawn for the window's own size, in fullscreen and
# after it.
case_fullscreen_bare() {
    start_display
    start_game --mute
    ship_at 300
    "$xctl" resize "$window" 1100 500 5000 || fail "the window was not drawn in at 1100 x 500"
    ship_at 300
    local how
    for how in "into fullscreen" "out of fullscreen"; do
        "$xctl" chord "$window" 64 36 || fail "could not type Alt+Enter"
        taken "Alt+Enter"
        expect_picture "Alt+Enter $how, the window $(window_size)" "300 445 0000AA" \
            "2 470 555555" "637 470 555555" "320 200 000000"
    done
    keys "$key_6"
    ship_at 310
}

# The host's signs, never the game's picture: "Press a key to start" until
# the first key, "Muted" in the corner while muted; unmuting without a sound
# device warns once however often it is tried; over the text screen
# "Paused" is in the bar above it, clear of the text.
muted_sign() { [[ $(lit_in AAAAAA 584 0 56 16 "$1") == "$2" ]]; }
case_signs() {
    start_display
    SDL_AUDIODRIVER=none start_game --mute --record "$work/signs.keys"
    ship_at 300
    snap start
    [[ $(lit_in AAAAAA 240 352 160 16 "$work/start.xwd") == 1 ]] || fail "no hint at the start"
    muted_sign "$work/start.xwd" 1 || fail "no Muted sign"
    keys "$key_6"
    ship_at 310
    snap playing
    [[ $(lit_in AAAAAA 240 352 160 16 "$work/playing.xwd") == 0 ]] || fail "the hint stayed after a key"
    local i
    for i in 1 2 3 4; do
        "$xctl" chord "$window" 37 58 || fail "could not type Ctrl+M"
        keys "$key_pause"
        wait_until 10 "the window did not pause after Ctrl+M $i" paused
        # Drawn over the pause's dimming.
        muted_sign "$work/paused.xwd" $((i % 2 == 0)) || fail "the Muted sign wrong after Ctrl+M $i"
        keys "$key_pause"
        wait_until 10 "the window stayed paused after Ctrl+M $i" unpaused
    done
    [[ $(grep -c '^pelmak: no sound' "$work/err") == 1 ]] ||
        fail "not one warning for unmuting twice without a sound device"
    keys "$key_escape"
    poll_until 10 credits_shown || fail "no credits"
    keys "$key_pause"
    wait_until 10 "the credits do not show the pause" paused
    [[ $(lit_in FFFFFF 0 216 640 32 "$work/paused.xwd") == 0 ]] || fail "Paused over the text"
    keys "$key_pause" "$key_space"
    end_of_game
    # What the game read is only its keys.
    [[ $(awk '!/^#/ { print $2 }' "$work/signs.keys" | xargs) == "54 27 32" ]] ||
        fail "keys read: $(cat "$work/signs.keys")"
}

# A scale that does not fit the screen gives way to the largest that does,
# with one warning.
case_fit() {
    start_display
    start_game --mute --scale 16
    [[ $(window_size) == 1280x960 ]] || fail "window $(window_size) on a 1280 x 1024 screen"
    [[ $(wc -l <"$work/err") == 1 ]] &&
        grep -qx 'pelmak: scale 16 does not fit the screen (1280 x 1024); scale 2 it is' "$work/err" ||
        fail "expected one warning that scale 16 does not fit"
}

# A gamepad plays (gamepad_test, SDL's virtual joystick).
case_gamepad() {
    start_display
    "$gamepad_test" || fail "the gamepad did not play"
}

# A malformed settings file: one warning naming its line, the defaults, and
# the file left as it is.
case_settings_malformed() {
    local settings=$HOME/.config/pelmak/settings.ini
    start_display
    settings=$HOME/.config/pelmak/settings.ini
    mkdir -p "$(dirname "$settings")"
    printf 'scale = 1\nvolume = loud\n' >"$settings"
    cp "$settings" "$work/before"
    start_game --mute
    # The defaults: the largest scale that fits, not 1.
    [[ $(window_size) == 1280x960 ]] || fail "window $(window_size): not the default scale"
    ship_at 300
    keys "$key_6"
    ship_at 310
    keys "$key_escape" "$key_space"
    end_of_game
    [[ $status == 0 ]] || fail "exit status $status"
    [[ $(cat "$work/err") == "pelmak: $settings:2: volume is 'loud', expected a whole number from 0 to 100; the defaults are used, and the file is left as it is" ]] ||
        fail "expected one warning naming the file and line"
    cmp -s "$settings" "$work/before" || fail "the malformed file was changed"
}

# What is changed in the window is remembered: fullscreen, the scale the
# player gives the window, the mute; the command line's scale only for its
# run.
case_settings_remembered() {
    local settings full
    start_display
    settings=$HOME/.config/pelmak/settings.ini
    # Fullscreen switched on in the window is remembered: the next run starts
    # in it, so that the same key switches it off. (The virtual display has no
    # window manager to show a window fullscreen: the Pause key after F11
    # shows when the window has taken both.)
    for full in true false; do
        start_game --mute
        keys "$key_f11" "$key_pause"
        wait_until 10 "the window did not pause after F11" paused
        "$xctl" close "$window"
        end_of_game
        grep -qx "fullscreen = $full" "$settings" || fail "fullscreen $full not remembered"
    done
    # The scale the player gives the window by resizing it is remembered, and
    # the command line's only for its run.
    start_game --mute
    "$xctl" resize "$window" 640 480 5000 || fail "the window was not drawn in at 640 x 480"
    ship_at 300
    "$xctl" close "$window"
    end_of_game
    grep -qx "scale = 1" "$settings" || fail "the window's new scale was not remembered"
    start_game --mute
    expect_size 640x480 "the remembered scale 1"
    "$xctl" close "$window"
    end_of_game
    start_game --mute --scale 2
    expect_size 1280x960 "--scale 2"
    "$xctl" close "$window"
    end_of_game
    grep -qx "scale = 1" "$settings" || fail "the command line's scale was remembered"
    # Ctrl+M mutes at once, and that is remembered: a shot fired muted is
    # not heard; after Ctrl+M again the next one is, and it is the only
    # blip in the sound.
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" start_game --volume 30
    "$xctl" chord "$window" 37 58 || fail "could not type Ctrl+M"
    keys 90  # keypad 0 fires
    ship_at 300
    # Seen well above the ship, some frames on: its blip is long over.
    wait_until 10 "the shot was not seen" shot_above 300 380
    "$xctl" chord "$window" 37 58 || fail "could not type Ctrl+M"
    keys 90
    wait_for_tone 639 641 10
    "$xctl" chord "$window" 37 58 || fail "could not type Ctrl+M"
    # The pause shows once the window has taken the keys before it.
    keys "$key_pause"
    wait_until 10 "the window did not pause after Ctrl+M" paused
    "$xctl" close "$window"
    end_of_game
    "$probe" "$work/audio.raw" >"$work/tones" 2>/dev/null
    [[ $(awk '$3 > 639 && $3 < 641' "$work/tones" | wc -l) == 1 ]] ||
        fail "not the one blip after Ctrl+M twice: $(cat "$work/tones")"
    grep -qx "mute = true" "$settings" || fail "the mute was not remembered"
    ls "$(dirname "$settings")" | grep -vx settings.ini && fail "files left beside the settings"
}

# The repair demo without its Escape and the credits' key: when its keys are
# used up, the keyboard takes over; with --once the program ends there.
case_hand_over() {
    local tries kept
    start_display
    grep -v '^#' "$demos/repair.keys" | sed 's/ *#.*//' | grep . | head -n -2 >"$work/part.keys"
    start_program --mute --replay "$work/part.keys"
    # Escape is ignored while the replay plays; once it has handed over it
    # ends the game. Each Escape is given a second to show the credits before
    # the next (a second one at the credits would end them too). (A flood of
    # the replay's blanks the ground for a moment too.)
    for ((tries = 0; tries < 60; tries++)); do
        keys "$key_escape"
        poll_until 1 credits_shown && break
    done
    ((tries < 60)) || fail "Escape never ended the game after the replay"
    keys "$key_space"
    quit_at_offer
    # The game is the player's now: kept, with the replay's keys first.
    kept=$(ls "$HOME/.local/state/pelmak/games/"*_score*.keys) && [[ $(wc -w <<<"$kept") == 1 ]] ||
        fail "the game was not kept once"
    head -n "$(grep -c . "$work/part.keys")" "$kept" | cmp -s - "$work/part.keys" ||
        fail "the kept game does not begin with the replay's keys"
    [[ $kept =~ _score([0-9]+)_ ]] && ((BASH_REMATCH[1] >= 4)) ||
        fail "kept as $kept, but the replay alone scored 4"

    grep -v '^#' "$demos/repair.keys" | sed 's/ *#.*//' | grep . | head -n -1 >"$work/no_end.keys"
    start_program --mute --once --replay "$work/no_end.keys"
    end_of_game 60
    [[ $status == 0 ]] || fail "--once replay: exit status $status"
    grep -q 'key file ran out' "$work/err" || fail "--once replay: no line that the keys ran out"
}

run_case
