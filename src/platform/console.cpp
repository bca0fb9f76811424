// The text console. One cursor serves both modes. In text mode the cells form
// the screen, which scrolls up at the bottom; printf also sends its bytes to
// standard output as UTF-8. In graphics mode each character paints its 8 x 16
// cell of the picture in colour 15 on colour 0, and the picture never
// scrolls: past row 25 the cursor stays on row 25 and that row is reused.
// "\n" moves to column 1 of the next row and "\r" to column 1 of this row.
#include "console.hpp"

#include <algorithm>
#include <string>

#include "cp865.hpp"
#include "machine.hpp"

namespace pc {

namespace {

constexpr std::uint8_t plain_attr = 0x07;  // light grey on black
constexpr std::uint8_t glyph_color = 15;

std::size_t cell_index(int column, int row) {
    return static_cast<std::size_t>(row - 1) * text_columns + static_cast<std::size_t>(column - 1);
}

}  // namespace

void machine::clear_text() {
    std::fill(text_.begin(), text_.end(), text_cell{' ', plain_attr});
}

void machine::clrscr() {
    cursor_column_ = 1;
    cursor_row_ = 1;
    if (graphics_) return;
    clear_text();
    changed();
}

void machine::gotoxy(int column, int row) {
    if (column < 1 || column > text_columns || row < 1 || row > text_rows) return;
    cursor_column_ = column;
    cursor_row_ = row;
    if (!graphics_) changed();
}

void machine::textcolor(int color) {
    text_attr_ = static_cast<std::uint8_t>(color & 15);
}

void machine::next_line() {
    cursor_column_ = 1;
    if (cursor_row_ < text_rows) {
        ++cursor_row_;
    } else if (!graphics_) {
        std::copy(text_.begin() + text_columns, text_.end(), text_.begin());
        std::fill(text_.end() - text_columns, text_.end(), text_cell{' ', plain_attr});
    }
    if (!graphics_) changed();
}

void machine::paint_cell(int column, int row, std::uint8_t ch) {
    draw_cell(pixels_.data() + static_cast<std::size_t>((row - 1) * cell_height) * screen_width +
                  static_cast<std::size_t>((column - 1) * cell_width),
              screen_width, ch, glyph_color, 0);
}

void machine::put_char(std::uint8_t ch, std::uint8_t attr) {
    if (ch == '\n') {
        next_line();
        return;
    }
    if (ch == '\r') {
        cursor_column_ = 1;
        if (!graphics_) changed();
        return;
    }
    if (graphics_)
        paint_cell(cursor_column_, cursor_row_, ch);
    else
        text_[cell_index(cursor_column_, cursor_row_)] = text_cell{ch, attr};
    changed();
    if (++cursor_column_ > text_columns) next_line();
}

void machine::print(const char* format, std::span<const int> args, bool colored) {
    if (!format) return;
    const bool to_stdout = !colored && !graphics_;
    const std::uint8_t attr = colored ? text_attr_ : plain_attr;
    std::string echoed;
    std::size_t next_arg = 0;
    const auto emit = [&](char c) {
        put_char(static_cast<std::uint8_t>(c), attr);
        if (to_stdout) echoed.push_back(c);
    };
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 'd') {
            const int value = next_arg < args.size() ? args[next_arg] : 0;
            ++next_arg;
            for (const char c : std::to_string(value)) emit(c);
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            emit('%');
            ++p;
        } else {
            emit(*p);
        }
    }
    if (!echoed.empty()) out_(utf8_from_cp865(echoed));
}

void clrscr() {
    current().clrscr();
}
void gotoxy(int column, int row) {
    current().gotoxy(column, row);
}
void textcolor(int color) {
    current().textcolor(color);
}
void print_formatted(const char* format, std::span<const int> args) {
    current().print(format, args, false);
}
void print_formatted_colored(const char* format, std::span<const int> args) {
    current().print(format, args, true);
}

}  // namespace pc
