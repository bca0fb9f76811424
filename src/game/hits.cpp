// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// Hits, score, extra lives and levels.
#include <cstdint>

#include "game/game.hpp"
#include "platform/colors.hpp"

namespace pelmak {

namespace {

// The enemy's fill colour at a new level, for a hit by slot 1 only.
void set_level_color(game_state& s) {
    if (s.level == 2) s.badcolor = pc::brown;
    if (s.level == 3) s.badcolor = pc::light_magenta;
    if (s.level == 4) s.badcolor = pc::dark_grey;
}

// One slot's test and, on a hit, everything the hit does.
void test_slot(game_state& s, std::int16_t& flag, std::int16_t sx, std::int16_t sy, bool slot1) {
    if (s.bad != 1 || flag != 1) return;
    if (!(s.badx - 16 < sx && sx < s.badx + 16)) return;
    if (!(s.bady < sy && sy < s.bady + 25)) return;

    flag = 0;
    s.shots = wrap(s.shots - 1);
    s.bad = 0;
    // Quirk kept on purpose (docs/quirks.md: close-range hit).
    erase_shot(s, sx, sy);
    erase_enemy(s);
    s.score = wrap(s.score + 1);
    s.bady = -50;
    if (s.score == s.score_new_life) {
        s.score_new_life = wrap(s.score_new_life + 20);
        s.lives = wrap(s.lives + 1);
        show_banner("EXTRA LIFE!", cue_extra_life);
    }
    if (s.score == s.next_level) {
        s.next_level = wrap(s.next_level + 60);
        s.level = wrap(s.level + 1);
        s.badspeed = wrap(s.badspeed + 1);
        // Quirk kept on purpose (docs/quirks.md: old colour).
        if (slot1) set_level_color(s);
        show_banner("NEW LEVEL!", cue_new_level);
    }
    print_status(s);
    play_cue(cue_hit);
}

}  // namespace

void check_hits(game_state& s) {
    test_slot(s, s.shot1, s.shotx, s.shoty, true);
    test_slot(s, s.shot2, s.shot2x, s.shot2y, false);
    test_slot(s, s.shot3, s.shot3x, s.shot3y, false);
}

}  // namespace pelmak
