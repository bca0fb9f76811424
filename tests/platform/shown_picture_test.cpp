// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The rows a host hands on: a first picture whole, then the bands of rows
// that changed, near ones joined, and the copy kept as shown.
#include "platform/shown_picture.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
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
    const band_case cases[] = {
        {"nothing changed", {}, {}},
        {"one row", {5}, {{5, 1}}},
        {"the first and the last row", {0, height - 1}, {{0, 1}, {height - 1, 1}}},
        {"seven rows between: joined", {3, 11}, {{3, 9}}},
        {"eight rows between: two bands", {3, 12}, {{3, 1}, {12, 1}}},
        {"a run, a gap, a run", {1, 2, 3, 20, 21}, {{1, 3}, {20, 2}}},
        {"a chain of near rows is one band", {2, 9, 16, 23}, {{2, 22}}},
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

TEST(ShownPicture, IsHandedOnWholeFirstAfterASizeChangeAndAfterForget) {
    shown_picture shown;
    EXPECT_EQ(bands(shown, picture()), (std::vector<row_band>{{0, height}}));
    EXPECT_EQ(bands(shown, picture({}, 25)), (std::vector<row_band>{{0, 25}})) << "fewer rows";
    EXPECT_EQ(bands(shown, picture()), (std::vector<row_band>{{0, height}})) << "more rows";
    shown.forget();
    EXPECT_EQ(bands(shown, picture()), (std::vector<row_band>{{0, height}})) << "forgotten";
    EXPECT_TRUE(bands(shown, picture()).empty());
}

}  // namespace
}  // namespace pc
