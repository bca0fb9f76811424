// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The credits settings are written in UTF-8 and printed by the game in code
// page 865: this turns one into a C++ string literal of its code page 865
// bytes ("S\233ren \222bel\233"), at configure time.
//
//   pelmak_credits_literal NAME VALUE
//
// A character that code page 865 lacks, or a VALUE that is not UTF-8, is one
// line on standard error naming the setting NAME, and exit status 1.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cp865.hpp"
#include "platform/utf8.hpp"

namespace {

// The code page 865 byte that shows c; byte 0 (a blank, like the space) is
// never chosen.
std::optional<std::uint8_t> cp865_byte(char32_t c) {
    for (int b = 1; b < 256; ++b)
        if (pc::cp865_unicode[std::size_t(b)] == c) return std::uint8_t(b);
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: pelmak_credits_literal NAME VALUE\n", stderr);
        return 2;
    }
    const std::string_view name = argv[1];
    const std::string_view value = argv[2];
    std::string literal = "\"";
    for (std::size_t i = 0; i < value.size();) {
        const std::size_t at = i;
        const auto c = pc::next_code_point(value, i);
        if (!c) {
            std::fprintf(stderr, "%.*s is not UTF-8 text (byte %zu)\n", int(name.size()),
                         name.data(), at + 1);
            return 1;
        }
        const auto b = cp865_byte(*c);
        if (!b) {
            std::fprintf(stderr,
                         "%.*s: \"%.*s\" (U+%04X) is not in code page 865, the credits' "
                         "character set\n",
                         int(name.size()), name.data(), int(i - at), value.data() + at,
                         unsigned(*c));
            return 1;
        }
        if (*b >= 0x20 && *b < 0x7F && *b != '"' && *b != '\\') {
            literal += char(*b);
        } else {
            // Three octal digits: the escape never takes in the next character.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%03o", unsigned(*b));
            literal += escape;
        }
    }
    literal += '"';
    std::puts(literal.c_str());
    return 0;
}
