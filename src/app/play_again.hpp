// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The desktop game's games one after another in one window: after a game
// that ended on its own, "Enter: play again · Escape: quit" under its last
// screen, and another game on a fresh PC for Enter. Each game is kept in the
// game store, when there is one.
#pragma once

#include "app/desktop_window.hpp"
#include "app/game_store.hpp"
#include "app/run.hpp"

namespace pelmak {

struct desktop_games {
    bool once = false;            // one game and out
    bool stats = false;           // --stats after each game
    game_store* store = nullptr;  // none: the games are not kept
};

// Plays until the player quits, the program is ended or (with once) after
// one game; first_outputs are the first game's (--record), the later games
// write only their kept key files. Returns the exit status.
int play_games(desktop_window& window, run_recorder& first_outputs, const desktop_games& games);

}  // namespace pelmak
