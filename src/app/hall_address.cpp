// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
#include "app/hall_address.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "hall/names.hpp"
#include "platform/utf8.hpp"

namespace pelmak {
namespace {

// Takes a hall's address apart, puts it together again, and makes names and foreign text fit to
// keep or show. parse_hall_address cuts from the left: the scheme, then all up to the first slash,
// then a port off the end of that. Only what remains is checked as host and folder, so a user,
// query or fragment fails there on its '@', '?' or '#'. origin and text rebuild the address from
// the parsed parts. The letter tests are plain ASCII, whatever the locale.
bool is_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool starts_with_nocase(std::string_view text, std::string_view start) {
    return text.size() >= start.size() &&
           std::equal(start.begin(), start.end(), text.begin(), [](char a, char b) {
               return a == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b);
           });
}

// A host name of letters, digits, dots and hyphens, or an IPv6 address in brackets.
bool valid_host(std::string_view host) {
    if (host.empty()) return false;
    if (host.front() == '[') {
        // At least one character must stand between the brackets: "[]" is refused.
        return host.size() > 2 && host.back() == ']' &&
               std::all_of(host.begin() + 1, host.end() - 1,
                           [](char c) { return is_hex(c) || c == ':' || c == '.'; });
    }
    if (host.front() == '.' || host.front() == '-') return false;
    // A colon is not among these, so an IPv6 address without brackets fails: "::1" loses ":1" as
    // its port and leaves ":" as the host.
    return std::all_of(host.begin(), host.end(),
                       [](char c) { return is_alnum(c) || c == '.' || c == '-'; });
}

// The characters of a path (unreserved, sub-delimiters, ':', '@', '/'), and
// '%' before two hexadecimal digits.
bool valid_path(std::string_view path) {
    constexpr std::string_view allowed = "-._~!$&'()*+,;=:@/";
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '%') {
            // Both digits must lie inside the path: in "%4" the index i + 2 equals the size, and
            // the path is refused before anything past its end is read.
            if (i + 2 >= path.size() || !is_hex(path[i + 1]) || !is_hex(path[i + 2])) return false;
            i += 2;
        } else if (!is_alnum(c) && allowed.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// Takes a decoded code point, not a byte: the controls from 0x80 to 0x9F are two bytes long in
// UTF-8.
bool is_control(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code < 0xA0);
}

}  // namespace

// Appended piece by piece: GCC 12 takes a chain of + for an overlapping copy
// in release builds (-Wrestrict).
std::string hall_address::origin() const {
    std::string o = https ? "https://" : "http://";
    o += host;
    if (port != (https ? 443 : 80)) {
        o += ':';
        o += std::to_string(port);
    }
    return o;
}

std::string hall_address::text() const {
    std::string t = origin();
    t += base;
    t += '/';
    return t;
}

std::optional<hall_address> parse_hall_address(std::string_view text) {
    hall_address a;
    if (starts_with_nocase(text, "https://")) {
        a.https = true;
        a.port = 443;
        text.remove_prefix(8);
    } else if (starts_with_nocase(text, "http://")) {
        text.remove_prefix(7);
    } else {
        return std::nullopt;
    }
    const std::size_t slash = text.find('/');
    std::string_view authority = text.substr(0, slash);
    // Without a slash the path is empty; substr(npos) would throw.
    std::string_view path = slash == std::string_view::npos ? "" : text.substr(slash);

    // A port after the host (after the brackets of an IPv6 address).
    const std::size_t bracket = authority.rfind(']');
    // The last colon starts a port only when it comes after the bracket: in "[::1]:8080" they are
    // at 5 and 4, in "[::1]" at 2 and 4, so the latter has no port.
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        const std::string_view digits = authority.substr(colon + 1);
        int port = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        // The end must be reached, so "80x" is refused, as is a colon with nothing after it.
        // from_chars takes a minus sign, which the lower bound catches.
        if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() ||
            port < 1 || port > 65535)
            return std::nullopt;
        a.port = port;
        authority = authority.substr(0, colon);
    }
    if (!valid_host(authority) || !valid_path(path)) return std::nullopt;
    a.host = std::string(authority);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    a.base = std::string(path);
    return a;
}

// The header states the length itself; the build stops if it ever differs from the hall's.
static_assert(longest_hall_name == hall::longest_name);

std::optional<std::string> hall_name(std::string_view text) {
    // The hall's own rule: what it would keep as "anonymous" is no name,
    // unless that is the name given.
    std::string kept = hall::clean_name(text);
    // clean_name answers "anonymous" both for an unusable name and for that very name, so the text
    // itself must tell which it was.
    if (kept != hall::anonymous) return kept;
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return std::nullopt;
    const std::string_view trimmed = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    if (trimmed == hall::anonymous) return kept;
    return std::nullopt;
}

// The length is counted in bytes, yet a character is never split: with longest 4, "abcdé" gives
// "abcd...". The dots come on top, so the result may reach longest + 3 bytes.
std::string printable_line(std::string_view text, std::size_t longest) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        const auto code = pc::next_code_point(text, i);
        // Steps over a byte that does not decode, so the loop moves on and each such byte gives
        // one '?'.
        if (!code) ++i;
        if (out.size() + (i - at) > longest) return out + "...";
        if (!code || is_control(*code))
            out += '?';
        else
            out.append(text.substr(at, i - at));
    }
    return out;
}

}  // namespace pelmak
