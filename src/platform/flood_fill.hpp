// The boundary flood fill over a 640 x 480 picture of palette indices: every
// pixel reachable from the seed through horizontal and vertical neighbours
// without crossing a pixel of the border colour takes the fill colour. Pixels
// already of the fill colour are crossed like any other.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pc {

// What a fill works in, allocated once and kept by the caller between fills;
// a fill leaves it as it found it.
struct fill_scratch {
    fill_scratch();

    // What the fill has taken, a bit a pixel: bit j of word w of a row is
    // pixel 64 w + j.
    std::vector<std::uint64_t> taken;
    // The tasks waiting: rows to be looked at for runs that meet runs taken
    // next to them.
    std::vector<std::uint32_t> todo;
};

// Fills from (x, y) up to the border colour; pixels holds 640 x 480 indices,
// row by row. Returns false, changing nothing, for a seed off the picture or
// on a pixel of the border colour.
bool flood_fill(std::span<std::uint8_t> pixels, int x, int y, std::uint8_t border,
                std::uint8_t colour, fill_scratch& scratch);

}  // namespace pc
