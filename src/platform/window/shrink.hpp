// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The picture made smaller for a window smaller than it: each of the
// window's pixels the average of the picture's pixels that fall in it (a box
// filter), so that a line one pixel thin, a letter's stroke, still shows,
// greyed, where keeping every other pixel would drop it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace pc::window {

// The picture of width x height palette indices (of 16 colours, 0xRRGGBB),
// shrunk to to_width x to_height (each from 1 up to the picture's own size)
// in 0xRRGGBB pixels, row by row.
std::vector<std::uint32_t> shrink(std::span<const std::uint8_t> indices, int width, int height,
                                  const std::array<std::uint32_t, 16>& palette, int to_width,
                                  int to_height);

}  // namespace pc::window
