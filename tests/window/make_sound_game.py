#!/usr/bin/env python3

# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright the Pelmak developers

"""Writes the key file the sound timing test replays: a game of FRAMES frames
played by aiming each shot where the ball will be when the shot reaches its
height, decided frame by frame on the headless game (its trace tells where
everything is), so that many shots sound and the game lasts.

    make_sound_game.py PELMAK FRAMES OUT.keys
"""
import csv
import os
import subprocess
import sys
import tempfile

pelmak, last, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
work = tempfile.mkdtemp()
keys_path, trace_path = os.path.join(work, 'k.keys'), os.path.join(work, 't.csv')
keys = [(0, 32)]  # any key starts the frames


def state_after(frames):
    with open(keys_path, 'w') as f:
        f.writelines(f'{frame} {code}\n' for frame, code in keys)
    subprocess.run([pelmak, '--headless', '--replay', keys_path, '--frames', str(frames),
                    '--trace', trace_path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(trace_path) as f:
        rows = list(csv.DictReader(f))
    return rows[-1] if rows else None


def ball_after(x, y, direction, speed, frames):
    for _ in range(frames):
        x += direction * speed
        y += 1
        if direction < 0 and x < 20:
            direction, y = 1, y + 20
        elif direction > 0 and x > 620:
            direction, y = -1, y + 20
    return x, y


last_fire = -100
for frame in range(1, last):
    s = state_after(frame)
    if s is None or int(s['frame']) < frame:
        sys.exit(f'the game ended at frame {frame}')
    if int(s['bad']) != 1:
        continue
    x, shots = int(s['x']), int(s['shots'])
    direction = 1 if int(s['baddirection']) == 6 else -1
    # The frame k after the shot in which it (at 416 - 10k) meets the ball,
    # whose position there is after k - 1 more moves.
    for k in range(1, 45):
        bx, by = ball_after(int(s['badx']), int(s['bady']), direction, int(s['badspeed']), k - 1)
        if by < 416 - 10 * k < by + 25:
            target = min(620, max(20, round(bx / 10) * 10))
            if target != x:
                keys.append((frame, 54 if target > x else 52))  # a step, "6" or "4"
            if abs(target - x) < 12 and shots < 3 and frame - last_fire >= 6:
                keys.append((frame, 48))  # "0" fires
                last_fire = frame
            break
s = state_after(last)
keys += [(last, 27), (last, 32)]
with open(out, 'w') as f:
    f.write('# Pelmak key file: FRAMES CODE, one key a line.\n'
            f'# {last} frames aimed by tests/window/make_sound_game.py (at the end: lives\n'
            f'# {s["lives"]}, level {s["level"]}, score {s["score"]}), then Escape and the key after the credits.\n')
    f.writelines(f'{frame} {code}\n' for frame, code in keys)
