// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The text screen as UTF-8: 25 lines, each cut after its last non-blank
// character and ended by a line break.
#pragma once

#include <string>

#include "platform/display.hpp"

namespace pelmak {

std::string text_screen_utf8(const pc::display_view& view);

}  // namespace pelmak
