// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The one current machine: the emulated PC's devices (picture, text screen,
// keyboard, random numbers) on its host, the rules that join them, and when
// the host is shown the picture. The service calls (line, getch, delay, ...)
// act on the machine made current by pc::run_on_machine.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/console.hpp"
#include "platform/display.hpp"
#include "platform/graphics.hpp"
#include "platform/host.hpp"
#include "platform/keyboard.hpp"
#include "platform/random.hpp"
#include "platform/speaker.hpp"
#include "platform/stats.hpp"

namespace pc {

class machine;

// Where the program's standard output goes (the credits and the graphics error).
using output_sink = std::function<void(std::string_view bytes)>;

// Observers for recording and measuring; the game never sees them.
struct machine_observers {
    std::function<void(std::uint64_t idle_polls, int code)> key_read;  // every getch result
    std::function<void(const speaker_change&)> speaker;                // every sound / nosound
    stats_sink* stats = nullptr;  // frames, pauses, pictures, keys and tones for --stats
};

// How the run of a body on a machine ended: the body returned its status, or
// a program_exit ended it (its reason, if any, given as a warning line).
struct run_outcome {
    int status = 0;                    // what the body returned
    std::optional<program_exit> exit;  // set when the program was ended early
    bool returned() const { return !exit; }
};

// Runs body on a new machine on the given host, made current for the body's
// length.
run_outcome run_on_machine(host& h, const std::function<int(machine&)>& body, output_sink out = {},
                           machine_observers observers = {});

// The current machine; only valid inside pc::run_on_machine.
machine& current();

// The exact bytes written to standard output when a graphics call finds
// graphics mode off.
inline constexpr std::string_view graphics_error_text =
    "\r\nBGI Error: Graphics not initialized (use 'initgraph')\r\n\r\n";

// The emulated PC. The free service functions forward to the current
// machine's devices, and to the rules below where a call joins several
// devices or the host; recorders and tests read the devices' state.
class machine {
  public:
    machine(pc::host& h, output_sink out, machine_observers observers);
    machine(const machine&) = delete;
    machine& operator=(const machine&) = delete;

    pc::host& host() { return host_; }
    graphics_surface& graphics() { return graphics_; }
    const graphics_surface& graphics() const { return graphics_; }
    text_console& console() { return console_; }
    const text_console& console() const { return console_; }
    keyboard& keys() { return keys_; }
    const keyboard& keys() const { return keys_; }
    random_generator& rng() { return rng_; }
    const random_generator& rng() const { return rng_; }

    // What a host shows now; its version grows with every visible change.
    display_view view() const;

    // initgraph: autodetection (driver 0) or the VGA driver; the host opens its
    // display unless graphics mode is already on. On failure the driver is
    // set to driver_not_found and the reason is kept for the error that follows.
    void start_graphics(std::int16_t* driver, std::int16_t* mode);
    // closegraph: graphics mode off and the text screen back, empty, with the
    // cursor at its top-left corner; nothing while graphics mode is off.
    void stop_graphics();
    // The surface for every other graphics call. While graphics mode is off
    // the call ends the program instead: graphics_error_text goes to standard
    // output, the reason to standard error, and the status is 255.
    graphics_surface& require_graphics() {
        if (!graphics_.on()) graphics_not_initialized();
        return graphics_;
    }
    // Bytes for the program's standard output (none for an empty text).
    void standard_output(std::string_view bytes) {
        if (!bytes.empty()) out_(bytes);
    }

    // getch: the host delivers keys; while none is waiting the picture is
    // shown and the host waits for one.
    int read_key();
    // kbhit: whether a key is waiting once the host has delivered what arrived.
    bool key_waiting();
    // sound and nosound (0): the speaker's change goes to the host.
    void speaker(int hz);
    // delay: the picture is shown, then the host lets the time pass.
    void pause(int milliseconds);

  private:
    [[noreturn]] void graphics_not_initialized();
    std::uint64_t version() const;
    void present_if_changed();

    pc::host& host_;
    output_sink out_;
    machine_observers observers_;
    keyboard keys_;
    random_generator rng_;
    graphics_surface graphics_;
    text_console console_;

    std::uint64_t presented_version_ = 0;
};

}  // namespace pc
