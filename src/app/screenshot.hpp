// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// F12 in the window: what is shown, the picture or the text screen, as a PNG
// in the user's pictures folder ($XDG_PICTURES_DIR/pelmak/, by default
// ~/Pictures/pelmak/), named by the local time it was taken:
//
//   pelmak-2025-01-31_140509.png, pelmak-2025-01-31_140509-2.png, ...
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <variant>

#include "platform/display.hpp"

namespace pelmak {

// Writes the screenshot into dir (made if need be) under the first name of
// that time that nothing has taken, not even a link. Returns its path, or the
// problem as one line.
std::variant<std::filesystem::path, std::string> save_screenshot(
    const pc::display_view& view, const std::filesystem::path& dir,
    std::chrono::system_clock::time_point when);

// F12: into the pictures folder now; its path, or why there is none, on
// standard error.
void take_screenshot(const pc::display_view& view);

}  // namespace pelmak
