// The desktop game: games in the window one after another, each kept, with
// the settings remembered between runs.
#pragma once

#include <optional>

#include "app/options.hpp"
#include "platform/key_script.hpp"

namespace pelmak {

// Plays in the window until the player quits (or, with --once, --record or a
// replay with --once, after one game). keys: the replay's, if any. Returns
// the exit status.
int play_desktop(const options& o, std::optional<pc::key_script> keys);

}  // namespace pelmak
