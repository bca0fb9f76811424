// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// What a key file scores: the game its keys play on the headless host, to
// its end as its replay plays it.
#pragma once

#include <filesystem>
#include <optional>

#include "app/game_store.hpp"

namespace pelmak {

// The score, level reached and frames of the game that these keys play;
// none when the file is not a key file. A game cut short plays on without
// keys to its end, as its replay does. A signal meanwhile ends the program
// (program_exit), not the game.
std::optional<game_summary> replay_summary(const std::filesystem::path& key_file);

}  // namespace pelmak
