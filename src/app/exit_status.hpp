// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// Every exit status of the program, in one table. The README and the manual
// page list the same table; nothing else ends the program with another. How
// the end of a run gives its status is the run's (app/run.hpp).
#pragma once

namespace pelmak {

inline constexpr int exit_ok = 0;             // the game ended (Escape or game over), a replay
                                              // ended, or the window was closed
inline constexpr int exit_usage = 2;          // a bad option or key file; nothing was started
inline constexpr int exit_output = 3;         // an output could not be written in full
inline constexpr int exit_display_lost = 4;   // the display went away during the game
inline constexpr int exit_no_hall = 5;        // --submit: no hall of fame is set in settings.ini
inline constexpr int exit_unreachable = 6;    // --submit: the hall could not be reached, or gave
                                              // no answer of a hall in time
inline constexpr int exit_refused = 7;        // --submit: the hall refused the game (a key file
                                              // that cannot be read, or is not one: exit_usage)
inline constexpr int exit_kept_games = 8;     // --scores: the kept games' folder, or a game in
                                              // it, could not be read or settled
inline constexpr int exit_signal_base = 128;  // + the signal's number (SIGINT 130, SIGTERM 143,
                                              // SIGHUP 129): ended by that signal
inline constexpr int exit_graphics = 255;     // graphics mode could not be started (no display)

}  // namespace pelmak
