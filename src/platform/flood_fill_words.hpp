// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// What the flood fill's two sources share (flood_fill.cpp, the search, and
// flood_fill_shapes.cpp, the remembered shapes): the picture's rows seen as
// words of 64 pixels, the bits of what a fill has taken, and the two word
// operations everything else is built on, comparing 64 pixels with the
// border colour and painting a short run. Those come in two kinds: with the
// machine's vector instructions where it has them (SSE2 on x86-64), and in
// plain 64-bit words, which every other machine runs (the browser's build
// among them) and which tests run too (fill_words::portable).
// Both give the same bits and the same pixels.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/flood_fill.hpp"
#include "platform/graphics.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pc::fill_detail {

inline constexpr int width = screen_width;
inline constexpr int height = screen_height;
inline constexpr int words = width / 64;  // in a row
static_assert(words * 64 == width, "a row is a whole number of words");

inline constexpr std::uint64_t all = ~std::uint64_t{0};

// The scratch's taken rows: row r of the picture is taken row r + 1, between
// two rows that count as wholly taken, so that no run looks beyond the
// picture; the seed is a row of its own after them.
inline constexpr int taken_rows = height + 3;
inline constexpr int seed_row = height + 2;
constexpr std::size_t taken_row(int r) {
    return static_cast<std::size_t>(r) * words;
}

// From first_bytes + 16 - n, 16 bytes of which the first n are all ones.
inline constexpr std::uint8_t first_bytes[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The word operations in plain 64-bit words.
struct portable_words {
    // Bit j is set when pixel j of the 64 at p is not of the border colour.
    static std::uint64_t open(const std::uint8_t* p, std::uint8_t border) {
        static_assert(std::endian::native == std::endian::little, "pixels are read in words");
        constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;
        constexpr std::uint64_t high = 0x8080808080808080u;
        const std::uint64_t edge8 = border * 0x0101010101010101u;
        std::uint64_t open = 0;
        for (int i = 0; i < 8; ++i) {
            std::uint64_t w;
            std::memcpy(&w, p + 8 * i, sizeof w);
            const std::uint64_t x = w ^ edge8;  // a byte is 0 on the border colour
            const std::uint64_t nonzero = (((x & low7) + low7) | x) & high;   // its high bit, else
            open |= ((nonzero >> 7) * 0x0102040810204080u) >> 56 << (8 * i);  // gathered to 8 bits
        }
        return open;
    }
    // The first n of the 16 pixels at p (n at most 16) take the colour c8
    // holds in each of its bytes; the rest keep theirs.
    static void blend16(std::uint8_t* p, int n, std::uint64_t c8) {
        std::uint64_t lo, hi, lo_mask, hi_mask;
        std::memcpy(&lo, p, 8);
        std::memcpy(&hi, p + 8, 8);
        std::memcpy(&lo_mask, first_bytes + 16 - n, 8);
        std::memcpy(&hi_mask, first_bytes + 24 - n, 8);
        lo = (lo & ~lo_mask) | (c8 & lo_mask);
        hi = (hi & ~hi_mask) | (c8 & hi_mask);
        std::memcpy(p, &lo, 8);
        std::memcpy(p + 8, &hi, 8);
    }
};

#if defined(__SSE2__)
// The word operations in SSE2, 16 pixels at a time.
struct vector_words {
    static std::uint64_t open(const std::uint8_t* p, std::uint8_t border) {
        const __m128i edge = _mm_set1_epi8(static_cast<char>(border));
        const auto closed16 = [&](int i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
            return std::uint64_t{
                static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, edge)))};
        };
        return ~(closed16(0) | closed16(1) << 16 | closed16(2) << 32 | closed16(3) << 48);
    }
    static void blend16(std::uint8_t* p, int n, std::uint64_t c8) {
        const __m128i mask =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(first_bytes + 16 - n));
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i c16 = _mm_set1_epi64x(static_cast<long long>(c8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                         _mm_or_si128(_mm_and_si128(mask, c16), _mm_andnot_si128(mask, old)));
    }
};
#else
using vector_words = portable_words;
#endif

// Paints runs of one colour with the word operations of ops. A run of the
// game's shapes is shorter than a call to memset is worth: up to 16 pixels
// are blended into the 16 from the run's start (where the picture goes on
// that far), up to 64 written 8 at a time.
template <class ops>
class painter {
  public:
    painter(std::span<std::uint8_t> pixels, std::uint8_t colour)
        : end_(pixels.data() + pixels.size()), c8_(colour * 0x0101010101010101u) {}

    void operator()(std::uint8_t* p, int n) const {
        if (n <= 16 && end_ - p >= 16) {
            ops::blend16(p, n, c8_);
        } else if (n >= 8 && n <= 64) {
            for (int i = 0; i < n - 8; i += 8) std::memcpy(p + i, &c8_, 8);
            std::memcpy(p + n - 8, &c8_, 8);
        } else {
            std::memset(p, static_cast<int>(c8_ & 0xFF), static_cast<std::size_t>(n));
        }
    }

  private:
    const std::uint8_t* end_;
    std::uint64_t c8_;
};

// What a fill has just taken: the scratch's taken rows, and the rows and the
// words of them that hold it.
struct taken_region {
    const std::uint64_t* taken;  // taken row 0
    int top, bottom;
    int left, right;
};

// Fills from (x, y) with a shape the scratch remembers, if one of the border
// colour is the region the fill would take there, returning its rows;
// none, changing nothing, if none is.
std::optional<filled_rows> fill_remembered(std::span<std::uint8_t> pixels, int x, int y,
                                           std::uint8_t border, std::uint8_t colour,
                                           fill_scratch& scratch);

// Remembers the region just taken by a fill from (x, y) when it is small
// enough, in place of the shape used least lately.
void remember(const taken_region& region, int x, int y, std::uint8_t border, fill_scratch& scratch);

}  // namespace pc::fill_detail
