// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The picture made smaller for a window smaller than it: the text stays
// legible (no stroke of a letter lost), plain areas keep their colour, and a
// picture of its own size is itself.
#include "platform/window/shrink.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "platform/colors.hpp"
#include "platform/console.hpp"
#include "platform/display.hpp"
#include "platform/graphics.hpp"

namespace {

using pc::window::shrink;

// The text screen with these lines from column 35 of rows 12 on, in light
// red on black, as the game over shows them.
std::vector<std::uint8_t> text_screen(std::initializer_list<std::string_view> lines) {
    std::vector<pc::text_cell> cells(std::size_t(pc::text_columns) * pc::text_rows);
    int row = 11;
    for (std::string_view line : lines) {
        for (std::size_t i = 0; i < line.size(); ++i)
            cells[std::size_t(row) * pc::text_columns + 34 + i] = {std::uint8_t(line[i]), 0x04};
        ++row;
    }
    pc::display_view view;
    view.palette = pc::ega_palette;
    view.text = cells;
    std::vector<std::uint8_t> pixels(std::size_t(pc::text_pixel_width) * pc::text_pixel_height);
    pc::render_text_screen(view, pixels, false);
    return pixels;
}

TEST(shrink, every_stroke_of_a_letter_shows_at_any_smaller_size) {
    const auto pixels = text_screen({"GAMEOVER!", "Email: x@y"});
    const int w = pc::text_pixel_width, h = pc::text_pixel_height;
    for (const int to_w : {639, 600, 533, 480, 427, 400, 320, 213, 160}) {
        SCOPED_TRACE("to width " + std::to_string(to_w));
        const int to_h = to_w * h / w;
        const auto out = shrink(pixels, w, h, pc::ega_palette, to_w, to_h);
        ASSERT_EQ(out.size(), std::size_t(to_w) * std::size_t(to_h));
        // A pixel of the window is lit where a pixel of the text under it
        // is, and only there: each of the window's pixels covers a box of
        // the text's, and the boxes tile it.
        const auto box = [](int i, int size, int n) { return i * size / n; };
        std::vector<bool> lit(out.size());
        for (int oy = 0; oy < to_h; ++oy)
            for (int ox = 0; ox < to_w; ++ox)
                for (int y = box(oy, h, to_h); y < box(oy + 1, h, to_h); ++y)
                    for (int x = box(ox, w, to_w); x < box(ox + 1, w, to_w); ++x)
                        if (pixels[std::size_t(y) * w + x] != 0)
                            lit[std::size_t(oy) * to_w + ox] = true;
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i] != 0, lit[i]) << "at " << i % to_w << ", " << i / to_w;
    }
}

TEST(shrink, plain_areas_keep_their_colour_and_the_same_size_is_the_same_picture) {
    // The left half black, the right white.
    const int w = 640, h = 480;
    std::vector<std::uint8_t> pixels(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x) pixels[std::size_t(y) * w + x] = pc::white;
    for (const auto& [to_w, to_h] : {std::pair{320, 240}, {266, 200}, {100, 75}, {1, 1}}) {
        SCOPED_TRACE(std::to_string(to_w) + " x " + std::to_string(to_h));
        const auto out = shrink(pixels, w, h, pc::ega_palette, to_w, to_h);
        EXPECT_EQ(out[0], to_w == 1 ? 0x808080u : pc::ega_palette[pc::black]);
        EXPECT_EQ(out.back(), to_w == 1 ? 0x808080u : pc::ega_palette[pc::white]);
    }
    std::vector<std::uint8_t> grid(std::size_t(w) * h);
    for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = std::uint8_t(i * 7 % 16);
    const auto same = shrink(grid, w, h, pc::ega_palette, w, h);
    for (std::size_t i = 0; i < grid.size(); ++i) ASSERT_EQ(same[i], pc::ega_palette[grid[i]]);
}

}  // namespace
