// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// How the window's keyboard becomes the codes getch returns: digits from the
// number row and the keypad whatever NumLock says, the control keys, extended
// keys as 0 and their PC scan code; typed characters arrive as text
// (pc::cp865_from_utf8).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>

#include "platform/pc_keys.hpp"

namespace pc::window {

// The keys that the window takes for itself; the game never sees them.
enum class host_key {
    none,
    fullscreen,  // Alt+Enter or F11
    pause,       // Pause: until the next key
    screenshot,  // F12
    mute,        // Ctrl+M
};

struct key_press {
    // What the game gets from this press; none when its character arrives
    // as text input instead (or when the key means nothing to a PC).
    std::optional<key> game_key;
    host_key host = host_key::none;
};

key_press map_key_press(SDL_Scancode scancode, SDL_Keycode sym, std::uint16_t modifiers);

}  // namespace pc::window
