// The graphics surface: 640 x 480 palette indices, integer line and circle
// rasterisers, and a boundary flood fill. Only solid fills exist: fill
// pattern 0 fills with colour 0 (the empty fill), every other pattern fills
// solid with the given colour.
#include "graphics.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "display.hpp"
#include "machine.hpp"

namespace pc {

namespace {

constexpr std::size_t index_of(int x, int y) {
    return static_cast<std::size_t>(y) * screen_width + static_cast<std::size_t>(x);
}

constexpr bool on_screen(int x, int y) {
    return x >= 0 && x < screen_width && y >= 0 && y < screen_height;
}

}  // namespace

graphics_surface::graphics_surface()
    : pixels_(static_cast<std::size_t>(screen_width) * screen_height, 0) {
    // Every pixel can be pushed at most twice (from the row above and below).
    fill_stack_.reserve(2 * pixels_.size() + 1);
}

void graphics_surface::start() {
    on_ = true;
    started_ = true;
    failure_.reset();
    std::fill(pixels_.begin(), pixels_.end(), std::uint8_t{0});
    background_ = 0;
    color_ = 15;
    fill_color_ = 15;
    changed();
}

void graphics_surface::stop() {
    on_ = false;
    changed();
}

void graphics_surface::refuse(std::string reason) {
    failure_ = std::move(reason);
}

std::string graphics_surface::off_reason() const {
    return failure_   ? *failure_
           : started_ ? "graphics mode was closed"
                      : "graphics mode was never started";
}

std::array<std::uint32_t, 16> graphics_surface::palette() const {
    std::array<std::uint32_t, 16> p = ega_palette;
    p[0] = ega_palette[static_cast<std::size_t>(background_)];
    return p;
}

void graphics_surface::setbkcolor(int color) {
    const int c = color & 15;
    if (c == background_) return;
    background_ = c;
    changed();
}

void graphics_surface::setcolor(int color) {
    color_ = color & 15;
}

void graphics_surface::setfillstyle(int pattern, int color) {
    fill_color_ = pattern == 0 ? 0 : color & 15;
}

void graphics_surface::line(int x1, int y1, int x2, int y2) {
    // Nothing to draw when both ends lie beyond the same edge.
    if ((x1 < 0 && x2 < 0) || (y1 < 0 && y2 < 0) || (x1 >= screen_width && x2 >= screen_width) ||
        (y1 >= screen_height && y2 >= screen_height))
        return;
    drawn_ = false;
    long long x = x1, y = y1;
    const long long dx = std::llabs(static_cast<long long>(x2) - x1);
    const long long dy = -std::llabs(static_cast<long long>(y2) - y1);
    const int sx = x1 < x2 ? 1 : -1;
    const int sy = y1 < y2 ? 1 : -1;
    long long err = dx + dy;
    for (;;) {
        plot(static_cast<int>(x), static_cast<int>(y));
        if (x == x2 && y == y2) break;
        const long long e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    if (drawn_) changed();
}

void graphics_surface::circle(int cx, int cy, int radius) {
    if (radius < 0) return;
    if (static_cast<long long>(cx) + radius < 0 ||
        static_cast<long long>(cx) - radius >= screen_width ||
        static_cast<long long>(cy) + radius < 0 ||
        static_cast<long long>(cy) - radius >= screen_height)
        return;
    // A ring wider than the distance to every corner of the screen misses it.
    // Only a radius beyond the screen's size can do that and still cost much
    // to walk; every smaller ring is simply drawn, clipped.
    if (radius > screen_width + screen_height) {
        double farthest = 0;
        for (const int corner_x : {0, screen_width - 1})
            for (const int corner_y : {0, screen_height - 1})
                farthest =
                    std::max(farthest, std::hypot(double(corner_x) - cx, double(corner_y) - cy));
        if (radius > farthest + 2) return;
    }
    drawn_ = false;
    int x = 0, y = radius;
    long long d = 1 - static_cast<long long>(radius);
    while (x <= y) {
        plot(cx + x, cy + y);
        plot(cx - x, cy + y);
        plot(cx + x, cy - y);
        plot(cx - x, cy - y);
        plot(cx + y, cy + x);
        plot(cx - y, cy + x);
        plot(cx + y, cy - x);
        plot(cx - y, cy - x);
        ++x;
        if (d < 0) {
            d += 2LL * x + 1;
        } else {
            --y;
            d += 2LL * (x - y) + 1;
        }
    }
    if (drawn_) changed();
}

// The flood fill scans eight pixels at a time. A pixel is open when it is not
// of the border colour and not yet visited; a filled pixel carries the visited
// bit until the fill ends, so that pixels already in the fill colour are still
// filled and crossed.
namespace {

static_assert(std::endian::native == std::endian::little, "the fill reads pixels in words");

constexpr std::uint8_t visited = 0x80;
constexpr std::uint64_t low_bits = 0x0101010101010101u;
constexpr std::uint64_t high_bits = 0x8080808080808080u;

std::uint64_t load8(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;  // pixel j of the eight is byte j
}

// The high bit of byte j is set when pixel j of the eight is open.
std::uint64_t open_bytes(std::uint64_t w, std::uint64_t edge8) {
    const std::uint64_t x = w ^ edge8;
    const std::uint64_t is_edge = ~(((x & ~high_bits) + ~high_bits) | x | ~high_bits);
    return ~(w | is_edge) & high_bits;
}

}  // namespace

void graphics_surface::floodfill(int seed_x, int seed_y, int border) {
    if (!on_screen(seed_x, seed_y)) return;
    const auto edge = static_cast<std::uint8_t>(border & 15);
    if (pixels_[index_of(seed_x, seed_y)] == edge) return;

    const auto painted = static_cast<std::uint8_t>(fill_color_ | visited);
    const std::uint64_t edge8 = edge * low_bits;
    std::uint8_t* const px = pixels_.data();
    const auto open = [px, edge](std::size_t i) { return px[i] != edge && px[i] < visited; };
    constexpr std::size_t width = screen_width;
    std::size_t top = pixels_.size(), bottom = 0, leftmost = width, rightmost = 0;

    // Pushes the first pixel of every run of open pixels in [from, last].
    const auto seed_runs = [&](std::size_t from, std::size_t last) {
        std::uint64_t carry = 0;  // high bit set when the pixel before is open
        std::size_t k = from;
        for (; k + 8 <= last + 1; k += 8) {
            const std::uint64_t open8 = open_bytes(load8(px + k), edge8);
            for (std::uint64_t starts = open8 & ~((open8 << 8) | carry); starts;
                 starts &= starts - 1)
                fill_stack_.push_back(static_cast<std::uint32_t>(k + std::countr_zero(starts) / 8));
            carry = open8 >> 56;
        }
        bool in_run = carry != 0;
        for (; k <= last; ++k) {
            const bool o = open(k);
            if (o && !in_run) fill_stack_.push_back(static_cast<std::uint32_t>(k));
            in_run = o;
        }
    };

    fill_stack_.clear();
    fill_stack_.push_back(static_cast<std::uint32_t>(index_of(seed_x, seed_y)));
    while (!fill_stack_.empty()) {
        const std::size_t i = fill_stack_.back();
        fill_stack_.pop_back();
        if (!open(i)) continue;
        const std::size_t row = i - i % width, row_end = row + width;
        std::size_t left = i, right = i + 1;  // the span is [left, right)
        while (right + 8 <= row_end) {
            const std::uint64_t open8 = open_bytes(load8(px + right), edge8);
            if (open8 != high_bits) {
                right += static_cast<std::size_t>(std::countr_zero(~open8 & high_bits) / 8);
                break;
            }
            right += 8;
        }
        if (right + 8 > row_end)
            while (right < row_end && open(right)) ++right;
        while (left >= row + 8) {
            const std::uint64_t open8 = open_bytes(load8(px + left - 8), edge8);
            if (open8 != high_bits) {
                left -= static_cast<std::size_t>(std::countl_zero(~open8 & high_bits) / 8);
                break;
            }
            left -= 8;
        }
        if (left < row + 8)
            while (left > row && open(left - 1)) --left;
        std::memset(px + left, painted, right - left);
        top = std::min(top, row);
        bottom = std::max(bottom, row);
        leftmost = std::min(leftmost, left - row);
        rightmost = std::max(rightmost, right - row);
        if (row > 0) seed_runs(left - width, right - 1 - width);
        if (row_end < pixels_.size()) seed_runs(left + width, right - 1 + width);
    }
    // Clear the visited bits in the rectangle the fill touched.
    constexpr std::uint64_t colour_bits = 0x0F0F0F0F0F0F0F0Fu;
    for (std::size_t row = top; row <= bottom; row += width) {
        std::size_t k = row + leftmost;
        for (const std::size_t end = row + rightmost; k + 8 <= end; k += 8) {
            const std::uint64_t w = load8(px + k) & colour_bits;
            std::memcpy(px + k, &w, sizeof w);
        }
        for (; k < row + rightmost; ++k) px[k] = static_cast<std::uint8_t>(px[k] & 15);
    }
    changed();
}

int graphics_surface::getpixel(int x, int y) const {
    return on_screen(x, y) ? pixels_[index_of(x, y)] : 0;
}

void graphics_surface::cleardevice() {
    std::fill(pixels_.begin(), pixels_.end(), std::uint8_t{0});
    changed();
}

void graphics_surface::paint_cell(int x, int y, std::uint8_t ch, std::uint8_t fg, std::uint8_t bg) {
    draw_cell(pixels_.data() + index_of(x, y), screen_width, ch, fg, bg);
    changed();
}

void initgraph(std::int16_t* driver, std::int16_t* mode, const char*) {
    current().start_graphics(driver, mode);
}
void closegraph() {
    current().stop_graphics();
}
void setbkcolor(int color) {
    current().require_graphics().setbkcolor(color);
}
void setcolor(int color) {
    current().require_graphics().setcolor(color);
}
void setfillstyle(int pattern, int color) {
    current().require_graphics().setfillstyle(pattern, color);
}
void line(int x1, int y1, int x2, int y2) {
    current().require_graphics().line(x1, y1, x2, y2);
}
void circle(int x, int y, int radius) {
    current().require_graphics().circle(x, y, radius);
}
void floodfill(int x, int y, int border) {
    current().require_graphics().floodfill(x, y, border);
}
int getpixel(int x, int y) {
    return current().require_graphics().getpixel(x, y);
}
void cleardevice() {
    current().require_graphics().cleardevice();
}

}  // namespace pc
