// Headless replay speed: frames per second of whole recorded games on the
// virtual clock, an idle one (the ball comes down, nothing else moves) and a
// busy one (steering, shots, hits, banners and a level change).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "game.hpp"
#include "headless_host.hpp"
#include "key_file.hpp"
#include "machine.hpp"

namespace {

void replay(benchmark::State& state, const char* demo) {
    const auto file = pelmak::read_key_file(std::string(PELMAK_DEMOS) + "/" + demo);
    if (!file.ok()) {
        state.SkipWithError(file.error.c_str());
        return;
    }
    std::uint64_t frames = 0;
    for (auto _ : state) {
        pc::headless_host host(file.keys);
        const pc::run_end status = pc::run(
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
    replay(state, "game-over.keys");
}
void BM_ReplayBusyGame(benchmark::State& state) {
    replay(state, "level2.keys");
}

BENCHMARK(BM_ReplayIdleGame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplayBusyGame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
