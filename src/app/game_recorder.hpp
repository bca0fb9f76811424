// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// One game of the desktop game kept in the game store: its key file made at
// its first key and written as the game reads its keys, named by what it
// scored when it is over. A replay's game is the player's once the keyboard
// has taken over: until then its keys are only held, and a replay watched to
// its end is not kept.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "app/game_store.hpp"
#include "app/run.hpp"
#include "files/key_file.hpp"
#include "platform/key_script.hpp"

namespace pelmak {

class game_recorder {
  public:
    // replaying: whether the keys still come from a replay. warned: whether
    // the player was told already that games cannot be kept (once a session).
    game_recorder(game_store& store, std::function<bool()> replaying, bool& warned)
        : store_(store), replaying_(std::move(replaying)), warned_(warned) {}

    // For the run: every key read, and the score after every frame.
    run_watch watch();
    // The game is over: named by what it scored.
    void finish();

  private:
    void open();

    game_store& store_;
    std::function<bool()> replaying_;
    bool& warned_;
    bool opened_ = false;
    std::vector<pc::scripted_key> held_;
    std::optional<game_in_progress> game_;
    std::optional<key_recorder> keys_;
    game_summary summary_;
};

}  // namespace pelmak
