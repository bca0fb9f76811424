// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "app/options.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/hall_address.hpp"
#include "app/warn.hpp"
#include "files/decimal.hpp"

namespace pelmak {
namespace {

// A value as an error line shows it: as typed when that is plain, otherwise
// quoted with its control characters escaped, so that the error stays one
// line; a very long value is cut.
std::string shown(std::string_view value) {
    // Counted in bytes of the value; quotes, escapes and the dots come on top of it.
    constexpr std::size_t longest = 60;
    bool cut = false;
    if (value.size() > longest) {
        // value[end] is the first byte left out. When a two-byte character fills bytes 59 and 60,
        // value[60] is a continuation byte, so end steps back to 59 and the character is dropped
        // whole.
        std::size_t end = longest;
        // Not inside a UTF-8 sequence.
        while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
        value = value.substr(0, end);
        cut = true;
    }
    // An empty value is not plain, so it shows as '' instead of vanishing from the line. The
    // comparison is on unsigned char: as a signed char, the bytes of UTF-8 text would be negative
    // and count as control characters.
    const bool plain = !value.empty() && std::none_of(value.begin(), value.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= ' ' || u == 127 || c == '\'' || c == '\\';
    });
    if (plain) return std::string(value) + (cut ? "..." : "");
    std::string s = "'";
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\'' || c == '\\') {
            (s += '\\') += c;
        } else if (u < ' ' || u == 127) {
            // Room for a backslash, x, two digits and the closing NUL; an escape byte becomes
            // \x1b.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            s += hex;
        } else {
            s += c;
        }
    }
    return s + (cut ? "...'" : "'");
}

std::string whole_number_from(std::uint64_t low, std::uint64_t high) {
    return "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
}

// The ending alone is no name, so ".png" is refused while "a.PNG" passes. Only A to Z are folded,
// by hand, which keeps the test independent of the locale.
bool ends_in_png(std::string_view file) {
    constexpr std::string_view png = ".png";
    if (file.size() <= png.size()) return false;
    const std::string_view tail = file.substr(file.size() - png.size());
    return std::equal(tail.begin(), tail.end(), png.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
    });
}

const std::string screenshot_forms =
    "must be N:FILE.png or end:FILE.png, N a frame from 1 to " + std::to_string(max_frame);

// "N:FILE.png" or "end:FILE.png"; an error line (after "pelmak: ") otherwise.
std::variant<screenshot_request, std::string> parse_screenshot(const std::string& text) {
    const std::string named = "--screenshot " + shown(text) + ": ";
    // The first colon divides the two parts, so the file name may hold more of them: "12:a:b.png"
    // is frame 12 and the file "a:b.png". A colon at either end leaves a part empty and is
    // refused.
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return named + screenshot_forms;
    screenshot_request r;
    r.file = text.substr(colon + 1);
    const std::string when = text.substr(0, colon);
    // For "end" the frame stays unset, which is how the request tells the end of the run from a
    // numbered frame.
    if (when != "end") {
        r.frame = whole_number(when, 1, max_frame);
        if (!r.frame)
            return named + "the frame must be " + whole_number_from(1, max_frame) + ", or end";
    }
    if (!ends_in_png(r.file)) return named + "the file must be a name ending in .png";
    return r;
}

// A number option: its value as typed, and the range it must lie in.
struct number_option {
    // Both registers the option and finds it again through get_option, so the two uses cannot
    // drift apart.
    const char* name;
    std::string text;
    std::uint64_t low, high;

    // Parsed anew from the text at each call. None means either not given or not in the range;
    // parse_options tells the two apart by the option's count.
    std::optional<std::uint64_t> value() const { return whole_number(text, low, high); }
};

// Writes the text of --help or --version; a standard output that cannot take
// it (full, closed) is reported.
int print(const std::string& text, const char* what) {
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // Small texts may only reach the buffer in fwrite, so a full or closed output can first show
    // itself here.
    const bool flushed = std::fflush(stdout) == 0;
    if (written && flushed) return exit_ok;
    // Taken before clearerr and the building of the message, which may change errno.
    const int error = errno;
    std::clearerr(stdout);
    warn(std::string("cannot write the ") + what +
         " to standard output: " + (error != 0 ? std::strerror(error) : "write failed"));
    return exit_output;
}

}  // namespace

// The library only splits the words up; the checks of values and of which options go together
// follow the parse. The first fault found returns at once, so a bad command line gives one error
// line however many faults it has, and the order of the blocks decides which one is told.
std::variant<options, int> parse_options(int argc, const char* const* argv) {
    options o;
    CLI::App app{"Pelmak: steer the ship with 4 and 6, fire with 0, leave with Escape.", "pelmak"};
    app.set_version_flag("--version", std::string("pelmak ") + PELMAK_VERSION);
    app.get_formatter()->column_width(30);
    // Unknown options and stray words are reported below, one line each.
    app.allow_extras();

    // Every value is taken as typed and checked below; given twice, the last counts.
    const auto last = CLI::MultiOptionPolicy::TakeLast;
    const std::string scale_range = whole_number_from(min_scale, max_scale);
    const std::string volume_range = whole_number_from(min_volume, max_volume);
    const std::string frame_range = whole_number_from(1, max_frame);
    // The parser writes into the text members by reference, so these objects have to live until
    // the parse is over. Keeping text rather than a number lets an error show what was typed.
    number_option scale{"--scale", "", min_scale, max_scale};
    number_option volume{"--volume", "", min_volume, max_volume};
    number_option frames{"--frames", "", 1, max_frame};

    app.add_option(scale.name, scale.text,
                   "Window scale, " + scale_range + " (default: the largest that fits)")
        ->type_name("N")
        ->multi_option_policy(last);
    app.add_flag("--fullscreen", o.fullscreen, "Start in fullscreen (Alt+Enter or F11 toggles)");
    app.add_option(volume.name, volume.text, "Speaker volume, " + volume_range + " (default 30)")
        ->type_name("N")
        ->multi_option_policy(last);
    app.add_flag("--mute", o.mute, "No sound");

    // The options that name a file, in the order they are checked.
    std::vector<std::pair<CLI::Option*, const std::string*>> files;
    // Registers the option and notes it with the string it fills, so that each file name passes
    // the same checks after the parse. The pointers in files refer to members of o, which must
    // therefore stay where it is until then.
    const auto file_option = [&](const char* name, std::string& into, const std::string& what) {
        CLI::Option* opt =
            app.add_option(name, into, what)->type_name("FILE")->multi_option_policy(last);
        files.emplace_back(opt, &into);
        return opt;
    };
    file_option("--record", o.outputs.record,
                "Write every key the game reads to this key file, flushed at once (one "
                "game: the program ends with it)");
    file_option("--replay", o.replay,
                "Play this key file instead of the keyboard (in the window: in real "
                "time, with sound, and when it runs out the keyboard takes over)");

    app.add_flag("--headless", o.headless,
                 "With --replay: no window and no sound, on a virtual clock, "
                 "as fast as the machine allows");
    // Unlike the single values, --screenshot has no take-last policy: every repeat is gathered
    // here and parsed in turn below.
    std::vector<std::string> shots;
    // The list registers its options as it is built. Braced initializers run from left to right,
    // so this is also their order in files. Any of them given without --headless is refused near
    // the end.
    const std::vector<CLI::Option*> headless_only = {
        app.add_option(frames.name, frames.text,
                       "Stop after N frames (status 0), N from 1 to " + std::to_string(max_frame))
            ->type_name("N")
            ->multi_option_policy(last),
        file_option("--trace", o.outputs.trace,
                    "CSV: frame,time_ms and the game record's 34 fields after every frame"),
        file_option("--tones", o.outputs.tones,
                    "CSV: time_ms,hz for every sound (its hz) and nosound (0)"),
        app.add_option("--screenshot", shots,
                       "N:FILE.png: the picture after frame N (1 to " + std::to_string(max_frame) +
                           "); end:FILE.png: at the end, the text screen when graphics mode "
                           "is off (repeatable)")
            ->type_name("WHEN:FILE"),
        file_option("--wav", o.outputs.wav,
                    "The speaker's sound, 48 kHz mono 16-bit, in virtual time"),
        file_option("--text", o.outputs.text, "The 80 x 25 text screen at the end, as UTF-8 lines"),
    };
    // Kept out of headless_only, so it is accepted in both kinds of run.
    app.add_flag("--stats", o.outputs.stats, "Print frame pacing, latency and CPU figures at exit");
    // The desktop game.
    app.add_flag("--once", o.once,
                 "End the program with the game instead of offering another (as --record, "
                 "--headless and scripts want)");
    app.add_flag("--no-pause-unfocused", o.no_pause_unfocused,
                 "Play on when the window loses the focus");
    app.add_flag("--scores", o.scores,
                 "List the best games kept (rank, score, level, frames, date, key file) and end");
    // The hall of fame: nothing is sent but with --submit.
    CLI::Option* submit = file_option(
        "--submit", o.submit,
        "Send this key file to the hall of fame that settings.ini names (hall = URL), print "
        "its answer and end");
    // Holds the name as typed; o.name gets it only once hall_name has trimmed and accepted it.
    std::string name;
    CLI::Option* name_option = app.add_option("--name", name,
                                              "With --submit: the name of the entry, 1 to " +
                                                  std::to_string(longest_hall_name) +
                                                  " characters (default: the hall's own)")
                                   ->type_name("NAME")
                                   ->multi_option_policy(last);
    app.footer(
        "Key files: one key a line, FRAMES CODE in decimal: the frames run when the key was "
        "read, and the byte read (0-255). # starts a comment; FRAMES never decreases.\n"
        "Keys of the window: Alt+Enter or F11 fullscreen, Pause pauses until the next key, "
        "F12 a screenshot into the pictures folder, Ctrl+M mute.\n"
        "Kept: every game in $XDG_STATE_HOME/pelmak/games/, the settings in "
        "$XDG_CONFIG_HOME/pelmak/settings.ini.\n"
        "Exit status: 0 when the game (or a replay) ends, 2 for a bad option or key file, 3 "
        "when an output could not be written in full, 4 when the display went away, 8 when "
        "--scores cannot read or settle the kept games, 255 when graphics mode cannot be "
        "started, 128 + N when ended by signal N; for --submit 5 when no hall of fame is set, 6 "
        "when it cannot be reached, 7 when it refuses the game.");

    // What each option with a value takes, for an error that it has none.
    const auto takes = [&](const std::string& name) -> std::string {
        // The last line answers for the options made by file_option, so a new option with another
        // kind of value needs its own case here.
        if (name == scale.name) return scale_range;
        if (name == volume.name) return volume_range;
        if (name == frames.name) return frame_range;
        if (name == "--screenshot") return "N:FILE.png or end:FILE.png";
        if (name == "--name") return "a name";
        return "a file name";
    };
    // The status returned becomes the int of the result, so "return usage(...)" both reports the
    // fault and ends the parsing.
    const auto usage = [](const std::string& line) {
        warn(line);
        return exit_usage;
    };

    // The three special types derive from ParseError, so they have to be caught before it. Help
    // and version also leave from here, ahead of the checks below: "--scale 99 --help" prints the
    // help and no error about the scale.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        return print(app.help(), "help");
    } catch (const CLI::CallForVersion& e) {
        return print(std::string(e.what()) + "\n", "version");
    } catch (const CLI::ArgumentMismatch& e) {
        // "--scale: 1 required N missing": an option given without its value.
        const std::string what = e.what();
        // With the example above, the name is "--scale" and the line reads "--scale: needs a
        // value, a whole number from 1 to 16".
        const std::string name = what.substr(0, what.find(':'));
        if (name.rfind("--", 0) == 0) return usage(name + ": needs a value, " + takes(name));
        return usage(what.substr(0, what.find('\n')));
    } catch (const CLI::ParseError& e) {
        std::string what = e.what();
        // Cut at the first newline, so that a longer message of the library still makes one line.
        return usage(what.substr(0, what.find('\n')));
    }
    // The count is asked as well, since an option that was not given has no value either and is no
    // error.
    for (const number_option* n : {&scale, &volume, &frames}) {
        if (app.get_option(n->name)->count() > 0 && !n->value())
            return usage(std::string(n->name) + " " + shown(n->text) + ": must be " +
                         whole_number_from(n->low, n->high));
    }
    // Those not given have no value and keep their defaults.
    if (const auto v = scale.value()) o.scale = static_cast<int>(*v);
    // The cast loses nothing: value() has already held the number to at most max_volume.
    if (const auto v = volume.value()) o.volume = static_cast<int>(*v);
    // Stays an optional, so that no --frames remains distinct from any number of frames.
    o.outputs.frames = frames.value();
    for (const auto& [opt, value] : files) {
        if (opt->count() == 0) continue;
        // Also guards the look at the first character below, which needs one to be there.
        if (value->empty()) return usage(opt->get_name() + " '': must name a file");
        // An option right after a file option would be taken for its file.
        if ((*value)[0] == '-')
            return usage(opt->get_name() + " " + shown(*value) +
                         ": a file name must not start with - (" + shown("./" + *value) +
                         " names such a file)");
    }
    for (const auto& s : shots) {
        auto r = parse_screenshot(s);
        if (const auto* error = std::get_if<std::string>(&r)) return usage(*error);
        o.outputs.screenshots.push_back(std::get<screenshot_request>(r));
    }

    // Extras were let through by allow_extras and are told only now, after faults in the values.
    // Only the first is named. The test for an empty word lets a stray "" be shown as '' without
    // reading its first character.
    if (const auto extra = app.remaining(); !extra.empty()) {
        const std::string& word = extra.front();
        if (!word.empty() && word[0] == '-')
            return usage(shown(word) + ": no such option (pelmak --help lists them)");
        return usage(shown(word) +
                     ": unexpected argument; pelmak takes only options "
                     "(pelmak --help lists them)");
    }

    // Asked by count, not by the text, so that an empty --name is checked too instead of passing
    // for one not given.
    if (name_option->count() > 0) {
        const auto trimmed = hall_name(name);
        if (!trimmed)
            return usage("--name " + shown(name) + ": must be 1 to " +
                         std::to_string(longest_hall_name) + " printable characters (UTF-8)");
        o.name = *trimmed;
    }
    // Leaves before the checks of a game's run, with o.given all false. The loop goes over every
    // registered option, so one added later is refused beside --submit without a change here.
    if (submit->count() > 0) {
        for (const CLI::Option* opt : app.get_options()) {
            if (opt != submit && opt != name_option && opt->count() > 0)
                return usage(opt->get_name() + ": not with --submit, which takes only --name");
        }
        return o;
    }
    // Reached only without --submit, as the block above returns in each case.
    if (name_option->count() > 0) return usage("--name: only with --submit FILE");
    for (const CLI::Option* opt : headless_only) {
        if (opt->count() > 0 && !o.headless)
            return usage(opt->get_name() + ": only in a headless run (--headless --replay FILE)");
    }
    // Recorded apart from the values because these cannot show it: "--volume 30" leaves o.volume
    // just as the default does.
    o.given = {scale.value().has_value(), o.fullscreen, volume.value().has_value(), o.mute};
    // run_command_line relies on this: in a headless run it takes the keys out of their optional
    // without a test, and they are there only when a replay was named.
    if (o.headless && o.replay.empty()) return usage("--headless needs --replay FILE");
    return o;
}

}  // namespace pelmak
