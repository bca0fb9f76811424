// The kept games as the program shows them: the store of this run opened with
// its games cut short settled, `pelmak --scores`, and the best score in the
// window's title.
#pragma once

#include <optional>
#include <string>

#include "app/game_store.hpp"

namespace pelmak {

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
