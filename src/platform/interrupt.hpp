// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// A stop asked for by a signal (SIGINT, SIGTERM, SIGHUP): the application's
// signal handler records the signal's number here, and every host looks
// where the game yields (pauses, key polls, waits for a key) and ends the
// run there. Kept outside any machine, since a signal handler can reach
// nothing else.
#pragma once

#include <atomic>

namespace pc {

// From a signal handler (async-signal-safe): asks the run to stop because
// of this signal. The first signal counts.
void request_stop(int signal) noexcept;

// The signal that asked for a stop, or 0.
int stop_requested() noexcept;

// Throws program_exit{end_cause::signal, "", n} when a stop was asked for.
void end_if_stop_requested();

}  // namespace pc
