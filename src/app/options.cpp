#include "options.hpp"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <iostream>

namespace pelmak {
namespace {

// "N:FILE" or "end:FILE".
std::optional<screenshot_request> parse_screenshot(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
    screenshot_request r;
    r.file = text.substr(colon + 1);
    const std::string when = text.substr(0, colon);
    if (when == "end") return r;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(when.data(), when.data() + when.size(), n);
    if (ec != std::errc{} || end != when.data() + when.size()) return std::nullopt;
    r.frame = n;
    return r;
}

}  // namespace

std::variant<options, int> parse_options(int argc, const char* const* argv) {
    options o;
    CLI::App app{"Pelmak: steer the ship with 4 and 6, fire with 0, leave with Escape.", "pelmak"};
    app.set_version_flag("--version", std::string("pelmak ") + PELMAK_VERSION);
    app.get_formatter()->column_width(30);

    app.add_option("--scale", o.scale,
                   "Window scale, a whole number (default: the largest that fits)")
        ->check(CLI::Range(1, 16))
        ->type_name("N");
    app.add_flag("--fullscreen", o.fullscreen, "Start in fullscreen (Alt+Enter or F11 toggles)");
    app.add_option("--volume", o.volume, "Speaker volume, 0 to 100 (default 30)")
        ->check(CLI::Range(0, 100))
        ->type_name("N");
    app.add_flag("--mute", o.mute, "No sound");

    app.add_option("--record", o.outputs.record,
                   "Write every key the game reads to this key file, flushed at once")
        ->type_name("FILE");
    app.add_option("--replay", o.replay,
                   "Play this key file instead of the keyboard (in the window: in real "
                   "time, with sound; closing the window ends it)")
        ->type_name("FILE");

    auto* headless = app.add_flag("--headless", o.headless,
                                  "With --replay: no window and no sound, on a virtual clock, "
                                  "as fast as the machine allows");
    std::vector<std::string> shots;
    std::vector<CLI::Option*> headless_only = {
        app.add_option("--frames", o.outputs.frames, "Stop after this many frames (status 0)")
            ->check(CLI::PositiveNumber)
            ->type_name("N"),
        app.add_option("--trace", o.outputs.trace,
                       "CSV: frame,time_ms and the game record's 34 fields after every frame")
            ->type_name("FILE"),
        app.add_option("--tones", o.outputs.tones,
                       "CSV: time_ms,hz for every sound (its hz) and nosound (0)")
            ->type_name("FILE"),
        app.add_option("--screenshot", shots,
                       "N:FILE.png: the picture after frame N; end:FILE.png: at the end, the "
                       "text screen when graphics mode is off (repeatable)")
            ->type_name("WHEN:FILE"),
        app.add_option("--wav", o.outputs.wav,
                       "The speaker's sound, 48 kHz mono 16-bit, in virtual time")
            ->type_name("FILE"),
        app.add_option("--text", o.outputs.text,
                       "The 80 x 25 text screen at the end, as UTF-8 lines")
            ->type_name("FILE"),
    };
    for (auto* opt : headless_only) opt->needs(headless);
    app.add_flag("--stats", o.outputs.stats, "Print frame pacing, latency and CPU figures at exit");
    app.footer(
        "Key files: one key a line, FRAMES CODE in decimal: the frames run when the key was "
        "read, and the byte read (0-255). # starts a comment; FRAMES never decreases.\n"
        "Exit status: 0 when the game (or a replay) ends, 2 for a bad option or key file, 3 "
        "when an output of a headless run could not be written, 255 when graphics mode cannot "
        "be started.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        std::cout << app.help();
        return exit_ok;
    } catch (const CLI::CallForVersion& e) {
        std::cout << e.what() << '\n';
        return exit_ok;
    } catch (const CLI::ParseError& e) {
        std::string what = e.what();
        if (const auto nl = what.find('\n'); nl != std::string::npos) what.resize(nl);
        std::cerr << "pelmak: " << what << '\n';
        return exit_usage;
    }
    if (o.headless && o.replay.empty()) {
        std::cerr << "pelmak: --headless needs --replay FILE\n";
        return exit_usage;
    }
    for (const auto& s : shots) {
        auto r = parse_screenshot(s);
        if (!r) {
            std::cerr << "pelmak: --screenshot: expected N:FILE.png or end:FILE.png, got '" << s
                      << "'\n";
            return exit_usage;
        }
        o.outputs.screenshots.push_back(*r);
    }
    return o;
}

}  // namespace pelmak
