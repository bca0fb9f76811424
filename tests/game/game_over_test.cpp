// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The game-over screen and its melody.
#include <string>
#include <vector>

#include "fixture.hpp"

namespace pelmak::test {
namespace {

TEST(GameOver, ShowsTheScoreInRedPlaysTheMelodyAndWaitsForAKey) {
    game_pc machine({key_at(1'000'000'000, 'x')});
    machine.in_graphics([&] {
        game_state s;
        s.score = 140;
        s.lives = -1;
        print_status(s);
        pc::sound(180);  // the end of the life-lost cue, still sounding
        const pc::host_time start = machine.now();
        const std::size_t earlier = machine.tones().size();
        game_over(s);

        const auto view = pc::current().view();
        EXPECT_FALSE(view.graphics);
        EXPECT_EQ(text_on_screen(35, 12, 9), "GAMEOVER!");
        EXPECT_EQ(text_on_screen(35, 13, 10), "Score: 140");
        EXPECT_EQ(text_on_screen(1, 1, 34), std::string(34, ' '));  // the status line is gone
        EXPECT_EQ(view.text[12 * pc::text_columns + 34].attr & 15, 4);
        EXPECT_EQ(view.cursor_column, 45);
        EXPECT_EQ(view.cursor_row, 13);
        EXPECT_EQ(machine.host().keys_left(), 0u);

        // Silence while graphics are still on, then the melody on the text screen.
        std::vector<tone> want = {{0, 0}};
        want.insert(want.end(), game_over_melody.begin(), game_over_melody.end());
        const std::vector<tone> all = machine.tones(start);
        EXPECT_EQ(std::vector<tone>(all.begin() + static_cast<long>(earlier), all.end()), want);
        const std::vector<bool>& graphics = machine.graphics_at_tone();
        ASSERT_GE(graphics.size(), 11u);
        EXPECT_TRUE(graphics[graphics.size() - 11]);
        EXPECT_FALSE(graphics[graphics.size() - 10]);
    });
}

}  // namespace
}  // namespace pelmak::test
