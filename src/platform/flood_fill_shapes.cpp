// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The flood fill's remembered shapes. The game fills the same shapes over and
// over: it erases a ball, a shot or the ship with a fill of the region its
// last fill took, and draws it again a little further on. So small regions
// are remembered, relative to their seeds, and tried first: a region that
// holds the seed, is connected, has all its pixels open and no open pixel
// beside it outside it is the region the fill takes, and is painted without
// being looked for (flood_fill.cpp looks for the others).
#include <algorithm>
#include <bit>
#include <tuple>

#include "platform/flood_fill_words.hpp"

namespace pc::fill_detail {

namespace {

// A remembered shape's window: the 64 pixels from 32 left of the seed. Its
// rows: fill_shape reads two rows past a shape's last, which are 0.
constexpr int shape_reach = 32;
constexpr int shape_rows =
    static_cast<int>(std::tuple_size_v<decltype(fill_scratch::shape::rows)>) - 2;

// Fills from (x, y) with a remembered shape, if it is the region the fill
// takes there: its rows, and the rows above and below them, are compared
// with the picture first, and nothing is painted unless all agree.
template <class ops>
bool fill_shape(std::span<std::uint8_t> pixels, int x, int y, std::uint8_t border,
                std::uint8_t colour, const fill_scratch::shape& s) {
    const int x0 = x - shape_reach, top = y - s.above, bottom = y + s.below;
    if (x0 < 0 || x0 > width - 64 || top < 1 || bottom > height - 2) return false;
    std::uint8_t* const px = pixels.data() + x0;
    // From the row above the shape to the row below it.
    std::uint64_t before = 0, in = 0;
    for (int r = top - 1, i = 0; r <= bottom + 1; ++r, ++i) {
        const std::uint64_t after = s.rows[static_cast<std::size_t>(i)];
        const std::uint64_t open = ops::open(px + static_cast<std::size_t>(r) * width, border);
        const std::uint64_t beside = in << 1 | in >> 1 | before | after;
        if ((in & ~open) | (beside & open & ~in)) return false;
        before = in;
        in = after;
    }
    const painter<ops> paint(pixels, colour);
    for (int r = top; r <= bottom; ++r) {
        std::uint8_t* const row = px + static_cast<std::size_t>(r) * width;
        for (std::uint64_t bits = s.rows[static_cast<std::size_t>(r - top)]; bits;) {
            const int start = std::countr_zero(bits), n = std::countr_one(bits >> start);
            paint(row + start, n);
            bits &= all << (start + n);  // start + n < 64: the shape keeps off the window's edges
        }
    }
    return true;
}

}  // namespace

std::optional<filled_rows> fill_remembered(std::span<std::uint8_t> pixels, int x, int y,
                                           std::uint8_t border, std::uint8_t colour,
                                           fill_scratch& scratch) {
    const bool portable = scratch.kind == fill_words::portable;
    for (fill_scratch::shape& s : scratch.shapes) {
        if (s.border == border &&
            (portable ? fill_shape<portable_words>(pixels, x, y, border, colour, s)
                      : fill_shape<vector_words>(pixels, x, y, border, colour, s))) {
            s.used = scratch.fills;
            return filled_rows{y - s.above, y + s.below};
        }
    }
    return std::nullopt;
}

// A region is remembered when it lies in at most shape_rows rows, and within
// the 62 pixels of its window that are not its edges.
void remember(const taken_region& region, int x, int y, std::uint8_t border,
              fill_scratch& scratch) {
    const int x0 = x - shape_reach;
    if (region.bottom - region.top + 1 > shape_rows || x0 < 0 || x0 > width - 64) return;
    const int w0 = x0 / 64, shift = x0 % 64;
    fill_scratch::shape s;
    s.border = border;
    s.above = y - region.top;
    s.below = region.bottom - y;
    s.used = scratch.fills;
    constexpr std::uint64_t inner = all >> 1 & all << 1;
    for (int r = region.top; r <= region.bottom; ++r) {
        const std::uint64_t* const taken = region.taken + taken_row(r + 1);
        const std::uint64_t bits =
            (taken[w0] >> shift | (shift ? taken[w0 + 1] << (64 - shift) : 0)) & inner;
        // Nothing may be taken beyond those bits.
        for (int w = region.left; w <= region.right; ++w) {
            const std::uint64_t expected = w == w0       ? bits << shift
                                           : w == w0 + 1 ? (shift ? bits >> (64 - shift) : 0)
                                                         : 0;
            if (taken[w] != expected) return;
        }
        s.rows[static_cast<std::size_t>(r - region.top)] = bits;
    }
    auto oldest = std::min_element(scratch.shapes.begin(), scratch.shapes.end(),
                                   [](const auto& a, const auto& b) { return a.used < b.used; });
    *oldest = s;
}

}  // namespace pc::fill_detail
