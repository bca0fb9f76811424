// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The names of the board: trimmed, 1 to 24 characters that print, as text.
#include "hall/names.hpp"

#include <gtest/gtest.h>

namespace pelmak::hall {
namespace {

TEST(Names, AreTrimmedAndKeptOnlyWhenTheyAreOneTo24CharactersThatPrint) {
    struct {
        std::string given, kept;
    } cases[] = {
        {"Ada", "Ada"},
        {"  Ada Lovelace \t\r\n", "Ada Lovelace"},
        {"Ada\tLovelace", "anonymous"},
        {"\xc2\xa0"
         "Ada\xe3\x80\x80",
         "Ada"},  // no-break and ideographic spaces trimmed
        {"", "anonymous"},
        {"    ", "anonymous"},
        {"Blåbærgrød", "Blåbærgrød"},
        {"東京の名人", "東京の名人"},
        {"🚀 Pilot", "🚀 Pilot"},
        {std::string(24, 'x'), std::string(24, 'x')},
        {std::string(25, 'x'), "anonymous"},
        {"ø" + std::string(23, 'x'), "ø" + std::string(23, 'x')},  // characters, not bytes
        {"<b>\"Bobby\"; DROP TABLE games;--</b>", "anonymous"},    // too long
        {"<b>\"Bob\"</b>", "<b>\"Bob\"</b>"},                      // only text: kept as it is
        {"Ada\nBob", "anonymous"},
        {"Ada\x7f", "anonymous"},
        {"Ada\xc2\x85", "anonymous"},  // a C1 control
        {"Ada\xe2\x80\xae"
         "evil",
         "anonymous"},  // a right-to-left override
        {"A\xe2\x80\x8b"
         "da",
         "anonymous"},                     // a zero-width space
        {"Ada\xef\xbf\xbf", "anonymous"},  // a non-character
        {"Ada\xff", "anonymous"},          // not UTF-8
        {"Ada\xc3", "anonymous"},          // cut in the middle of a character
        {"\xc0\xaf", "anonymous"},         // an overlong form
        {"\xed\xa0\x80", "anonymous"},     // a surrogate
        {std::string("Ada\0", 4), "anonymous"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_name(c.given), c.kept) << c.given;
}

}  // namespace
}  // namespace pelmak::hall
