// The kept games seen from the game: what a key file scores when replayed,
// `pelmak --scores`, and the best score for the window's title.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/game_store.hpp"

namespace pelmak {

// The score, level reached and frames of the game that these keys play, on
// the headless host; none when the file is not a key file. A game cut short
// plays on without keys to its end, as its replay does.
std::optional<game_summary> replay_summary(const std::filesystem::path& key_file);

// The store of the user's games, its games cut short settled, their problems
// written to standard error; none when there is no home (and, when asked
// for, one line that says so).
std::optional<game_store> open_game_store(bool tell_if_none);

// `pelmak --scores`: the table of the best games on standard output. Returns
// the exit status.
int list_scores();

// "Pelmak", or "Pelmak · best 42" once a game is kept.
std::string window_title(const game_store* store);

}  // namespace pelmak
