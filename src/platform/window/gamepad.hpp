// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// Game controllers through SDL's game controller API, plugged in or out at
// any time: the D-pad or the left stick steer (4 and 6, repeated as the PC's
// keyboard repeats a held key), A and X fire (0), Back is Escape and Start
// the Pause key.
#pragma once

#include <SDL.h>

#include <chrono>
#include <optional>
#include <vector>

namespace pc::window {

enum class pad_action { left, right, fire, escape, pause };

class gamepads {
  public:
    using clock = std::chrono::steady_clock;
    // The PC keyboard's repeat: the first after about half a second, then
    // about ten a second.
    static constexpr std::chrono::milliseconds repeat_delay{500};
    static constexpr std::chrono::milliseconds repeat_every{100};

    // Starts SDL's game controller subsystem and opens the controllers
    // already plugged in; later ones arrive as added events.
    gamepads();
    ~gamepads();
    gamepads(const gamepads&) = delete;
    gamepads& operator=(const gamepads&) = delete;

    // Takes a controller event (others are left alone: false) and adds the
    // actions it gives to out.
    bool handle(const SDL_Event& e, clock::time_point now, std::vector<pad_action>& out);
    // Adds the repeats of a held direction that are due by now.
    void repeat(clock::time_point now, std::vector<pad_action>& out);
    // When the next repeat is due; none while no direction is held.
    std::optional<clock::time_point> next_repeat() const;
    // Forgets the held direction until it is pressed anew (while paused).
    void stop_repeat();
    // Whether a controller is plugged in (its events come from its own device, not the display).
    bool any() const { return !pads_.empty(); }

  private:
    struct pad {
        SDL_GameController* controller = nullptr;
        SDL_JoystickID id = -1;
        bool dpad_left = false, dpad_right = false;
        int stick = 0;  // -1 left, 0 middle, 1 right
    };
    void steer(clock::time_point now, std::vector<pad_action>& out);

    bool subsystem_ = false;
    std::vector<pad> pads_;
    int held_ = 0;  // the direction that repeats: -1, 0 or 1
    clock::time_point next_{};
};

}  // namespace pc::window
