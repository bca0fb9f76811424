// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// What a key file scores: the game its keys play on the headless host, as
// far as they go.
#pragma once

#include <filesystem>
#include <optional>

#include "app/game_store.hpp"

namespace pelmak {

// The score, level reached and frames of the game that these keys play;
// none when the file is not a key file (or not a regular file: the file is
// the program's own, never a link or a pipe). A game played to its end is
// what its replay plays; a game cut short is what it was when its last key
// was read: the replay stops after the frame that read it, and neither the
// frames nor the points that a replay without keys would add count. A
// signal meanwhile ends the program (program_exit), not the game.
std::optional<game_summary> replay_summary(const std::filesystem::path& key_file);

}  // namespace pelmak
