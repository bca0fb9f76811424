// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The text console. One cursor serves both modes. In text mode the cells form
// the screen, which scrolls up at the bottom; printf also sends its bytes to
// standard output as UTF-8. In graphics mode each character paints its 8 x 16
// cell of the picture in colour 15 on colour 0, and the picture never
// scrolls: past row 25 the cursor stays on row 25 and that row is reused.
// "\n" moves to column 1 of the next row and "\r" to column 1 of this row.
#include "platform/console.hpp"

#include <algorithm>
#include <string>

#include "platform/cp865.hpp"
#include "platform/graphics.hpp"

namespace pc {

namespace {

constexpr std::uint8_t plain_attr = 0x07;  // light grey on black
constexpr std::uint8_t glyph_color = 15;

std::size_t cell_index(int column, int row) {
    return static_cast<std::size_t>(row - 1) * text_columns + static_cast<std::size_t>(column - 1);
}

}  // namespace

text_console::text_console() : cells_(static_cast<std::size_t>(text_columns) * text_rows) {}

void text_console::clear() {
    std::fill(cells_.begin(), cells_.end(), text_cell{' ', plain_attr});
}

void text_console::reset() {
    clear();
    cursor_column_ = 1;
    cursor_row_ = 1;
    changed();
}

void text_console::clrscr(const graphics_surface& picture) {
    cursor_column_ = 1;
    cursor_row_ = 1;
    if (picture.on()) return;
    clear();
    changed();
}

void text_console::gotoxy(int column, int row, const graphics_surface& picture) {
    if (column < 1 || column > text_columns || row < 1 || row > text_rows) return;
    cursor_column_ = column;
    cursor_row_ = row;
    if (!picture.on()) changed();
}

void text_console::textcolor(int color) {
    text_attr_ = static_cast<std::uint8_t>(color & 15);
}

void text_console::next_line(bool graphics) {
    cursor_column_ = 1;
    if (cursor_row_ < text_rows) {
        ++cursor_row_;
    } else if (!graphics) {
        std::copy(cells_.begin() + text_columns, cells_.end(), cells_.begin());
        std::fill(cells_.end() - text_columns, cells_.end(), text_cell{' ', plain_attr});
    }
    if (!graphics) changed();
}

void text_console::put_char(std::uint8_t ch, std::uint8_t attr, graphics_surface& picture) {
    const bool graphics = picture.on();
    if (ch == '\n') {
        next_line(graphics);
        return;
    }
    if (ch == '\r') {
        cursor_column_ = 1;
        if (!graphics) changed();
        return;
    }
    if (graphics) {
        picture.paint_cell((cursor_column_ - 1) * cell_width, (cursor_row_ - 1) * cell_height, ch,
                           glyph_color, 0);
    } else {
        cells_[cell_index(cursor_column_, cursor_row_)] = text_cell{ch, attr};
        changed();
    }
    if (++cursor_column_ > text_columns) next_line(graphics);
}

std::string text_console::print(const char* format, std::span<const int> args, bool colored,
                                graphics_surface& picture) {
    if (!format) return {};
    const bool to_stdout = !colored && !picture.on();
    const std::uint8_t attr = colored ? text_attr_ : plain_attr;
    std::string echoed;
    std::size_t next_arg = 0;
    const auto emit = [&](char c) {
        put_char(static_cast<std::uint8_t>(c), attr, picture);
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
    if (echoed.empty()) return {};
    return utf8_from_cp865(echoed);
}

}  // namespace pc
