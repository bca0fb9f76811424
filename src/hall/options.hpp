// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The command line of pelmak-hall, and its exit statuses.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace pelmak::hall {

inline constexpr int exit_ok = 0;        // stopped by SIGINT or SIGTERM, or --help, --version
inline constexpr int exit_failed = 1;    // the server failed while it served
inline constexpr int exit_usage = 2;     // a bad option; nothing was started
inline constexpr int exit_database = 3;  // the database cannot be opened, reached or used
inline constexpr int exit_listen = 4;    // the address cannot be listened on (in use, ...)

inline constexpr int most_workers = 256;
inline constexpr std::uint64_t least_frames = 1000, most_frames = 100'000'000;
inline constexpr std::uint64_t most_rate = 1'000'000;

struct hall_options {
    std::string host = "127.0.0.1";
    std::string port = "8080";
    std::string db;    // a file, or postgresql://...; empty: the default file
    std::string site;  // empty: none
    std::vector<std::string> allowed_origins;  // normal origins
    std::vector<std::string> trusted_proxies;  // normal addresses
    int workers = 0;                           // 0: one a processor
    std::uint64_t max_frames = 1'000'000;
    std::uint64_t rate = 30;  // submissions a minute from one client; 0: no limit
};

// The options, or the status to end with at once (after --help, --version,
// or a bad option, whose one line is on standard error).
std::variant<hall_options, int> parse_hall_options(int argc, const char* const* argv);

// The database when --db is not given: hall.sqlite in $XDG_DATA_HOME/pelmak
// (~/.local/share/pelmak); empty when there is no home.
std::string default_db();

}  // namespace pelmak::hall
