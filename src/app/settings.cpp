// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "app/settings.hpp"

#include <array>

#include "app/hall_address.hpp"
#include "app/user_files.hpp"
#include "files/decimal.hpp"
#include "files/quoted.hpp"

namespace pelmak {
namespace {

// The result is a view into s and lives no longer than the text behind it. For " a b\r" first is 1
// and the last non-blank is at 3, so 3 characters, "a b", remain. Having \r among the blanks lets
// files with CRLF line ends be read.
std::string_view trim(std::string_view s) {
    constexpr std::string_view blanks = " \t\r\v\f";
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// The match is exact, so "True" is not accepted. None means that the word is neither, which the
// caller must keep apart from false.
std::optional<bool> parse_bool(std::string_view v) {
    for (std::string_view yes : {"true", "yes", "on", "1"})
        if (v == yes) return true;
    for (std::string_view no : {"false", "no", "off", "0"})
        if (v == no) return false;
    return std::nullopt;
}

// Both bounds must be 0 or more: they are cast to unsigned, and a negative one would turn into a
// huge limit.
std::optional<int> parse_int(std::string_view v, int low, int high) {
    const auto n = whole_number(v, std::uint64_t(low), std::uint64_t(high));
    if (!n) return std::nullopt;
    return static_cast<int>(*n);
}

// One setting: its name in the file, and how its value is read and written.
struct entry {
    std::string_view name;
    std::string_view expected;  // for the warning
    // Stores the value only when it is acceptable, and returns whether it was. These are plain
    // function pointers, so the lambdas in the table cannot capture anything.
    bool (*read)(settings&, std::string_view);
    std::string (*write)(const settings&);
};

std::string bool_text(bool b) {
    return b ? "true" : "false";
}

// Both parse_settings and format_settings walk this table, so a new setting needs one entry here
// to be read and written, and the order here is the order in the file. A field of settings without
// an entry would be lost at the next save.
constexpr std::array entries = {
    entry{"scale", "auto or a whole number from 1 to 16",
          [](settings& s, std::string_view v) {
              if (v == "auto") {
                  // 0 is the stored form of "auto" and the writer turns it back into that word. As
                  // a number the file may give only 1 to 16.
                  s.scale = 0;
                  return true;
              }
              const auto n = parse_int(v, 1, 16);
              if (n) s.scale = *n;
              return n.has_value();
          },
          [](const settings& s) {
              return s.scale == 0 ? std::string("auto") : std::to_string(s.scale);
          }},
    entry{"fullscreen", "true or false",
          [](settings& s, std::string_view v) {
              const auto b = parse_bool(v);
              if (b) s.fullscreen = *b;
              return b.has_value();
          },
          [](const settings& s) { return bool_text(s.fullscreen); }},
    entry{"volume", "a whole number from 0 to 100",
          [](settings& s, std::string_view v) {
              const auto n = parse_int(v, 0, 100);
              if (n) s.volume = *n;
              return n.has_value();
          },
          [](const settings& s) { return std::to_string(s.volume); }},
    entry{"mute", "true or false",
          [](settings& s, std::string_view v) {
              const auto b = parse_bool(v);
              if (b) s.mute = *b;
              return b.has_value();
          },
          [](const settings& s) { return bool_text(s.mute); }},
    entry{"pause_when_unfocused", "true or false",
          [](settings& s, std::string_view v) {
              const auto b = parse_bool(v);
              if (b) s.pause_unfocused = *b;
              return b.has_value();
          },
          [](const settings& s) { return bool_text(s.pause_unfocused); }},
    entry{"hall", "nothing or an http:// or https:// address without a user, query or fragment",
          [](settings& s, std::string_view v) {
              // An empty value is let through first, as it means no hall. The parsed address is
              // dropped and the text kept as written; submit_game parses it again.
              if (!v.empty() && !parse_hall_address(v)) return false;
              s.hall = std::string(v);
              return true;
          },
          [](const settings& s) { return s.hall; }},
};

// How much of a line a warning quotes.
constexpr std::size_t quoted_length = 30;

}  // namespace

settings_file parse_settings(std::string_view text, std::string_view name) {
    settings_file result;
    settings s;
    std::size_t line_number = 0;
    auto fail = [&](const std::string& reason) {
        result.warning = std::string(name) + ":" + std::to_string(line_number) + ": " + reason;
        return result;
    };
    while (!text.empty()) {
        ++line_number;
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // The last line may lack a newline. Without the test for npos, npos + 1 would wrap to 0
        // and the same text would be read forever.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // The cut comes before the trim, so "volume = 40 ; loud" leaves "volume = 40" with no
        // blank at its end, and a line that is only a comment becomes empty and is skipped.
        if (const auto comment = line.find_first_of("#;"); comment != std::string_view::npos)
            line = line.substr(0, comment);
        line = trim(line);
        if (line.empty()) continue;
        // Section headers are allowed and mean nothing: every name is unique.
        if (line.front() == '[' && line.back() == ']') continue;
        // Only the first equals sign divides the line: "a = b = c" has the name "a" and the value
        // "b = c".
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            return fail("expected NAME = VALUE, got " + quoted(line, quoted_length));
        const std::string_view key = trim(line.substr(0, equals));
        const std::string_view value = trim(line.substr(equals + 1));
        const entry* found = nullptr;
        for (const entry& e : entries)
            if (e.name == key) found = &e;
        if (found == nullptr) return fail("unknown setting " + quoted(key, quoted_length));
        if (!found->read(s, value))
            return fail(std::string(key) + " is " + quoted(value, quoted_length) + ", expected " +
                        std::string(found->expected));
    }
    result.values = s;
    return result;
}

settings_file read_settings(const std::filesystem::path& path) {
    settings_file result;
    const user_file_text file = read_user_file(path, settings_limit);
    if (!file.problem.empty()) {
        result.warning = file.problem;
        return result;
    }
    // No text and no problem together mean that the file does not exist.
    if (!file.text) return result;  // missing: the defaults
    return parse_settings(*file.text, path.string());
}

std::string format_settings(const settings& s) {
    std::string text =
        "# Pelmak's settings, written when the game ends. What is given on the\n"
        "# command line wins for that run. hall = URL names the hall of fame that\n"
        "# pelmak --submit FILE sends a game to.\n";
    for (const entry& e : entries) {
        // An empty value, such as no hall, is written as "hall =" without a trailing blank, and
        // reads back as empty.
        const std::string value = e.write(s);
        (text += e.name) += value.empty() ? " =" : " = ";
        (text += value) += '\n';
    }
    return text;
}

std::string save_settings(const std::filesystem::path& path, const settings& s) {
    return replace_file(path, format_settings(s));
}

std::optional<std::filesystem::path> settings_path() {
    const auto dir = xdg_dir("XDG_CONFIG_HOME", ".config");
    if (!dir) return std::nullopt;
    return *dir / "pelmak" / "settings.ini";
}

// The three flags work one way only: they can turn fullscreen and mute on and the pause off, while
// their absence leaves the remembered value.
settings for_this_run(const settings& remembered, const settings_given& given) {
    settings s = remembered;
    if (given.scale) s.scale = *given.scale;
    if (given.fullscreen) s.fullscreen = true;
    if (given.volume) s.volume = *given.volume;
    if (given.mute) s.mute = true;
    if (given.no_pause_unfocused) s.pause_unfocused = false;
    return s;
}

// The window's end is compared with the run's settings, not with the file's, so that command line
// values are not remembered. With fullscreen off in the file and --fullscreen given, a window that
// ends fullscreen counts as unchanged and the file keeps false.
std::string keep_window_changes(const std::filesystem::path& path, const settings_file& file,
                                const settings& run, const window_at_end& end) {
    // The values of a malformed file are the defaults, so saving here would replace the user's own
    // text with them.
    if (file.malformed()) return {};
    settings remembered = file.values;
    if (end.fullscreen != run.fullscreen) remembered.fullscreen = end.fullscreen;
    if (end.mute != run.mute) remembered.mute = end.mute;
    if (end.scale) remembered.scale = *end.scale;
    // Without a difference nothing is written, so a run that changes nothing does not create the
    // file either.
    if (remembered == file.values) return {};
    return save_settings(path, remembered);
}

}  // namespace pelmak
