// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
#include "files/decimal.hpp"

#include <algorithm>
#include <charconv>

namespace pelmak {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

bool decimal_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

std::optional<std::uint64_t> whole_number(std::string_view text, std::uint64_t low,
                                          std::uint64_t high) {
    if (!decimal_digits(text)) return std::nullopt;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // Digits past 64 bits, such as 18446744073709551616, set ec and leave n at 0, which would pass
    // as a number when low is 0 if ec went unchecked.
    if (ec != std::errc{} || end != text.data() + text.size() || n < low || n > high)
        return std::nullopt;
    return n;
}

std::optional<std::uint64_t> take_whole_number(std::string_view& text, std::uint64_t high) {
    const auto digits = std::find_if_not(text.begin(), text.end(), is_digit) - text.begin();
    // All the leading digits are judged together: "12 7" gives 12 and leaves " 7", while "300"
    // with high 255 is refused, not read as 30.
    const auto n = whole_number(text.substr(0, std::size_t(digits)), 0, high);
    if (n) text.remove_prefix(std::size_t(digits));
    return n;
}

}  // namespace pelmak
