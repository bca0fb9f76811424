// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The 8 x 16 font of the text cells, one glyph per code page 865 byte, made at
// build time from the system's console and fallback fonts.
#pragma once

#include <array>
#include <cstdint>

namespace pc::detail {

extern const std::array<std::array<std::uint8_t, 16>, 256> font_8x16;

}  // namespace pc::detail
