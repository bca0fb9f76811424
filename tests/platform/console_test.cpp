// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The text console: the cursor rules in both modes, cells and attributes,
// the formats, standard output in UTF-8, the font and the text raster.
#include <climits>

#include "pc_rig.hpp"
#include "platform/console.hpp"
#include "platform/display.hpp"

namespace pc::test {
namespace {

// Columns and rows count from 1 as in gotoxy, while the cells lie row after row from 0: column 80
// of row 25 is 24 * 80 + 79 = 1999, the last.
const text_cell& cell(int column, int row) {
    return current()
        .console()
        .cells()[static_cast<std::size_t>((row - 1) * text_columns + column - 1)];
}

// One text printed from one starting place; the wanted column and row are those of the cursor
// afterwards.
struct cursor_case {
    const char* name;
    bool graphics;
    int column, row;  // where the text starts
    const char* text;
    int want_column, want_row;
};

class Cursor : public ::testing::TestWithParam<cursor_case> {};

TEST_P(Cursor, MovesByTheRules) {
    const cursor_case& c = GetParam();
    pc_rig rig;
    rig.run([&] {
        std::int16_t driver = 0, mode = 0;
        // Comes before gotoxy, so that the cursor is placed in the mode under test.
        if (c.graphics) initgraph(&driver, &mode, "");
        gotoxy(c.column, c.row);
        printf(c.text);
        EXPECT_EQ(current().console().cursor_column(), c.want_column);
        EXPECT_EQ(current().console().cursor_row(), c.want_row);
    });
}

// The cursor wraps as soon as column 80 is written: X at 80 moves it to column 1 of the next row,
// and Y then to 2. On row 25 text mode scrolls, and in both modes the cursor keeps to that row.
// "Lives: " fills seven columns and a %d without a value one more, so it ends at 9. A gotoxy with
// either number out of range is ignored whole, so the cursor stays at 1, 1.
INSTANTIATE_TEST_SUITE_P(
    Moves, Cursor,
    ::testing::Values(cursor_case{"TextMovesOn", false, 35, 12, "AB", 37, 12},
                      cursor_case{"NewlineGoesToColumnOne", false, 5, 3, "x\n", 1, 4},
                      cursor_case{"CarriageReturnStaysOnTheRow", false, 5, 3, "x\r", 1, 3},
                      cursor_case{"PastColumn80Wraps", false, 80, 1, "XY", 2, 2},
                      cursor_case{"TextModeScrollsAtTheBottom", false, 80, 25, "X", 1, 25},
                      cursor_case{"GraphicsNewlineOnRow25StaysThere", true, 3, 25, "\n", 1, 25},
                      cursor_case{"GraphicsWrapOnRow25StaysThere", true, 80, 25, "XY", 2, 25},
                      cursor_case{"GraphicsTextMovesOn", true, 1, 1, "Lives: %d", 9, 1},
                      cursor_case{"OffScreenColumnIgnored", false, 81, 1, "", 1, 1},
                      cursor_case{"ColumnZeroIgnored", false, 0, 7, "", 1, 1},
                      cursor_case{"OffScreenRowIgnored", false, 5, 26, "", 1, 1},
                      cursor_case{"RowZeroIgnored", false, 5, 0, "", 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextScreen, ScrollsUpOneRowAndClearsTheLast) {
    pc_rig rig;
    rig.run([] {
        // Row 2, so that the one scroll below brings the word to row 1 and not off the screen.
        gotoxy(1, 2);
        printf("top");
        gotoxy(1, 25);
        // The newline on the last row is what scrolls: "bottom" moves from row 25 to 24 and leaves
        // 25 blank.
        printf("bottom\n");
        EXPECT_EQ(cell(1, 1).ch, 't');
        EXPECT_EQ(cell(1, 24).ch, 'b');
        EXPECT_EQ(cell(1, 25).ch, ' ');
        clrscr();
        EXPECT_EQ(cell(1, 1).ch, ' ');
        EXPECT_EQ(current().console().cursor_row(), 1);
    });
}

TEST(TextScreen, CprintfUsesTheTextColourAndStaysOffStandardOutput) {
    pc_rig rig;
    rig.run([] {
        // 20 is more than a colour's four bits hold; the attribute expected below is 4, so the 16
        // is dropped.
        textcolor(4 + 16);
        cprintf("Score: %d", 12);
        printf("!");
        EXPECT_EQ(cell(1, 1).ch, 'S');
        EXPECT_EQ(cell(1, 1).attr, 0x04);
        EXPECT_EQ(cell(9, 1).ch, '2');
        // "Score: 12" fills columns 1 to 9, so the "!" is in 10. It has the plain attribute 0x07:
        // printf takes no notice of textcolor.
        EXPECT_EQ(cell(10, 1).attr, 0x07);
    });
    EXPECT_EQ(rig.out, "!");
}

// The arguments are ints, so a case can give values at the ends of the range as well as none at
// all.
struct format_case {
    const char* format;
    std::vector<int> args;
    const char* shown;
};

class Format : public ::testing::TestWithParam<format_case> {};

TEST_P(Format, WritesSignedDecimalsAndPlainBytes) {
    const format_case& c = GetParam();
    pc_rig rig;
    rig.run([&] { print_formatted(c.format, c.args); });
    EXPECT_EQ(rig.out, c.shown);
}

// Values keep all 32 bits and are not cut to 16. "%%" gives one percent sign, and a conversion
// other than %d goes through as written. Bytes from 0x80 up come out as the UTF-8 of their code
// page character: 0x9D as the two bytes of U+00D8, 0xB0 and 0xDB as three bytes each.
INSTANTIATE_TEST_SUITE_P(
    Formats, Format,
    ::testing::Values(format_case{"Lives: %d  Level: %d", {3, -1}, "Lives: 3  Level: -1"},
                      format_case{"%d", {-32768}, "-32768"},
                      format_case{"%d|%d", {INT_MIN, INT_MAX}, "-2147483648|2147483647"},
                      format_case{"100%% %x", {}, "100% %x"},
                      format_case{"GR\x9DN\n", {}, "GR\xC3\x98N\n"},
                      format_case{"\xB0\xDB", {}, "\xE2\x96\x91\xE2\x96\x88"}));

TEST(GraphicsText, PaintsWholeCellsInColour15OverBlackAndSkipsStandardOutput) {
    pc_rig rig;
    rig.graphics([] {
        setfillstyle(1, 9);
        // No pixel has the border colour 3, so the whole screen turns 9. Black found later in a
        // cell was therefore painted by the text and not there before.
        floodfill(0, 0, 3);
        gotoxy(2, 3);  // x 8..15, y 32..47
        printf("\x9D ");
        // One byte for each row of the glyph, the highest bit being the leftmost pixel.
        const auto rows = glyph(0x9D);
        for (int y = 0; y < cell_height; ++y)
            for (int x = 0; x < cell_width; ++x)
                ASSERT_EQ(getpixel(8 + x, 32 + y), rows[y] & (0x80 >> x) ? 15 : 0) << x << "," << y;
        EXPECT_EQ(count_colour(0, 16, 32, 23, 47), cell_width * cell_height);  // the space
        // This pixel and the next lie just outside the two cells, left of the first and diagonally
        // below the second: neither may be touched.
        EXPECT_EQ(getpixel(7, 32), 9);
        EXPECT_EQ(getpixel(24, 48), 9);
        EXPECT_EQ(current().console().cells()[0].ch, ' ');  // the text screen is untouched
    });
    EXPECT_EQ(rig.out, "");
}

TEST(Font, HasTheNordicLettersAndABlankSpace) {
    // Counts the rows with anything in them, not the pixels, which is enough to tell a blank glyph
    // from a drawn one.
    const auto lit = [](std::uint8_t ch) {
        int n = 0;
        for (std::uint8_t row : glyph(ch)) n += row != 0;
        return n;
    };
    for (int ch : {0x9B, 0x9D, 0x86, 0x8F, 0x91, 0x92, int('A'), 0x01, 0xB2, 0xDB})
        EXPECT_GT(lit(std::uint8_t(ch)), 0) << ch;
    EXPECT_EQ(lit(' '), 0);
    EXPECT_EQ(lit(0), 0);
    // The letter with the stroke must have a shape of its own and not borrow that of the plain O.
    EXPECT_NE(std::vector(glyph(0x9D).begin(), glyph(0x9D).end()),
              std::vector(glyph('O').begin(), glyph('O').end()));
}

TEST(TextRaster, DrawsAttributesAndTheUnderlineCursor) {
    std::vector<text_cell> cells(text_columns * text_rows);
    cells[0] = {'A', 0x1E};  // yellow on blue
    cells[1] = {' ', 0x9C};  // blink bit ignored: light red on blue
    display_view view;
    view.text = cells;
    view.cursor_column = 2;
    view.cursor_row = 1;
    // 99 is none of the 16 colours, so a pixel that the raster left unwritten would fail the
    // comparisons.
    std::vector<std::uint8_t> out(text_pixel_width * text_pixel_height, 99);
    for (bool cursor_on : {false, true}) {
        render_text_screen(view, out, cursor_on);
        const auto rows = glyph('A');
        for (int y = 0; y < cell_height; ++y)
            for (int x = 0; x < cell_width; ++x)
                ASSERT_EQ(out[y * text_pixel_width + x], rows[y] & (0x80 >> x) ? 14 : 1);
        // The second cell starts at x = 8. From 0x9C come the foreground 12 and, with the top bit
        // left out, the background 1. The cursor is drawn in the foreground on the cell's last two
        // rows, 14 and 15.
        for (int y = 0; y < cell_height; ++y)
            EXPECT_EQ(out[y * text_pixel_width + 8], cursor_on && y >= 14 ? 12 : 1) << y;
        // The last pixel of the screen, in a cell left at its default: the raster reaches the far
        // corner and paints it black.
        EXPECT_EQ(out[text_pixel_width * text_pixel_height - 1], 0);
    }
}

}  // namespace
}  // namespace pc::test
