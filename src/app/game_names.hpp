// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The names of the kept games' key files, as the store of games uses them
// (game_store.hpp reads them back and makes them): their extension, the
// stamp of a file, and the orders of the games.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/game_store.hpp"

namespace pelmak {

inline constexpr std::string_view extension = ".keys";

std::string stamp_of(const std::filesystem::path& path);

// Stamps in the order the games began: "..._140509" before "..._140509-2".
bool earlier(const kept_game& a, const kept_game& b);

bool better(const kept_game& a, const kept_game& b);

}  // namespace pelmak
