// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The boundary flood fill over a 640 x 480 picture of palette indices: every
// pixel reachable from the seed through horizontal and vertical neighbours
// without crossing a pixel of the border colour takes the fill colour. Pixels
// already of the fill colour are crossed like any other.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pc {

// Which word operations a fill runs on: the machine's vector instructions
// where it has them, or plain 64-bit words, as on a machine without them
// (which is how tests run those on every machine). Both give the same pixels.
enum class fill_words { native, portable };

// What fills work in, allocated once and kept by the caller between fills.
struct fill_scratch {
    explicit fill_scratch(fill_words kind = fill_words::native);

    fill_words kind;

    // What a fill has taken, a bit a pixel: bit j of word w of a row is pixel
    // 64 w + j. A fill leaves it clear.
    std::vector<std::uint64_t> taken;
    // The tasks waiting: rows to be looked at for runs that meet runs taken
    // next to them.
    std::vector<std::uint32_t> todo;

    // Small regions filled lately, relative to their seeds. A fill first
    // tries those of its border colour at its own seed: a region whose
    // pixels are all open there, with no open pixel beside it outside it, is
    // the region the fill would take, and is painted at once.
    struct shape {
        int border = -1;           // none
        int above = 0, below = 0;  // its rows above and below the seed's
        std::uint64_t used = 0;    // when it was last taken
        // Row i is the seed's row - above + i; bit j of it, the pixel at the
        // seed's x - 32 + j. The rows after the shape's last are 0.
        std::array<std::uint64_t, 64> rows{};
    };
    std::array<shape, 8> shapes;
    std::uint64_t fills = 0;
};

// The rows a fill took, top to bottom: it painted no pixel outside them.
struct filled_rows {
    int top = 0, bottom = 0;
};

// Fills from (x, y) up to the border colour; pixels holds 640 x 480 indices,
// row by row. Returns none, changing nothing, for a seed off the picture or
// on a pixel of the border colour.
std::optional<filled_rows> flood_fill(std::span<std::uint8_t> pixels, int x, int y,
                                      std::uint8_t border, std::uint8_t colour,
                                      fill_scratch& scratch);

}  // namespace pc
