// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// Whole numbers in decimal, as every file and option writes them: what is a
// number, what is too large, and what is taken off the front of a name.
#include <gtest/gtest.h>

#include <climits>

#include "files/decimal.hpp"

namespace pelmak {
namespace {

// Two tables fix how numbers are read from text. whole_number takes the entire text or nothing,
// and both ends of its range count as inside; take_whole_number removes digits from the front of a
// view and leaves the view untouched when it fails. decimal_digits looks only at the characters,
// so a number too large for 64 bits still passes it.
TEST(Decimal, DigitsOnlyAndWithinTheRange) {
    const struct {
        const char* text;
        std::uint64_t low, high;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"0", 0, 10, 0},
        {"007", 0, 10, 7},
        {"10", 0, 10, 10},
        {"11", 0, 10, std::nullopt},
        {"0", 1, 16, std::nullopt},
        {"-0", 0, 10, std::nullopt},
        {"+1", 0, 10, std::nullopt},
        {" 1", 0, 10, std::nullopt},
        {"1 ", 0, 10, std::nullopt},
        {"1.0", 0, 10, std::nullopt},
        {"0x1", 0, 10, std::nullopt},
        {"", 0, 10, std::nullopt},
        {"18446744073709551615", 0, largest_whole_number, largest_whole_number},
        {"18446744073709551616", 0, largest_whole_number, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(whole_number(c.text, c.low, c.high), c.value) << '"' << c.text << '"';
    // One more than the largest 64-bit value: whole_number refuses it above for its size, not for
    // its form.
    EXPECT_TRUE(decimal_digits("18446744073709551616"));
    EXPECT_FALSE(decimal_digits("-1"));
    EXPECT_FALSE(decimal_digits(""));
}

TEST(Decimal, TakenOffTheFrontOrLeftWhereItWas) {
    const struct {
        const char* text;
        std::uint64_t high;
        std::optional<std::uint64_t> value;
        const char* rest;
    } cases[] = {
        {"42_level1", largest_whole_number, 42, "_level1"},
        {"5123", largest_whole_number, 5123, ""},
        {"_5", largest_whole_number, std::nullopt, "_5"},
        {"-5_level", largest_whole_number, std::nullopt, "-5_level"},
        {"2147483648_level", INT_MAX, std::nullopt, "2147483648_level"},
        {"99999999999999999999x", largest_whole_number, std::nullopt, "99999999999999999999x"},
    };
    for (const auto& c : cases) {
        // A fresh view for each case, because a successful call moves its start: "42_level1"
        // becomes "_level1". 2147483648 is one above INT_MAX, so its digits stay.
        std::string_view text = c.text;
        EXPECT_EQ(take_whole_number(text, c.high), c.value) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
    }
}

}  // namespace
}  // namespace pelmak
