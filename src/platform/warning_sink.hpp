// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// Where the platform's warnings go: one line each ("no sound: the sound
// server went away"), which the application shows as its own. Until it
// connects a sink they go to standard error as "pelmak: LINE". A sound
// thread may warn too, so the sink is called under a lock.
#pragma once

#include <functional>
#include <string_view>

namespace pc {

using warning_sink = std::function<void(std::string_view line)>;

// One warning line, without "pelmak: " and the line break.
void warn(std::string_view line);

// Where the platform's warnings go from now on (none: standard error).
// Returns the sink that was there.
warning_sink set_warning_sink(warning_sink sink);

}  // namespace pc
