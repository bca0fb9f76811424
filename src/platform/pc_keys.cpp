// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "platform/pc_keys.hpp"

#include <array>

#include "platform/cp865.hpp"
#include "platform/utf8.hpp"

namespace pc {
namespace {

// The scan codes of the extended keys, from the arrows on.
// clang-format off
constexpr std::array<std::uint8_t, named_key_count - std::size_t(named_key::up)> scan_codes = {
    72, 75, 77, 80,                          // up, left, right, down
    71, 79, 73, 81, 82, 83,                  // home, end, page up, page down, insert, delete
    59, 60, 61, 62, 63, 64, 65, 66, 67, 68,  // F1 to F10
    133, 134,                                // F11, F12
};
// clang-format on

// Box drawing and blocks: no key types them.
constexpr bool box_drawing(std::size_t byte) {
    return byte >= 0xB0 && byte <= 0xDF;
}

}  // namespace

key key_for(named_key k) {
    switch (k) {
        case named_key::escape:
            return key::plain(27);
        case named_key::enter:
            return key::plain(13);
        case named_key::backspace:
            return key::plain(8);
        case named_key::tab:
            return key::plain(9);
        default:
            return key::ext(scan_codes[std::size_t(k) - std::size_t(named_key::up)]);
    }
}

std::optional<std::uint8_t> cp865_from_unicode(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return static_cast<std::uint8_t>(c);
    if (c < 0x80) return std::nullopt;
    for (std::size_t b = 0x80; b < cp865_unicode.size(); ++b) {
        if (cp865_unicode[b] == c && !box_drawing(b)) return static_cast<std::uint8_t>(b);
    }
    return std::nullopt;
}

std::vector<std::uint8_t> cp865_from_utf8(std::string_view utf8) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = next_code_point(utf8, i);
        if (!c) {
            ++i;  // a byte that is no character types nothing
            continue;
        }
        if (auto b = cp865_from_unicode(*c)) out.push_back(*b);
    }
    return out;
}

}  // namespace pc
