// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The enemy: spawns, the sweep and its turns, coming down onto the ship, the pause.
#include <cstdint>
#include <string>

#include "fixture.hpp"

namespace pelmak::test {
namespace {

// Whether every pixel of colour c lies inside the box of the ball centred at (bx, by).
bool colour_only_in_ball(int c, int bx, int by, int r) {
    // Equal counts over the screen and over the box mean that no such pixel lies outside it. A
    // colour that is nowhere on the screen passes too, as 0 equals 0.
    const int all = count_colour(0, 0, pc::screen_width - 1, pc::screen_height - 1, c);
    return all == count_colour(bx - r, by - r, bx + r, by + r, c);
}

// One machine and one state serve all eight spawns, and the table is in spawn order, so a spawn
// too many or too few shifts every row after it.
TEST(Enemy, TheFirstEightEnemiesOfEveryRun) {
    constexpr int left = -20, right = 650;
    struct {
        int badx;
        int bady;
    } const expected[] = {{left, 20},  {left, 200},  {left, 200},  {left, 340},
                          {left, 280}, {right, 100}, {right, 300}, {left, 340}};
    game_pc machine;
    machine.in_graphics([&] {
        game_state s;
        for (std::size_t k = 0; k < std::size(expected); ++k) {
            SCOPED_TRACE("enemy " + std::to_string(k + 1));
            // Cleared each time so that the check for 1 below shows this spawn set it, not the one
            // before.
            s.bad = 0;
            spawn_enemy(s);
            EXPECT_EQ(s.bad, 1);
            EXPECT_EQ(s.badx, expected[k].badx);
            EXPECT_EQ(s.bady, expected[k].bady);
            // Direction 6 goes right and 4 goes left, so each enemy heads into the screen from its
            // side.
            EXPECT_EQ(s.baddirection, expected[k].badx == left ? 6 : 4);
        }
        // Every spawn lies beyond a side edge: nothing of it shows.
        EXPECT_EQ(count_colour(0, 0, 639, 479, s.badkant), 0);
    });
}

struct move_case {
    const char* name;
    int badx, bady, baddirection;                 // before the move
    int want_badx, want_bady, want_baddirection;  // after it
};

class EnemyMove : public ::testing::TestWithParam<move_case> {};

// A plain move is 5 pixels across and 1 down. A turn adds 20 more down and flips the direction:
// from 24 going left, x becomes 19, which is under 20, so y goes 100 + 1 + 20 = 121 and the
// direction becomes 6. An enemy entering at -20 ends at -15, also under 20, yet keeps its
// direction because it is already heading inwards.
TEST_P(EnemyMove, SweepsSinksAndTurnsOnlyPastTheEdges) {
    const move_case& c = GetParam();
    game_pc machine;
    machine.in_graphics([&] {
        game_state s;
        place_enemy(s, c.badx, c.bady, c.baddirection);
        move_enemy(s);
        EXPECT_EQ(s.badx, c.want_badx);
        EXPECT_EQ(s.bady, c.want_bady);
        EXPECT_EQ(s.baddirection, c.want_baddirection);
        EXPECT_EQ(s.bad, 1);
        EXPECT_EQ(s.lives, 3);
        // The ball is drawn once, where it ends, and nowhere else.
        EXPECT_TRUE(colour_only_in_ball(s.badkant, s.badx, s.bady, s.badsize));
        EXPECT_TRUE(colour_only_in_ball(s.badcolor, s.badx, s.bady, s.badsize));
        // The two entry cases end at -15 and 645, where the centre has no pixel to look at.
        if (s.badx >= 0 && s.badx < pc::screen_width) {
            EXPECT_EQ(pc::getpixel(s.badx, s.bady), 10);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, EnemyMove,
                         ::testing::Values(move_case{"EntryFromTheLeft", -20, 100, 6, -15, 101, 6},
                                           move_case{"EntryFromTheRight", 650, 100, 4, 645, 101, 4},
                                           move_case{"LeftAt20GoesOn", 25, 100, 4, 20, 101, 4},
                                           move_case{"LeftAt19Turns", 24, 100, 4, 19, 121, 6},
                                           move_case{"RightAt620GoesOn", 615, 100, 6, 620, 101, 6},
                                           move_case{"RightAt621Turns", 616, 100, 6, 621, 121, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

struct reach_case {
    const char* name;
    int badx, bady;  // after the move, ship at x 300
    bool reached;
};

class EnemyReach : public ::testing::TestWithParam<reach_case> {};

// The ship stands at x 300. The enemy reaches it from y 411 on, and only when its centre is less
// than 30 pixels to either side: 271 and 329 cost a life, 270 and 330 do not.
TEST_P(EnemyReach, CostsALifeOnlyInsideTheShipsWindow) {
    const reach_case& c = GetParam();
    game_pc machine;
    machine.in_graphics([&] {
        game_state s;
        draw_start_picture(s);
        // Placed one step back, so that the move itself brings it to the position under test: for
        // 271, 411 it starts at 266, 410.
        place_enemy(s, c.badx - s.badspeed, c.bady - 1);
        // Taken before the move, so that only the tones of this move are compared.
        const pc::host_time start = machine.now();
        move_enemy(s);
        EXPECT_EQ(s.badx, c.badx);
        if (c.reached) {
            EXPECT_EQ(s.lives, 2);
            EXPECT_EQ(s.bad, 0);
            // A hit takes the enemy above the top of the screen as well as clearing bad.
            EXPECT_EQ(s.bady, -50);
            EXPECT_EQ(text_in_picture(1, 1, "Lives: 2 "), "Lives: 2 ");
            // The life-lost cue, its last tone left sounding.
            EXPECT_EQ(machine.tones(start), life_lost_melody);
        } else {
            EXPECT_EQ(s.lives, 3);
            EXPECT_EQ(s.bad, 1);
            EXPECT_EQ(s.bady, c.bady);
            EXPECT_TRUE(machine.tones(start).empty());
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, EnemyReach,
                         ::testing::Values(reach_case{"AboveTheLineAtTheCentre", 300, 410, false},
                                           reach_case{"OnTheLineAtTheCentre", 300, 411, true},
                                           reach_case{"OnTheLine29Left", 271, 411, true},
                                           reach_case{"OnTheLine29Right", 329, 411, true},
                                           reach_case{"OnTheLine30Left", 270, 411, false},
                                           reach_case{"OnTheLine30Right", 330, 411, false},
                                           reach_case{"BelowTheScreen", 300, 500, true},
                                           reach_case{"BelowTheScreenAside", 340, 500, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The move from 20, 410 ends at 15, 411, which is both on the ship and past the left edge. The hit
// comes first and sets y to -50, then the turn adds 20, giving -30 and direction 6. Were the turn
// first, the hit would overwrite its 20 and leave -50.
TEST(Enemy, ReachAndTurnInOneFrameLeaveNothingOnTheScreen) {
    game_pc machine;
    machine.in_graphics([&] {
        game_state s;
        // Puts the ship near the edge, as the window around x 300 is far from where an enemy
        // turns.
        s.x = 20;
        draw_ship(s);
        draw_ground(s);
        place_enemy(s, 20, 410, 4);
        move_enemy(s);
        EXPECT_EQ(s.lives, 2);
        EXPECT_EQ(s.bad, 0);
        EXPECT_EQ(s.badx, 15);
        EXPECT_EQ(s.bady, -30);
        EXPECT_EQ(s.baddirection, 6);
        EXPECT_EQ(count_colour(0, 0, 639, 479, s.badkant), 0);
        EXPECT_EQ(count_colour(0, 0, 639, 479, s.badcolor), 0);
        // The ship's own colour is still there after the hit, so clearing the ball has left no
        // hole at this point.
        EXPECT_EQ(pc::getpixel(s.x, s.y - 5), 1);
    });
}

// The pause grows from one shot to three, is longest with none or a negative count, and is gone at
// four.
TEST(Enemy, PauseByShotsInFlight) {
    struct {
        int shots;
        long ms;
    } const cases[] = {{-1, 17}, {0, 17}, {1, 3}, {2, 7}, {3, 10}, {4, 0}};
    game_pc machine;
    machine.run([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE("shots " + std::to_string(c.shots));
            game_state s;
            s.shots = static_cast<std::int16_t>(c.shots);
            // The clock runs on from case to case, so each takes its own start.
            const pc::host_time start = machine.now();
            enemy_pause(s);
            // The cast drops any part of a millisecond, so 17 stands for a pause of at least 17
            // and less than 18.
            EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(machine.now() - start)
                          .count(),
                      c.ms);
        }
    });
}

}  // namespace
}  // namespace pelmak::test
