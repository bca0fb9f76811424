// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The kept games: their names, what is kept, games cut short, and the table
// of the best.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>

#include "app/game_store.hpp"
#include "app/user_files.hpp"
#include "support/bounded_child.hpp"
#include "support/files.hpp"

namespace pelmak {
namespace {

using namespace std::chrono_literals;

std::set<std::string> names(const std::filesystem::path& dir) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename());
    return out;
}

// The same less the locks of games being played.
std::set<std::string> games_in(const std::filesystem::path& dir) {
    std::set<std::string> out;
    for (const auto& name : names(dir))
        if (!name.ends_with(".lock")) out.insert(name);
    return out;
}

// 2025-01-31 14:05:09 UTC and on.
std::chrono::system_clock::time_point at(std::chrono::seconds later = 0s) {
    return std::chrono::system_clock::from_time_t(1738332309) + later;
}

class GameStore : public scratch_test {
  protected:
    void SetUp() override {
        scratch_test::SetUp();
        env("TZ", "UTC");
        ::tzset();
    }
    void TearDown() override {
        scratch_test::TearDown();
        ::tzset();
    }
    std::filesystem::path games() const { return dir() / "state" / "games"; }

    // Plays a game of these keys that ends with this summary.
    void play(game_store& store, std::chrono::seconds when, game_summary s) {
        std::string error;
        auto g = store.start(at(when), error);
        ASSERT_TRUE(g) << error;
        spit(g->path(), "0 48\n");
        EXPECT_EQ(store.finish(std::move(*g), s), "");
    }
};

TEST_F(GameStore, NamedByWhenTheyBeganAndWhatTheyScored) {
    game_store store(games());
    std::string error;
    auto first = store.start(at(), error);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(first->path(), games() / "2025-01-31_140509.keys");
    EXPECT_EQ(slurp(first->path()), "");
    // Another in the same second, while the first is played.
    auto second = store.start(at(), error);
    ASSERT_TRUE(second) << error;
    EXPECT_EQ(second->path(), games() / "2025-01-31_140509-2.keys");

    spit(first->path(), "0 52\n12 48\n");
    spit(second->path(), "0 54\n");
    EXPECT_EQ(store.finish(std::move(*second), {7, 1, 950}), "");
    EXPECT_EQ(store.finish(std::move(*first), {42, 2, 5123}), "");
    EXPECT_EQ(names(games()), (std::set<std::string>{
                                  "2025-01-31_140509_score42_level2_frames5123.keys",
                                  "2025-01-31_140509-2_score7_level1_frames950.keys",
                              }));
    EXPECT_EQ(slurp(games() / "2025-01-31_140509_score42_level2_frames5123.keys"), "0 52\n12 48\n");

    const auto kept = store.games();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].stamp, "2025-01-31_140509");
    EXPECT_EQ(kept[1].stamp, "2025-01-31_140509-2");
    EXPECT_EQ(kept[0].date(), "2025-01-31 14:05:09");
    EXPECT_EQ(kept[1].summary, (game_summary{7, 1, 950}));
}

TEST_F(GameStore, AGameWithoutAKeyIsNotKept) {
    game_store store(games());
    std::string error;
    auto g = store.start(at(), error);
    ASSERT_TRUE(g) << error;
    EXPECT_EQ(store.finish(std::move(*g), {0, 1, 0}), "");
    EXPECT_TRUE(names(games()).empty());
}

TEST_F(GameStore, TheTenBestAndTheTenLastAreKeptAndNothingElseIsTouched) {
    game_store store(games());
    std::filesystem::create_directories(games());
    // Files that are not the store's stay whatever their names.
    const std::set<std::string> others = {"notes.txt", "2025-01-31_140509.keys.bak", "mine.keys",
                                          "2025-01-31_140509_scoreX_level1_frames1.keys",
                                          "2025-13-31_14050.keys"};
    for (const auto& n : others) spit(games() / n, "0 48\n");
    // 30 games, one a minute, their scores spread over the whole time, each
    // score twice.
    std::set<std::string> expected = others;
    std::vector<std::pair<int, std::string>> all;
    for (int i = 0; i < 30; ++i) {
        const int score = (i * 7) % 15;
        play(store, std::chrono::minutes(i), {score, 1 + score / 60, std::uint64_t(100 + i)});
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2025-01-31_%02d%02d09", 14 + (5 + i) / 60,
                      (5 + i) % 60);
        all.emplace_back(score, std::string(stamp) + "_score" + std::to_string(score) + "_level" +
                                    std::to_string(1 + score / 60) + "_frames" +
                                    std::to_string(100 + i) + ".keys");
    }
    for (int i = 20; i < 30; ++i) expected.insert(all[i].second);  // the last ten
    auto by_score = all;
    std::stable_sort(by_score.begin(), by_score.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (int i = 0; i < 10; ++i) expected.insert(by_score[i].second);
    EXPECT_EQ(names(games()), expected);

    // best(): highest first, the earlier of equal scores first.
    const auto best = store.best();
    ASSERT_EQ(best.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(best[i].path.filename(), by_score[i].second) << i;
    EXPECT_EQ(best[0].summary->score, 14);
    EXPECT_EQ(best[1].summary->score, 14);
}

// "The ten last" are the ten last written, whatever their names say: games
// named in the future (a clock set back, a time zone, games from another
// machine) do not push out the games played now, and the game just finished
// is never pruned.
TEST_F(GameStore, TheLastAreTheLastWrittenAndTheGameJustFinishedStays) {
    game_store store(games());
    const auto years = std::chrono::hours(24 * 365 * 5);
    const auto earlier = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    // Twenty games named five years ahead, the best of all, written an hour ago.
    for (int i = 0; i < 20; ++i) play(store, years + std::chrono::minutes(i), {100 + i, 2, 1});
    for (const auto& g : store.games()) std::filesystem::last_write_time(g.path, earlier);
    // Games played now, poorer than any of them: the ten last are kept.
    std::vector<std::string> now;
    for (int i = 0; i < 12; ++i) {
        play(store, std::chrono::minutes(i), {1, 1, std::uint64_t(i)});
        now.push_back("2025-01-31_" + std::to_string(1405 + i) + "09_score1_level1_frames" +
                      std::to_string(i) + ".keys");
        EXPECT_TRUE(names(games()).contains(now.back())) << "game " << i << " pruned at once";
    }
    const auto kept = names(games());
    EXPECT_EQ(kept.size(), 20u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(kept.contains(now[i]), i >= 2) << now[i];
    EXPECT_EQ(store.best().front().summary->score, 119);

    // Even when every other game was written later (copied keeping its
    // times), the game just finished stays.
    const auto later = std::filesystem::file_time_type::clock::now() + std::chrono::hours(24);
    for (const auto& g : store.games()) std::filesystem::last_write_time(g.path, later);
    play(store, std::chrono::minutes(30), {0, 1, 7});
    EXPECT_TRUE(names(games()).contains("2025-01-31_143509_score0_level1_frames7.keys"));
}

TEST_F(GameStore, GamesCutShortAreScoredByTheirKeysUnlessStillPlayed) {
    game_store store(games());
    std::string error;
    auto playing = store.start(at(), error);  // held: another run plays it
    ASSERT_TRUE(playing) << error;
    // Its recorder puts a file of its own in the key file's place.
    spit(games() / "new", "0 52\n");
    std::filesystem::rename(games() / "new", playing->path());
    std::filesystem::create_directories(games());
    // Killed mid-way: keys in full, and one half written; the first left
    // its lock behind, and another run its lock without a game.
    spit(games() / "2025-01-30_090000.keys", "0 52\n40 48\n");
    spit(games() / ".2025-01-30_090000.lock", "");
    spit(games() / ".2025-01-29_080000.lock", "");
    spit(games() / "2025-01-30_100000.keys", "0 52\n40 48\n61 5");
    // Killed before its first key was written in full, or before any.
    spit(games() / "2025-01-30_110000.keys", "0 5");
    spit(games() / "2025-01-30_120000.keys", "");
    // Not a key file the scorer can replay.
    spit(games() / "2025-01-30_130000.keys", "junk\n");

    std::vector<std::string> scored;
    const std::string problems = store.settle([&](const std::filesystem::path& p) {
        const std::string keys = slurp(p);
        scored.push_back(p.filename().string() + "=" + keys);
        if (keys == "junk\n") return std::optional<game_summary>{};
        return std::optional<game_summary>{game_summary{int(keys.size()), 1, 61}};
    });
    EXPECT_EQ(problems, (games() / "2025-01-30_130000.keys").string() +
                            ": not a key file that can be replayed; left as it is");
    EXPECT_EQ(scored, (std::vector<std::string>{"2025-01-30_090000.keys=0 52\n40 48\n",
                                                "2025-01-30_100000.keys=0 52\n40 48\n",
                                                "2025-01-30_130000.keys=junk\n"}));
    EXPECT_EQ(names(games()), (std::set<std::string>{
                                  ".2025-01-31_140509.lock",
                                  "2025-01-30_090000_score11_level1_frames61.keys",
                                  "2025-01-30_100000_score11_level1_frames61.keys",
                                  "2025-01-30_130000.keys",
                                  "2025-01-31_140509.keys",
                              }));
    EXPECT_EQ(slurp(games() / "2025-01-30_100000_score11_level1_frames61.keys"), "0 52\n40 48\n");

    // Once its run ends without finishing it (killed), the next settle scores
    // it; the junk is still left as it is.
    playing.reset();
    EXPECT_EQ(store.settle([](const std::filesystem::path& p) {
        if (slurp(p) == "junk\n") return std::optional<game_summary>{};
        return std::optional<game_summary>{game_summary{3, 1, 9}};
    }),
              problems);
    EXPECT_TRUE(names(games()).contains("2025-01-31_140509_score3_level1_frames9.keys"));
    // No lock is left once nothing is played.
    EXPECT_EQ(games_in(games()), names(games()));
}

// A lock refuses a second holder until it is let go of, and goes with it;
// a link in the folder is followed neither as a lock nor as a kept game.
TEST_F(GameStore, LocksAreHeldOnceAndLinksAreNotFollowed) {
    std::filesystem::create_directories(games());
    const auto lock = games() / ".2025-01-30_090000.lock";
    {
        file_lock first(lock);
        ASSERT_TRUE(first.held()) << first.error();
        const file_lock second(lock);
        EXPECT_FALSE(second.held());
        EXPECT_EQ(second.error(), 0);
        file_lock moved = std::move(first);
        EXPECT_TRUE(moved.held());
        EXPECT_TRUE(std::filesystem::exists(lock));
    }
    EXPECT_FALSE(std::filesystem::exists(lock));
    EXPECT_TRUE(file_lock(lock).held());

    spit(dir() / "elsewhere.keys", "0 52\n");
    std::filesystem::create_symlink(dir() / "elsewhere.keys", lock);
    const file_lock through(lock);
    EXPECT_FALSE(through.held());
    EXPECT_EQ(through.error(), ELOOP);
    std::filesystem::remove(lock);

    // Named as a game cut short: neither listed, scored, nor touched.
    std::filesystem::create_symlink(dir() / "elsewhere.keys", games() / "2025-01-30_100000.keys");
    game_store store(games());
    EXPECT_TRUE(store.games().empty());
    EXPECT_EQ(store.settle([](const std::filesystem::path&) {
        ADD_FAILURE() << "a link was scored";
        return std::optional<game_summary>{};
    }),
              "");
    EXPECT_EQ(slurp(dir() / "elsewhere.keys"), "0 52\n");
    EXPECT_TRUE(std::filesystem::is_symlink(games() / "2025-01-30_100000.keys"));
}

// Many runs at once, each starting, playing and finishing games in the same
// seconds while settling the store: no run's game is ever scored, renamed or
// removed by another while it is played (a lock taken on a lock file that
// its holder removed meanwhile would let that happen).
TEST_F(GameStore, ManyRunsAtOnceNeverTakeOverAGameBeingPlayed) {
    constexpr int runs = 8, games_each = 150;
    std::filesystem::create_directories(games());
    std::vector<pid_t> children;
    for (int r = 0; r < runs; ++r) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            game_store store(games());
            int faults = 0;
            const auto scorer = [](const std::filesystem::path&) {
                return std::optional<game_summary>{game_summary{0, 1, 1}};
            };
            for (int i = 0; i < games_each; ++i) {
                std::string error;
                auto g = store.start(at(std::chrono::seconds(i / 10)), error);
                if (!g) {
                    ++faults;
                    continue;
                }
                const std::string keys = "0 52\n" + std::to_string(r) + " 48\n";
                spit(g->path(), keys);
                store.settle(scorer);
                if (slurp(g->path()) != keys) ++faults;  // taken over
                if (!store.finish(std::move(*g), {r, 1, std::uint64_t(i) + 2}).empty()) ++faults;
            }
            ::_exit(std::min(faults, 100));
        }
        children.push_back(pid);
    }
    int faults = 0;
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        faults += WEXITSTATUS(status);
    }
    EXPECT_EQ(faults, 0) << "games taken over or lost of " << runs * games_each;
    // Nothing is left but finished games.
    for (const auto& name : names(games()))
        EXPECT_TRUE(read_game_name(name) && read_game_name(name)->summary) << name;
}

// A cut-short game of any size is settled in bounded memory and time: one
// too large is not read at all, only the end of one is looked at for a line
// left half written, and the cut is copied a piece at a time.
TEST_F(GameStore, AHugeGameCutShortIsNeverReadWhole) {
    std::filesystem::create_directories(games());
    const auto huge = games() / "2025-01-30_090000.keys";
    const auto zeros = games() / "2025-01-30_100000.keys";
    const auto long_cut = games() / "2025-01-30_110000.keys";
    spit(huge, "0 52\n40 48\n");
    std::filesystem::resize_file(huge, std::uintmax_t{1500} << 20);  // as truncate -s 1500M
    spit(zeros, "0 52\n40 48\n");
    std::filesystem::resize_file(zeros, largest_kept_game);  // zeros after the keys
    std::string keys;
    for (int i = 0; keys.size() < (std::size_t{24} << 20); ++i) keys += std::to_string(i) + " 48\n";
    spit(long_cut, keys + "99999999 4");
    const auto settled = in_bounded_child(
        [&] {
            return game_store(games()).settle([](const std::filesystem::path&) {
                return std::optional<game_summary>{game_summary{5, 1, 9}};
            });
        },
        std::chrono::seconds(60), rlim_t{160} << 20);
    ASSERT_TRUE(settled) << "hung, or ran out of memory";
    EXPECT_EQ(*settled,
              huge.string() + ": larger than 64 MiB, more than any game; left as it is\n" +
                  zeros.string() + ": not a key file that can be replayed; left as it is");
    EXPECT_EQ(std::filesystem::file_size(huge), std::uintmax_t{1500} << 20);
    EXPECT_EQ(std::filesystem::file_size(zeros), largest_kept_game);
    EXPECT_EQ(slurp(games() / "2025-01-30_110000_score5_level1_frames9.keys"), keys);
    EXPECT_EQ(games_in(games()), (std::set<std::string>{
                                     huge.filename(),
                                     zeros.filename(),
                                     "2025-01-30_110000_score5_level1_frames9.keys",
                                 }));
}

// What cannot be read or changed in the folder is told, naming the file and
// the fault, never taken for "no games": a folder that is a file, a lock that
// is a link (dangling: nothing is made where it leads), a finished name that
// something has already (never replaced).
TEST_F(GameStore, WhatCannotBeReadOrChangedIsTold) {
    spit(dir() / "file", "a file");
    EXPECT_EQ(game_store(dir() / "file").folder_problem(),
              (dir() / "file").string() + ": cannot read the folder: Not a directory");
    EXPECT_EQ(game_store(dir() / "none").folder_problem(), "");

    std::filesystem::create_directories(games());
    const auto cut = games() / "2025-01-30_090000.keys";
    spit(cut, "0 52\n");
    std::filesystem::create_symlink(dir() / "outside.lock", games() / ".2025-01-30_090000.lock");
    std::filesystem::create_symlink(dir() / "outside2.lock", games() / ".2025-01-29_090000.lock");
    spit(games() / "2025-01-30_100000.keys", "0 54\n");
    std::filesystem::create_symlink(dir() / "outside.keys",
                                    games() / "2025-01-30_100000_score3_level1_frames9.keys");
    game_store store(games());
    EXPECT_EQ(store.settle([](const std::filesystem::path&) {
        return std::optional<game_summary>{game_summary{3, 1, 9}};
    }),
              cut.string() +
                  ": its lock .2025-01-30_090000.lock cannot be taken: a symbolic link, which is "
                  "not followed; left as it is\n" +
                  (games() / "2025-01-30_100000.keys").string() +
                  ": cannot rename to 2025-01-30_100000_score3_level1_frames9.keys: File exists");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir() / "outside.lock")));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir() / "outside2.lock")));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir() / "outside.keys")));
    EXPECT_EQ(slurp(cut), "0 52\n");
    EXPECT_TRUE(
        std::filesystem::is_symlink(games() / "2025-01-30_100000_score3_level1_frames9.keys"));
}

// Files that killed runs leave beside a game (a key file being written, a
// cut being made) go once no run holds the game's lock; a run's own stay.
TEST_F(GameStore, WhatKilledRunsLeaveBesideAGameIsRemoved) {
    game_store store(games());
    std::string error;
    auto playing = store.start(at(), error);
    ASSERT_TRUE(playing) << error;
    const std::string its = ".2025-01-31_140509.keys.abc123.tmp";
    spit(games() / its, "0 52\n");
    const std::set<std::string> left = {".2025-01-30_090000.keys.x1y2z3.tmp",
                                        ".2025-01-30_100000_score3_level1_frames9.keys.aaaaaa.tmp"};
    for (const auto& n : left) spit(games() / n, "0 52\n");
    const std::set<std::string> others = {".notes.tmp", ".2025-01-30_090000.keys.tmp",
                                          ".mine.keys.abcdef.tmp"};
    for (const auto& n : others) spit(games() / n, "mine");
    EXPECT_EQ(store.settle({}), "");
    auto expected = others;
    expected.insert({its, ".2025-01-31_140509.lock", "2025-01-31_140509.keys"});
    EXPECT_EQ(names(games()), expected);
    playing.reset();
    EXPECT_EQ(store.settle({}), "");
    expected.erase(its);
    expected.erase(".2025-01-31_140509.lock");
    expected.erase("2025-01-31_140509.keys");  // empty: nothing was played
    EXPECT_EQ(names(games()), expected);
}

TEST_F(GameStore, AFolderThatCannotBeMadeIsOneLine) {
    spit(dir() / "state", "a file");
    game_store store(games());
    std::string error;
    EXPECT_FALSE(store.start(at(), error));
    EXPECT_EQ(error.rfind(games().string() + ": cannot make the folder: ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_TRUE(store.games().empty());
    EXPECT_EQ(slurp(dir() / "state"), "a file");
}

TEST_F(GameStore, TheTableOfTheBest) {
    game_store store(games());
    play(store, 0s, {42, 1, 5123});
    play(store, 60s, {130, 3, 123456});
    const std::string g = games().string() + "/";
    EXPECT_EQ(format_scores(store.best()),
              "rank  score  level   frames  date                 key file\n"
              "   1    130      3   123456  2025-01-31 14:06:09  " +
                  g +
                  "2025-01-31_140609_score130_level3_frames123456.keys\n"
                  "   2     42      1     5123  2025-01-31 14:05:09  " +
                  g + "2025-01-31_140509_score42_level1_frames5123.keys\n");
}

using GameStoreDir = scratch_test;

TEST_F(GameStoreDir, FromXdgStateHomeOrHome) {
    env("XDG_STATE_HOME", "/x/state");
    EXPECT_EQ(game_store::default_dir(), std::filesystem::path("/x/state/pelmak/games"));
    env("XDG_STATE_HOME", nullptr);
    env("HOME", "/h");
    EXPECT_EQ(game_store::default_dir(), std::filesystem::path("/h/.local/state/pelmak/games"));
    env("HOME", nullptr);
    EXPECT_EQ(game_store::default_dir(), std::nullopt);
}

}  // namespace
}  // namespace pelmak
