// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// Whose request it is: the peer's address, or behind a proxy the hall trusts
// the address that proxy saw (X-Forwarded-For); and the key the rate limits
// count by.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmak::hall {

// An IPv4 or IPv6 address in its one written form (an IPv4 address mapped
// into IPv6 written as IPv4); none when text is not an address.
std::optional<std::string> normal_address(std::string_view text);

// The client of a request from peer (a normal address). When peer is one of
// the trusted proxies, X-Forwarded-For is read from its right end: the first
// address there that is not a trusted proxy is the client (all trusted: the
// leftmost); an entry that is not an address stops the walk at the last
// address known. From any other peer the header counts for nothing.
std::string client_address(const std::string& peer, std::string_view forwarded_for,
                           const std::vector<std::string>& trusted);

// What a client is counted as: its IPv4 address, or its IPv6 /64 network
// (one host may hold all of one).
std::string rate_key(const std::string& address);

}  // namespace pelmak::hall
