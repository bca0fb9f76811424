// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// What the desktop game needs of its window: a host to play the games on,
// and between them its title, a caption and a wait for the player's answer.
// The window host gives it (game_window.hpp); the tests fake it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/settings.hpp"
#include "platform/host.hpp"
#include "platform/key_script.hpp"

namespace pelmak {

class desktop_window {
  public:
    virtual ~desktop_window() = default;

    // The games are played on it.
    virtual pc::host& host() = 0;
    // Whether the keys still come from a replay (not handed over to the keyboard yet).
    virtual bool replaying() const = 0;
    virtual void set_title(const std::string& title) = 0;
    // A line under the last screen; empty: none.
    virtual void show_caption(std::string_view text) = 0;
    // Waits for the player to type one of these codes and returns it (a
    // replay is over then); none when there is no window to type in. May end
    // the program instead (program_exit: a closed window, a signal, a lost
    // display).
    virtual std::optional<std::uint8_t> wait_for_one_of(std::span<const std::uint8_t> codes) = 0;
    // What the player left the window with, of what is remembered.
    virtual window_at_end at_end() const = 0;
};

// What a desktop window is made with.
struct desktop_window_settings {
    settings run;  // the scale, fullscreen, volume, mute and pause of this run
    std::string title;
    // A replay's keys, instead of the keyboard's; with hand_over the keyboard
    // takes over when they run out, else the program ends there.
    std::optional<pc::key_script> keys;
    bool hand_over = false;
};

using desktop_window_maker =
    std::function<std::unique_ptr<desktop_window>(desktop_window_settings)>;

}  // namespace pelmak
