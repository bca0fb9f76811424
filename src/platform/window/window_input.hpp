// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// What comes from the window: SDL's events. Keys go into the PC's keyboard,
// stamped when SDL hands them over; the window's own keys (fullscreen, Pause,
// screenshot, mute) and the gamepads' buttons are acted on here; an exposed
// or resized window is drawn anew; a closed window ends the program.
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/host.hpp"
#include "platform/keyboard.hpp"
#include "platform/window/gamepad.hpp"
#include "platform/window/keymap.hpp"
#include "platform/window/sound.hpp"
#include "platform/window/window_video.hpp"

namespace pc::window {

struct input_settings {
    bool pause_unfocused = true;
    std::function<void(const display_view&)> screenshot;
};

class input {
  public:
    using clock = std::chrono::steady_clock;

    // Keys are stamped since epoch; with scripted set they come from a key
    // script instead and the keyboard's are dropped. The video is drawn
    // anew, and the sound paused, muted or silenced, as the events say.
    input(clock::time_point epoch, bool scripted, video& screen, window::sound& speaker,
          input_settings settings)
        : epoch_(epoch),
          scripted_(scripted),
          screen_(screen),
          sound_(speaker),
          settings_(std::move(settings)) {}

    // Starts taking the gamepads' events (once the window is open).
    void open_gamepads();
    void close_gamepads() { pads_.reset(); }

    // Takes every event that has arrived; never blocks. Ends the program
    // (program_exit, the speaker silenced) when the window was closed or a
    // signal asked for a stop.
    void pump(keyboard& keys);
    // When pump() last took the events.
    clock::time_point pumped_at() const { return pumped_at_; }
    // Blocks while the game is paused, taking the events; returns how long.
    clock::duration hold_while_paused(keyboard& keys);
    // Waits for an event, the cursor's next blink or a gamepad's repeat.
    void wait_for_events();

    void set_scripted(bool scripted) { scripted_ = scripted; }
    // While the game waits for a key, losing the focus does not pause it.
    void set_waiting_for_key(bool waiting) { waiting_for_key_ = waiting; }
    // A choice of the host's between runs (a wait for one of some keys):
    // nothing runs that a pause could hold, and a gamepad answers with Enter
    // (A, X or Start) or Escape (Back).
    void set_choosing(bool choosing) { choosing_ = choosing; }

    // When a gamepad's held direction repeats next.
    std::optional<clock::time_point> next_repeat() const {
        return pads_ ? pads_->next_repeat() : std::nullopt;
    }
    bool paused() const { return paused_; }

  private:
    void handle_key(const SDL_KeyboardEvent& e, keyboard& keys);
    [[noreturn]] void end_program(program_exit why);
    void take_host_key(window::host_key k);
    void pad(pad_action a, keyboard& keys);
    void pause();
    void resume();

    clock::time_point epoch_;
    bool scripted_;
    video& screen_;
    window::sound& sound_;
    input_settings settings_;
    std::unique_ptr<gamepads> pads_;
    std::vector<pad_action> pad_actions_;
    // A key press that the keyboard map turned into a code itself (or that
    // the window took): the text input event that follows it is the same key
    // and is dropped.
    bool drop_text_ = false;
    bool paused_ = false;
    bool waiting_for_key_ = false;
    bool choosing_ = false;
    clock::time_point pumped_at_{};
    clock::time_point looked_at_{};  // when SDL last looked for events itself
};

}  // namespace pc::window
