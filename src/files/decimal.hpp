// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// Whole numbers written in decimal, as the key files, the settings, the kept
// games' names and the options write them: digits only, no sign, blank or
// point, and never past what the caller allows.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace pelmak {

inline constexpr std::uint64_t largest_whole_number = std::numeric_limits<std::uint64_t>::max();

// Whether text is one or more decimal digits and nothing else.
bool decimal_digits(std::string_view text);

// The whole number that text is, from low to high; none for anything else (a
// sign, a blank, a number out of the range or too large for 64 bits).
std::optional<std::uint64_t> whole_number(std::string_view text, std::uint64_t low = 0,
                                          std::uint64_t high = largest_whole_number);

// Takes the whole number that text begins with (all its leading digits) off
// its front; none, text as it was, when it begins with no digit or the number
// is past high.
std::optional<std::uint64_t> take_whole_number(std::string_view& text,
                                               std::uint64_t high = largest_whole_number);

}  // namespace pelmak
