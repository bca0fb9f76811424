// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The desktop game's window: the SDL window host with the game's icon, its
// F12 screenshots kept in the pictures folder.
#pragma once

#include <memory>

#include "app/desktop_window.hpp"

namespace pelmak {

std::unique_ptr<desktop_window> make_game_window(desktop_window_settings s);

}  // namespace pelmak
