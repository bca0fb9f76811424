// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// Shots: the slots, the path up the screen, the disc and the pause.
#include <array>

#include "fixture.hpp"

namespace pelmak::test {
namespace {

struct fire_case {
    std::array<std::int16_t, 3> busy;
    int slot;  // 0-2, or -1: the key is ignored
};

void PrintTo(const fire_case& c, std::ostream* os) {
    *os << "busy " << c.busy[0] << c.busy[1] << c.busy[2] << " -> slot " << c.slot + 1;
}

class FireShot : public ::testing::TestWithParam<fire_case> {};

TEST_P(FireShot, TakesTheLowestFreeSlotWithTheFiringTone) {
    const fire_case c = GetParam();
    game_pc rig;
    rig.in_graphics([&] {
        game_state s;
        s.x = 620;
        for (int i = 0; i < 3; ++i) {
            shot_slot(s, i + 1).flag = c.busy[i];
            s.shots = static_cast<std::int16_t>(s.shots + c.busy[i]);
        }
        const game_state before = s;
        const auto tones_before = rig.tones().size();
        fire_shot(s);

        if (c.slot < 0) {
            EXPECT_EQ(rig.tones().size(), tones_before);
            EXPECT_EQ(count_colour(0, 0, 639, 479, 0), 640 * 480);
            EXPECT_EQ(s.shots, 3);
            return;
        }
        ASSERT_EQ(rig.tones().size(), tones_before + 1);
        EXPECT_EQ(rig.tones().back(), (tone{0, 640}));
        EXPECT_EQ(s.shots, before.shots + 1);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(shot_slot(s, i + 1).flag, i == c.slot ? 1 : c.busy[i]);
        EXPECT_EQ(shot_slot(s, c.slot + 1).x, 620);
        EXPECT_EQ(shot_slot(s, c.slot + 1).y, 416);
        // The disc, wholly on the screen at the right-hand bound: columns 617-623.
        EXPECT_EQ(pc::getpixel(620, 416), 4);
        EXPECT_EQ(pc::getpixel(620, 413), 12);
        EXPECT_EQ(pc::getpixel(623, 416), 12);
        EXPECT_EQ(count_colour(0, 0, 616, 479, 0), 617 * 480);
        EXPECT_EQ(count_colour(624, 0, 639, 479, 0), 16 * 480);
    });
}

INSTANTIATE_TEST_SUITE_P(Slots, FireShot,
                         ::testing::Values(fire_case{{0, 0, 0}, 0}, fire_case{{1, 0, 0}, 1},
                                           fire_case{{1, 1, 0}, 2}, fire_case{{0, 1, 1}, 0},
                                           fire_case{{1, 0, 1}, 1}, fire_case{{1, 1, 1}, -1}));

TEST(MoveShots, RiseTenPixelsAFrameAndLeaveAboveTheTop) {
    game_pc rig;
    rig.in_graphics([&] {
        game_state s;
        fire_shot(s);
        for (int cy = 406; cy >= -14; cy -= 10) {
            const auto t0 = rig.now();
            move_shots(s);
            shot_pause(s);
            const bool freed = cy == -14;
            EXPECT_EQ(s.shoty, cy);
            EXPECT_EQ(s.shot1, freed ? 0 : 1) << cy;
            EXPECT_EQ(s.shots, freed ? 0 : 1) << cy;
            // The frame that frees the slot already pauses for one shot fewer.
            EXPECT_EQ(rig.now() - t0, std::chrono::milliseconds(freed ? 0 : 10)) << cy;
            // Only the disc at its new centre is on the screen.
            const int lit = 640 * 480 - count_colour(0, 0, 639, 479, 0);
            if (cy >= 0) {
                EXPECT_EQ(pc::getpixel(300, cy), 4) << cy;
                EXPECT_EQ(pc::getpixel(300, cy + 10), 0) << cy;  // the old disc is gone
            } else {
                EXPECT_EQ(lit, 0) << cy;  // wholly above the top row
            }
        }
        EXPECT_EQ(count_colour(0, 0, 639, 479, 0), 640 * 480);
    });
}

TEST(MoveShots, MovesEachSlotInSlotOrderAndSkipsFreeOnes) {
    game_pc rig;
    rig.in_graphics([&] {
        game_state s;
        s.shot2 = 1, s.shot2x = 100, s.shot2y = -4;  // freed by this move
        s.shot3 = 1, s.shot3x = 500, s.shot3y = 200;
        s.shots = 2;
        draw_shot(s, 500, 200);
        move_shots(s);
        EXPECT_EQ(s.shot1, 0);
        EXPECT_EQ(s.shoty, 200);  // a free slot is not touched
        EXPECT_EQ(s.shot2, 0);
        EXPECT_EQ(s.shot2y, -14);
        EXPECT_EQ(s.shot3y, 190);
        EXPECT_EQ(s.shots, 1);
        EXPECT_EQ(pc::getpixel(500, 190), 4);
        EXPECT_EQ(pc::getpixel(500, 200 + 2), 0);
    });
}

TEST(ShotPause, DependsOnTheShotsInFlight) {
    const std::pair<std::int16_t, int> cases[] = {{0, 0}, {1, 10}, {2, 9}, {3, 8}};
    game_pc rig;
    rig.run([&] {
        for (auto [shots, ms] : cases) {
            game_state s;
            s.shots = shots;
            const auto t0 = rig.now();
            shot_pause(s);
            EXPECT_EQ(rig.now() - t0, std::chrono::milliseconds(ms)) << shots << " shots";
        }
    });
}

// Over a whole game of firing and moving, hits and rebuilds included, the
// count always matches the slots and every step request is consumed.
TEST(Shots, CountMatchesTheSlotsAfterEveryFrame) {
    std::vector<pc::scripted_key> script;
    const char pattern[] = "0406600460";
    for (std::uint64_t f = 0; f < 4000; f += 3) script.push_back(key_at(f, pattern[f % 10]));
    game_pc rig(script);
    rig.run([&] {
        const auto after = rig.play(5000);
        ASSERT_GT(after.size(), 1000u);
        for (std::size_t i = 0; i < after.size(); ++i) {
            const game_state& s = after[i];
            ASSERT_EQ(s.shots, s.shot1 + s.shot2 + s.shot3) << "frame " << i;
            ASSERT_EQ(s.direction, 0) << "frame " << i;
            ASSERT_TRUE(s.x >= 20 && s.x <= 620 && s.x % 10 == 0) << "frame " << i << " x " << s.x;
        }
    });
}

}  // namespace
}  // namespace pelmak::test
