// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The rows a host hands on: a first picture whole, then the bands of rows
// that changed, near ones joined, each with the columns that changed in it,
// and the copy kept as shown.
#include "platform/shown_picture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace pc {
namespace {

constexpr int width = 4, height = 40;

// A picture of height rows with a colour in each row, and these rows changed.
std::vector<std::uint8_t> picture(std::initializer_list<int> changed = {}, int rows = height) {
    std::vector<std::uint8_t> p(std::size_t(width) * rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x) p[std::size_t(y * width + x)] = std::uint8_t(y % 16);
    for (const int y : changed) p[std::size_t(y * width + y % width)] ^= 1;
    return p;
}

std::vector<row_band> bands(shown_picture& shown, const std::vector<std::uint8_t>& p) {
    const auto b = shown.show(p, width);
    return {b.begin(), b.end()};
}

struct band_case {
    const char* name;
    std::initializer_list<int> changed;
    std::vector<row_band> want;
};

TEST(ShownPicture, ChangedRowsComeInBandsWithNearOnesJoined) {
    // picture() changes row y in its column y % width.
    const band_case cases[] = {
        {"nothing changed", {}, {}},
        {"one row", {5}, {{5, 1, 1, 1}}},
        {"the first and the last row", {0, height - 1}, {{0, 1, 0, 1}, {height - 1, 1, 3, 1}}},
        {"seven rows between: joined", {3, 11}, {{3, 9, 3, 1}}},
        {"eight rows between: two bands", {3, 12}, {{3, 1, 3, 1}, {12, 1, 0, 1}}},
        {"a run, a gap, a run", {1, 2, 3, 20, 21}, {{1, 3, 1, 3}, {20, 2, 0, 2}}},
        {"a chain of near rows is one band", {2, 9, 16, 23}, {{2, 22, 0, 4}}},
    };
    for (const band_case& c : cases) {
        shown_picture shown;
        bands(shown, picture());
        EXPECT_EQ(bands(shown, picture(c.changed)), c.want) << c.name;
        // The copy is the new picture: shown again, nothing changed.
        EXPECT_EQ(std::vector<std::uint8_t>(shown.pixels().begin(), shown.pixels().end()),
                  picture(c.changed))
            << c.name;
        EXPECT_TRUE(bands(shown, picture(c.changed)).empty()) << c.name;
    }
}

// In rows as wide as the picture's, the columns that changed are found to
// the pixel, at the ends of a row and across the words they are compared in.
TEST(ShownPicture, BandsHoldJustTheColumnsThatChanged) {
    constexpr int wide = 640, rows = 4;
    struct column_case {
        const char* name;
        std::initializer_list<std::pair<int, int>> changed;  // row, column
        std::vector<row_band> want;
    };
    const column_case cases[] = {
        {"the first pixel", {{0, 0}}, {{0, 1, 0, 1}}},
        {"the last pixel", {{3, wide - 1}}, {{3, 1, wide - 1, 1}}},
        {"both ends of a row", {{1, 0}, {1, wide - 1}}, {{1, 1, 0, wide}}},
        {"one pixel inside a word", {{2, 13}}, {{2, 1, 13, 1}}},
        {"two pixels either side of a word's edge", {{2, 7}, {2, 8}}, {{2, 1, 7, 2}}},
        {"a cursor's cell: two rows, eight columns",
         {{1, 8}, {1, 15}, {2, 8}, {2, 15}},
         {{1, 2, 8, 8}}},
        {"rows of one band: all their columns", {{0, 100}, {2, 300}}, {{0, 3, 100, 201}}},
    };
    for (const column_case& c : cases) {
        std::vector<std::uint8_t> p(std::size_t(wide) * rows, 3);
        shown_picture shown;
        shown.show(p, wide);
        for (const auto& [y, x] : c.changed) p[std::size_t(y) * wide + std::size_t(x)] = 12;
        const auto b = shown.show(p, wide);
        EXPECT_EQ(std::vector<row_band>(b.begin(), b.end()), c.want) << c.name;
        EXPECT_TRUE(std::equal(p.begin(), p.end(), shown.pixels().begin(), shown.pixels().end()))
            << c.name;
    }
}

// Told which rows were drawn on, it compares only those: a host that knows
// the rest are as they were spares reading them.
TEST(ShownPicture, ComparesOnlyTheRowsDrawnOnWhenTold) {
    const auto size = std::size_t(screen_width) * screen_height;
    std::vector<std::uint8_t> p(size, 2);
    shown_picture shown;
    row_set drawn;
    drawn.add(5, 5);
    drawn.add(300, 301);
    const auto b0 = shown.show(p, screen_width, drawn);
    EXPECT_EQ(std::vector<row_band>(b0.begin(), b0.end()),
              (std::vector<row_band>{{0, screen_height, 0, screen_width}}))
        << "the first picture whole, whatever is drawn";
    for (const int y : {5, 100, 301}) p[std::size_t(y) * screen_width + 7] = 9;
    const auto b1 = shown.show(p, screen_width, drawn);
    EXPECT_EQ(std::vector<row_band>(b1.begin(), b1.end()),
              (std::vector<row_band>{{5, 1, 7, 1}, {301, 1, 7, 1}}));
    EXPECT_EQ(shown.pixels()[100 * screen_width + 7], 2) << "row 100 was not looked at";
    // Another size: no rows of the surface, all compared.
    const std::vector<std::uint8_t> small(std::size_t(width) * height, 1);
    shown.show(small, width, drawn);
    std::vector<std::uint8_t> changed = small;
    changed[std::size_t(30 * width)] = 3;
    const auto b2 = shown.show(changed, width, drawn);
    EXPECT_EQ(std::vector<row_band>(b2.begin(), b2.end()), (std::vector<row_band>{{30, 1, 0, 1}}));
}

TEST(ShownPicture, IsHandedOnWholeFirstAfterASizeChangeAndAfterForget) {
    shown_picture shown;
    const std::vector<row_band> whole{{0, height, 0, width}};
    EXPECT_EQ(bands(shown, picture()), whole);
    EXPECT_EQ(bands(shown, picture({}, 25)), (std::vector<row_band>{{0, 25, 0, width}}))
        << "fewer rows";
    EXPECT_EQ(bands(shown, picture()), whole) << "more rows";
    shown.forget();
    EXPECT_EQ(bands(shown, picture()), whole) << "forgotten";
    EXPECT_TRUE(bands(shown, picture()).empty());
}

}  // namespace
}  // namespace pc
