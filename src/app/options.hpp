// The command line of pelmak. The game itself takes no options; these choose
// the host and what is recorded or measured around the game.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "exit_status.hpp"
#include "run_outputs.hpp"

namespace pelmak {

struct options {
    // Window
    int scale = 0;  // 0: the largest integer scale that fits the desktop
    bool fullscreen = false;
    int volume = 30;  // 0-100
    bool mute = false;
    // Keys
    std::string replay;  // play this key file instead of the keyboard
    bool headless = false;
    // What the run writes and measures (--record, --trace, --stats, ...).
    run_outputs outputs;
};

// Parses the command line. Returns the options, or the exit status when the
// program should end at once (after --help, --version or a bad option, whose
// one-line error has then been written to standard error).
std::variant<options, int> parse_options(int argc, const char* const* argv);

}  // namespace pelmak
