// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The games kept of the desktop game: every game played in the window is a key
// file in the user's state folder ($XDG_STATE_HOME/pelmak/games/, by default
// ~/.local/state/pelmak/games/), named by the date and time it began and,
// once it is over, by its score, the level reached and its frames:
//
//   2025-01-31_140509.keys                          being played, or cut short
//   2025-01-31_140509_score42_level1_frames5123.keys
//
// The folder is the list: every change to it is one rename or removal, so a
// game killed mid-way leaves a valid key file and the list is never corrupted.
// A game being played holds a lock beside it (.STAMP.lock). The ten best and
// the ten last games are kept, the last by when their files were written
// (not by their names, which a clock set back or a game from elsewhere may
// put in any order); other files in the folder are left alone. Nothing in
// the folder is followed through a link, read whole or waited on.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/user_files.hpp"

namespace pelmak {

struct game_summary {
    int score = 0;
    int level = 1;
    std::uint64_t frames = 0;
    bool operator==(const game_summary&) const = default;
};

struct kept_game {
    std::filesystem::path path;
    std::string stamp;                          // "2025-01-31_140509", "-2" and on for a second one
    std::optional<game_summary> summary;        // none while being played or when cut short
    std::filesystem::file_time_type written{};  // when its file was last written
    std::string date() const;                   // "2025-01-31 14:05:09"
};

// A kept game's file name read back (its path's last part); none for any
// other name.
std::optional<kept_game> read_game_name(const std::filesystem::path& path);
// The name of a finished game: "STAMP_scoreN_levelN_framesN.keys".
std::string finished_game_name(const std::string& stamp, const game_summary& summary);

// The largest kept game that is read: some six million keys, far more than
// any game played. A larger one is left as it is.
inline constexpr std::uint64_t largest_kept_game = std::uint64_t{64} << 20;

// The key file of a game being played. For as long as this lives its lock
// (".STAMP.lock" beside it, held with flock) tells another run of the
// program to leave the game alone, whatever becomes of the key file itself
// (a recorder may put a new file in its place).
class game_in_progress {
  public:
    game_in_progress(std::filesystem::path path, file_lock lock);

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    file_lock lock_;
};

// What the keys of a key file score when replayed; none when it cannot be read.
using game_scorer = std::function<std::optional<game_summary>(const std::filesystem::path&)>;

class game_store {
  public:
    static constexpr std::size_t keep_best = 10;
    static constexpr std::size_t keep_last = 10;

    explicit game_store(std::filesystem::path dir) : dir_(std::move(dir)) {}
    // $XDG_STATE_HOME/pelmak/games, or ~/.local/state/pelmak/games.
    static std::optional<std::filesystem::path> default_dir();
    const std::filesystem::path& dir() const { return dir_; }

    // Makes the key file of a game that begins at `when` (local time), empty
    // and locked, making the folder if need be. On failure: none, and the
    // problem as one line in error.
    std::optional<game_in_progress> start(std::chrono::system_clock::time_point when,
                                          std::string& error);
    // The game is over: its file is named by its summary (or removed, when not
    // one key was read), and the store is pruned, never of this game. Returns
    // the problem as one line, or an empty string.
    std::string finish(game_in_progress game, const game_summary& summary);

    // Every game cut short by a crash or a kill (not being played by another
    // run) is named by what its keys score, its last line cut when it was left
    // half written; then the store is pruned. Files left by runs that were
    // killed (locks, and files being written beside a game) are removed.
    // Returns the problems, one line each, or an empty string: each game
    // left as it is and why.
    std::string settle(const game_scorer& score);

    // Why the folder cannot be read, as one line naming it; an empty string
    // when it can, or is not there yet (no games). A folder that cannot be
    // read lists no game, which is not "none".
    std::string folder_problem() const;

    // Every game in the folder, oldest first.
    std::vector<kept_game> games() const;
    // The finished games, best first (the earlier first of equal scores), at most n.
    std::vector<kept_game> best(std::size_t n = keep_best) const;
    // Removes the finished games that are neither among the ten best nor the
    // ten last written, nor the game just finished. Returns the
    // problems, or an empty string.
    std::string prune(const std::filesystem::path& just_finished = {});

  private:
    // Stale locks, and files written beside a game by a run killed meanwhile.
    void remove_leftovers();

    std::filesystem::path dir_;
};

// The table of `pelmak --scores`: rank, score, level, frames, date and key file.
std::string format_scores(const std::vector<kept_game>& best);

}  // namespace pelmak
