// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
#include "hall/options.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

#include "app/user_files.hpp"
#include "hall/addresses.hpp"
#include "hall/server.hpp"

namespace pelmak::hall {
namespace {

// A value as an error line shows it: control characters as \xNN, cut when
// very long, so that the line stays one.
std::string shown(std::string_view value) {
    // Quotes the value and keeps its first 80 bytes, with ...' as the closing mark when more were
    // cut. An escape byte (27) comes out as the four characters \x1b, which with the terminating
    // zero fill hex exactly.
    std::string s = "'";
    for (const char c : value.substr(0, 80)) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters; unsigned, they pass through and UTF-8 text stays readable.
        const auto u = static_cast<unsigned char>(c);
        if (u < ' ' || u == 127) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            s += hex;
        } else {
            s += c;
        }
    }
    return s + (value.size() > 80 ? "...'" : "'");
}

// Reads a plain decimal number from low to high, both included; signs, spaces and empty text give
// none, while leading zeros are accepted, so 0080 is 80.
std::optional<std::uint64_t> number(std::string_view text, std::uint64_t low, std::uint64_t high) {
    // The largest number of 19 digits, 9999999999999999999, is below 2^64, so from_chars cannot
    // overflow and its result needs no check.
    if (text.empty() || text.size() > 19 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t n = 0;
    std::from_chars(text.data(), text.data() + text.size(), n);
    if (n < low || n > high) return std::nullopt;
    return n;
}

int print(const std::string& text) {
    // The flush belongs to the test: stdout is buffered, and an error such as a full disk may show
    // only when the text is really written out.
    const bool ok =
        std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
    if (ok) return exit_ok;
    std::fprintf(stderr, "pelmak-hall: cannot write to standard output: %s\n",
                 std::strerror(errno));
    return exit_failed;
}

int usage(const std::string& line) {
    std::fprintf(stderr, "pelmak-hall: %s\n", line.c_str());
    return exit_usage;
}

}  // namespace

// Only names the file; main creates its folder. An empty string means no data folder could be
// found, which main reports as a usage error.
std::string default_db() {
    const auto dir = xdg_dir("XDG_DATA_HOME", ".local/share");
    if (!dir) return {};
    return (*dir / "pelmak" / "hall.sqlite").string();
}

// Gives either the checked options or an exit status with which main returns at once, the help,
// version or error text being already printed. The values are checked one after another once the
// whole line is parsed, and the first bad one ends the run.
std::variant<hall_options, int> parse_hall_options(int argc, const char* const* argv) {
    hall_options o;
    CLI::App app{
        "pelmak-hall: the hall of fame of Pelmak. Players send the key files of their games; "
        "each is replayed on the game itself, and kept with the score, level and frames the "
        "replay reached.",
        "pelmak-hall"};
    app.set_version_flag("--version", std::string("pelmak-hall ") + PELMAK_VERSION);
    app.get_formatter()->column_width(32);
    // Unknown words are collected in app.remaining() instead of being thrown as an error, so that
    // the check after the parse can word the message itself.
    app.allow_extras();
    // A single-valued option given twice takes its last value; --allow-origin and --trust-proxy
    // fill vectors instead and keep each value.
    const auto last = CLI::MultiOptionPolicy::TakeLast;
    // The numbers are taken as text, so that number() decides what is valid and the error can show
    // what was typed. The default of listen goes through the same splitting as a value given by
    // the user.
    std::string listen = "127.0.0.1:8080", workers, frames, rate;
    std::vector<std::string> origins, proxies;
    app.add_option("--listen", listen,
                   "Serve HTTP on this address: HOST:PORT, [IPV6]:PORT; port 0 takes a free one "
                   "(default 127.0.0.1:8080)")
        ->type_name("HOST:PORT")
        ->multi_option_policy(last);
    app.add_option("--db", o.db,
                   "The games: a SQLite file, or postgresql://... for a hall that several "
                   "processes serve (default: $XDG_DATA_HOME/pelmak/hall.sqlite)")
        ->type_name("FILE|URI")
        ->multi_option_policy(last);
    app.add_option("--site", o.site, "Serve the browser build in this folder too (build-web/site)")
        ->type_name("DIR")
        ->multi_option_policy(last);
    app.add_option("--allow-origin", origins,
                   "Let pages of this origin (https://host[:port]) use the API (repeatable)")
        ->type_name("ORIGIN");
    app.add_option("--trust-proxy", proxies,
                   "Take the client's address from X-Forwarded-For when the request comes "
                   "from this address, a proxy's (repeatable)")
        ->type_name("ADDRESS");
    app.add_option("--workers", workers,
                   "Games replayed at once, 1 to " + std::to_string(most_workers) +
                       " (default: one a processor)")
        ->type_name("N")
        ->multi_option_policy(last);
    app.add_option("--max-frames", frames,
                   "A game not over after N frames is refused, N from " +
                       std::to_string(least_frames) + " to " + std::to_string(most_frames) +
                       " (default 1000000, some five hours of play)")
        ->type_name("N")
        ->multi_option_policy(last);
    app.add_option("--rate", rate,
                   "Games one client may send a minute, 0 for no limit (default 30; other "
                   "requests: twenty times as many)")
        ->type_name("N")
        ->multi_option_policy(last);
    app.footer(
        "API: POST /api/games?name=NAME with the key file as the body; GET /api/best?limit=N; "
        "GET /api/games/ID; GET /api/games/ID.keys.\n"
        "Exit status: 0 when stopped by SIGINT or SIGTERM, 2 for a bad option, 3 when the "
        "database cannot be opened or reached, 4 when the address cannot be listened on.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // Help and version arrive as exceptions derived from ParseError, as does ArgumentMismatch,
        // so these handlers must stand before the general one.
        return print(app.help());
    } catch (const CLI::CallForVersion& e) {
        return print(std::string(e.what()) + "\n");
    } catch (const CLI::ArgumentMismatch& e) {
        const std::string what = e.what();
        // CLI11 puts the option's name before the first colon of its message; when that part does
        // not begin with --, the first line of the message is shown as it is.
        const std::string name = what.substr(0, what.find(':'));
        if (name.rfind("--", 0) == 0) return usage(name + ": needs a value");
        return usage(what.substr(0, what.find('\n')));
    } catch (const CLI::ParseError& e) {
        const std::string what = e.what();
        return usage(what.substr(0, what.find('\n')));
    }
    // Only the first leftover word is reported. An empty argument is tested before its first
    // character is looked at, and counts as an unexpected argument.
    if (const auto extra = app.remaining(); !extra.empty()) {
        const std::string& word = extra.front();
        if (!word.empty() && word[0] == '-')
            return usage(shown(word) + ": no such option (pelmak-hall --help lists them)");
        return usage(shown(word) + ": unexpected argument; pelmak-hall takes only options");
    }

    // HOST:PORT, [IPV6]:PORT.
    {
        // Splits at the last colon, since an IPv6 host has colons of its own: [::1]:8080 gives the
        // host ::1 and the port 8080. Without brackets, ::1:8080 leaves the host ::1, which is
        // cleared and so refused; text with no colon leaves both parts empty and is refused too.
        const auto colon = listen.rfind(':');
        std::string host = colon == std::string::npos ? "" : listen.substr(0, colon);
        const std::string port = colon == std::string::npos ? "" : listen.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        else if (host.find(':') != std::string::npos)
            host.clear();  // an IPv6 address needs its brackets
        // Brackets still present after the outer pair is gone, a slash, white space and control
        // characters all refuse the host. Whether the name resolves is not tested here.
        const bool host_ok = !host.empty() && std::none_of(host.begin(), host.end(), [](char c) {
            return static_cast<unsigned char>(c) <= ' ' || c == '[' || c == ']' || c == '/';
        });
        if (!host_ok || !number(port, 0, 65535))
            return usage("--listen " + shown(listen) +
                         ": must be HOST:PORT or [IPV6]:PORT, PORT from 0 to 65535");
        o.host = host;
        // The port is written anew from its number, so 0080 is kept as 80.
        o.port = std::to_string(*number(port, 0, 65535));
    }
    // The count tells an option given as empty from one not given. Without this test, an empty
    // --db would quietly select the default database in main, and an empty --site would mean no
    // site.
    if (app.get_option("--db")->count() > 0 && o.db.empty())
        return usage("--db '': must name a file or a postgresql:// URI");
    if (app.get_option("--site")->count() > 0 && o.site.empty())
        return usage("--site '': must name a folder");
    for (const auto& origin : origins) {
        if (origin == "*")
            return usage("--allow-origin '*': name each origin that may use the hall");
        // What is kept is the form normal_origin returns, not the text typed.
        const auto normal = normal_origin(origin);
        if (!normal)
            return usage("--allow-origin " + shown(origin) +
                         ": must be http://HOST[:PORT] or https://HOST[:PORT], as a browser "
                         "sends it (no path, no slash at the end)");
        o.allowed_origins.push_back(*normal);
    }
    for (const auto& proxy : proxies) {
        // Keeps the one written form of the address. A connection's peer goes through
        // normal_address as well, so an IPv4 proxy seen as an IPv4-mapped IPv6 address still has
        // the same text as the one named here.
        const auto normal = normal_address(proxy);
        if (!normal)
            return usage("--trust-proxy " + shown(proxy) + ": must be an IPv4 or IPv6 address");
        o.trusted_proxies.push_back(*normal);
    }
    // When the option is absent o.workers keeps its initial value, and main replaces one that is
    // not positive by the number of processors. An explicit 0 is refused, as the range begins at
    // 1.
    if (app.get_option("--workers")->count() > 0) {
        const auto n = number(workers, 1, most_workers);
        if (!n)
            return usage("--workers " + shown(workers) + ": must be a whole number from 1 to " +
                         std::to_string(most_workers));
        o.workers = static_cast<int>(*n);
    }
    // An absent option leaves the initial limit of hall_options in force; main hands the value on
    // as the frame limit of the replays.
    if (app.get_option("--max-frames")->count() > 0) {
        const auto n = number(frames, least_frames, most_frames);
        if (!n)
            return usage("--max-frames " + shown(frames) + ": must be a whole number from " +
                         std::to_string(least_frames) + " to " + std::to_string(most_frames));
        o.max_frames = *n;
    }
    if (app.get_option("--rate")->count() > 0) {
        // Unlike the other two numbers this one may be 0, which the help text gives as no limit.
        const auto n = number(rate, 0, most_rate);
        if (!n)
            return usage("--rate " + shown(rate) + ": must be a whole number from 0 to " +
                         std::to_string(most_rate));
        o.rate = *n;
    }
    return o;
}

}  // namespace pelmak::hall
