// The --stats measurements: how frames, pauses, presents and keys are
// counted, on the headless host's virtual clock and on events fed by hand.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "game.hpp"
#include "headless_host.hpp"
#include "machine.hpp"
#include "stats.hpp"

namespace {

using namespace std::chrono_literals;
using pc::host_time;

TEST(Percentile, NearestRank) {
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
    };
    for (const auto& c : cases) EXPECT_EQ(pc::percentile(c.values, c.p), c.expected) << c.p;

    std::vector<host_time> hundred;
    for (int i = 100; i >= 1; --i) hundred.push_back(std::chrono::milliseconds(i));
    EXPECT_EQ(pc::percentile(hundred, 0.5), 50ms);
    EXPECT_EQ(pc::percentile(hundred, 0.99), 99ms);
}

// A key counts from its arrival to the first picture shown after the next
// frame has begun; a key read after a frame that played a melody waited for
// it and is kept apart; lateness is how far a pause ended past its deadline.
TEST(RunStats, KeysCountToThePictureOfTheFrameAfterThem) {
    pc::run_stats stats;
    stats.frame_start(0ms);
    stats.pause(17ms, 17ms, 17ms + 250us);
    stats.key_read(5ms);               // arrived during the pause, read after the frame
    stats.present(18ms);               // still the frame before it: not yet
    stats.frame_start(20ms);           // the frame after the key
    stats.present(21ms);               // shows it
    stats.present(23ms);               // already counted
    stats.pause(100ms, 121ms, 121ms);  // a melody's step
    stats.key_read(30ms);
    stats.frame_start(125ms);
    stats.present(126ms);

    EXPECT_EQ(stats.key_latency(), std::vector<host_time>{16ms});
    EXPECT_EQ(stats.keys_held(), 1u);
    EXPECT_EQ(stats.lateness(), (std::vector<host_time>{250us, 0ms}));
    ASSERT_EQ(stats.frames().size(), 2u);
    EXPECT_EQ(stats.frames()[0].period, 20ms);
    EXPECT_EQ(stats.frames()[0].pauses, 17ms);
    EXPECT_EQ(stats.frames()[1].pauses, 100ms);
    EXPECT_EQ(stats.presents(), 4u);
}

// On the virtual clock a frame lasts exactly its pauses, which the shots in
// flight choose; only a hit (the score rising) mixes two shot counts.
TEST(RunStats, HeadlessFramesLastTheirPauses) {
    constexpr std::array<host_time, 4> pauses_by_shots = {17ms, 13ms, 16ms, 18ms};
    const std::vector<pc::scripted_key> keys = {{0, '0'}, {3, '0'},  {3, '0'},  {6, '4'},
                                                {9, '0'}, {40, '6'}, {150, 27}, {150, ' '}};
    pc::headless_host host(keys);
    pc::run_stats stats;
    pc::machine_observers observers;
    observers.stats = &stats;
    struct seen {
        int shots;
        int score;
    };
    std::vector<seen> frames;
    pc::run(
        host,
        [&](pc::machine&) {
            return pelmak::run_game([&](const pelmak::game_state& s, bool) {
                stats.frame_shots(s.shots);
                frames.push_back({s.shots, s.score});
            });
        },
        [](std::string_view) {}, observers);

    // The frame before the Escape is still open when the game ends.
    ASSERT_EQ(stats.frames().size() + 1, frames.size());
    int last_score = 0;
    for (std::size_t i = 0; i < stats.frames().size(); ++i) {
        const auto& f = stats.frames()[i];
        EXPECT_EQ(f.period, f.pauses) << "frame " << i + 1;
        EXPECT_EQ(f.shots, frames[i].shots) << "frame " << i + 1;
        if (frames[i].score == last_score) {
            EXPECT_EQ(f.pauses, pauses_by_shots.at(std::size_t(f.shots))) << "frame " << i + 1;
        }
        last_score = frames[i].score;
    }
    // Every key but the Escape and the one for the credits is followed by a
    // frame, shown at once on the virtual clock.
    EXPECT_EQ(stats.key_latency(), std::vector<host_time>(keys.size() - 2, 0ms));
    EXPECT_EQ(stats.lateness(), std::vector<host_time>(stats.lateness().size(), 0ms));
}

}  // namespace
