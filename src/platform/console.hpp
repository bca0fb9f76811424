// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The text console: an 80 x 25 screen of character cells. In text mode the
// cells are a screen of their own; in graphics mode each character paints its
// 8 x 16 cell of the picture, glyph in colour 15 over colour 0. Texts are
// bytes of code page 865.
//
// One cursor serves both modes. "\n" moves it to column 1 of the next row,
// "\r" to column 1 of its row, and writing past column 80 wraps to the next
// row. Past row 25 the text screen scrolls up one row; the picture never
// scrolls: the cursor stays on row 25 and that row is written again.
// printf writes light grey on black and, in text mode only, also sends its
// bytes to standard output as UTF-8; cprintf writes in the textcolor colour
// and never goes to standard output. A gotoxy off the screen is ignored;
// clrscr in graphics mode only homes the cursor.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace pc {

class graphics_surface;

inline constexpr int text_columns = 80;
inline constexpr int text_rows = 25;
inline constexpr int cell_width = 8;
inline constexpr int cell_height = 16;

struct text_cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;  // background << 4 | foreground, as on the PC
};

// The text screen's cells, the cursor and the text colour. The calls that
// depend on the mode are handed the picture: while its graphics mode is on,
// text lands in it instead of the cells.
class text_console {
  public:
    text_console();

    // The 80 x 25 cells, row by row.
    std::span<const text_cell> cells() const { return cells_; }
    int cursor_column() const { return cursor_column_; }
    int cursor_row() const { return cursor_row_; }
    // Grows with every change of what the text screen shows.
    std::uint64_t version() const { return version_; }

    void clrscr(const graphics_surface& picture);
    void gotoxy(int column, int row, const graphics_surface& picture);
    void textcolor(int color);
    // Writes the format at the cursor, %d taking the next of args; colored
    // (cprintf) in the textcolor colour. Returns what goes to standard output
    // as UTF-8: printf's text in text mode, otherwise nothing.
    std::string print(const char* format, std::span<const int> args, bool colored,
                      graphics_surface& picture);
    // The text screen empty, the cursor at its top-left corner.
    void reset();

  private:
    void changed() { ++version_; }
    void put_char(std::uint8_t ch, std::uint8_t attr, graphics_surface& picture);
    void next_line(bool graphics);
    void clear();

    std::vector<text_cell> cells_;
    int cursor_column_ = 1;
    int cursor_row_ = 1;
    std::uint8_t text_attr_ = 0x07;
    std::uint64_t version_ = 0;
};

// The services, on the current machine.
void clrscr();
void gotoxy(int column, int row);
void textcolor(int color);

// The formats take %d (signed decimal, no padding) and plain bytes.
void print_formatted(const char* format, std::span<const int> args);
void print_formatted_colored(const char* format, std::span<const int> args);

template <std::convertible_to<int>... Args>
void printf(const char* format, Args... args) {
    const int values[] = {0, static_cast<int>(args)...};
    print_formatted(format, std::span<const int>(values + 1, sizeof...(Args)));
}

template <std::convertible_to<int>... Args>
void cprintf(const char* format, Args... args) {
    const int values[] = {0, static_cast<int>(args)...};
    print_formatted_colored(format, std::span<const int>(values + 1, sizeof...(Args)));
}

}  // namespace pc
