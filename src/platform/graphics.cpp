// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The graphics surface: 640 x 480 palette indices, integer line and circle
// rasterisers, and the boundary flood fill (flood_fill.hpp). Only solid fills
// exist: fill pattern 0 fills with colour 0 (the empty fill), every other
// pattern fills solid with the given colour.
#include "platform/graphics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/display.hpp"

namespace pc {

namespace {

// Does no range check: a caller must know the point is on the screen, as getpixel does by testing
// on_screen first. Row 2, x 5 gives 2 * 640 + 5 = 1285.
constexpr std::size_t index_of(int x, int y) {
    return static_cast<std::size_t>(y) * screen_width + static_cast<std::size_t>(x);
}

constexpr bool on_screen(int x, int y) {
    return x >= 0 && x < screen_width && y >= 0 && y < screen_height;
}

}  // namespace

graphics_surface::graphics_surface()
    : pixels_(static_cast<std::size_t>(screen_width) * screen_height, 0) {
    drawn_rows_.add_all();
}

void graphics_surface::start() {
    on_ = true;
    started_ = true;
    // An earlier refusal is forgotten here, so that after a later stop() off_reason() says the
    // mode was closed.
    failure_.reset();
    std::fill(pixels_.begin(), pixels_.end(), std::uint8_t{0});
    drawn_rows_.add_all();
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
    // A recorded failure wins over started_: a refusal that comes after a session was closed is
    // the reason given.
    return failure_   ? *failure_
           : started_ ? "graphics mode was closed"
                      : "graphics mode was never started";
}

std::array<std::uint32_t, 16> graphics_surface::palette() const {
    std::array<std::uint32_t, 16> p = ega_palette;
    // Pixels keep index 0 whatever the background, so changing it recolours them all through this
    // one entry.
    p[0] = ega_palette[static_cast<std::size_t>(background_)];
    return p;
}

void graphics_surface::setbkcolor(int color) {
    const int c = color & 15;
    if (c == background_) return;
    background_ = c;
    // Only the version moves: no pixel is written, so no row is marked as drawn.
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
    // plot() sets this when a pixel lands on the screen; a line that passes the corner outside
    // leaves it false, and then neither rows nor version change.
    drawn_ = false;
    long long x = x1, y = y1;
    const long long dx = std::llabs(static_cast<long long>(x2) - x1);
    // dy is kept negative so that one error term serves both axes. From (0, 0) to (4, 2), dx = 4,
    // dy = -2 and err starts at 2; the pixels are (0, 0), (1, 1), (2, 1), (3, 2), (4, 2).
    const long long dy = -std::llabs(static_cast<long long>(y2) - y1);
    const int sx = x1 < x2 ? 1 : -1;
    const int sy = y1 < y2 ? 1 : -1;
    long long err = dx + dy;
    for (;;) {
        plot(static_cast<int>(x), static_cast<int>(y));
        if (x == x2 && y == y2) break;
        // Taken once for both tests, since the first changes err; when both pass, the step is
        // diagonal.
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
    if (drawn_) {
        drawn_rows_.add(std::min(y1, y2), std::max(y1, y2));
        changed();
    }
}

void graphics_surface::circle(int cx, int cy, int radius) {
    if (radius < 0) return;
    // Widened before adding, as a large centre and radius can overflow an int.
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
        // The whole screen then lies inside the ring; the 2 leaves room for rounding to pixels.
        if (radius > farthest + 2) return;
    }
    drawn_ = false;
    int x = 0, y = radius;
    // The sign of d chooses between keeping y and stepping it inwards. Radius 3 starts at d = -2
    // and visits (0, 3), (1, 3), (2, 2), each mirrored into eight octants.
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
    if (drawn_) {
        // May reach past the screen; row_set::add clips it.
        drawn_rows_.add(cy - radius, cy + radius);
        changed();
    }
}

void graphics_surface::floodfill(int x, int y, int border) {
    // No rows come back for a seed off the picture or on the border colour, and the version then
    // stays.
    if (const auto rows = flood_fill(pixels_, x, y, static_cast<std::uint8_t>(border & 15),
                                     static_cast<std::uint8_t>(fill_color_), fill_scratch_)) {
        drawn_rows_.add(rows->top, rows->bottom);
        changed();
    }
}

int graphics_surface::getpixel(int x, int y) const {
    return on_screen(x, y) ? pixels_[index_of(x, y)] : 0;
}

void graphics_surface::cleardevice() {
    // Index 0 shows as the background colour; unlike start(), the current colours are kept.
    std::fill(pixels_.begin(), pixels_.end(), std::uint8_t{0});
    drawn_rows_.add_all();
    changed();
}

void graphics_surface::paint_cell(int x, int y, std::uint8_t ch, std::uint8_t fg, std::uint8_t bg) {
    // Nothing here clips, unlike plot(): the whole cell must fit on the screen.
    draw_cell(pixels_.data() + index_of(x, y), screen_width, ch, fg, bg);
    drawn_rows_.add(y, y + cell_height - 1);
    changed();
}

}  // namespace pc
