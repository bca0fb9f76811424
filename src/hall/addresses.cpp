// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
#include "hall/addresses.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace pelmak::hall {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

// Gives an address one spelling, so that client_address can compare plain strings; nullopt if the
// text is no address.
std::optional<std::string> normal_address(std::string_view text) {
    text = trim(text);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    // INET6_ADDRSTRLEN counts the closing zero byte, so text of that length is already too long.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    const std::string s(text);
    char out[INET6_ADDRSTRLEN];
    in_addr v4{};
    if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
        inet_ntop(AF_INET, &v4, out, sizeof out);
        return std::string(out);
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, s.c_str(), &v6) != 1) return std::nullopt;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        // A mapped address carries the IPv4 one in its last 4 bytes, in the same byte order, so it
        // comes out in dotted form.
        std::memcpy(&v4, &v6.s6_addr[12], 4);
        inet_ntop(AF_INET, &v4, out, sizeof out);
        return std::string(out);
    }
    inet_ntop(AF_INET6, &v6, out, sizeof out);
    return std::string(out);
}

// Reads the header from its right end, passing over trusted proxies: with peer and T trusted, "A,
// B, T" gives B. The entries of trusted must be spelled as normal_address writes them.
std::string client_address(const std::string& peer, std::string_view forwarded_for,
                           const std::vector<std::string>& trusted) {
    const auto is_trusted = [&](const std::string& a) {
        return std::find(trusted.begin(), trusted.end(), a) != trusted.end();
    };
    if (!is_trusted(peer)) return peer;
    std::string client = peer;
    while (!forwarded_for.empty()) {
        const auto comma = forwarded_for.rfind(',');
        const std::string_view item =
            comma == std::string_view::npos ? forwarded_for : forwarded_for.substr(comma + 1);
        forwarded_for =
            comma == std::string_view::npos ? std::string_view{} : forwarded_for.substr(0, comma);
        const auto address = normal_address(item);
        // An empty or unreadable item ends the walk, leaving the last address accepted, or peer if
        // there was none.
        if (!address) break;
        client = *address;
        if (!is_trusted(client)) break;
    }
    return client;
}

// Keeps the first 8 of the 16 IPv6 bytes, so addresses that differ only in the rest share one key.
// IPv4 and unreadable text come back unchanged.
std::string rate_key(const std::string& address) {
    in6_addr v6{};
    if (address.find(':') == std::string::npos || inet_pton(AF_INET6, address.c_str(), &v6) != 1)
        return address;
    std::memset(&v6.s6_addr[8], 0, 8);
    char out[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, &v6, out, sizeof out);
    return std::string(out) + "/64";
}

}  // namespace pelmak::hall
