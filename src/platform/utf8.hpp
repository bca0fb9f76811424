// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// Reading UTF-8: the one decoder of the program and its tools (typed text,
// the credits settings, the console font's Unicode table). Strict: a byte
// that does not start a whole, shortest, valid sequence is not a character.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace pc {

// The code point that the UTF-8 text has at byte i, with i moved past it;
// none, and i as it was, when the bytes there are not UTF-8 (a continuation
// byte, a sequence cut short, an overlong form, a surrogate, past U+10FFFF).
inline std::optional<char32_t> next_code_point(std::string_view text, std::size_t& i) {
    if (i >= text.size()) return std::nullopt;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        c = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        c = lead & 0x07u;
    } else {
        return std::nullopt;
    }
    if (i + length > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (b & 0x3Fu);
    }
    constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    i += length;
    return c;
}

}  // namespace pc
