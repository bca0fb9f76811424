// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The speaker services: every change goes to the host and the observers.
#include "platform/speaker.hpp"

namespace pc {

std::uint16_t tone_divisor(int hz) {
    if (hz <= 0) return 0;
    const std::uint32_t divisor = pit_clock_hz / static_cast<std::uint32_t>(hz);
    if (divisor == 0 || divisor > 0xFFFF) return 0;
    return static_cast<std::uint16_t>(divisor);
}

}  // namespace pc
