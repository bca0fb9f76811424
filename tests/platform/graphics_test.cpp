// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The graphics surface: the exact pixels of lines and circles, the fill's
// region, clipping, read-back and the mode switches.
#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.hpp"

#include "pc_rig.hpp"

namespace pc::test {
namespace {

using point = std::pair<int, int>;
using point_set = std::set<point>;

// Every pixel of the given colour, relative to (ox, oy).
point_set pixels_of(int colour, int ox = 0, int oy = 0) {
    point_set s;
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x)
            if (getpixel(x, y) == colour) s.insert({x - ox, y - oy});
    return s;
}

point_set mirrored(std::initializer_list<point> firsts) {
    point_set s;
    for (auto [a, b] : firsts)
        for (auto [x, y] : {point{a, b}, {b, a}})
            for (int sx : {1, -1})
                for (int sy : {1, -1}) s.insert({sx * x, sy * y});
    return s;
}

struct circle_case {
    int radius;
    point_set offsets;
};

class CircleOutline : public ::testing::TestWithParam<circle_case> {};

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

TEST_P(LinePixels, FollowBresenhamWithBothEnds) {
    pc_rig rig;
    rig.graphics([] {
        const line_case& c = GetParam();
        setcolor(9);
        line(c.from.first, c.from.second, c.to.first, c.to.second);
        EXPECT_EQ(pixels_of(9), c.pixels);
    });
}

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

TEST_P(Clipping, KeepsOnlyWhatIsOnScreen) {
    pc_rig rig;
    rig.graphics([] {
        setcolor(4);
        GetParam().draw();
        EXPECT_EQ(count_colour(4), GetParam().pixels);
    });
}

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
    int filled;  // pixels of the fill colour afterwards
};

class Fill : public ::testing::TestWithParam<fill_case> {};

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
                                    setcolor(4);  // a wall of the fill colour across the inside
                                    line(105, 101, 105, 109);
                                },
                                {102, 105},
                                inside},
                      fill_case{"ACorridorOnePixelWideBothWays",
                                [] {
                                    // x = 300 from y = 100 to 199, the seed halfway
                                    setcolor(2);
                                    line(299, 99, 299, 200);
                                    line(301, 99, 301, 200);
                                    line(300, 99, 300, 99);
                                    line(300, 200, 300, 200);
                                },
                                {300, 150},
                                100},
                      fill_case{"TheScreenEdgeBounds",
                                [] {
                                    setcolor(2);
                                    line(0, 10, 639, 10);
                                },
                                {5, 5},
                                640 * 10}),
    [](const auto& info) { return std::string(info.param.name); });

// What a fill from (sx, sy) must give: the picture now, with every pixel that
// a plain breadth-first search reaches through horizontal and vertical
// neighbours not of the border colour in the fill colour.
std::vector<std::uint8_t> searched_fill(int sx, int sy, int border, int fill) {
    std::vector<std::uint8_t> want(current().graphics().pixels().begin(),
                                   current().graphics().pixels().end());
    if (sx < 0 || sy < 0 || sx >= screen_width || sy >= screen_height ||
        want[sy * screen_width + sx] == border)
        return want;
    std::vector<std::uint8_t> seen(want.size());
    std::vector<point> todo{{sx, sy}};
    seen[sy * screen_width + sx] = 1;
    while (!todo.empty()) {
        auto [x, y] = todo.back();
        todo.pop_back();
        want[y * screen_width + x] = static_cast<std::uint8_t>(fill);
        for (auto [nx, ny] : {point{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}}) {
            if (nx < 0 || ny < 0 || nx >= screen_width || ny >= screen_height) continue;
            const auto k = static_cast<std::size_t>(ny * screen_width + nx);
            if (seen[k] || want[k] == border) continue;
            seen[k] = 1;
            todo.push_back({nx, ny});
        }
    }
    return want;
}

// The first row that differs between two pictures and is not in rows; -1 if none.
int first_unmarked_change(std::span<const std::uint8_t> before, std::span<const std::uint8_t> now,
                          const row_set& rows) {
    for (int y = 0; y < screen_height; ++y) {
        const auto at = static_cast<std::ptrdiff_t>(y) * screen_width;
        if (!rows.has(y) &&
            !std::equal(before.begin() + at, before.begin() + at + screen_width, now.begin() + at))
            return y;
    }
    return -1;
}

// Fills from (sx, sy) and expects the search's picture, from both kinds of
// the fill's word operations: the machine's own fill (with vector
// instructions here), and the portable one, which the browser build runs,
// on a copy of the picture. The portable fill's scratch lives as long as the
// check, so that it remembers the shapes its fills took as the machine's
// does.
// Both fills also tell the rows they took: every row that changed is among them.
class fill_check {
  public:
    void operator()(int sx, int sy, int border, int fill) {
        const std::vector<std::uint8_t> want = searched_fill(sx, sy, border, fill);
        const auto pixels = current().graphics().pixels();
        const std::vector<std::uint8_t> before(pixels.begin(), pixels.end());
        std::vector<std::uint8_t> copy = before;
        const auto rows = flood_fill(copy, sx, sy, static_cast<std::uint8_t>(border),
                                     static_cast<std::uint8_t>(fill), portable_);
        EXPECT_TRUE(copy == want) << "the portable fill from " << sx << "," << sy << ", border "
                                  << border << ", fill " << fill;
        row_set taken;
        if (rows) taken.add(rows->top, rows->bottom);
        EXPECT_EQ(first_unmarked_change(before, copy, taken), -1)
            << "the portable fill's rows from " << sx << "," << sy;
        current().graphics().forget_drawn_rows();
        setfillstyle(1, fill);
        floodfill(sx, sy, border);
        ASSERT_TRUE(std::equal(want.begin(), want.end(), current().graphics().pixels().begin()))
            << "the machine's fill from " << sx << "," << sy << ", border " << border << ", fill "
            << fill;
        EXPECT_EQ(first_unmarked_change(before, current().graphics().pixels(),
                                        current().graphics().drawn_rows()),
                  -1)
            << "the rows drawn by the machine's fill from " << sx << "," << sy;
    }

  private:
    fill_scratch portable_{fill_words::portable};
};

// The fill against the search on scattered pictures, so that runs starting
// and ending anywhere within the fill's words are met.
TEST(Fill, MatchesABreadthFirstSearchOnScatteredPictures) {
    pc_rig rig;
    rig.graphics([] {
        fill_check check;
        random_generator g;
        // (one line per `density` pixels, `walls` in 8 of them in the border colour)
        for (auto [density, walls] : {point{2, 3}, {2, 2}, {3, 4}, {12, 8}, {40, 1}}) {
            SCOPED_TRACE(density);
            cleardevice();
            for (int n = 0; n < screen_width * screen_height / density; ++n) {
                setcolor(g.below(8) < walls ? 2 : g.below(16));
                const int x = g.below(screen_width), y = g.below(screen_height);
                line(x, y, x + g.below(3), y);
            }
            // The scattered lines hold some pixels of both colours.
            check(g.below(screen_width), g.below(screen_height), 2, 5);
        }
    });
}

// Pictures shaped like the game's, each filled from many seeds in turn (each
// fill on the picture the one before left): the fill's rows are followed in
// words of their own, and these shapes lie across the words' edges, cut one
// another, reach the picture's edges and hold corridors a pixel wide.
struct picture_case {
    const char* name;
    void (*draw)(random_generator& g);
    std::vector<int> borders;  // the fills' border colours, in turn
};

class FillOnPictures : public ::testing::TestWithParam<picture_case> {};

void disc(int x, int y, int radius, int outline, int inside) {
    setcolor(outline);
    circle(x, y, radius);
    setfillstyle(1, inside);
    floodfill(x, y, outline);
}

TEST_P(FillOnPictures, MatchesABreadthFirstSearch) {
    pc_rig rig;
    rig.graphics([] {
        fill_check check;
        random_generator g;
        const picture_case& c = GetParam();
        c.draw(g);
        for (int n = 0; n < 24; ++n) {
            const int border = c.borders[static_cast<std::size_t>(n) % c.borders.size()];
            // Mostly seeds on open pixels, some anywhere (on the border, off
            // the picture); fill colours other than the border's, which the
            // last fill takes.
            int x = g.below(screen_width + 20) - 10, y = g.below(screen_height + 20) - 10;
            for (int tries = 0; n % 4 != 0 && tries < 100 && getpixel(x, y) == border; ++tries)
                x = g.below(screen_width), y = g.below(screen_height);
            const int other = g.below(15);
            check(x, y, border, n == 23 ? border : other + (other >= border));
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    GameShapes, FillOnPictures,
    ::testing::Values(
        picture_case{"DiscsCutByDiscs",
                     [](random_generator& g) {
                         for (int n = 0; n < 150; ++n) {
                             const int radius =
                                 g.below(4) == 0 ? 8 + g.below(40) : 3 + 4 * g.below(2);
                             const int outline = g.below(2) == 0 ? 2 : 12;
                             disc(g.below(screen_width + 40) - 20, g.below(screen_height + 40) - 20,
                                  radius, outline, g.below(16));
                         }
                     },
                     {2, 12}},
        picture_case{"ShipsGroundShotsAndBalls",
                     [](random_generator& g) {
                         setcolor(7);
                         line(0, 452, 640, 452);
                         setfillstyle(1, 8);
                         floodfill(400, 460, 7);
                         for (int n = 0; n < 20; ++n) {
                             const int x = 20 + 10 * g.below(61), y = 150 + 15 * g.below(21);
                             setcolor(9);
                             line(x - 15, y, x + 15, y);
                             line(x - 15, y, x, y - 30);
                             line(x + 15, y, x, y - 30);
                             setfillstyle(1, 1);
                             floodfill(x, y - 5, 9);
                         }
                         for (int n = 0; n < 60; ++n) disc(g.below(640), g.below(460), 7, 2, 10);
                         for (int n = 0; n < 120; ++n) disc(g.below(640), g.below(460), 3, 12, 4);
                     },
                     {9, 2, 12, 7}},
        picture_case{"TextOverThePicture",
                     [](random_generator& g) {
                         for (int n = 0; n < 40; ++n)
                             disc(g.below(640), g.below(480), 3 + g.below(30), 15, g.below(16));
                         for (int row = 1; row <= 30; row += 1 + g.below(3)) {
                             gotoxy(1 + g.below(40), row);
                             printf(
                                 "Lives: 3  Level: 1  Score: 60  EXTRA LIFE!  NEW LEVEL! 0@8&%%");
                         }
                     },
                     {15, 0, 15, 2}},
        picture_case{"CorridorsOnePixelWide",
                     [](random_generator& g) {
                         // Border pixels at random, about as many as make
                         // one region of the rest: it winds everywhere.
                         for (int y = 0; y < screen_height; ++y)
                             for (int x = 0; x < screen_width; ++x) {
                                 setcolor(g.below(5) < 2 ? 2 : g.below(16));
                                 line(x, y, x, y);
                             }
                     },
                     {2}},
        picture_case{
            "AMazeOfCorridorsOnePixelWide",
            [](random_generator& g) {
                // Cells at odd x and y, walls everywhere else but
                // where a depth-first walk went from cell to cell:
                // one region, with no two ways between two pixels.
                setcolor(2);
                for (int y = 0; y < screen_height; ++y) line(0, y, screen_width - 1, y);
                constexpr int columns = screen_width / 2 - 1, rows = screen_height / 2 - 1;
                std::vector<bool> seen(columns * rows);
                std::vector<point> walk{{0, 0}};
                seen[0] = true;
                setcolor(0);
                line(1, 1, 1, 1);
                while (!walk.empty()) {
                    const auto [i, j] = walk.back();
                    std::vector<point> next;
                    for (auto [ni, nj] : {point{i + 1, j}, {i - 1, j}, {i, j + 1}, {i, j - 1}})
                        if (ni >= 0 && nj >= 0 && ni < columns && nj < rows &&
                            !seen[nj * columns + ni])
                            next.push_back({ni, nj});
                    if (next.empty()) {
                        walk.pop_back();
                        continue;
                    }
                    const auto [ni, nj] =
                        next[static_cast<std::size_t>(g.below(static_cast<int>(next.size())))];
                    seen[nj * columns + ni] = true;
                    line(2 * i + 1, 2 * j + 1, 2 * ni + 1, 2 * nj + 1);
                    walk.push_back({ni, nj});
                }
            },
            {2}}),
    [](const auto& info) { return std::string(info.param.name); });

// The game fills the same shapes over and over: a ball, shots and the ship
// are erased by a fill of the region their last fill took and drawn again a
// little further on. Such fills are checked against the search too, as the
// shapes meet one another and the picture's edges and now and then a pixel
// in or around the ball changes.
TEST(Fill, MatchesABreadthFirstSearchForShapesFilledBefore) {
    pc_rig rig;
    rig.graphics([] {
        fill_check check;
        random_generator g;
        const auto ship = [](int x, int colour) {
            setcolor(colour);
            line(x - 15, 450, x + 15, 450);
            line(x - 15, 450, x, 420);
            line(x + 15, 450, x, 420);
        };
        int ship_x = 300, ball_x = 40, ball_y = 100, ball_step = 5;
        point shot{300, 416};
        ship(ship_x, 9);
        check(ship_x, 445, 9, 1);
        disc(shot.first, shot.second, 3, 12, 4);
        disc(ball_x, ball_y, 7, 2, 10);
        for (int n = 0; n < 40; ++n) {
            check(ship_x, 445, 9, 0);
            ship(ship_x, 0);
            ship_x = std::clamp(ship_x + (g.below(2) ? 10 : -10), 20, 620);
            ship(ship_x, 9);
            check(ship_x, 445, 9, 1);

            check(shot.first, shot.second, 12, 0);
            setcolor(0);
            circle(shot.first, shot.second, 3);
            shot = shot.second < -5 ? point{ship_x, 416} : point{shot.first, shot.second - 10};
            setcolor(12);
            circle(shot.first, shot.second, 3);
            check(shot.first, shot.second, 12, 4);

            check(ball_x, ball_y, 2, 0);
            setcolor(0);
            circle(ball_x, ball_y, 7);
            ball_x += ball_step;
            ball_y = (ball_y + 1) % 440;
            if (ball_x < 0 || ball_x > 639) ball_step = -ball_step;
            setcolor(2);
            circle(ball_x, ball_y, 7);
            check(ball_x, ball_y - (n % 7 == 0 ? 5 : 0), 2, 10);

            if (n % 10 == 9) {  // a pixel changed in or around the ball
                setcolor(g.below(16));
                const int x = ball_x + g.below(17) - 8, y = ball_y + g.below(17) - 8;
                line(x, y, x, y);
            }
            if (getpixel(ship_x, 445) != 1) {  // a fill escaped: all drawn anew, as in the game
                cleardevice();
                ship(ship_x, 9);
                setfillstyle(1, 1);
                floodfill(ship_x, 445, 9);
                disc(shot.first, shot.second, 3, 12, 4);
                disc(ball_x, ball_y, 7, 2, 10);
            }
        }
    });
}

// A ball filled once, and then another drawn elsewhere and changed before it
// is filled: the fill must see every change that makes its region other
// than the first ball's, on every side.
struct refill_case {
    const char* name;
    void (*change)(int x, int y);  // the second ball's centre
};

class FillAgain : public ::testing::TestWithParam<refill_case> {};

TEST_P(FillAgain, TakesTheRegionAsItIsNow) {
    pc_rig rig;
    rig.graphics([] {
        fill_check check;
        const auto first_ball = [&] {
            setcolor(2);
            circle(200, 200, 7);
            check(200, 200, 2, 10);
        };
        first_ball();
        for (auto [x, y] : {point{333, 250}, {20, 100}, {630, 300}, {100, 3}, {100, 476}}) {
            SCOPED_TRACE(x);
            setcolor(2);
            circle(x, y, 7);
            GetParam().change(x, y);
            check(x, y, 2, 10);
            cleardevice();
            first_ball();
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FillAgain,
    ::testing::Values(
        refill_case{"None", [](int, int) {}},
        refill_case{"AGapAtTheTop", [](int x, int y) { setcolor(0), line(x, y - 7, x, y - 7); }},
        refill_case{"AGapAtTheBottom", [](int x, int y) { setcolor(0), line(x, y + 7, x, y + 7); }},
        refill_case{"AGapOnTheLeft", [](int x, int y) { setcolor(0), line(x - 7, y, x - 7, y); }},
        refill_case{"AGapOnTheRight", [](int x, int y) { setcolor(0), line(x + 7, y, x + 7, y); }},
        refill_case{"ABorderPixelInside",
                    [](int x, int y) { setcolor(2), line(x + 2, y + 1, x + 2, y + 1); }},
        refill_case{"ALineAcrossInside",
                    [](int x, int y) { setcolor(2), line(x - 7, y + 2, x + 7, y + 2); }},
        refill_case{"OtherColoursInside",
                    [](int x, int y) { setcolor(10), line(x - 3, y + 2, x + 1, y - 2); }},
        refill_case{"CutByAnotherBall", [](int x, int y) { setcolor(2), circle(x + 9, y + 3, 7); }},
        refill_case{"CutByAShot", [](int x, int y) { setcolor(12), circle(x + 4, y + 8, 3); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Fill, PatternZeroFillsBlackAndColoursWrapAtSixteen) {
    pc_rig rig;
    rig.graphics([] {
        square();
        setfillstyle(1, 4 + 16);
        floodfill(105, 105, 2 + 16);
        EXPECT_EQ(getpixel(105, 105), 4);
        setfillstyle(0, 4);
        floodfill(105, 105, 2);
        EXPECT_EQ(count_colour(0, 101, 101, 109, 109), inside);
    });
}

// What a host compares of the next picture: every row a drawing changed is
// among the rows the surface says were drawn on, and those lie where the
// drawing could reach.
TEST(DrawnRows, HoldEveryRowADrawingChangedAndNoneBeyondIt) {
    struct drawing_case {
        const char* name;
        void (*before)();
        void (*draw)();
        int first, last;  // the rows it may reach; first > last: none
    };
    const drawing_case cases[] = {
        {"a line across the top edge", [] {}, [] { line(100, -5, 120, 3); }, 0, 3},
        {"a line below the picture", [] {}, [] { line(0, 500, 10, 600); }, 1, 0},
        {"a steep line up", [] {}, [] { line(10, 300, 12, 200); }, 200, 300},
        {"a circle cut by the bottom", [] {}, [] { circle(300, 475, 10); }, 465, 479},
        {"a circle mostly off the left", [] {}, [] { circle(-5, 100, 7); }, 93, 107},
        {"a fill inside a circle", [] { circle(320, 240, 30); }, [] { floodfill(320, 240, 15); },
         210, 270},
        {"the same fill at another place, as remembered",
         [] {
             circle(100, 100, 7);
             floodfill(100, 100, 15);
             setfillstyle(1, 0);
             floodfill(100, 100, 15);
             circle(100, 300, 7);
         },
         [] {
             setfillstyle(1, 4);
             floodfill(100, 300, 15);
         },
         293, 307},
        {"a fill in the picture's last rows", [] { line(0, 470, 639, 470); },
         [] { floodfill(5, 479, 15); }, 471, 479},
        {"a fill that escapes through a gap", [] { circle(320, 240, 30); },
         [] { floodfill(0, 0, 15); }, 0, 479},
        {"a character cell", [] {}, [] { current().graphics().paint_cell(8, 32, 'A', 14, 1); }, 32,
         47},
        {"the picture cleared", [] { circle(50, 50, 20); }, [] { cleardevice(); }, 0, 479},
        {"the background's colour", [] {}, [] { setbkcolor(1); }, 1, 0},
    };
    for (const drawing_case& c : cases) {
        pc_rig rig;
        rig.graphics([&] {
            c.before();
            graphics_surface& surface = current().graphics();
            const std::vector<std::uint8_t> before(surface.pixels().begin(),
                                                   surface.pixels().end());
            surface.forget_drawn_rows();
            setfillstyle(1, 4);
            c.draw();
            EXPECT_EQ(first_unmarked_change(before, surface.pixels(), surface.drawn_rows()), -1)
                << c.name;
            for (int y = 0; y < screen_height; ++y) {
                if (surface.drawn_rows().has(y)) {
                    EXPECT_TRUE(y >= c.first && y <= c.last) << c.name << ": row " << y;
                }
            }
            EXPECT_NE(surface.drawn_rows().empty(), c.first <= c.last) << c.name;
        });
    }
}

TEST(Getpixel, OffTheScreenIsZero) {
    pc_rig rig;
    rig.graphics([] {
        setfillstyle(1, 15);
        floodfill(0, 0, 3);
        for (auto [x, y] : {point{-1, 0}, {640, 0}, {0, -1}, {0, 480}, {-30000, 30000}})
            EXPECT_EQ(getpixel(x, y), 0) << x << "," << y;
        EXPECT_EQ(getpixel(639, 479), 15);
    });
}

TEST(Modes, InitgraphDetectsClearsAndClosegraphBringsTheTextBack) {
    pc_rig rig;
    rig.run([] {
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

        setbkcolor(1);
        EXPECT_EQ(m.graphics().palette()[0], 0x0000AAu);  // index 0 shows the background: blue
        setcolor(7);
        line(0, 0, 639, 0);
        cleardevice();
        EXPECT_EQ(count_colour(0), whole);

        gotoxy(10, 10);
        closegraph();
        EXPECT_FALSE(m.graphics().on());
        EXPECT_EQ(m.console().cursor_column(), 1);
        EXPECT_EQ(m.console().cursor_row(), 1);
        for (const text_cell& c : m.console().cells()) ASSERT_TRUE(c.ch == ' ' && c.attr == 0x07);

        // A second closegraph changes nothing.
        printf("x");
        const auto version = m.view().version;
        closegraph();
        EXPECT_EQ(m.view().version, version);
        EXPECT_EQ(m.console().cells()[0].ch, 'x');
    });
}

}  // namespace
}  // namespace pc::test
