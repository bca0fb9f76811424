// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The --stats measurements: how frames, pauses, presents and keys are
// counted, on the headless host's virtual clock and on events fed by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include "app/run_stats.hpp"
#include "game/game.hpp"
#include "platform/headless_host.hpp"
#include "platform/machine.hpp"

namespace {

using namespace std::chrono_literals;
using pc::host_time;

TEST(TimeHistogram, NearestRankToTheMicrosecond) {
    struct {
        std::vector<host_time> values;
        double p;
        host_time expected;
    } cases[] = {
        {{}, 0.5, 0ms},
        {{5ms}, 0.99, 5ms},
        {{3ms, 1ms, 2ms}, 0.5, 2ms},
        {{3ms, 1ms, 2ms}, 1.0, 3ms},
        {{1ms, 2ms}, 0.5, 1ms},
        {{1500ns, 1999ns}, 0.5, 1us},                   // to the microsecond below
        {{-3ms, 1ms}, 0.5, -3ms},                       // a frame shorter than its pauses
        {{-20ms, 1ms}, 0.5, -20ms},                     // far below: the smallest exactly
        {{2ms, 1234567us}, 1.0, 1234567us},             // the largest exactly
        {{2ms, 1234567us, 1234568us}, 0.6, 1234567us},  // far above: still exact
    };
    for (const auto& c : cases) {
        pelmak::time_histogram h;
        for (host_time v : c.values) h.add(v);
        EXPECT_EQ(h.percentile(c.p), c.expected) << c.p << " of " << c.values.size();
        EXPECT_EQ(h.count(), c.values.size());
    }

    // Past a few thousand different long times, only their top bits are kept.
    pelmak::time_histogram many;
    for (int i = 0; i < 10000; ++i) many.add(std::chrono::microseconds(100000 + 7 * i));
    EXPECT_EQ(many.count(), 10000u);
    EXPECT_NEAR(double(many.percentile(0.5).count()), 135000e3, 135e3);
    EXPECT_EQ(many.percentile(1.0), 169993us);

    pelmak::time_histogram hundred;
    for (int i = 100; i >= 1; --i) hundred.add(std::chrono::milliseconds(i));
    EXPECT_EQ(hundred.percentile(0.5), 50ms);
    EXPECT_EQ(hundred.percentile(0.99), 99ms);
}

// A key counts from its arrival to the first picture shown after the next
// frame has begun; a key read after a frame that played a melody (more pauses
// than a frame's own two) waited for it and is kept apart; lateness is how far
// a pause ended past its deadline.
TEST(RunStats, KeysCountToThePictureOfTheFrameAfterThem) {
    pelmak::run_stats stats;
    stats.frame_start(0ms);
    stats.pause(10ms, 10ms, 10ms);
    stats.pause(7ms, 17ms, 17ms + 250us);
    stats.key_read(5ms);       // arrived during the pauses, read after the frame
    stats.present(18ms, 0ms);  // still the frame before it: not yet
    stats.frame_start(20ms);   // the frame after the key
    stats.present(21ms, 0ms);  // shows it
    stats.present(23ms, 0ms);  // already counted
    for (int step = 0; step < 3; ++step)
        stats.pause(100ms, 121ms + step * 100ms, 121ms + step * 100ms);
    stats.key_read(30ms);
    stats.frame_start(425ms);
    stats.present(426ms, 0ms);

    EXPECT_EQ(stats.key_latency().count(), 1u);
    EXPECT_EQ(stats.key_latency().percentile(1.0), 16ms);
    EXPECT_EQ(stats.keys_held(), 1u);
    EXPECT_EQ(stats.lateness().count(), 5u);
    EXPECT_EQ(stats.lateness().percentile(1.0), 250us);
    EXPECT_EQ(stats.frames_closed(), 2u);
    const auto& g = stats.frames().at(0);
    EXPECT_EQ(g.period.percentile(0.0), 20ms);
    EXPECT_EQ(g.period.percentile(1.0), 405ms);
    EXPECT_EQ(g.over.percentile(0.0), 3ms);
    EXPECT_EQ(g.over.percentile(1.0), 105ms);
    EXPECT_EQ(g.asked_ms, (std::map<std::int64_t, std::uint64_t>{{17, 1}, {300, 1}}));
    EXPECT_EQ(stats.presents(), 4u);
}

// A tone is held from the sound that starts it to the change that ends it.
TEST(RunStats, TonesAreHeldUntilTheNextChange) {
    pelmak::run_stats stats;
    const auto change = [&](host_time at, std::uint16_t divisor) {
        stats.speaker(pc::speaker_change{at, divisor ? 640 : 0, divisor});
    };
    change(0ms, 1864);
    change(13ms, 0);
    change(20ms, 0);  // silence again: nothing held
    change(30ms, 2711);
    change(130ms, 2983);  // the next step of a melody
    change(280ms, 0);
    EXPECT_EQ(stats.tones_held().count(), 3u);
    EXPECT_EQ(stats.tones_held().percentile(0.0), 13ms);
    EXPECT_EQ(stats.tones_held().percentile(1.0), 150ms);
}

// On the virtual clock a frame lasts exactly its pauses, which the shots in
// flight choose; only a hit (the score rising) mixes two shot counts.
TEST(RunStats, HeadlessFramesLastTheirPauses) {
    const std::map<int, std::int64_t> pauses_by_shots = {{0, 17}, {1, 13}, {2, 16}, {3, 18}};
    const std::vector<pc::scripted_key> keys = {{0, '0'}, {3, '0'},  {3, '0'},  {6, '4'},
                                                {9, '0'}, {40, '6'}, {150, 27}, {150, ' '}};
    pc::headless_host host(keys);
    pelmak::run_stats stats;
    pc::machine_observers observers;
    observers.stats = &stats;
    std::uint64_t frames = 0;
    pc::run_on_machine(
        host,
        [&](pc::machine&) {
            return pelmak::run_game([&](const pelmak::game_state& s, bool) {
                stats.frame_shots(s.shots);
                ++frames;
            });
        },
        [](std::string_view) {}, observers);

    // The frame before the Escape is still open when the game ends.
    EXPECT_EQ(stats.frames_closed() + 1, frames);
    ASSERT_GE(stats.frames().size(), 2u);
    for (const auto& [shots, g] : stats.frames()) {
        EXPECT_EQ(g.over.percentile(0.0), 0ms) << shots << " shots";
        EXPECT_EQ(g.over.percentile(1.0), 0ms) << shots << " shots";
        // Most frames of a shot count ask for that count's pauses.
        std::int64_t usual = 0;
        std::uint64_t most = 0;
        for (const auto& [asked, n] : g.asked_ms)
            if (n > most) most = n, usual = asked;
        EXPECT_EQ(usual, pauses_by_shots.at(shots)) << shots << " shots";
    }
    // Every key but the Escape and the one for the credits is followed by a
    // frame, shown at once on the virtual clock.
    EXPECT_EQ(stats.key_latency().count(), keys.size() - 2);
    EXPECT_EQ(stats.key_latency().percentile(1.0), 0ms);
    EXPECT_EQ(stats.lateness().percentile(1.0), 0ms);
    EXPECT_EQ(stats.lateness().percentile(0.0), 0ms);
}

}  // namespace
