// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// Headless replay speed: frames per second of whole recorded games on the
// virtual clock, an idle one (the ball comes down, nothing else moves), a
// busy one (steering, shots, hits, banners and a level change) and the
// busiest (30,000 frames of steering and firing before every frame, with
// pictures rebuilt).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "files/key_file.hpp"
#include "game/game.hpp"
#include "platform/headless_host.hpp"
#include "platform/machine.hpp"

namespace {

void replay(benchmark::State& state, const std::string& path) {
    const auto file = pelmak::read_key_file(path);
    if (!file.ok()) {
        state.SkipWithError(file.error.c_str());
        return;
    }
    std::uint64_t frames = 0;
    for (auto _ : state) {
        pc::headless_host host(file.keys);
        const pc::run_outcome status = pc::run_on_machine(
            host,
            [&](pc::machine&) {
                return pelmak::run_game([&](const pelmak::game_state&, bool) { ++frames; });
            },
            [](std::string_view) {});
        benchmark::DoNotOptimize(status);
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["frames"] =
        benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
}

void BM_ReplayIdleGame(benchmark::State& state) {
    replay(state, PELMAK_DEMOS "/game-over.keys");
}
void BM_ReplayBusyGame(benchmark::State& state) {
    replay(state, PELMAK_DEMOS "/level2.keys");
}
void BM_ReplaySteerAndFireGame(benchmark::State& state) {
    replay(state, PELMAK_BENCH_KEYS "/busy.keys");
}

BENCHMARK(BM_ReplayIdleGame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplayBusyGame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaySteerAndFireGame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
