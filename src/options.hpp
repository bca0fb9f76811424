// The command line of pelmak. The game itself takes no options; these choose
// the host and what is recorded or measured around the game.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pelmak {

struct screenshot_request {
    std::optional<std::uint64_t> frame;  // after this frame's trace row; none: at the end
    std::string file;
};

struct options {
    // Window
    int scale = 0;  // 0: the largest integer scale that fits the desktop
    bool fullscreen = false;
    int volume = 30;  // 0-100
    bool mute = false;
    // Keys
    std::string record;  // write every key read to this key file
    std::string replay;  // play this key file instead of the keyboard
    // Headless runs
    bool headless = false;
    std::optional<std::uint64_t> frames;  // stop after this many frames
    std::string trace;                    // CSV of the game record after every frame
    std::string tones;                    // CSV of every speaker change
    std::vector<screenshot_request> screenshots;
    std::string wav;   // the speaker's sound as WAV
    std::string text;  // the text screen at the end
    // Measuring
    bool stats = false;
};

// Exit statuses of the program.
inline constexpr int exit_ok = 0;
inline constexpr int exit_usage = 2;   // a bad option or a bad key file
inline constexpr int exit_output = 3;  // an output of a headless run could not be written
inline constexpr int exit_graphics = 255;

// Parses the command line. Returns the options, or the exit status when the
// program should end at once (after --help, --version or a bad option, whose
// one-line error has then been written to standard error).
std::variant<options, int> parse_options(int argc, const char* const* argv);

}  // namespace pelmak
