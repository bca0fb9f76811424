// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The screen checks: a damaged ship or a blue enemy centre rebuilds the picture.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace pelmak::test {
namespace {

// The picture that `draw` makes on a cleared screen (the screen is left so).
std::vector<std::uint8_t> drawn_alone(const std::function<void()>& draw) {
    // The clear wipes the live picture, so a caller has to take its own snapshot and finish its
    // getpixel and text checks before calling this.
    pc::cleardevice();
    draw();
    return picture();
}

// How many pixels two pictures differ in.
long differing(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    long n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n;
}

enum class rebuild { none, ship, enemy };

// The two damage flags act on the picture, while bad goes into the record only. The name becomes
// the suffix of the test's name, so it has to be unique and made of letters, digits or
// underscores.
struct check_case {
    const char* name;
    bool damage_ship;
    bool blue_enemy_centre;
    int bad;
    rebuild expected;
};

class ScreenCheck : public ::testing::TestWithParam<check_case> {};

TEST_P(ScreenCheck, RebuildsWhatItFoundDamaged) {
    const check_case& c = GetParam();
    game_pc machine;
    machine.in_graphics([&] {
        game_state s;
        s.score = 7;
        draw_start_picture(s);
        place_enemy(s, 200, 200);
        // place_enemy sets bad to 1, so the case's value has to be written after it. With 0 the
        // enemy stays drawn but is out of play, which lets BlueCentreNoEnemy show that a blue
        // centre alone triggers nothing.
        s.bad = static_cast<std::int16_t>(c.bad);
        shot_in(s, 2, 100, 300);
        if (c.damage_ship) {
            pc::setfillstyle(1, 4);
            // The fill starts inside the ship and stops at the outline's colour 9, so the inside
            // turns from blue to colour 4 while the outline stays whole.
            pc::floodfill(s.x, s.y - 5, 9);
        }
        if (c.blue_enemy_centre) {
            pc::setfillstyle(1, 1);
            pc::floodfill(s.badx, s.bady, s.badkant);
        }
        const game_state before = s;
        // Taken after the damage, so the cases that expect no rebuild also check that a blue
        // centre is left as it is.
        const std::vector<std::uint8_t> untouched = picture();

        check_screen(s);
        const std::vector<std::uint8_t> after = picture();

        switch (c.expected) {
            case rebuild::none:
                EXPECT_EQ(differing(after, untouched), 0);
                EXPECT_EQ(s.score, 7);
                EXPECT_EQ(s.bad, before.bad);
                EXPECT_EQ(s.shots, 1);
                break;
            case rebuild::ship:
                EXPECT_EQ(s.score, 8);
                EXPECT_EQ(s.shots, 0);
                EXPECT_EQ(s.shot1, 0);
                EXPECT_EQ(s.shot2, 0);
                EXPECT_EQ(s.shot3, 0);
                EXPECT_EQ(s.bad, 0);
                // The rebuild frees the slots and the enemy through their flags; the old
                // coordinates stay in the record.
                EXPECT_EQ(s.shot2x, 100);
                EXPECT_EQ(s.badx, 200);
                EXPECT_EQ(s.bady, 200);
                EXPECT_EQ(text_in_picture(1, 1, "Lives: 3   Level: 1   Score: 8"),
                          "Lives: 3   Level: 1   Score: 8");
                // Only the ship, the ground and the status line.
                EXPECT_EQ(differing(after, drawn_alone([&] { draw_start_picture(s); })), 0);
                break;
            case rebuild::enemy:
                EXPECT_EQ(s.score, 7);
                // The shot stays in flight in the record, although its disc is missing from the
                // rebuilt picture compared below.
                EXPECT_EQ(s.shots, 1);
                EXPECT_EQ(s.shot2, 1);
                EXPECT_EQ(s.bad, 1);
                EXPECT_EQ(text_in_picture(1, 2, "GR\x9DN"), "GR\x9DN");
                EXPECT_EQ(pc::getpixel(s.x, s.y - 5), 0);  // the ship is not redrawn
                // Only the enemy, the ground and the marked status line.
                EXPECT_EQ(differing(after, drawn_alone([&] {
                                        draw_enemy(s);
                                        draw_ground(s);
                                        print_status_marked(s);
                                    })),
                          0);
                break;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenCheck,
    ::testing::Values(check_case{"WholePicture", false, false, 1, rebuild::none},
                      check_case{"DamagedShip", true, false, 1, rebuild::ship},
                      check_case{"DamagedShipNoEnemy", true, false, 0, rebuild::ship},
                      check_case{"BlueEnemyCentre", false, true, 1, rebuild::enemy},
                      check_case{"BlueCentreNoEnemy", false, true, 0, rebuild::none},
                      check_case{"BothAtOnceRebuildsTheShipOnly", true, true, 1, rebuild::ship}),
    [](const auto& info) { return std::string(info.param.name); });

// One hit by slot 1 on an enemy placed for it.
void hit_once(game_state& s) {
    // A hit clears bad and moves the enemy to row -50, so it is placed anew each time. The shot,
    // 15 rows below its centre, lies inside the hit window of 1 to 24 rows.
    place_enemy(s, 300, 200);
    shot_in(s, 1, 300, 215);
    check_hits(s);
}

// A hit gives a reward when its own point lands exactly on the threshold; the repair's point gives
// none and the score then runs past it. From 19 the repair makes 20 without a life, and the
// threshold stays at 20 while 40 hits reach 60 and level 2. From 59 the repair makes 60 without a
// level, yet the 60 hits up to 120 still earn lives at 80, 100 and 120.
TEST(ScreenCheck, ARepairPointOnAThresholdStopsThatReward) {
    struct {
        const char* name;
        int score, score_new_life, next_level;  // before the repair
        int hits;                               // after it
        int lives, level, want_score_new_life, want_next_level;
    } const cases[] = {
        {"OnTheExtraLife", 19, 20, 60, 40, 3, 2, 20, 120},
        {"OnTheLevel", 59, 80, 60, 60, 6, 1, 140, 60},
        {"BelowTheExtraLife", 18, 20, 60, 1, 4, 1, 40, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        game_pc machine;
        machine.in_graphics([&] {
            game_state s;
            s.score = static_cast<std::int16_t>(c.score);
            s.score_new_life = static_cast<std::int16_t>(c.score_new_life);
            s.next_level = static_cast<std::int16_t>(c.next_level);
            check_screen(s);  // the empty screen has no ship
            EXPECT_EQ(s.score, c.score + 1);
            for (int k = 0; k < c.hits; ++k) hit_once(s);
            EXPECT_EQ(s.score, c.score + 1 + c.hits);
            EXPECT_EQ(s.lives, c.lives);
            EXPECT_EQ(s.level, c.level);
            EXPECT_EQ(s.score_new_life, c.want_score_new_life);
            EXPECT_EQ(s.next_level, c.want_next_level);
        });
    }
}

}  // namespace
}  // namespace pelmak::test
