// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "platform/interrupt.hpp"

#include "platform/host.hpp"

namespace pc {
namespace {

// Holds one process-wide number, 0 until a stop is requested, which a signal handler sets and
// running code polls and turns into a throw.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

}  // namespace

void request_stop(int signal) noexcept {
    int none = 0;
    // Swaps only while the value is 0: after a 2, a later 15 leaves the 2 in place.
    stop_signal.compare_exchange_strong(none, signal);
}

int stop_requested() noexcept {
    return stop_signal.load();
}

void end_if_stop_requested() {
    if (const int signal = stop_requested()) throw program_exit{end_cause::signal, "", signal};
}

}  // namespace pc
