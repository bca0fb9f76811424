// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// A host is what the emulated PC runs on: it decides how the picture is shown,
// how keys arrive, how time passes and where the speaker's sound goes. The
// window host and the headless host differ only in these.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/display.hpp"
#include "platform/keyboard.hpp"
#include "platform/speaker.hpp"
#include "platform/stats.hpp"

namespace pc {

class host {
  public:
    virtual ~host() = default;

    // Called by initgraph: make the picture visible. An empty result is success;
    // otherwise it is the one-line reason why no display could be had.
    virtual std::optional<std::string> open_display() = 0;

    // Shows what the PC shows now. Called where the game yields (before each
    // pause, while getch waits), and only when something changed since the last call.
    virtual void present(const display_view& view) = 0;

    // The host's clock.
    virtual host_time now() = 0;
    // Whether that clock is virtual (pauses pass at once) rather than the wall clock.
    virtual bool virtual_clock() const { return false; }

    // Blocks for the pause of delay (ms milliseconds from now, or from where the
    // previous pause ended when the host keeps absolute deadlines).
    virtual void wait(std::chrono::milliseconds ms, keyboard& keys) = 0;

    // When the last wait was due to end, for a host that keeps absolute
    // deadlines; otherwise none (it was due ms after it began).
    virtual std::optional<host_time> last_deadline() const { return std::nullopt; }

    // Delivers keys that have arrived into the buffer; never blocks.
    virtual void poll(keyboard& keys) = 0;

    // Blocks until the buffer holds a key. May end the program instead by
    // throwing program_exit (a closed window, a key script that ran out).
    virtual void wait_for_key(keyboard& keys, const display_view& view) = 0;

    // A speaker change, stamped with now().
    virtual void speaker(const speaker_change& change) = 0;

    // Tells the measurements (--stats) what only the host knows; called at
    // the end of a measured run.
    virtual void report(stats_sink&) const {}
};

// Why the program ends before the game returns; the application gives each
// its exit status.
enum class end_cause {
    finished,      // as asked: a key file ran out, a frame limit was reached
    closed,        // the player closed the window
    no_graphics,   // graphics mode could not be started, or a graphics call found it off
    display_lost,  // the display went away
    signal,        // an interrupt or termination signal
};

// Thrown to end the program from anywhere below run_game; caught by
// pc::run_on_machine.
struct program_exit {
    end_cause cause = end_cause::finished;
    std::string reason;  // one line for standard error, or empty
    int signal = 0;      // the signal's number, for end_cause::signal
};

}  // namespace pc
