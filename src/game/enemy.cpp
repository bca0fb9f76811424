// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The enemy: one green ball that enters at a side, sweeps, sinks, turns at the
// edges and costs a life when it comes down onto the ship.
#include <cstdint>

#include "game/game.hpp"
#include "platform/clock.hpp"
#include "platform/colors.hpp"
#include "platform/graphics.hpp"
#include "platform/random.hpp"

namespace pelmak {

namespace {

// The height of a new enemy by random(10); 300 comes up twice.
// Quirk kept on purpose (docs/quirks.md: height 300 twice).
constexpr std::int16_t spawn_heights[10] = {20, 300, 100, 200, 60, 340, 160, 280, 320, 300};

}  // namespace

void draw_enemy(const game_state& s) {
    pc::setcolor(s.badkant);
    pc::circle(s.badx, s.bady, s.badsize);
    pc::setfillstyle(1, s.badcolor);
    pc::floodfill(s.badx, s.bady, s.badkant);
}

void erase_enemy(const game_state& s) {
    // Quirk kept on purpose (docs/quirks.md: black track).
    pc::setfillstyle(1, pc::black);
    pc::floodfill(s.badx, s.bady, s.badkant);
    pc::setcolor(pc::black);
    pc::circle(s.badx, s.bady, s.badsize);
}

void spawn_enemy(game_state& s) {
    s.bady = spawn_heights[pc::random(10)];
    const int side = pc::random(4);
    if (side == 0 || side == 3) {
        s.badx = -20;
        s.baddirection = 6;
    } else {
        s.badx = 650;
        s.baddirection = 4;
    }
    s.bad = 1;
    // Drawn like draw_enemy, but the fill is seeded 5 pixels above the centre.
    pc::setcolor(s.badkant);
    pc::circle(s.badx, s.bady, s.badsize);
    pc::setfillstyle(1, s.badcolor);
    pc::floodfill(s.badx, s.bady - 5, s.badkant);
}

void move_enemy(game_state& s) {
    erase_enemy(s);
    if (s.baddirection == 4) s.badx = wrap(s.badx - s.badspeed);
    if (s.baddirection == 6) s.badx = wrap(s.badx + s.badspeed);
    s.bady = wrap(s.bady + 1);
    draw_enemy(s);

    // Down onto the ship.
    // Quirk kept on purpose (docs/quirks.md: life lost below the screen).
    if (s.y - 40 < s.bady && s.x - 30 < s.badx && s.badx < s.x + 30) {
        erase_enemy(s);
        s.lives = wrap(s.lives - 1);
        s.bady = -50;
        s.bad = 0;
        print_status(s);
        play_cue(cue_life_lost);
    }

    // The turns at the edges; they run even after the enemy came down.
    // Quirk kept on purpose (docs/quirks.md: turn after a lost life).
    if (s.baddirection == 4 && s.badx < 20) {
        erase_enemy(s);
        s.bady = wrap(s.bady + 20);
        s.baddirection = 6;
        draw_enemy(s);
    }
    if (s.baddirection == 6 && s.badx > 620) {
        erase_enemy(s);
        s.bady = wrap(s.bady + 20);
        s.baddirection = 4;
        draw_enemy(s);
    }
}

void enemy_pause(const game_state& s) {
    // Quirk kept on purpose (docs/quirks.md: pace by shots).
    if (s.shots <= 0) pc::delay(s.baddelay);
    if (s.shots == 1) pc::delay(s.baddelay - 14);
    if (s.shots == 2) pc::delay(s.baddelay - 10);
    if (s.shots == 3) pc::delay(s.baddelay - 7);
}

}  // namespace pelmak
