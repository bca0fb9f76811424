// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The player's ship and the ground beneath it.
#include "game/game.hpp"
#include "platform/colors.hpp"
#include "platform/graphics.hpp"

namespace pelmak {

namespace {

void ship_outline(const game_state& s) {
    pc::line(s.x - 15, s.y, s.x + 15, s.y);
    pc::line(s.x - 15, s.y, s.x, s.y - 30);
    pc::line(s.x + 15, s.y, s.x, s.y - 30);
}

}  // namespace

void draw_ship(const game_state& s) {
    pc::setcolor(pc::light_blue);
    ship_outline(s);
    pc::setfillstyle(1, pc::blue);
    pc::floodfill(s.x, s.y - 5, pc::light_blue);
}

void erase_ship(const game_state& s) {
    // The black fill needs the light-blue outline as its boundary, so it runs
    // before the outline is painted over.
    pc::setfillstyle(1, pc::black);
    pc::floodfill(s.x, s.y - 5, pc::light_blue);
    pc::setcolor(pc::black);
    ship_outline(s);
}

void draw_ground(const game_state& s) {
    pc::setcolor(pc::light_grey);
    pc::line(0, s.y + 2, 640, s.y + 2);
    pc::setfillstyle(1, pc::dark_grey);
    pc::floodfill(400, s.y + 10, pc::light_grey);
}

void move_ship(game_state& s) {
    if (s.direction == 4) {
        if (s.x > 20) {
            erase_ship(s);
            s.x = wrap(s.x - s.speed);
            draw_ship(s);
        }
        s.direction = 0;
    }
    if (s.direction == 6) {
        if (s.x < 620) {
            erase_ship(s);
            s.x = wrap(s.x + s.speed);
            draw_ship(s);
        }
        s.direction = 0;
    }
}

}  // namespace pelmak
