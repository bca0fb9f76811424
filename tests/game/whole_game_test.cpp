// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// A whole game, played from the first key to the credits.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace pelmak::test {
namespace {

constexpr std::uint64_t never = 1'000'000'000;  // a key read only by a waiting getch

int text_colour(int column, int row) {
    return pc::current().view().text[(row - 1) * pc::text_columns + (column - 1)].attr & 15;
}

TEST(WholeGame, NoKeysAfterTheFirstLosesFourLivesThenShowsTheScoreAndTheCredits) {
    // One key that starts the frames, then one for the game-over screen and one for the credits.
    game_pc machine({key_at(0, '5'), key_at(never, 'a'), key_at(never, 'b')});
    machine.run([&] {
        const std::string last_status = "Lives: -1   Level: 1   Score: 0";
        std::optional<std::string> status_at_last_loss;
        machine.on_tone = [&] {
            if (!status_at_last_loss && game_pc::graphics_on() && cell_shows(8, 1, '-'))
                status_at_last_loss = text_in_picture(1, 1, last_status);
        };
        const std::vector<game_state> frames = machine.play();
        machine.on_tone = nullptr;

        ASSERT_FALSE(frames.empty());
        std::vector<int> lives = {3};
        for (const game_state& s : frames)
            if (s.lives != lives.back()) lives.push_back(s.lives);
        EXPECT_EQ(lives, (std::vector<int>{3, 2, 1, 0, -1}));
        EXPECT_EQ(frames.back().score, 0);
        EXPECT_EQ(status_at_last_loss, last_status);
        EXPECT_EQ(machine.status(), 0);
        EXPECT_EQ(machine.host().keys_left(), 0u);

        // The game-over screen in red, the credits straight after the score.
        EXPECT_FALSE(game_pc::graphics_on());
        EXPECT_EQ(text_on_screen(35, 12, 9), "GAMEOVER!");
        const std::string first_credits_line =
            std::string("Pelmak - Et oldtime spil af: ") + credits_author + ", 23/02-00";
        // (Read on past column 80: a long first line runs on into row 14.)
        EXPECT_EQ(text_on_screen(35, 13, 8 + static_cast<int>(first_credits_line.size())),
                  "Score: 0" + first_credits_line);
        for (int column = 35; column <= 43; ++column) EXPECT_EQ(text_colour(column, 12), 4);
        for (int column = 35; column <= 42; ++column) EXPECT_EQ(text_colour(column, 13), 4);
        EXPECT_EQ(machine.output(),
                  first_credits_line + "\n\nWeb: " + credits_web + "\nEmail: " + credits_email);
    });
}

TEST(WholeGame, TwoShotsFiredAtOnceFloodThePictureAndTheRebuildGivesAPoint) {
    // Both "0" keys are read before the first frame; Escape ends the game after it.
    game_pc machine({key_at(0, '0'), key_at(0, '0'), key_at(1, escape), key_at(never, 'a')});
    machine.run([&] {
        const std::vector<game_state> frames = machine.play();
        ASSERT_EQ(frames.size(), 1u);
        const game_state& s = frames.front();
        EXPECT_EQ(s.score, 1);
        EXPECT_EQ(s.shots, 0);
        EXPECT_EQ(s.shot1, 0);
        EXPECT_EQ(s.shot2, 0);
        EXPECT_EQ(s.bad, 0);
        EXPECT_EQ(machine.status(), 0);
    });
}

}  // namespace
}  // namespace pelmak::test
