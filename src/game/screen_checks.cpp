// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The screen checks: two pixels read back once per frame; a damaged picture
// is cleared and drawn anew.
#include <cstdint>

#include "game/game.hpp"
#include "platform/colors.hpp"
#include "platform/graphics.hpp"

namespace pelmak {

void check_screen(game_state& s) {
    // The ship's inside must be blue.
    if (pc::getpixel(s.x, s.y - 5) != pc::blue) {
        pc::cleardevice();
        s.shots = 0;
        s.shot1 = 0;
        s.shot2 = 0;
        s.shot3 = 0;
        s.bad = 0;
        // Quirk kept on purpose (docs/quirks.md: lost threshold).
        s.score = wrap(s.score + 1);
        draw_ship(s);
        draw_ground(s);
        print_status(s);
    }

    // The enemy's centre must never be blue.
    // Quirk kept on purpose (docs/quirks.md: hidden shots and ship).
    if (pc::getpixel(s.badx, s.bady) == pc::blue && s.bad == 1) {
        pc::cleardevice();
        draw_enemy(s);
        draw_ground(s);
        print_status_marked(s);
    }
}

}  // namespace pelmak
