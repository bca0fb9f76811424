// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The sound device's clock: changes are placed where the device has not yet
// rendered, tones keep their length while they sound, the placement follows
// a device that fell behind, and the callbacks that came too late to keep the
// device fed are counted once each.
#include "platform/window/stream_clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using pc::window::stream_clock;
using std::chrono::nanoseconds;

constexpr int rate = 48000;

nanoseconds samples(std::int64_t n) {
    return nanoseconds(n * 1'000'000'000 / rate);
}

// A device that asks for `count` samples every `period`, each call late by a
// draw of `late(random)`, after `stall` once at `stall_at`.
struct device_case {
    std::string name;
    std::size_t count;
    nanoseconds period;
    nanoseconds jitter;  // each callback up to this late
    nanoseconds stall_at{};
    nanoseconds stall{};
    std::uint64_t underruns = 0;
};

void PrintTo(const device_case& c, std::ostream* os) {
    *os << c.name;
}

class placement : public testing::TestWithParam<device_case> {};

// A change at any moment between two callbacks lands on a sample not yet
// rendered, and how late the lead makes it stays within one buffer and the
// margin of the least it could be.
TEST_P(placement, never_lands_on_a_sample_already_rendered) {
    const device_case c = GetParam();
    stream_clock clock(rate, static_cast<int>(c.count), 100ms);
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int64_t> late(0, c.jitter.count());
    std::uint64_t position = 0;
    nanoseconds due = 100ms;  // the device's own time for the next callback
    bool stalled = false;
    int late_changes = 0, changes = 0;
    while (due < 10s) {
        nanoseconds now = due + nanoseconds(late(random));
        if (!stalled && c.stall.count() > 0 && due >= c.stall_at) {
            // The device ran dry and plays on from here: it has lost the stall.
            stalled = true;
            now += c.stall;
            due += c.stall;
        }
        clock.callback(now, position, c.count, true);
        position += c.count;
        due += c.period;
        // Changes at a few moments before the next callback.
        const nanoseconds next = due;
        for (nanoseconds t = now + 10us; t < next; t += (next - now) / 3) {
            ++changes;
            if (clock.sample_for(t) < position) ++late_changes;
        }
    }
    EXPECT_EQ(late_changes, 0) << "of " << changes;
    EXPECT_EQ(clock.underruns(), c.underruns);
    EXPECT_LE(clock.lead(), samples(std::int64_t(c.count)) + stream_clock::margin + 1ms);
}

INSTANTIATE_TEST_SUITE_P(
    devices, placement,
    testing::Values(device_case{"steady_256", 256, samples(256), 0ns},
                    device_case{"late_by_up_to_4ms", 256, samples(256), 4ms},
                    device_case{"small_requests_late_by_up_to_1ms", 64, samples(64), 1ms},
                    device_case{"ran_dry_once", 512, samples(512), 1ms, 3s, 30ms, 1},
                    // Slower than the host by 0.1 %.
                    device_case{"slow_clock", 256, samples(256) * 1001 / 1000, 1ms}),
    [](const auto& info) { return info.param.name; });

// A device whose clock runs 4 % fast (as a driver that sleeps whole
// milliseconds does): the lead grows by what it gains, so that a tone's end
// is still placed ahead of it.
TEST(stream_clock, allows_for_a_fast_device_clock) {
    stream_clock clock(rate, 256, 0ns);
    std::uint64_t position = 0;
    const nanoseconds period = samples(256) * 96 / 100;
    nanoseconds now{};
    for (; now < 3s; now += period) {
        clock.callback(now, position, 256, true);
        position += 256;
    }
    EXPECT_GT(clock.drift(), 0.03);
    EXPECT_LT(clock.drift(), 0.05);
    // A tone held for 18 ms from just after a callback, the placement fixed.
    const nanoseconds start = now - period + 10us;
    const std::uint64_t end_sample = clock.sample_for(start + 18ms);
    for (; now < start + 18ms + period; now += period) {
        clock.callback(now, position, 256, false);
        if (now <= start + 18ms) {
            EXPECT_GE(end_sample, position + 256);
        }
        position += 256;
    }
}

// While something sounds the placement holds still, so a tone keeps its
// length to the sample; once idle it follows the device.
TEST(stream_clock, holds_the_placement_while_sounding) {
    stream_clock clock(rate, 256, 0ns);
    std::uint64_t position = 0;
    nanoseconds now{};
    for (; now < 1s; now += samples(256)) {
        clock.callback(now, position, 256, true);
        position += 256;
    }
    const std::uint64_t start = clock.sample_for(now + 1ms);
    // The device falls 20 ms behind while a tone sounds.
    now += 20ms;
    for (int i = 0; i < 10; ++i, now += samples(256)) {
        clock.callback(now, position, 256, false);
        position += 256;
    }
    const std::uint64_t end = clock.sample_for(now - 10 * samples(256) - 20ms + 1ms + 13ms);
    EXPECT_EQ(end - start, std::uint64_t(13 * rate / 1000));
    // Idle for longer than the schedule remembers: the placement moves on.
    const nanoseconds before = now;
    for (; now < before + 1500ms; now += samples(256)) {
        clock.callback(now, position, 256, true);
        position += 256;
    }
    const std::uint64_t placed = clock.sample_for(now);
    EXPECT_GE(placed, position);
    EXPECT_LE(placed, position + 256 + std::uint64_t(rate / 1000) + 2);
}

}  // namespace
