// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// A hall of fame as the desktop names it: its address, as settings.ini gives
// it (hall = URL): an http:// or https:// address of a host, a port if need be
// and a folder the hall's /api/ lies under; nothing else: no user or password
// (they would sit in the clear in the file), no query and no fragment. And
// the names its entries are given, and its text made fit for one line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pelmak {

struct hall_address {
    bool https = false;
    std::string host;  // a name, an IPv4 address or an IPv6 one in brackets ("[::1]")
    int port = 80;
    std::string base;  // the folder without its last slash: "" or "/games"

    // "http://host:port": what the connection is made to.
    std::string origin() const;
    // The address as it is shown: the origin and the folder.
    std::string text() const;
    // The path of something of the hall: base + "/api/..." (what must start with '/').
    std::string path(std::string_view what) const { return base + std::string(what); }
};

// The address; none when the text is not such an address.
std::optional<hall_address> parse_hall_address(std::string_view text);

// A name for an entry as the hall keeps it (hall/names.hpp): 1 to 24
// printable characters of UTF-8 once trimmed of white space. The name
// trimmed, or none.
inline constexpr std::size_t longest_hall_name = 24;
std::optional<std::string> hall_name(std::string_view text);

// Text from a hall as one printable line: control characters (C0, DEL and
// C1) and bytes that are not UTF-8 become '?', and past longest bytes it is
// cut, with "...".
std::string printable_line(std::string_view text, std::size_t longest);

}  // namespace pelmak
