// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
#include "app/hall_address.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace pelmak {
namespace {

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
        return host.size() > 2 && host.back() == ']' &&
               std::all_of(host.begin() + 1, host.end() - 1,
                           [](char c) { return is_hex(c) || c == ':' || c == '.'; });
    }
    if (host.front() == '.' || host.front() == '-') return false;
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
            if (i + 2 >= path.size() || !is_hex(path[i + 1]) || !is_hex(path[i + 2])) return false;
            i += 2;
        } else if (!is_alnum(c) && allowed.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// The next character of UTF-8 text at i: its code point and length; none
// for a byte that does not start a well-formed one.
struct utf8_char {
    char32_t code;
    std::size_t length;
};
std::optional<utf8_char> utf8_at(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = c < 0x80         ? 1
                               : (c >> 5) == 6  ? 2
                               : (c >> 4) == 14 ? 3
                               : (c >> 3) == 30 ? 4
                                                : 0;
    if (length == 0 || i + length > text.size()) return std::nullopt;
    char32_t code = length == 1 ? c : c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and what lies past Unicode are not UTF-8.
    static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    return utf8_char{code, length};
}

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
    std::string_view path = slash == std::string_view::npos ? "" : text.substr(slash);

    // A port after the host (after the brackets of an IPv6 address).
    const std::size_t bracket = authority.rfind(']');
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        const std::string_view digits = authority.substr(colon + 1);
        int port = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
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

std::optional<std::string> hall_name(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++characters) {
        const auto c = utf8_at(text, i);
        if (!c || is_control(c->code)) return std::nullopt;
        i += c->length;
    }
    if (characters > longest_hall_name) return std::nullopt;
    return std::string(text);
}

std::string printable_line(std::string_view text, std::size_t longest) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = utf8_at(text, i);
        const std::size_t length = c ? c->length : 1;
        if (out.size() + length > longest) return out + "...";
        if (!c || is_control(c->code))
            out += '?';
        else
            out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

}  // namespace pelmak
