// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The PC keyboard's layout: the codes of the named keys and the code page
// 865 bytes that typed characters give.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>

#include "platform/cp865.hpp"
#include "platform/pc_keys.hpp"
#include "platform/utf8.hpp"

namespace {

using pc::key;
using pc::named_key;

TEST(pc_keys, named_keys_give_the_pc_codes) {
    const struct {
        named_key k;
        key expected;
    } cases[] = {
        {named_key::escape, key::plain(27)},   {named_key::enter, key::plain(13)},
        {named_key::backspace, key::plain(8)}, {named_key::tab, key::plain(9)},
        {named_key::up, key::ext(72)},         {named_key::left, key::ext(75)},
        {named_key::right, key::ext(77)},      {named_key::down, key::ext(80)},
        {named_key::home, key::ext(71)},       {named_key::end, key::ext(79)},
        {named_key::page_up, key::ext(73)},    {named_key::page_down, key::ext(81)},
        {named_key::insert, key::ext(82)},     {named_key::del, key::ext(83)},
        {named_key::f1, key::ext(59)},         {named_key::f2, key::ext(60)},
        {named_key::f3, key::ext(61)},         {named_key::f4, key::ext(62)},
        {named_key::f5, key::ext(63)},         {named_key::f6, key::ext(64)},
        {named_key::f7, key::ext(65)},         {named_key::f8, key::ext(66)},
        {named_key::f9, key::ext(67)},         {named_key::f10, key::ext(68)},
        {named_key::f11, key::ext(133)},       {named_key::f12, key::ext(134)},
    };
    static_assert(std::size(cases) == pc::named_key_count);
    for (const auto& c : cases) {
        const key got = pc::key_for(c.k);
        const auto what = "named key " + std::to_string(int(c.k));
        EXPECT_EQ(got.code, c.expected.code) << what;
        EXPECT_EQ(got.scan, c.expected.scan) << what;
        EXPECT_EQ(got.extended, c.expected.extended) << what;
    }
}

TEST(pc_keys, characters_give_their_code_page_865_byte) {
    const struct {
        char32_t c;
        std::optional<std::uint8_t> expected;
    } cases[] = {
        {U' ', 0x20},
        {U'~', 0x7E},
        {U'a', 'a'},
        {0x1F, std::nullopt},  // control characters
        {0x7F, std::nullopt},
        {U'\u263A', std::nullopt},  // what the control codes show
        {U'\u2302', std::nullopt},
        {U'Ç', 0x80},
        {U'¤', 0xAF},
        {U'░', std::nullopt},  // blocks and box drawing
        {U'═', std::nullopt},
        {U'▀', std::nullopt},
        {U'α', 0xE0},
        {U'■', 0xFE},
        {0xA0, 0xFF},  // the no-break space
        {U'€', std::nullopt},
        {0x1F600, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pc::cp865_from_unicode(c.c), c.expected) << "U+" << std::hex << unsigned(c.c);
    }
    // Every letter and sign of the upper half is typed as its own byte.
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
        if (b >= 0xB0 && b <= 0xDF) continue;
        EXPECT_EQ(pc::cp865_from_unicode(pc::cp865_unicode[b]), b) << std::hex << b;
    }
}

TEST(pc_keys, typed_text_becomes_code_page_865) {
    const struct {
        const char* utf8;
        std::string cp865;
    } cases[] = {
        {"a", "a"},
        {" ~", " ~"},
        {"Ø", "\x9D"},
        {"øæåÆÅ", "\x9B\x91\x86\x92\x8F"},
        {"é£½ß°", "\x82\x9C\xAB\xE1\xF8"},
        {"€", ""},           // not in the code page
        {"\x7F\x01", ""},    // control characters
        {"\xC3", ""},        // cut short
        {"\xA0z", "z"},      // a stray continuation byte
        {"\xC1\x81z", "z"},  // an overlong "A" is no "A"
        {"😀x", "x"},         // four bytes, not in the code page
    };
    for (const auto& c : cases) {
        const auto bytes = pc::cp865_from_utf8(c.utf8);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.cp865) << c.utf8;
    }
}

// The one UTF-8 decoder: each character as it is, and nothing from bytes
// that are not a whole, shortest, valid sequence.
TEST(Utf8, DecodesOnlyWellFormedCharacters) {
    const struct {
        const char* text;
        std::optional<char32_t> first;
        std::size_t length;  // of the first character, when it is one
    } cases[] = {
        {"A", U'A', 1},
        {"\xC3\x98", U'\u00D8', 2},
        {"\xE2\x82\xAC", U'\u20AC', 3},
        {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
        {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},
        {"\x80", std::nullopt, 0},              // a continuation byte
        {"\xE2\x82", std::nullopt, 0},          // cut short
        {"\xE2\x82\x41", std::nullopt, 0},      // broken off by an "A"
        {"\xC0\x80", std::nullopt, 0},          // overlong
        {"\xE0\x80\xAF", std::nullopt, 0},      // overlong
        {"\xF0\x82\x82\xAC", std::nullopt, 0},  // overlong
        {"\xED\xA0\x80", std::nullopt, 0},      // a surrogate
        {"\xF4\x90\x80\x80", std::nullopt, 0},  // past U+10FFFF
        {"\xF8\x88\x80\x80\x80", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        std::size_t i = 0;
        EXPECT_EQ(pc::next_code_point(c.text, i), c.first) << c.text;
        EXPECT_EQ(i, c.length) << c.text;
    }
}

}  // namespace
