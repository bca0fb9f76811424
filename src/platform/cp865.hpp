// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// Code page 865, the PC's Nordic character set: the Unicode code point that
// each of its 256 bytes shows.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace pc {

extern const std::array<char32_t, 256> cp865_unicode;

// The UTF-8 of a code page 865 text; "\n" and "\r" stay themselves.
std::string utf8_from_cp865(std::string_view bytes);

}  // namespace pc
