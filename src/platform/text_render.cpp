// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// How text cells become pixels: the glyphs and the text screen's raster.
#include <algorithm>

#include "platform/display.hpp"
#include "platform/font.hpp"

namespace pc {

std::span<const std::uint8_t, 16> glyph(std::uint8_t ch) {
    return detail::font_8x16[ch];
}

// Writes cell_height rows of cell_width bytes, stride bytes apart, with no bounds check: the
// caller must make sure that the whole cell fits.
void draw_cell(std::uint8_t* top_left, std::size_t stride, std::uint8_t ch, std::uint8_t fg,
               std::uint8_t bg, bool underline) {
    const auto rows = glyph(ch);
    for (int gy = 0; gy < cell_height; ++gy) {
        // The underline fills the last two rows of the cell across its full width, over the glyph.
        const bool solid = underline && gy >= cell_height - 2;
        std::uint8_t* p = top_left + static_cast<std::size_t>(gy) * stride;
        // The highest bit is the leftmost pixel: a row of 0xC0 sets the first two.
        for (int gx = 0; gx < cell_width; ++gx)
            p[gx] = solid || (rows[static_cast<std::size_t>(gy)] & (0x80 >> gx)) ? fg : bg;
    }
}

void render_text_screen(const display_view& view, std::span<std::uint8_t> out, bool cursor_on) {
    if (out.size() < static_cast<std::size_t>(text_pixel_width) * text_pixel_height) return;
    // With fewer cells than the screen holds, the pixels of the others stay as they were.
    const std::size_t cells = std::min(view.text.size(), std::size_t{text_columns * text_rows});
    for (std::size_t i = 0; i < cells; ++i) {
        const text_cell cell = view.text[i];
        const int column = static_cast<int>(i) % text_columns;
        const int row = static_cast<int>(i) / text_columns;
        // The low four bits are the foreground, the next three the background, and the top bit is
        // ignored: 0x1E and 0x9E both give 14 on 1.
        const auto fg = static_cast<std::uint8_t>(cell.attr & 15);
        const auto bg = static_cast<std::uint8_t>((cell.attr >> 4) & 7);
        // The view counts the cursor's column and row from 1, the cells here from 0.
        const bool cursor_here =
            cursor_on && column + 1 == view.cursor_column && row + 1 == view.cursor_row;
        draw_cell(out.data() + static_cast<std::size_t>(row * cell_height) * text_pixel_width +
                      static_cast<std::size_t>(column * cell_width),
                  text_pixel_width, cell.ch, fg, bg, cursor_here);
    }
}

}  // namespace pc
