// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// One frame of play on the headless PC, in the order the main loop runs it:
// an idle frame (only the ball moves) and a busy one (the ship steers and
// keeps three shots in flight, with hits, the status line and its cues).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>

#include "game/game.hpp"
#include "platform/graphics.hpp"
#include "platform/headless_host.hpp"
#include "platform/machine.hpp"
#include "platform/speaker.hpp"

namespace {

void start(pelmak::game_state& s) {
    s = pelmak::game_state{};
    pc::cleardevice();
    pc::setbkcolor(0);
    pelmak::draw_ship(s);
    pelmak::draw_ground(s);
    pelmak::print_status(s);
}

void play_frame(benchmark::State& state, bool busy) {
    pc::headless_host host;
    pc::run_on_machine(
        host,
        [&](pc::machine&) {
            pelmak::game_state s;
            std::int16_t driver = 0, mode = 0;
            pc::initgraph(&driver, &mode, "");
            start(s);
            std::uint64_t n = 0;
            for (auto _ : state) {
                if (busy) {
                    // What the key loop does between frames.
                    if (n % 12 == 0) s.direction = (n / 12) % 2 == 0 ? 4 : 6;
                    if (s.shots < 3) pelmak::fire_shot(s);
                }
                ++n;
                if (!pelmak::run_frame(s)) {
                    state.PauseTiming();
                    start(s);
                    state.ResumeTiming();
                }
            }
            return 0;
        },
        [](std::string_view) {});
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void play_frame_idle(benchmark::State& state) {
    play_frame(state, false);
}
void play_frame_busy(benchmark::State& state) {
    play_frame(state, true);
}
BENCHMARK(play_frame_idle);
BENCHMARK(play_frame_busy);

}  // namespace

BENCHMARK_MAIN();
