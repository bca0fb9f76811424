// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The rows the picture says were drawn on since the previous present, over
// whole busy games: a host that compares only those rows must never miss a
// changed one (the window shows only what its copy finds changed there).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/run.hpp"
#include "game/game.hpp"
#include "platform/display.hpp"
#include "platform/graphics.hpp"
#include "platform/headless_host.hpp"
#include "platform/keyboard.hpp"
#include "platform/machine.hpp"

namespace pelmak::test {
namespace {

// The headless host, keeping each present's picture to check the next one's
// rows against.
class checking_host final : public pc::host {
  public:
    explicit checking_host(pc::typist keys)
        : inner_(std::move(keys), {.keep_speaker_log = false, .out_of_keys = ""}) {}

    std::optional<std::string> open_display() override { return inner_.open_display(); }
    void present(const pc::display_view& v) override {
        ++presents;
        if (!v.drawn) {
            ++unmarked;
        } else if (last_.size() == v.pixels.size()) {
            for (int y = 0; y < pc::screen_height; ++y) {
                const auto row = std::size_t(y) * pc::screen_width;
                if (v.drawn->has(y)) {
                    ++rows_marked;
                } else if (!std::equal(last_.begin() + std::ptrdiff_t(row),
                                       last_.begin() + std::ptrdiff_t(row + pc::screen_width),
                                       v.pixels.begin() + std::ptrdiff_t(row))) {
                    if (missed.empty())
                        missed =
                            "present " + std::to_string(presents) + ", row " + std::to_string(y);
                }
            }
        }
        last_.assign(v.pixels.begin(), v.pixels.end());
        inner_.present(v);
    }
    pc::host_time now() override { return inner_.now(); }
    bool virtual_clock() const override { return true; }
    void wait(std::chrono::milliseconds ms, pc::keyboard& keys) override { inner_.wait(ms, keys); }
    void poll(pc::keyboard& keys) override { inner_.poll(keys); }
    void wait_for_key(pc::keyboard& keys, const pc::display_view& view) override {
        inner_.wait_for_key(keys, view);
    }
    void speaker(const pc::speaker_change&) override {}

    std::uint64_t presents = 0, unmarked = 0, rows_marked = 0;
    std::string missed;  // the first changed row that was not marked

  private:
    pc::headless_host inner_;
    std::vector<std::uint8_t> last_;
};

struct frames_enough {};

TEST(DrawnRows, HoldEveryRowThatChangedOverWholeBusyGames) {
    // Fire and steer at random: shots in flight, hits, the ball's fills
    // remembered and not, pictures rebuilt, lives lost, levels, the status
    // line; a game over and the credits at the end.
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        std::uint32_t r = seed;
        const auto next = [&r] {
            r = r * 1664525u + 1013904223u;
            return r >> 16;
        };
        std::uint64_t frames = 0;
        checking_host host([&](pc::keyboard& keys, bool waiting) {
            if (waiting) {
                keys.push(pc::key::plain(' '));
                return;
            }
            const unsigned roll = next() % 8;
            if (roll < 3) keys.push(pc::key::plain('0'));
            if (roll == 4 || roll == 5) keys.push(pc::key::plain(roll == 4 ? '4' : '6'));
        });
        try {
            pc::run_on_machine(
                host,
                [&](pc::machine&) {
                    return run_game([&](const game_state&, bool) {
                        if (++frames == 6000) throw frames_enough{};
                    });
                },
                [](std::string_view) {});
        } catch (const frames_enough&) {
        }
        EXPECT_EQ(host.missed, "") << "seed " << seed;
        EXPECT_EQ(host.unmarked, 0u) << "seed " << seed;
        // Most presents tell of a few rows: a host compares far less than
        // the whole picture.
        ASSERT_GT(host.presents, 1000u) << "seed " << seed;
        EXPECT_LT(host.rows_marked / host.presents, std::uint64_t{pc::screen_height / 8})
            << "seed " << seed;
    }
}

}  // namespace
}  // namespace pelmak::test
