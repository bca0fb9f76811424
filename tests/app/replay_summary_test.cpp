// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// What a key file scores is what its replay plays: the pinned whole games'
// last rows, and a game cut short played on to its end.
#include <gtest/gtest.h>

#include <sstream>

#include "app/replay_summary.hpp"
#include "support/files.hpp"

namespace pelmak {
namespace {

// The frames, and the score and level of the last row, of a pinned trace.
game_summary summary_of_trace(const std::string& csv) {
    std::istringstream in(csv);
    std::string line, last;
    std::getline(in, line);  // the header: frame,time_ms,level,lives,score,...
    game_summary s;
    while (std::getline(in, line)) {
        ++s.frames;
        last = line;
    }
    std::istringstream row(last);
    std::string field[5];
    for (auto& f : field) std::getline(row, f, ',');
    s.level = std::stoi(field[2]);
    s.score = std::stoi(field[4]);
    return s;
}

TEST(ReplaySummary, IsWhatTheReplayPlays) {
    for (const char* demo : {"level2", "repair", "game-over"}) {
        const auto summary = replay_summary(std::string(PELMAK_DEMOS "/") + demo + ".keys");
        ASSERT_TRUE(summary) << demo;
        EXPECT_EQ(*summary,
                  summary_of_trace(slurp(std::string(PELMAK_PINNED "/") + demo + ".trace.csv")))
            << demo;
    }
}

TEST(ReplaySummary, AGameCutShortPlaysOnAndJunkIsNone) {
    const auto dir = scratch_dir();
    // The first key only: the ball comes down on an idle ship until the game
    // is over, and the game-over screen waits for a key that never comes.
    spit(dir / "cut.keys", "0 52\n");
    const auto cut = replay_summary(dir / "cut.keys");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->score, 0);
    EXPECT_EQ(cut->level, 1);
    EXPECT_GT(cut->frames, 100u);

    spit(dir / "junk.keys", "junk\n");
    EXPECT_EQ(replay_summary(dir / "junk.keys"), std::nullopt);
    EXPECT_EQ(replay_summary(dir / "none.keys"), std::nullopt);
}

}  // namespace
}  // namespace pelmak
