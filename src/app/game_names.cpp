// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The names of the kept games' key files: read back, made for a finished
// game, and the order of the games they tell.

#include "app/game_names.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "files/decimal.hpp"

namespace pelmak {
namespace {

// Turns a kept game's file name into its stamp and result and back, so the name alone tells how a
// game ended. Reading and making share one layout: a stamp of the second it began, a sequence
// number if needed, then score, level and frames. The orderings work on what was read and open no
// file.
constexpr std::size_t stamp_base = 17;  // "2025-01-31_140509"

// Bounds score and level as they are read, so that the casts to int below cannot overflow.
constexpr std::uint64_t most_int = std::numeric_limits<int>::max();

// Moves s past the prefix only on a match; otherwise s is unchanged.
bool take(std::string_view& s, std::string_view prefix) {
    if (s.substr(0, prefix.size()) != prefix) return false;
    s.remove_prefix(prefix.size());
    return true;
}

// "2025-01-31_140509": the shape, not the calendar.
bool is_stamp_base(std::string_view s) {
    if (s.size() != stamp_base) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool want_digit = !(i == 4 || i == 7 || i == 10);
        if (want_digit ? (c < '0' || c > '9') : (c != (i == 10 ? '_' : '-'))) return false;
    }
    return true;
}

}  // namespace

std::optional<kept_game> read_game_name(const std::filesystem::path& path) {
    const std::string file = path.filename().string();
    std::string_view name = file;
    if (name.size() < stamp_base + extension.size() || !name.ends_with(extension))
        return std::nullopt;
    name.remove_suffix(extension.size());
    kept_game g;
    g.path = path;
    if (!is_stamp_base(name.substr(0, stamp_base))) return std::nullopt;
    std::string_view rest = name.substr(stamp_base);
    // With no '_' left find gives npos, and min turns that into the whole rest.
    const std::size_t stamp_end = std::min(rest.find('_'), rest.size());
    const std::string_view seq = rest.substr(0, stamp_end);
    // Nothing or a number after a hyphen: "-2" passes, "-02" and "-x" do not.
    if (!seq.empty() && !(seq[0] == '-' && decimal_digits(seq.substr(1)) && seq[1] != '0'))
        return std::nullopt;
    g.stamp = std::string(name.substr(0, stamp_base + stamp_end));
    rest.remove_prefix(stamp_end);
    // A stamp alone is a game not yet named by its result: it is returned without a summary.
    if (rest.empty()) return g;
    std::optional<std::uint64_t> score, level, frames;
    // Each step eats its part of rest, so the order is fixed and anything left over refuses the
    // name.
    if (!take(rest, "_score") || !(score = take_whole_number(rest, most_int)) ||
        !take(rest, "_level") || !(level = take_whole_number(rest, most_int)) ||
        !take(rest, "_frames") || !(frames = take_whole_number(rest)) || !rest.empty())
        return std::nullopt;
    g.summary = game_summary{int(*score), int(*level), *frames};
    return g;
}

std::string finished_game_name(const std::string& stamp, const game_summary& s) {
    return stamp + "_score" + std::to_string(s.score) + "_level" + std::to_string(s.level) +
           "_frames" + std::to_string(s.frames) + std::string(extension);
}

// A name that does not read as a game's gives its stem instead.
std::string stamp_of(const std::filesystem::path& path) {
    if (auto g = read_game_name(path)) return g->stamp;
    return path.stem().string();
}

// Stamps in the order the games began: "..._140509" before "..._140509-2".
bool earlier(const kept_game& a, const kept_game& b) {
    const std::string_view sa = a.stamp, sb = b.stamp;
    // Different seconds sort as text, since the fields run from year to second at fixed widths.
    if (sa.substr(0, stamp_base) != sb.substr(0, stamp_base)) return sa < sb;
    const auto seq = [](std::string_view s) {
        // Drops the base and its hyphen: "2025-01-31_140509-10" leaves 10, which sorts after 2 as
        // a number but not as text. A bare stamp counts as 1.
        s.remove_prefix(std::min(s.size(), stamp_base + 1));
        return s.empty() ? 1 : take_whole_number(s, most_int).value_or(1);
    };
    return seq(sa) < seq(sb);
}

// Both games must have a summary; on equal scores the earlier game comes first.
bool better(const kept_game& a, const kept_game& b) {
    if (a.summary->score != b.summary->score) return a.summary->score > b.summary->score;
    return earlier(a, b);
}

std::string kept_game::date() const {
    std::string d = stamp.substr(0, stamp_base);
    if (d.size() < stamp_base) return d;
    // "2025-01-31_140509-2" becomes "2025-01-31 14:05:09", without the sequence number.
    d[10] = ' ';
    return d.substr(0, 13) + ":" + d.substr(13, 2) + ":" + d.substr(15, 2);
}

}  // namespace pelmak
