// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "files/text_dump.hpp"

#include "platform/cp865.hpp"

namespace pelmak {

std::string text_screen_utf8(const pc::display_view& view) {
    std::string out;
    for (int row = 0; row < pc::text_rows; ++row) {
        const std::size_t start = static_cast<std::size_t>(row) * pc::text_columns;
        std::string bytes;
        for (std::size_t i = start; i < start + pc::text_columns && i < view.text.size(); ++i)
            bytes += static_cast<char>(view.text[i].ch);
        // Byte 0 shows as a blank cell, like a space.
        const auto last = bytes.find_last_not_of(std::string_view(" \0", 2));
        bytes.resize(last == std::string::npos ? 0 : last + 1);
        out += pc::utf8_from_cp865(bytes);
        out += '\n';
    }
    return out;
}

}  // namespace pelmak
