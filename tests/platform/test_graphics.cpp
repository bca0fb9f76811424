// The graphics surface: the exact pixels of lines and circles, the fill's
// region, clipping, read-back and the mode switches.
#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <utility>

#include "pc_rig.hpp"

namespace pc::test {
namespace {

using point = std::pair<int, int>;
using point_set = std::set<point>;

// Every pixel of the given colour, relative to (ox, oy).
point_set pixels_of(int colour, int ox = 0, int oy = 0) {
    // The whole screen is read, not just the surroundings of a shape, so a stray pixel anywhere
    // makes the set differ from the expected one.
    point_set s;
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x)
            if (getpixel(x, y) == colour) s.insert({x - ox, y - oy});
    return s;
}

// Spreads the offsets of one eighth of a circle over all eight by swapping the coordinates and
// changing their signs. The set swallows the repeats: {0, 3} yields 4 points, {1, 3} yields 8 and
// {2, 2} yields 4, together the 16 pixels of radius 3.
point_set mirrored(std::initializer_list<point> firsts) {
    point_set s;
    for (auto [a, b] : firsts)
        for (auto [x, y] : {point{a, b}, {b, a}})
            for (int sx : {1, -1})
                for (int sy : {1, -1}) s.insert({sx * x, sy * y});
    return s;
}

// The offsets are relative to the circle's centre.
struct circle_case {
    int radius;
    point_set offsets;
};

class CircleOutline : public ::testing::TestWithParam<circle_case> {};

// The centre is further from each edge than the radii used, so nothing is clipped and the whole
// outline can be compared.
TEST_P(CircleOutline, IsExactlyTheMidpointOffsets) {
    pc_rig rig;
    rig.graphics([] {
        setcolor(12);
        circle(100, 200, GetParam().radius);
        EXPECT_EQ(pixels_of(12, 100, 200), GetParam().offsets);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Radii, CircleOutline,
    ::testing::Values(circle_case{3, mirrored({{0, 3}, {1, 3}, {2, 2}})},
                      circle_case{7, mirrored({{0, 7}, {1, 7}, {2, 7}, {3, 6}, {4, 6}, {5, 5}})}));

// The pixels of a picture drawn as text rows ('#' set), centred on (0, 0).
point_set picture(std::initializer_list<const char*> rows) {
    point_set s;
    // The row count sets the origin for both directions, so a picture must have an odd number of
    // rows and be as wide as it is high. Seven rows give -3 to 3.
    const int half = static_cast<int>(rows.size()) / 2;
    int y = -half;
    for (const char* row : rows) {
        for (int x = -half; *row; ++row, ++x)
            if (*row == '#') s.insert({x, y});
        ++y;
    }
    return s;
}

// The shot's and the enemy's outlines as they look on the screen, drawn out
// by hand: 16 and 40 pixels.
TEST(CircleOutline, ShotAndEnemyCirclesLookAsOnThePC) {
    // A check on the offsets above by another route: these shapes don't go through mirrored(), so
    // a mistake in its symmetry would show up here.
    struct known {
        int radius;
        std::size_t count;
        point_set shape;
    };
    const known circles[] = {
        {3, 16,
         picture({"  ###  ",  //
                  " #   # ",  //
                  "#     #",  //
                  "#     #",  //
                  "#     #",  //
                  " #   # ",  //
                  "  ###  "})},
        {7, 40,
         picture({"     #####     ",  //
                  "   ##     ##   ",  //
                  "  #         #  ",  //
                  " #           # ",  //
                  " #           # ",  //
                  "#             #",  //
                  "#             #",  //
                  "#             #",  //
                  "#             #",  //
                  "#             #",  //
                  " #           # ",  //
                  " #           # ",  //
                  "  #         #  ",  //
                  "   ##     ##   ",  //
                  "     #####     "})},
    };
    for (const known& c : circles) {
        // Each circle gets its own machine. On a shared one the first outline would still be on
        // the screen and be counted with the second.
        pc_rig rig;
        rig.graphics([&] {
            setcolor(12);
            circle(320, 240, c.radius);
            const point_set drawn = pixels_of(12, 320, 240);
            EXPECT_EQ(drawn.size(), c.count) << c.radius;
            EXPECT_EQ(drawn, c.shape) << c.radius;
        });
    }
}

struct line_case {
    point from, to;
    point_set pixels;
};

class LinePixels : public ::testing::TestWithParam<line_case> {};

// The sets are compared without regard to drawing order, so a line and its reverse can share one
// expectation.
TEST_P(LinePixels, FollowBresenhamWithBothEnds) {
    pc_rig rig;
    rig.graphics([] {
        const line_case& c = GetParam();
        setcolor(9);
        line(c.from.first, c.from.second, c.to.first, c.to.second);
        EXPECT_EQ(pixels_of(9), c.pixels);
    });
}

// Each step along the longer axis takes the nearest pixel on the other. From (0,0) to (5,2) the
// exact heights 0.4, 0.8, 1.2 and 1.6 become 0, 1, 1 and 2. In the last case x passes 5.5, 6.5 and
// 7.5, and each half goes to the larger x: 6, 7 and 8.
INSTANTIATE_TEST_SUITE_P(
    Lines, LinePixels,
    ::testing::Values(
        line_case{{4, 4}, {4, 4}, {{4, 4}}},
        line_case{{3, 1}, {0, 1}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
        line_case{{2, 0}, {2, 2}, {{2, 0}, {2, 1}, {2, 2}}},
        line_case{{0, 0}, {5, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        line_case{{5, 2}, {0, 0}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        line_case{{0, 0}, {1, 3}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        // A steep line, like the sides of the ship.
        line_case{{5, 10}, {8, 4}, {{5, 10}, {6, 9}, {6, 8}, {7, 7}, {7, 6}, {8, 5}, {8, 4}}}));

struct clip_case {
    const char* name;
    void (*draw)();
    int pixels;  // how many land on the screen
};

class Clipping : public ::testing::TestWithParam<clip_case> {};

// Only the number of pixels is checked. The screen starts out black, so everything in colour 4
// comes from the case's own call.
TEST_P(Clipping, KeepsOnlyWhatIsOnScreen) {
    pc_rig rig;
    rig.graphics([] {
        setcolor(4);
        GetParam().draw();
        EXPECT_EQ(count_colour(4), GetParam().pixels);
    });
}

// The diagonal keeps (0,0) to (10,10), 11 pixels. A circle of radius 7 centred on a corner keeps
// one quarter of its 40 pixels with both axis points, also 11. The huge circle passes 30000 pixels
// from the centre, while the screen's corners are only 400 away.
INSTANTIATE_TEST_SUITE_P(
    Shapes, Clipping,
    ::testing::Values(clip_case{"LineFromOffTheCorner", [] { line(-10, -10, 10, 10); }, 11},
                      clip_case{"LineAcrossTheWholeWidth", [] { line(-1000, 240, 2000, 240); },
                                640},
                      clip_case{"LineWhollyOff", [] { line(-5, 500, 700, 500); }, 0},
                      clip_case{"CircleOnTheTopLeftCorner", [] { circle(0, 0, 7); }, 11},
                      clip_case{"CircleOnTheBottomRightCorner", [] { circle(639, 479, 7); }, 11},
                      clip_case{"CircleWhollyOff", [] { circle(-20, 100, 7); }, 0},
                      clip_case{"HugeCircleAroundTheScreen", [] { circle(320, 240, 30000); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A 9 x 9 inside bounded by a colour 2 square from (100,100) to (110,110).
void square() {
    setcolor(2);
    // Neighbouring sides share their corner pixels, so the four lines of 11 make 44 - 4 = 40
    // pixels, the value of outline. The inside runs from 101 to 109 both ways.
    line(100, 100, 110, 100);
    line(110, 100, 110, 110);
    line(110, 110, 100, 110);
    line(100, 110, 100, 100);
}
constexpr int inside = 9 * 9;
constexpr int outline = 40;
constexpr int whole = screen_width * screen_height;

struct fill_case {
    const char* name;
    void (*setup)();
    point seed;
    // Counted over the whole screen, so pixels that had the fill colour before the fill are
    // included.
    int filled;  // pixels of the fill colour afterwards
};

class Fill : public ::testing::TestWithParam<fill_case> {};

// The fill stops at colour 2 alone, so each setup draws its walls in that colour. The setup comes
// before setfillstyle and may change the drawing colour freely.
TEST_P(Fill, TakesTheReachableRegion) {
    pc_rig rig;
    rig.graphics([] {
        const fill_case& c = GetParam();
        c.setup();
        setfillstyle(1, 4);
        floodfill(c.seed.first, c.seed.second, 2);
        EXPECT_EQ(count_colour(4), c.filled);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Regions, Fill,
    ::testing::Values(fill_case{"ClosedOutlineHolds", square, {105, 105}, inside},
                      fill_case{"OnePixelGapFloodsTheScreen",
                                [] {
                                    square();
                                    setcolor(0);
                                    // A line with equal ends sets one pixel, here back to black.
                                    // The fill leaks out through it and colours the gap as well,
                                    // which leaves just the 39 other outline pixels unfilled.
                                    line(100, 105, 100, 105);
                                },
                                {105, 105},
                                whole - (outline - 1)},
                      fill_case{
                          "OutsideFillsAllButTheSquare", square, {0, 0}, whole - outline - inside},
                      fill_case{"SeedOffScreen", square, {-1, 105}, 0},
                      fill_case{"SeedBelowTheScreen", square, {105, 480}, 0},
                      fill_case{"SeedOnTheBorder", square, {100, 104}, 0},
                      fill_case{"PixelsAlreadyInTheFillColourAreCrossed",
                                [] {
                                    square();
                                    // A fill that stopped at its own colour would leave columns
                                    // 106 to 109 black and reach 45 pixels with the wall, not 81.
                                    setcolor(4);  // a wall of the fill colour across the inside
                                    line(105, 101, 105, 109);
                                },
                                {102, 105},
                                inside},
                      fill_case{"TheScreenEdgeBounds",
                                [] {
                                    setcolor(2);
                                    // Row 10 is the wall, so the fill is held in rows 0 to 9 by it
                                    // and by the screen's edges.
                                    line(0, 10, 639, 10);
                                },
                                {5, 5},
                                640 * 10}),
    [](const auto& info) { return std::string(info.param.name); });

// The fill against a plain breadth-first search on scattered pictures, so
// that runs starting and ending anywhere within the fill's eight-pixel words
// are met.
TEST(Fill, MatchesABreadthFirstSearchOnScatteredPictures) {
    pc_rig rig;
    rig.graphics([] {
        // A fresh generator gives the same sequence each time, so a failing picture comes back on
        // the next run.
        random_generator g;
        // (one line per `density` pixels, `walls` in 8 of them in the border colour)
        for (auto [density, walls] : {point{2, 3}, {2, 2}, {3, 4}, {12, 8}, {40, 1}}) {
            cleardevice();
            for (int n = 0; n < screen_width * screen_height / density; ++n) {
                // With walls at 8 the test always holds, so that picture has border lines only.
                // Otherwise the other lines take any of the 16 colours, the border and fill
                // colours among them.
                setcolor(g.below(8) < walls ? 2 : g.below(16));
                const int x = g.below(screen_width), y = g.below(screen_height);
                // One to three pixels long; a line may run over the right edge and is clipped
                // there.
                line(x, y, x + g.below(3), y);
            }
            const int border = 2, fill = 5;  // the scattered lines hold some pixels of both
            const int sx = g.below(screen_width), sy = g.below(screen_height);
            // The expected picture is worked out on a copy taken before the fill. If the seed lies
            // on the border colour the copy stays as it is, and floodfill must then change
            // nothing.
            std::vector<std::uint8_t> want(current().graphics().pixels().begin(),
                                           current().graphics().pixels().end());
            if (want[sy * screen_width + sx] != border) {
                std::vector<bool> seen(want.size());
                std::vector<point> todo{{sx, sy}};
                // Pixels are marked when they are put on the list, not when they are taken off, so
                // none is listed twice. The order of visits doesn't matter, only which pixels are
                // reached.
                seen[sy * screen_width + sx] = true;
                while (!todo.empty()) {
                    auto [x, y] = todo.back();
                    todo.pop_back();
                    want[y * screen_width + x] = fill;
                    for (auto [nx, ny] : {point{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}}) {
                        // This has to come before the index is formed: x = -1 would otherwise land
                        // on the last pixel of the row above.
                        if (nx < 0 || ny < 0 || nx >= screen_width || ny >= screen_height) continue;
                        const auto k = static_cast<std::size_t>(ny * screen_width + nx);
                        // Only the border colour stops the search, and only the four direct
                        // neighbours are tried, so a diagonal wall holds.
                        if (seen[k] || want[k] == border) continue;
                        seen[k] = true;
                        todo.push_back({nx, ny});
                    }
                }
            }
            setfillstyle(1, fill);
            floodfill(sx, sy, border);
            ASSERT_TRUE(std::equal(want.begin(), want.end(), current().graphics().pixels().begin()))
                << "density " << density;
        }
    });
}

TEST(Fill, PatternZeroFillsBlackAndColoursWrapAtSixteen) {
    pc_rig rig;
    rig.graphics([] {
        square();
        // 20 wraps to 4 and the border 18 to 2. Without the wrap of the border the fill would not
        // stop at the square.
        setfillstyle(1, 4 + 16);
        floodfill(105, 105, 2 + 16);
        EXPECT_EQ(getpixel(105, 105), 4);
        setfillstyle(0, 4);
        // Pattern 0 paints in black whatever colour is set, so the region just filled with 4
        // becomes 0 again.
        floodfill(105, 105, 2);
        EXPECT_EQ(count_colour(0, 101, 101, 109, 109), inside);
    });
}

TEST(Getpixel, OffTheScreenIsZero) {
    pc_rig rig;
    rig.graphics([] {
        setfillstyle(1, 15);
        // No pixel has the border colour 3, so the whole screen turns 15. A 0 read below can then
        // only come from the off-screen rule, not from a black pixel.
        floodfill(0, 0, 3);
        for (auto [x, y] : {point{-1, 0}, {640, 0}, {0, -1}, {0, 480}, {-30000, 30000}})
            EXPECT_EQ(getpixel(x, y), 0) << x << "," << y;
        EXPECT_EQ(getpixel(639, 479), 15);
    });
}

TEST(Modes, InitgraphDetectsClearsAndClosegraphBringsTheTextBack) {
    pc_rig rig;
    rig.run([] {
        // Driver 0 asks for detection; initgraph writes the numbers it chose back into both
        // variables.
        std::int16_t driver = 0, mode = 0;
        initgraph(&driver, &mode, "C:\\TC\\BGI");
        EXPECT_EQ(driver, detected_driver);
        EXPECT_EQ(mode, detected_mode);
        machine& m = current();
        EXPECT_TRUE(m.graphics().on());
        EXPECT_EQ(count_colour(0), whole);
        // The standard 16 colours as 0xRRGGBB.
        const std::array<std::uint32_t, 16> standard = {
            0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
            0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
        EXPECT_EQ(m.graphics().palette(), standard);

        // The background is a palette entry, not a pixel value: the pixels stay 0 and only the
        // colour shown for 0 changes. That is why the cleared screen below still counts as colour
        // 0.
        setbkcolor(1);
        EXPECT_EQ(m.graphics().palette()[0], 0x0000AAu);  // index 0 shows the background: blue
        setcolor(7);
        line(0, 0, 639, 0);
        cleardevice();
        EXPECT_EQ(count_colour(0), whole);

        // Moves the cursor away from the corner, so that finding it at (1, 1) afterwards shows
        // that closegraph put it there.
        gotoxy(10, 10);
        closegraph();
        EXPECT_FALSE(m.graphics().on());
        EXPECT_EQ(m.console().cursor_column(), 1);
        EXPECT_EQ(m.console().cursor_row(), 1);
        for (const text_cell& c : m.console().cells()) ASSERT_TRUE(c.ch == ' ' && c.attr == 0x07);

        // A second closegraph changes nothing.
        printf("x");
        // Taken after the printf, which changes the screen itself. The 'x' would be wiped if a
        // second closegraph cleared the text as the first one did.
        const auto version = m.view().version;
        closegraph();
        EXPECT_EQ(m.view().version, version);
        EXPECT_EQ(m.console().cells()[0].ch, 'x');
    });
}

}  // namespace
}  // namespace pc::test
