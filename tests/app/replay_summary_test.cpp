// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// What a key file scores is what its replay plays: the pinned whole games'
// last rows, and a game cut short as far as its keys go.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/replay_summary.hpp"
#include "support/bounded_child.hpp"
#include "support/files.hpp"

namespace pelmak {
namespace {

// The score and level after every frame of a pinned trace: row i is frame i + 1.
std::vector<game_summary> rows_of_trace(const std::string& csv) {
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);  // the header: frame,time_ms,level,lives,score,...
    std::vector<game_summary> rows;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string field[5];
        for (auto& f : field) std::getline(row, f, ',');
        rows.push_back({std::stoi(field[4]), std::stoi(field[2]), std::stoull(field[0])});
    }
    return rows;
}

std::string pinned_trace(const std::string& demo) {
    return slurp(std::string(PELMAK_PINNED "/") + demo + ".trace.csv");
}

TEST(ReplaySummary, IsWhatTheReplayPlays) {
    for (const char* demo : {"level2", "repair", "game-over"}) {
        const auto summary = replay_summary(std::string(PELMAK_DEMOS "/") + demo + ".keys");
        ASSERT_TRUE(summary) << demo;
        EXPECT_EQ(*summary, rows_of_trace(pinned_trace(demo)).back()) << demo;
    }
}

// A game cut short counts as far as its keys go: its score, level and
// frames after the frame that read its last key, not what a replay without
// keys would play on to (the ball coming down on an idle ship until the game
// is over).
using ReplaySummaryFiles = scratch_test;

TEST_F(ReplaySummaryFiles, AGameCutShortCountsAsFarAsItsKeysGoAndJunkIsNone) {
    const auto& dir = this->dir();
    const auto rows = rows_of_trace(pinned_trace("level2"));
    std::vector<std::string> keys;
    {
        std::istringstream in(slurp(PELMAK_DEMOS "/level2.keys"));
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#') keys.push_back(line);
    }
    // The first key (at the start's wait), early steps, the middle of the
    // game, and the last shot before Escape.
    for (const std::size_t cut :
         {std::size_t{1}, std::size_t{10}, keys.size() / 2, keys.size() - 2}) {
        std::string text;
        for (std::size_t i = 0; i < cut; ++i) text += keys[i] + "\n";
        spit(dir / "cut.keys", text);
        const std::uint64_t last = std::stoull(keys[cut - 1]);
        const auto summary = replay_summary(dir / "cut.keys");
        ASSERT_TRUE(summary) << cut;
        EXPECT_EQ(*summary, rows.at(last)) << "cut after key " << cut << ", at frame " << last;
    }

    spit(dir / "junk.keys", "junk\n");
    EXPECT_EQ(replay_summary(dir / "junk.keys"), std::nullopt);
    EXPECT_EQ(replay_summary(dir / "none.keys"), std::nullopt);
    // The program's own file only: a link or a named pipe is not replayed
    // (nor waited on).
    std::filesystem::create_symlink(PELMAK_DEMOS "/level2.keys", dir / "link.keys");
    EXPECT_EQ(replay_summary(dir / "link.keys"), std::nullopt);
    ASSERT_EQ(::mkfifo((dir / "pipe.keys").c_str(), 0600), 0);
    EXPECT_EQ(
        in_bounded_child([&] { return replay_summary(dir / "pipe.keys") ? "a game" : "none"; },
                         std::chrono::seconds(20)),
        "none");
}

}  // namespace
}  // namespace pelmak
