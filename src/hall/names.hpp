// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The names players give their games on the board.
#pragma once

#include <string>
#include <string_view>

namespace pelmak::hall {

inline constexpr std::size_t longest_name = 24;  // characters
inline constexpr std::string_view anonymous = "anonymous";

// The name as it is kept: the text given, trimmed of white space (also
// tabs and line breaks) at both ends, when that is valid UTF-8 of 1 to 24 characters that all print
// (no control, format, line-separator or non-characters); otherwise "anonymous".
std::string clean_name(std::string_view given);

}  // namespace pelmak::hall
