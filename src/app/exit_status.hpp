// Every exit status of the program, in one table. The README and the manual
// page list the same table; nothing else ends the program with another.
#pragma once

#include "platform/machine.hpp"

namespace pelmak {

inline constexpr int exit_ok = 0;             // the game ended (Escape or game over), a replay
                                              // ended, or the window was closed
inline constexpr int exit_usage = 2;          // a bad option or key file; nothing was started
inline constexpr int exit_output = 3;         // an output could not be written in full
inline constexpr int exit_display_lost = 4;   // the display went away during the game
inline constexpr int exit_signal_base = 128;  // + the signal's number (SIGINT 130, SIGTERM 143,
                                              // SIGHUP 129): ended by that signal
inline constexpr int exit_graphics = 255;     // graphics mode could not be started (no display)

// The status of a run that ended so.
inline int exit_status(const pc::run_end& end) {
    if (end.returned()) return end.status;
    switch (end.exit->cause) {
        case pc::end_cause::finished:
        case pc::end_cause::closed:
            return exit_ok;
        case pc::end_cause::no_graphics:
            return exit_graphics;
        case pc::end_cause::display_lost:
            return exit_display_lost;
        case pc::end_cause::signal:
            return exit_signal_base + end.exit->signal;
    }
    return exit_graphics;
}

}  // namespace pelmak
