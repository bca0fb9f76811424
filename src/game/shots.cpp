// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// Shots: up to three discs in flight, each in a slot of its own.
#include <array>

#include "game/game.hpp"
#include "platform/clock.hpp"
#include "platform/colors.hpp"
#include "platform/graphics.hpp"

namespace pelmak {

namespace {

struct slot {
    std::int16_t& flag;
    std::int16_t& cx;
    std::int16_t& cy;
};

// Slot 1, 2 and 3, in the order they are taken and moved.
std::array<slot, 3> slots(game_state& s) {
    return {{{s.shot1, s.shotx, s.shoty},
             {s.shot2, s.shot2x, s.shot2y},
             {s.shot3, s.shot3x, s.shot3y}}};
}

}  // namespace

void draw_shot(const game_state& s, int cx, int cy) {
    pc::setcolor(pc::light_red);
    pc::circle(cx, cy, s.shotsize);
    pc::setfillstyle(1, pc::red);
    pc::floodfill(cx, cy, pc::light_red);
}

void erase_shot(const game_state& s, int cx, int cy) {
    // Fill first, while the light-red outline still holds it.
    pc::setfillstyle(1, pc::black);
    pc::floodfill(cx, cy, pc::light_red);
    pc::setcolor(pc::black);
    pc::circle(cx, cy, s.shotsize);
}

void fire_shot(game_state& s) {
    for (slot& sl : slots(s)) {
        if (sl.flag != 0) continue;
        play_cue(cue_fire);
        // Quirk kept on purpose (docs/quirks.md: twin shots).
        sl.cx = s.x;
        sl.cy = wrap(s.y - 34);
        draw_shot(s, sl.cx, sl.cy);
        sl.flag = 1;
        s.shots = wrap(s.shots + 1);
        return;
    }
}

void move_shots(game_state& s) {
    for (slot& sl : slots(s)) {
        if (sl.flag != 1) continue;
        erase_shot(s, sl.cx, sl.cy);
        sl.cy = wrap(sl.cy - s.shotspeed);
        draw_shot(s, sl.cx, sl.cy);
        // Quirk kept on purpose (docs/quirks.md: shots gone but counted).
        if (sl.cy < -5) {
            // The disc just drawn lies wholly above the screen.
            sl.flag = 0;
            s.shots = wrap(s.shots - 1);
        }
    }
}

void shot_pause(const game_state& s) {
    // Quirk kept on purpose (docs/quirks.md: pace by shots).
    switch (s.shots) {
        case 1:
            pc::delay(s.shotdelay);
            break;
        case 2:
            pc::delay(s.shotdelay - 1);
            break;
        case 3:
            pc::delay(s.shotdelay - 2);
            break;
        default:
            break;
    }
}

}  // namespace pelmak
