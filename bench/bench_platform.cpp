// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The emulated PC's drawing costs: the whole-screen flood fill that escapes
// through a gap, the enemy-sized fill, a circle, a line and one text cell.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>

#include "platform/console.hpp"
#include "platform/graphics.hpp"
#include "platform/headless_host.hpp"
#include "platform/machine.hpp"

namespace {

// Runs body with graphics mode on, on a headless machine.
void on_pc(const std::function<void()>& body) {
    pc::headless_host host;
    pc::run_on_machine(
        host,
        [&](pc::machine&) {
            std::int16_t driver = 0, mode = 0;
            pc::initgraph(&driver, &mode, "");
            body();
            return 0;
        },
        [](std::string_view) {});
}

void fill_whole_screen_through_gap(benchmark::State& state) {
    on_pc([&] {
        pc::setcolor(2);
        pc::circle(320, 240, 7);
        pc::setcolor(0);
        pc::line(320, 233, 320, 233);  // the gap at the top
        pc::setfillstyle(1, 10);
        for (auto _ : state) {
            pc::floodfill(320, 240, 2);
            benchmark::ClobberMemory();
        }
    });
}
BENCHMARK(fill_whole_screen_through_gap)->Unit(benchmark::kMicrosecond);

void fill_radius_7(benchmark::State& state) {
    on_pc([&] {
        pc::setcolor(2);
        pc::circle(320, 240, 7);
        pc::setfillstyle(1, 10);
        for (auto _ : state) {
            pc::floodfill(320, 240, 2);
            benchmark::ClobberMemory();
        }
    });
}
BENCHMARK(fill_radius_7);

void circle_radius_7(benchmark::State& state) {
    on_pc([&] {
        pc::setcolor(2);
        for (auto _ : state) {
            pc::circle(320, 240, 7);
            benchmark::ClobberMemory();
        }
    });
}
BENCHMARK(circle_radius_7);

void line_ship_side(benchmark::State& state) {
    on_pc([&] {
        pc::setcolor(9);
        for (auto _ : state) {
            pc::line(285, 450, 300, 420);
            benchmark::ClobberMemory();
        }
    });
}
BENCHMARK(line_ship_side);

void text_cell(benchmark::State& state) {
    on_pc([&] {
        for (auto _ : state) {
            pc::gotoxy(1, 1);
            pc::printf("\x9D");
            benchmark::ClobberMemory();
        }
    });
}
BENCHMARK(text_cell);

}  // namespace

BENCHMARK_MAIN();
