// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The flood fill works on rows of bits rather than on the pixels. Sixty-four
// pixels are compared with the border colour at once, giving a word with a
// bit for each pixel that is open; the run of open pixels through a seed is
// found by counting bits to the nearest border pixel on either side; what the
// fill has taken is kept in bits of its own, so that no pixel is written but
// to paint it. A run taken is followed at once into the next row (its bits,
// less what is taken there, are the seeds), and the rest of a row or the way
// back where a run grows past the one before wait as tasks on a stack.
//
// A run of the game's shapes is short: such runs are followed in a window of
// 64 pixels around them, where the next row's run is found with a handful of
// operations on one word; wider runs (the ground, a fill that escapes) in
// whole rows of words.
//
// And the game fills the same shapes over and over: small regions are
// remembered and tried first (flood_fill_shapes.cpp). The word operations,
// with vector instructions or without, are in flood_fill_words.hpp.
#include "platform/flood_fill.hpp"

#include <algorithm>
#include <bit>
#include <cassert>

#include "platform/flood_fill_words.hpp"

namespace pc {

namespace {

using namespace fill_detail;

// Every run leaves at most two tasks.
constexpr std::size_t max_tasks = 2 * std::size_t{height} * (width / 2);

// One fill: the picture, the scratch's arrays, the tasks waiting and the rows
// and words taken.
template <class ops>
struct fill_state {
    std::uint8_t* px;
    std::uint64_t* taken;  // taken row 0
    std::uint32_t* todo;
    std::size_t pending;
    int top, bottom;
    int left, right;
    std::uint8_t border;
    painter<ops> paint;
};

// A task: take the runs of row z that meet the taken bits of the row before
// it (the row above when step is 1, below when -1), either in words [first,
// last] or in the window of 64 pixels from pixel x0.
constexpr std::uint32_t task(int z, int step, int first, int last) {
    return static_cast<std::uint32_t>(z << 12 | (step > 0) << 11 | first << 4 | last);
}
constexpr std::uint32_t window_task(int z, int step, int x0) {
    return static_cast<std::uint32_t>(z << 12 | (step > 0) << 11 | 1 << 10 | x0);
}

// Where a run is followed: the row it is looked for in, the taken bits of the
// row before, the tasks waiting and the last row taken.
struct chain {
    int z;
    const std::uint64_t* source;
    std::size_t pending;
    int reached;
};

// Follows a chain in the window of 64 pixels from x0, aligned when x0 is a
// multiple of 64. Returns true when a run leaves the window (the chain is then
// at its row, not yet taken), false when the chain ends. Only the first row of
// a fill has no row before it: the seed is its source.
template <class ops, int step, bool aligned>
[[gnu::always_inline]] inline bool follow_window(const fill_state<ops>& f, chain& c, int x0,
                                                 bool from_seed) {
    // In locals: writing a pixel could change anything else, as far as the
    // compiler knows.
    std::uint8_t* const px = f.px + x0;
    std::uint64_t* const rows = f.taken;
    std::uint32_t* const todo = f.todo;
    const std::uint8_t border = f.border;
    const painter<ops> paint = f.paint;
    int z = c.z, reached = c.reached;
    const std::uint64_t* source = c.source;
    std::size_t pending = c.pending;

    const int w0 = x0 / 64, shift = x0 % 64;  // shift is 0 when aligned, else 1 to 63
    const auto window = [=](const std::uint64_t* bits) {
        if constexpr (aligned)
            return bits[w0];
        else
            return bits[w0] >> shift | bits[w0 + 1] << (64 - shift);
    };
    std::uint64_t prev = window(source);
    std::uint64_t known = from_seed ? 0 : prev;  // what is taken in the row before
    bool leaves = false;
    for (;;) {
        std::uint64_t* const here = rows + taken_row(z + 1);
        std::uint8_t* const row = px + static_cast<std::size_t>(z) * width;
        std::uint64_t seeds = prev & ~window(here);
        if (!seeds) break;
        const std::uint64_t open = ops::open(row, border);
        seeds &= open;
        if (!seeds) break;

        // The run through the lowest seed, between the border pixels nearest
        // to it; both must lie in the window.
        const std::uint64_t lowest = seeds & (~seeds + 1);
        const std::uint64_t below = ~open & (lowest - 1), above = ~open & ~(lowest - 1);
        if (!below || !above) {
            leaves = true;
            break;
        }
        const int start = 64 - std::countl_zero(below), end = std::countr_zero(above);
        const std::uint64_t run = (all << start) & ((std::uint64_t{1} << end) - 1);
        here[w0] |= run << shift;
        if constexpr (!aligned) here[w0 + 1] |= run >> (64 - shift);
        paint(row + start, end - start);
        reached = z;

        // Other seeds of this row wait, and so does the way back where the
        // run is wider than what is taken before it (if it meets open pixels
        // there). The way on is taken in any case: the next row gives no
        // seeds if all the run meets there is taken, as the rows beyond the
        // picture are.
        if (seeds & ~run) todo[pending++] = window_task(z, step, x0);
        if (run & ~known) {
            std::uint64_t back = run & ~window(here - step * words);
            if (back) back &= ops::open(row - step * width, border);
            if (back) todo[pending++] = window_task(z - step, -step, x0);
        }
        source = here;
        prev = known = run;
        z += step;
    }
    c = {z, source, pending, reached};
    return leaves;
}

// The window for a run [start, end) of at most 48 pixels: the aligned word
// that holds it with a pixel to spare on either side, or else 64 pixels
// around it.
int window_for(int start, int end) {
    const int w = start / 64;
    if (start > 64 * w && end < 64 * w + 64) return 64 * w;
    return std::clamp(start - (64 - (end - start)) / 2, 0, width - 64);
}

// Does a task, seeded from source: takes the runs of row z that meet the
// source's bits, in words [first, last] or, for x0 >= 0, in the window from
// x0, and follows each on in the direction of step for as long as it goes on.
template <class ops, int step>
void follow(fill_state<ops>& f, const std::uint64_t* source, int z, int first, int last, int x0,
            bool from_seed = false) {
    std::uint8_t* const px = f.px;
    std::uint64_t* const rows = f.taken;
    std::uint32_t* const todo = f.todo;
    const std::uint8_t border = f.border;
    const painter<ops> paint = f.paint;
    const int from = z;
    chain c{z, source, f.pending, z};
    int left = f.left, right = f.right;
    for (;;) {
        if (x0 >= 0) {
            left = std::min(left, x0 / 64);
            right = std::max(right, (x0 + 63) / 64);
            const bool leaves = x0 % 64 == 0 ? follow_window<ops, step, true>(f, c, x0, from_seed)
                                             : follow_window<ops, step, false>(f, c, x0, from_seed);
            if (!leaves) break;
            first = x0 / 64;
            last = (x0 + 63) / 64;
            from_seed = false;
        }
        z = c.z;
        source = c.source;
        std::size_t pending = c.pending;
        std::uint64_t* const taken = rows + taken_row(z + 1);
        std::uint8_t* const line = px + static_cast<std::size_t>(z) * width;

        // The first seed: a bit of the source not yet taken here, on an open
        // pixel.
        int w = first;
        std::uint64_t seeds = 0, open = 0;
        for (; w <= last; ++w) {
            seeds = source[w] & ~taken[w];
            if (!seeds) continue;
            open = ops::open(line + 64 * w, border);
            seeds &= open;
            if (seeds) break;
        }
        if (w > last) break;

        // Its run, [start, end), up to the nearest border pixels.
        const int b = std::countr_zero(seeds);
        std::uint64_t closed = ~open & ((std::uint64_t{1} << b) - 1);
        int k = w;
        while (!closed && --k >= 0) closed = ~ops::open(line + 64 * k, border);
        const int start = k < 0 ? 0 : 64 * k + 64 - std::countl_zero(closed);
        const int run_first = k < 0 ? 0 : k + (closed >> 63 != 0);
        closed = ~open & (all << b);
        k = w;
        while (!closed && ++k < words) closed = ~ops::open(line + 64 * k, border);
        const int end = k == words ? width : 64 * k + std::countr_zero(closed);
        const int run_last = k == words || (closed & 1) ? k - 1 : k;
        // The open pixels of word k, where the run ends (when it ends before
        // the row does).
        const std::uint64_t open_k = k == w ? open : ~closed;

        // Taken and painted; what it meets before and after not yet taken.
        const std::uint64_t head = all << (start & 63);
        const std::uint64_t tail = all >> (63 - ((end - 1) & 63));
        const std::uint64_t* const before = taken - step * words;
        const std::uint64_t* const after = taken + step * words;
        std::uint64_t back, on;
        if (run_first == run_last) {
            const std::uint64_t bits = head & tail;
            taken[run_first] |= bits;
            back = bits & ~before[run_first];
            on = bits & ~after[run_first];
        } else {
            taken[run_first] |= head;
            back = head & ~before[run_first];
            on = head & ~after[run_first];
            for (int j = run_first + 1; j < run_last; ++j) {
                taken[j] = all;
                back |= ~before[j];
                on |= ~after[j];
            }
            taken[run_last] |= tail;
            back |= tail & ~before[run_last];
            on |= tail & ~after[run_last];
        }
        paint(line + start, end - start);
        c.reached = z;
        left = std::min(left, run_first);
        right = std::max(right, run_last);

        // The rest of this row waits, and so does the way back (where it
        // meets open pixels); the way on is followed at once.
        if (k < last || (k == last && (source[k] & ~taken[k] & open_k)))
            todo[pending++] = task(z, step, source[k] & ~taken[k] & open_k ? k : k + 1, last);
        if (back && run_first == run_last)
            back &= ops::open(line - step * width + 64 * run_first, border);
        if (back) todo[pending++] = task(z - step, -step, run_first, run_last);
        c.pending = pending;
        if (!on) break;
        c.source = taken;
        c.z = z + step;
        first = run_first;
        last = run_last;
        x0 = end - start <= 48 ? window_for(start, end) : -1;
    }
    f.pending = c.pending;
    f.top = std::min({f.top, from, c.reached});
    f.bottom = std::max({f.bottom, from, c.reached});
    f.left = left;
    f.right = right;
}

// A fill from (x, y), the seed, that no remembered shape took: the region
// looked for, taken, painted and remembered if small, and the scratch left
// as it was.
template <class ops>
filled_rows search(std::span<std::uint8_t> pixels, int x, int y, std::uint8_t border,
                   std::uint8_t colour, fill_scratch& scratch) {
    fill_state<ops> f{.px = pixels.data(),
                      .taken = scratch.taken.data(),
                      .todo = scratch.todo.data(),
                      .pending = 0,
                      .top = y,
                      .bottom = y,
                      .left = words,
                      .right = -1,
                      .border = border,
                      .paint = painter<ops>(pixels, colour)};
    std::uint64_t* const seed = f.taken + taken_row(seed_row);
    seed[x / 64] = std::uint64_t{1} << (x % 64);
    // The first window is chosen for a shape of 33 pixels around the seed.
    follow<ops, 1>(f, seed, y, 0, 0, window_for(std::max(x - 16, 0), std::min(x + 17, width)),
                   true);
    seed[x / 64] = 0;
    while (f.pending > 0) {
        const std::uint32_t t = f.todo[--f.pending];
        const int z = static_cast<int>(t >> 12);
        const int x0 = t >> 10 & 1 ? static_cast<int>(t & 1023) : -1;
        const int first = static_cast<int>(t >> 4 & 15), last = static_cast<int>(t & 15);
        if (t >> 11 & 1)
            follow<ops, 1>(f, f.taken + taken_row(z), z, first, last, x0);
        else
            follow<ops, -1>(f, f.taken + taken_row(z + 2), z, first, last, x0);
    }

    remember({f.taken, f.top, f.bottom, f.left, f.right}, x, y, border, scratch);
    // Leave the scratch as it was.
    for (int row = f.top; row <= f.bottom; ++row)
        for (int w = f.left; w <= f.right; ++w) f.taken[taken_row(row + 1) + w] = 0;
    return {f.top, f.bottom};
}

}  // namespace

fill_scratch::fill_scratch(fill_words kind)
    : kind(kind), taken(taken_row(taken_rows)), todo(max_tasks) {
    std::fill_n(taken.begin(), words, all);
    std::fill_n(taken.begin() + static_cast<std::ptrdiff_t>(taken_row(height + 1)), words, all);
}

std::optional<filled_rows> flood_fill(std::span<std::uint8_t> pixels, int x, int y,
                                      std::uint8_t border, std::uint8_t colour,
                                      fill_scratch& scratch) {
    assert(pixels.size() == std::size_t{width} * height);
    if (x < 0 || x >= width || y < 0 || y >= height) return std::nullopt;
    if (pixels[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)] == border)
        return std::nullopt;

    ++scratch.fills;
    if (const auto rows = fill_remembered(pixels, x, y, border, colour, scratch)) return rows;
    if (scratch.kind == fill_words::portable)
        return search<portable_words>(pixels, x, y, border, colour, scratch);
    return search<vector_words>(pixels, x, y, border, colour, scratch);
}

}  // namespace pc
