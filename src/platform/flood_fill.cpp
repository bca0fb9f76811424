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
// And the game fills the same shapes over and over: it erases a ball, a shot
// or the ship with a fill of the region its last fill took, and draws it
// again a little further on. So small regions are remembered, relative to
// their seeds, and tried first: a region that holds the seed, is connected,
// has all its pixels open and no open pixel beside it outside it is the
// region the fill takes, and is painted without being looked for.
#include "platform/flood_fill.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>

#include "platform/graphics.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pc {

namespace {

constexpr int width = screen_width;
constexpr int height = screen_height;
constexpr int words = width / 64;  // in a row
static_assert(words * 64 == width, "a row is a whole number of words");
// Every run leaves at most two tasks.
constexpr std::size_t max_tasks = 2 * std::size_t{height} * (width / 2);

constexpr std::uint64_t all = ~std::uint64_t{0};

// The scratch's taken rows: row r of the picture is taken row r + 1, between
// two rows that count as wholly taken, so that no run looks beyond the
// picture; the seed is a row of its own after them.
constexpr int taken_rows = height + 3;
constexpr int seed_row = height + 2;
constexpr std::size_t taken_row(int r) {
    return static_cast<std::size_t>(r) * words;
}

// Bit j is set when pixel j of the 64 at p is not of the border colour.
inline std::uint64_t open_word(const std::uint8_t* p, std::uint8_t border) {
#if defined(__SSE2__)
    const __m128i edge = _mm_set1_epi8(static_cast<char>(border));
    const auto closed16 = [&](int i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        return std::uint64_t{
            static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, edge)))};
    };
    return ~(closed16(0) | closed16(1) << 16 | closed16(2) << 32 | closed16(3) << 48);
#else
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
#endif
}

// Paints runs of one colour. A run of the game's shapes is shorter than a
// call to memset is worth: up to 16 pixels are blended into the 16 from the
// run's start (where the picture goes on that far), up to 64 written 8 at a
// time.
class painter {
  public:
    painter(std::span<std::uint8_t> pixels, std::uint8_t colour)
        : end_(pixels.data() + pixels.size()), c8_(colour * 0x0101010101010101u) {}

    void operator()(std::uint8_t* p, int n) const {
        if (n <= 16 && end_ - p >= 16) {
#if defined(__SSE2__)
            const __m128i mask =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(first_bytes + 16 - n));
            const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i c16 = _mm_set1_epi64x(static_cast<long long>(c8_));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                             _mm_or_si128(_mm_and_si128(mask, c16), _mm_andnot_si128(mask, old)));
#else
            std::uint64_t lo, hi, lo_mask, hi_mask;
            std::memcpy(&lo, p, 8);
            std::memcpy(&hi, p + 8, 8);
            std::memcpy(&lo_mask, first_bytes + 16 - n, 8);
            std::memcpy(&hi_mask, first_bytes + 24 - n, 8);
            lo = (lo & ~lo_mask) | (c8_ & lo_mask);
            hi = (hi & ~hi_mask) | (c8_ & hi_mask);
            std::memcpy(p, &lo, 8);
            std::memcpy(p + 8, &hi, 8);
#endif
        } else if (n >= 8 && n <= 64) {
            for (int i = 0; i < n - 8; i += 8) std::memcpy(p + i, &c8_, 8);
            std::memcpy(p + n - 8, &c8_, 8);
        } else {
            std::memset(p, static_cast<int>(c8_ & 0xFF), static_cast<std::size_t>(n));
        }
    }

  private:
    // From first_bytes + 16 - n, 16 bytes of which the first n are all ones.
    static constexpr std::uint8_t first_bytes[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                     0xFF, 0xFF, 0xFF, 0xFF};
    const std::uint8_t* end_;
    std::uint64_t c8_;
};

// One fill: the picture, the scratch's arrays, the tasks waiting and the rows
// and words taken.
struct fill_state {
    std::uint8_t* px;
    std::uint64_t* taken;  // taken row 0
    std::uint32_t* todo;
    std::size_t pending;
    int top, bottom;
    int left, right;
    std::uint8_t border;
    painter paint;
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
template <int step, bool aligned>
[[gnu::always_inline]] inline bool follow_window(const fill_state& f, chain& c, int x0,
                                                 bool from_seed) {
    // In locals: writing a pixel could change anything else, as far as the
    // compiler knows.
    std::uint8_t* const px = f.px + x0;
    std::uint64_t* const rows = f.taken;
    std::uint32_t* const todo = f.todo;
    const std::uint8_t border = f.border;
    const painter paint = f.paint;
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
        const std::uint64_t open = open_word(row, border);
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
            if (back) back &= open_word(row - step * width, border);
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
template <int step>
void follow(fill_state& f, const std::uint64_t* source, int z, int first, int last, int x0,
            bool from_seed = false) {
    std::uint8_t* const px = f.px;
    std::uint64_t* const rows = f.taken;
    std::uint32_t* const todo = f.todo;
    const std::uint8_t border = f.border;
    const painter paint = f.paint;
    const int from = z;
    chain c{z, source, f.pending, z};
    int left = f.left, right = f.right;
    for (;;) {
        if (x0 >= 0) {
            left = std::min(left, x0 / 64);
            right = std::max(right, (x0 + 63) / 64);
            const bool leaves = x0 % 64 == 0 ? follow_window<step, true>(f, c, x0, from_seed)
                                             : follow_window<step, false>(f, c, x0, from_seed);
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
            open = open_word(line + 64 * w, border);
            seeds &= open;
            if (seeds) break;
        }
        if (w > last) break;

        // Its run, [start, end), up to the nearest border pixels.
        const int b = std::countr_zero(seeds);
        std::uint64_t closed = ~open & ((std::uint64_t{1} << b) - 1);
        int k = w;
        while (!closed && --k >= 0) closed = ~open_word(line + 64 * k, border);
        const int start = k < 0 ? 0 : 64 * k + 64 - std::countl_zero(closed);
        const int run_first = k < 0 ? 0 : k + (closed >> 63 != 0);
        closed = ~open & (all << b);
        k = w;
        while (!closed && ++k < words) closed = ~open_word(line + 64 * k, border);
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
            back &= open_word(line - step * width + 64 * run_first, border);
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

// A remembered shape's window: the 64 pixels from 32 left of the seed. Its
// rows: fill_shape reads two rows past a shape's last, which are 0.
constexpr int shape_reach = 32;
constexpr int shape_rows =
    static_cast<int>(std::tuple_size_v<decltype(fill_scratch::shape::rows)>) - 2;

// Fills from (x, y) with a remembered shape, if it is the region the fill
// takes there: its rows, and the rows above and below them, are compared
// with the picture first, and nothing is painted unless all agree.
bool fill_shape(std::span<std::uint8_t> pixels, int x, int y, std::uint8_t border,
                std::uint8_t colour, const fill_scratch::shape& s) {
    const int x0 = x - shape_reach, top = y - s.above, bottom = y + s.below;
    if (x0 < 0 || x0 > width - 64 || top < 1 || bottom > height - 2) return false;
    std::uint8_t* const px = pixels.data() + x0;
    // From the row above the shape to the row below it.
    std::uint64_t before = 0, in = 0;
    for (int r = top - 1, i = 0; r <= bottom + 1; ++r, ++i) {
        const std::uint64_t after = s.rows[static_cast<std::size_t>(i)];
        const std::uint64_t open = open_word(px + static_cast<std::size_t>(r) * width, border);
        const std::uint64_t beside = in << 1 | in >> 1 | before | after;
        if ((in & ~open) | (beside & open & ~in)) return false;
        before = in;
        in = after;
    }
    const painter paint(pixels, colour);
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

// Remembers the region just taken by a fill from (x, y), when it is small
// enough: in at most shape_rows rows, and within the 62 pixels of its window
// that are not its edges.
void remember(const fill_state& f, int x, int y, std::uint8_t border, fill_scratch& scratch) {
    const int x0 = x - shape_reach;
    if (f.bottom - f.top + 1 > shape_rows || x0 < 0 || x0 > width - 64) return;
    const int w0 = x0 / 64, shift = x0 % 64;
    fill_scratch::shape s;
    s.border = border;
    s.above = y - f.top;
    s.below = f.bottom - y;
    s.used = scratch.fills;
    constexpr std::uint64_t inner = all >> 1 & all << 1;
    for (int r = f.top; r <= f.bottom; ++r) {
        const std::uint64_t* const taken = f.taken + taken_row(r + 1);
        const std::uint64_t bits =
            (taken[w0] >> shift | (shift ? taken[w0 + 1] << (64 - shift) : 0)) & inner;
        // Nothing may be taken beyond those bits.
        for (int w = f.left; w <= f.right; ++w) {
            const std::uint64_t expected = w == w0       ? bits << shift
                                           : w == w0 + 1 ? (shift ? bits >> (64 - shift) : 0)
                                                         : 0;
            if (taken[w] != expected) return;
        }
        s.rows[static_cast<std::size_t>(r - f.top)] = bits;
    }
    auto oldest = std::min_element(scratch.shapes.begin(), scratch.shapes.end(),
                                   [](const auto& a, const auto& b) { return a.used < b.used; });
    *oldest = s;
}

}  // namespace

fill_scratch::fill_scratch() : taken(taken_row(taken_rows)), todo(max_tasks) {
    std::fill_n(taken.begin(), words, all);
    std::fill_n(taken.begin() + static_cast<std::ptrdiff_t>(taken_row(height + 1)), words, all);
}

bool flood_fill(std::span<std::uint8_t> pixels, int x, int y, std::uint8_t border,
                std::uint8_t colour, fill_scratch& scratch) {
    assert(pixels.size() == std::size_t{width} * height);
    if (x < 0 || x >= width || y < 0 || y >= height) return false;
    if (pixels[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)] == border)
        return false;

    ++scratch.fills;
    for (fill_scratch::shape& s : scratch.shapes) {
        if (s.border == border && fill_shape(pixels, x, y, border, colour, s)) {
            s.used = scratch.fills;
            return true;
        }
    }

    fill_state f{pixels.data(), scratch.taken.data(),   scratch.todo.data(), 0, y, y, words, -1,
                 border,        painter(pixels, colour)};
    std::uint64_t* const seed = f.taken + taken_row(seed_row);
    seed[x / 64] = std::uint64_t{1} << (x % 64);
    // The first window is chosen for a shape of 33 pixels around the seed.
    follow<1>(f, seed, y, 0, 0, window_for(std::max(x - 16, 0), std::min(x + 17, width)), true);
    seed[x / 64] = 0;
    while (f.pending > 0) {
        const std::uint32_t t = f.todo[--f.pending];
        const int z = static_cast<int>(t >> 12);
        const int x0 = t >> 10 & 1 ? static_cast<int>(t & 1023) : -1;
        const int first = static_cast<int>(t >> 4 & 15), last = static_cast<int>(t & 15);
        if (t >> 11 & 1)
            follow<1>(f, f.taken + taken_row(z), z, first, last, x0);
        else
            follow<-1>(f, f.taken + taken_row(z + 2), z, first, last, x0);
    }

    remember(f, x, y, border, scratch);
    // Leave the scratch as it was.
    for (int row = f.top; row <= f.bottom; ++row)
        for (int w = f.left; w <= f.right; ++w) f.taken[taken_row(row + 1) + w] = 0;
    return true;
}

}  // namespace pc
