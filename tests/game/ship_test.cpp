// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The ship: its shape, its erasing, and the steps within the bounds.
#include "fixture.hpp"

namespace pelmak::test {
namespace {

TEST(Ship, DrawnAsOutlineAroundBlueInsideAndErasedToBlack) {
    game_pc rig;
    rig.in_graphics([] {
        game_state s;
        // This is the left bound: the ship spans columns 5 to 35 and rows 420 to 450, so even here
        // it is wholly on the screen.
        s.x = 20;
        draw_ship(s);
        EXPECT_EQ(pc::getpixel(20, 445), 1);  // the fill seed
        // The two base corners, the tip and one point on each side. The sides are straight: 20 of
        // the 30 rows below the tip they have moved out 10 of their 15 columns, hence columns 10
        // and 30 at row 440.
        for (auto [px, py] : {std::pair{5, 450}, {35, 450}, {20, 420}, {10, 440}, {30, 440}})
            EXPECT_EQ(pc::getpixel(px, py), 9) << px << "," << py;
        EXPECT_EQ(pc::getpixel(4, 450), 0);
        EXPECT_EQ(pc::getpixel(20, 419), 0);
        EXPECT_EQ(pc::getpixel(20, 451), 0);
        erase_ship(s);
        EXPECT_EQ(count_colour(0, 410, 60, 460, 0), 61 * 51);
    });
}

struct step_case {
    std::int16_t from;
    std::int16_t direction;
    std::int16_t to;
};

void PrintTo(const step_case& c, std::ostream* os) {
    *os << c.from << " dir " << c.direction << " -> " << c.to;
}

class ShipStep : public ::testing::TestWithParam<step_case> {};

TEST_P(ShipStep, MovesOneStepWithinBoundsAndClearsTheRequest) {
    const step_case c = GetParam();
    game_pc rig;
    rig.in_graphics([&] {
        game_state s;
        s.x = c.to;
        draw_ship(s);
        draw_ground(s);
        const auto expected = picture();
        // Without this clear the reference ship at `to` would still be in the picture and could
        // hide a step that drew nothing.
        pc::cleardevice();

        s.x = c.from;
        draw_ship(s);
        draw_ground(s);
        s.direction = c.direction;
        const game_state before = s;
        move_ship(s);
        EXPECT_EQ(s.x, c.to);
        EXPECT_EQ(s.direction, 0);
        EXPECT_EQ(s.y, before.y);
        EXPECT_EQ(s.speed, before.speed);
        // A refused step draws nothing: the picture is the one at `to` either way.
        EXPECT_TRUE(picture() == expected);
    });
}

// A step is 10 columns and both bounds can be reached: 30 goes to 20, but 20 with direction 4
// stays at 20; likewise 610 goes to 620, and 620 with direction 6 stays.
INSTANTIATE_TEST_SUITE_P(Bounds, ShipStep,
                         ::testing::Values(step_case{300, 4, 290}, step_case{300, 6, 310},
                                           step_case{300, 0, 300}, step_case{30, 4, 20},
                                           step_case{20, 4, 20}, step_case{610, 6, 620},
                                           step_case{620, 6, 620}, step_case{20, 6, 30},
                                           step_case{620, 4, 610}));

}  // namespace
}  // namespace pelmak::test
