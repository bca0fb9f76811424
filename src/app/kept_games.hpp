// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The kept games as the program shows them: the store of this run opened with
// its games cut short settled, `pelmak --scores`, and the best score in the
// window's title.
#pragma once

#include <optional>
#include <string>

#include "app/game_store.hpp"

namespace pelmak {

// The store of the user's games, its games cut short settled, their problems
// written to standard error (and told, if asked, in problems); none when
// there is no home (and, when asked for, one line that says so).
std::optional<game_store> open_game_store(bool tell_if_none, bool* problems = nullptr);

// `pelmak --scores`: the table of the best games on standard output. Returns
// the exit status: exit_kept_games when the folder could not be read or a
// game in it settled (each problem told, the games that could be read
// listed).
int list_scores();

// "Pelmak", or "Pelmak · best 42" once a game is kept.
std::string window_title(const game_store* store);

}  // namespace pelmak
