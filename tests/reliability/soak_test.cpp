// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The soak: many whole games with random keys, each to its end or to a frame
// bound, with the game record checked after every frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <random>
#include <string>

#include "checked_game.hpp"

namespace pelmak::reliability {
namespace {

using rng = std::mt19937_64;

constexpr std::uint8_t key_left = '4', key_right = '6', key_fire = '0', key_escape = 27;

bool chance(rng& r, double p) {
    return std::bernoulli_distribution(p)(r);
}
std::uint8_t any_byte(rng& r) {
    return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(r));
}

// One of the game's keys, or now and then any other key, an extended key or
// (rarely, so that most games last) Escape.
pc::key random_key(rng& r, double escape) {
    if (chance(r, escape)) return pc::key::plain(key_escape);
    const int pick = std::uniform_int_distribution<int>(0, 99)(r);
    if (pick < 30) return pc::key::plain(key_left);
    if (pick < 60) return pc::key::plain(key_right);
    if (pick < 90) return pc::key::plain(key_fire);
    std::uint8_t other = any_byte(r);
    if (other == key_escape) other = 'x';
    return pick < 95 ? pc::key::plain(other) : pc::key::ext(other);
}

// The kinds of player. Each takes its own random generator.
player presses(rng r, double per_frame, int most_at_once, double escape) {
    return
        [r, per_frame, most_at_once, escape](const moment& m, std::vector<pc::key>& keys) mutable {
            if (m.blocked) {
                keys.push_back(random_key(r, m.frame == 0 ? escape : 0.5));
                return;
            }
            if (!chance(r, per_frame)) return;
            const int n = std::uniform_int_distribution<int>(1, most_at_once)(r);
            for (int i = 0; i < n; ++i) keys.push_back(random_key(r, escape));
        };
}

// Steers under the enemy and fires, with a share of random keys.
player aims(rng r, double noise) {
    return [r, noise](const moment& m, std::vector<pc::key>& keys) mutable {
        if (m.blocked || !m.state || chance(r, noise)) {
            keys.push_back(random_key(r, m.blocked && m.frame > 0 ? 0.5 : 0.0));
            return;
        }
        const game_state& s = *m.state;
        if (!s.bad) return;
        // Where the enemy will be when a shot fired now reaches its height.
        const int rise = std::max(0, (s.y - 34 - s.bady) / s.shotspeed);
        const int lead = s.baddirection == 6 ? s.badspeed * rise : -s.badspeed * rise;
        const int target = std::clamp((s.badx + lead + 5) / 10 * 10, 20, 620);
        if (s.x < target) keys.push_back(pc::key::plain(key_right));
        if (s.x > target) keys.push_back(pc::key::plain(key_left));
        if (std::abs(s.x - target) <= 20 && s.shots < 3) keys.push_back(pc::key::plain(key_fire));
    };
}

struct soak_case {
    const char* name;
    int games;
    std::uint64_t max_frames;
    std::function<player(rng)> make;
};

void PrintTo(const soak_case& c, std::ostream* os) {
    *os << c.name;
}

class soak : public testing::TestWithParam<soak_case> {};

TEST_P(soak, every_frame_keeps_the_rules_and_every_game_ends_by_a_way_out) {
    const soak_case& c = GetParam();
    std::uint64_t frames = 0, keys = 0;
    int largest_score = 0, highest_level = 1;
    int ends[3] = {};
    // Each game's player draws from a seed of its own, the same every run.
    const auto seed = [](int game) { return std::uint64_t(game) * 7919 + 17; };
    for (int game = 0; game < c.games; ++game) {
        const game_result r = play_checked(c.make(rng(seed(game))), c.max_frames);
        ASSERT_EQ(r.fault, "") << c.name << " game " << game << ", seed " << seed(game);
        frames += r.frames;
        keys += r.keys_read;
        largest_score = std::max(largest_score, r.largest_score);
        highest_level = std::max(highest_level, r.highest_level);
        ++ends[static_cast<int>(r.end)];
    }
    RecordProperty("frames", std::to_string(frames));
    RecordProperty("largest_score", std::to_string(largest_score));
    std::cout << c.name << ": " << c.games << " games (seeds " << seed(0) << " to "
              << seed(c.games - 1) << ", 7919 apart), " << frames << " frames, " << keys
              << " keys read, largest score " << largest_score << ", highest level "
              << highest_level << "; ended by Escape " << ends[0] << ", game over " << ends[1]
              << ", frame bound " << ends[2] << '\n';
}

INSTANTIATE_TEST_SUITE_P(
    games, soak,
    testing::Values(
        // A key now and then, as a beginner plays.
        soak_case{"sparse", 40, 20000,
                  [](rng r) { return presses(std::move(r), 0.05, 1, 0.0002); }},
        // Keys held down: bursts that overflow the keyboard's buffer.
        soak_case{"bursts", 4, 10000,
                  [](rng r) { return presses(std::move(r), 0.2, 40, 0.00005); }},
        // A player who aims, to reach the later levels and the fast enemies.
        soak_case{"aimed", 10, 30000, [](rng r) { return aims(std::move(r), 0.05); }}),
    [](const testing::TestParamInfo<soak_case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace pelmak::reliability
