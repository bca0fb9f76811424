// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The command line of pelmak. The game itself takes no options; these choose
// the host and what is recorded or measured around the game.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/exit_status.hpp"
#include "app/requested_outputs.hpp"

namespace pelmak {

// What the numbers of the command line may be.
inline constexpr int min_scale = 1, max_scale = 16;
inline constexpr int min_volume = 0, max_volume = 100;
// --frames and the frame of --screenshot N:FILE: frames are counted from 1.
inline constexpr std::uint64_t max_frame = 2147483647;

struct options {
    // Window
    int scale = 0;  // 0: the largest whole scale that fits the screen's usable area
    bool fullscreen = false;
    int volume = 30;  // 0-100
    bool mute = false;
    // Keys
    std::string replay;  // play this key file instead of the keyboard
    bool headless = false;
    // What the run writes and measures (--record, --trace, --stats, ...).
    requested_outputs outputs;
    // The desktop game: one game and out (--once), the best games listed
    // (--scores), no pause when the window loses the focus; and which window
    // options were given, as they win over the remembered settings.
    bool once = false;
    bool scores = false;
    bool no_pause_unfocused = false;
    // --submit FILE: send this key file to the hall of fame and end; --name
    // names its entry (trimmed; empty: the hall's own default).
    std::string submit;
    std::string name;
    struct {
        bool scale = false, fullscreen = false, volume = false, mute = false;
    } given;
};

// Parses the command line. Returns the options, or the exit status when the
// program should end at once: after --help or --version (status 0, or
// exit_output with one line on standard error when standard output could not
// take the text), or after a bad option (exit_usage, its one-line error
// written to standard error).
std::variant<options, int> parse_options(int argc, const char* const* argv);

}  // namespace pelmak
