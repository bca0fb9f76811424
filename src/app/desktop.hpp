// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The desktop game: games in a window one after another, each kept, with
// the settings remembered between runs.
#pragma once

#include <optional>

#include "app/desktop_window.hpp"
#include "app/options.hpp"
#include "platform/key_script.hpp"

namespace pelmak {

// Plays in the window that make_window makes until the player quits (or,
// with --once, --record or a replay with --once, after one game), then keeps
// what the player changed in the window. keys: the replay's, if any. Returns
// the exit status.
int play_desktop(const options& o, std::optional<pc::key_script> keys,
                 const desktop_window_maker& make_window);

}  // namespace pelmak
