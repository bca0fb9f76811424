// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The window's sound devices: which is tried first, by the environment, and
// how PipeWire's graph is seen to have gone on without the stream.
#include <gtest/gtest.h>

#include "platform/window/pipewire_output.hpp"
#include "platform/window/speaker_audio.hpp"

namespace pc::window {
namespace {

TEST(FirstSoundDevice, FollowsTheDriverAndTheServerNamed) {
    struct row {
        const char* driver;
        const char* pulse_server;
        sound_device want;
    };
    const row rows[] = {
        {nullptr, nullptr, sound_device::pipewire},
        {"", "", sound_device::pipewire},
        {"pipewire", nullptr, sound_device::pipewire},
        {"PipeWire", "unix:/run/pulse/native", sound_device::pipewire},
        {nullptr, "unix:/run/pulse/native", sound_device::server},
        {"pulseaudio", nullptr, sound_device::server},
        {"pulse", nullptr, sound_device::server},
        {"alsa", nullptr, sound_device::sdl},
        {"disk", "unix:/run/pulse/native", sound_device::sdl},
        {"dummy", "", sound_device::sdl},
    };
    for (const row& r : rows) {
        EXPECT_EQ(first_sound_device(r.driver, r.pulse_server), r.want)
            << (r.driver ? r.driver : "(none)") << ", "
            << (r.pulse_server ? r.pulse_server : "(none)");
    }
}

TEST(CyclesMissed, OnlyWhenTheGraphMovedOnPastWhatWasRendered) {
    struct row {
        std::uint64_t last_ticks, rendered, ticks;
        std::uint32_t rate_denom;
        bool missed;
    };
    const row rows[] = {
        {1000, 256, 1256, 48000, false},  // the next cycle
        {1000, 256, 1512, 48000, true},   // one cycle without the stream
        {1000, 256, 1384, 48000, false},  // the graph's quantum grew by half
        {1000, 256, 1385, 48000, true},  {1000, 0, 90000, 48000, false},  // the first cycle
        {1000, 256, 1000, 48000, false},                                  // the clock stood still
        {1000, 256, 900, 48000, false},                                   // or went back
        {1000, 256, 1235, 44100, false},  // a graph at 44.1 kHz: 235 ticks a cycle
        {1000, 256, 1470, 44100, true},
    };
    for (const row& r : rows) {
        EXPECT_EQ(cycles_missed(r.last_ticks, r.rendered, r.ticks, 48000, 1, r.rate_denom),
                  r.missed)
            << r.last_ticks << " + " << r.rendered << " -> " << r.ticks << " at 1/" << r.rate_denom;
    }
    // Ticks of a nanosecond each.
    EXPECT_FALSE(cycles_missed(0, 480, 10'000'000, 48000, 1, 1'000'000'000));
    EXPECT_TRUE(cycles_missed(0, 480, 20'000'000, 48000, 1, 1'000'000'000));
}

}  // namespace
}  // namespace pc::window
