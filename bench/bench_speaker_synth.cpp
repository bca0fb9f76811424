// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The speaker synthesis: the cost of one sound-device buffer (512 samples,
// about 10 ms) of a tone and of silence, as the audio callback renders it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/speaker_synth.hpp"

namespace {

void render_buffer(benchmark::State& state) {
    const auto divisor = static_cast<std::uint16_t>(state.range(0));
    pc::speaker_synth synth(48000, 0.3);
    synth.change(std::chrono::nanoseconds{0}, divisor);
    std::vector<std::int16_t> buffer(512);
    for (auto _ : state) {
        synth.render(buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(buffer.size()));
}
// 640 Hz (the shot), 1200 Hz (the top note), silence.
BENCHMARK(render_buffer)->Arg(1864)->Arg(994)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
