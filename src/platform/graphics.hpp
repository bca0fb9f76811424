// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The graphics surface: a 640 x 480 picture of 16-colour palette indices,
// drawn through the classic DOS graphics calls. Everything is clipped to the
// screen; the rules for lines, circles and fills are fixed to the pixel.
//
// Colours are taken modulo 16. Only solid fills exist: fill pattern 0 fills
// with colour 0 (the empty fill), every other pattern fills solid with the
// colour given. While graphics mode is off (never started, failed to start,
// or closed), every call but initgraph and closegraph writes the library's
// "Graphics not initialized" message to standard output and ends the program
// with status 255; closegraph then does nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/flood_fill.hpp"

namespace pc {

inline constexpr int screen_width = 640;
inline constexpr int screen_height = 480;

// The standard 16-colour palette as 0xRRGGBB.
inline constexpr std::array<std::uint32_t, 16> ega_palette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// Driver and mode numbers that autodetection writes back.
inline constexpr std::int16_t detected_driver = 9;  // VGA
inline constexpr std::int16_t detected_mode = 2;    // 640 x 480, 16 colours
inline constexpr std::int16_t driver_not_found = -2;

// Some rows of the picture, a bit each.
class row_set {
  public:
    static constexpr int words = (screen_height + 63) / 64;

    // Rows first to last, clipped to the picture. (Every drawing marks its
    // rows: a word at a time.)
    void add(int first, int last) {
        first = first < 0 ? 0 : first;
        last = last >= screen_height ? screen_height - 1 : last;
        if (first > last) return;
        constexpr std::uint64_t all = ~std::uint64_t{0};
        const int first_word = first / 64, last_word = last / 64;
        const std::uint64_t from = all << (first % 64), to = all >> (63 - last % 64);
        if (first_word == last_word) {
            bits_[std::size_t(first_word)] |= from & to;
            return;
        }
        bits_[std::size_t(first_word)] |= from;
        for (int w = first_word + 1; w < last_word; ++w) bits_[std::size_t(w)] = all;
        bits_[std::size_t(last_word)] |= to;
    }
    void add_all() { add(0, screen_height - 1); }
    void clear() { bits_.fill(0); }
    bool has(int y) const {
        return y >= 0 && y < screen_height && (bits_[unsigned(y) / 64] >> (y % 64) & 1) != 0;
    }
    bool empty() const {
        for (const std::uint64_t w : bits_)
            if (w != 0) return false;
        return true;
    }
    bool operator==(const row_set&) const = default;

  private:
    std::array<std::uint64_t, words> bits_{};
};

// The picture, its colours and whether graphics mode is on. The drawing
// calls act whatever the mode; the services check it first (machine).
class graphics_surface {
  public:
    graphics_surface();

    // Graphics mode on: the screen black, background 0, drawing and fill colour 15.
    void start();
    // Graphics mode off; the picture stays as it was.
    void stop();
    // Starting graphics mode failed for this reason (one line); the mode stays as it is.
    void refuse(std::string reason);
    bool on() const { return on_; }
    // Why graphics mode is off: the last failure to start it, or that it was
    // closed or never started.
    std::string off_reason() const;

    std::span<const std::uint8_t> pixels() const { return pixels_; }
    // The colour of each index as shown; index 0 shows the background colour.
    std::array<std::uint32_t, 16> palette() const;
    // Grows with every change of what the picture shows.
    std::uint64_t version() const { return version_; }
    // The rows drawn on since forget_drawn_rows() (all of them at first):
    // every other row is as it was then.
    const row_set& drawn_rows() const { return drawn_rows_; }
    void forget_drawn_rows() { drawn_rows_.clear(); }

    void setbkcolor(int color);
    void setcolor(int color);
    void setfillstyle(int pattern, int color);
    void line(int x1, int y1, int x2, int y2);
    void circle(int x, int y, int radius);
    void floodfill(int x, int y, int border);
    // The colour at (x, y); 0 off the screen.
    int getpixel(int x, int y) const;
    void cleardevice();

    // Paints the 8 x 16 character cell whose top-left pixel is (x, y), which
    // must lie wholly on the screen: the glyph of ch in fg over bg.
    void paint_cell(int x, int y, std::uint8_t ch, std::uint8_t fg, std::uint8_t bg);

  private:
    void changed() { ++version_; }
    void plot(int x, int y) {
        if (x >= 0 && x < screen_width && y >= 0 && y < screen_height) {
            pixels_[static_cast<std::size_t>(y) * screen_width + static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(color_);
            drawn_ = true;
        }
    }

    bool on_ = false;
    bool started_ = false;
    std::optional<std::string> failure_;
    int color_ = 15;
    int fill_color_ = 15;
    int background_ = 0;
    bool drawn_ = false;
    std::vector<std::uint8_t> pixels_;
    row_set drawn_rows_;
    // What the flood fill works in, allocated once.
    fill_scratch fill_scratch_;
    std::uint64_t version_ = 0;
};

// The services, on the current machine.
void initgraph(std::int16_t* driver, std::int16_t* mode, const char* path);
void closegraph();
void setbkcolor(int color);
void setcolor(int color);
void setfillstyle(int pattern, int color);
void line(int x1, int y1, int x2, int y2);
void circle(int x, int y, int radius);
void floodfill(int x, int y, int border);
int getpixel(int x, int y);
void cleardevice();

}  // namespace pc
