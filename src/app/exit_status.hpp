// Every exit status of the program, in one table. The README and the manual
// page list the same table; nothing else ends the program with another.
#pragma once

namespace pelmak {

inline constexpr int exit_ok = 0;          // the game ended (Escape or game over), or a replay did
inline constexpr int exit_usage = 2;       // a bad option or key file; nothing was started
inline constexpr int exit_output = 3;      // an output could not be written in full
inline constexpr int exit_graphics = 255;  // graphics mode could not be started (no display)

}  // namespace pelmak
