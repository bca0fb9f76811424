// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The PC speaker: a square wave at 1193181 / divisor Hz, switched by sound and
// nosound. Every change goes to the host stamped with the host's time.
#pragma once

#include <chrono>
#include <cstdint>

namespace pc {

inline constexpr std::uint32_t pit_clock_hz = 1193181;

struct speaker_change {
    std::chrono::nanoseconds at{};  // host time of the call
    int requested_hz = 0;           // the hz passed to sound, 0 for nosound
    std::uint16_t divisor = 0;      // timer divisor; 0 means silent

    bool silent() const { return divisor == 0; }
    double hz() const { return silent() ? 0.0 : double(pit_clock_hz) / divisor; }
};

// The divisor for a requested frequency; 0 (silence) when it does not fit 16 bits.
std::uint16_t tone_divisor(int hz);

void sound(int hz);
void nosound();

}  // namespace pc
