// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// `pelmak --submit FILE [--name NAME]`: a kept game's key file sent to the
// hall of fame that settings.ini names (hall = URL), and its answer in one
// line. The only thing of the program that sends anything anywhere.
#pragma once

#include <cstddef>
#include <string>

namespace pelmak {

// The largest key file a hall takes.
inline constexpr std::size_t largest_submitted = std::size_t{1} << 20;
// How many of the hall's best are looked through for the entry's place.
inline constexpr std::size_t places_looked_at = 100;

// Sends the key file under the name (empty: the hall's own default) and
// prints the answer: the entry on standard output, or one line on standard
// error naming what went wrong. Returns the exit status.
int submit_game(const std::string& file, const std::string& name);

}  // namespace pelmak
