// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The PC keyboard's layout: the codes getch returns for the named keys (a
// control code, or 0 and a scan code), and the code page 865 bytes that typed
// characters give. Every host turns its own key events into these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/keyboard.hpp"

namespace pc {

enum class named_key : std::uint8_t {
    escape,
    enter,
    backspace,
    tab,
    up,
    left,
    right,
    down,
    home,
    end,
    page_up,
    page_down,
    insert,
    del,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
};
inline constexpr std::size_t named_key_count = std::size_t(named_key::f12) + 1;

// What getch returns for a named key: Escape, Enter, Backspace and Tab are
// control codes, the others extended keys.
key key_for(named_key k);

// The code page 865 byte a keyboard types for a character: printable ASCII
// and the letters and signs of the upper half (not its box drawing and
// blocks); none for control characters and what the code page lacks.
std::optional<std::uint8_t> cp865_from_unicode(char32_t c);

// The code page 865 bytes of typed text (UTF-8); characters that the code
// page lacks, control characters and broken sequences are left out.
std::vector<std::uint8_t> cp865_from_utf8(std::string_view utf8);

}  // namespace pc
