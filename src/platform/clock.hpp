// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// Timing: delay blocks for a number of milliseconds of the host's clock.
#pragma once

namespace pc {

void delay(int milliseconds);

}  // namespace pc
