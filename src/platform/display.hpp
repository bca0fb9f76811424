// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// What a host shows: either the graphics picture or the text screen, as the
// emulated PC holds them. Hosts only scale and colour it; every raster rule
// (including how text cells become pixels) lives in the platform core.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/console.hpp"
#include "platform/graphics.hpp"

namespace pc {

// The text screen is 640 x 400 pixels when drawn with the 8 x 16 font.
inline constexpr int text_pixel_width = text_columns * cell_width;
inline constexpr int text_pixel_height = text_rows * cell_height;

struct display_view {
    bool graphics = false;                    // graphics mode is on
    std::span<const std::uint8_t> pixels;     // 640 x 480 palette indices (graphics mode)
    std::array<std::uint32_t, 16> palette{};  // 0xRRGGBB of each index; 0 follows setbkcolor
    std::span<const text_cell> text;          // 80 x 25 cells, row by row (text mode)
    int cursor_column = 1;                    // 1-based text cursor
    int cursor_row = 1;
    std::uint64_t version = 0;  // grows whenever anything shown changes
    // The rows of pixels drawn on since the machine's previous present (every
    // other row is as that present had it); none: any row may have changed.
    std::optional<row_set> drawn;
};

// The text cursor blinks like the VGA's: on for 8 of its 70 Hz frames, then
// off for 8, counted from the host's start. Every host blinks it so.
inline constexpr std::chrono::nanoseconds cursor_blink_half{1'000'000'000LL * 8 / 70};
inline bool cursor_shown_at(std::chrono::nanoseconds since_start) {
    return since_start / cursor_blink_half % 2 == 0;
}
// When the cursor next changes, after since_start.
inline std::chrono::nanoseconds next_cursor_change(std::chrono::nanoseconds since_start) {
    return (since_start / cursor_blink_half + 1) * cursor_blink_half;
}

// Draws the text screen into 640 x 400 palette indices (row by row), with the
// underline cursor when cursor_on is set.
void render_text_screen(const display_view& view, std::span<std::uint8_t> out, bool cursor_on);

// The 8 x 16 glyph of a code page 865 byte: 16 rows, most significant bit leftmost.
std::span<const std::uint8_t, 16> glyph(std::uint8_t ch);

// Draws one 8 x 16 character cell whose top-left pixel is at top_left, in
// rows of stride pixels: the glyph in fg over bg, with its two bottom rows in
// fg when underlined (the cursor). The picture's text and the text screen
// both draw their cells with it.
void draw_cell(std::uint8_t* top_left, std::size_t stride, std::uint8_t ch, std::uint8_t fg,
               std::uint8_t bg, bool underline = false);

}  // namespace pc
