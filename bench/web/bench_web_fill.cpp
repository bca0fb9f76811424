// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The flood fill's cost in the browser's build, run in Node.js
// (tools/measure-web-fill): the benchmark's busy game replayed headless as
// fast as it goes (30,000 frames of steering and firing, its fills most of
// the work), and fills alone with each kind of word operations this build
// has (the machine's own and the portable ones, which are the same in a
// build without vector instructions): a fill escaping through a gap over the
// whole picture, the ball's fill looked for and the ball's fill remembered.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "files/key_file.hpp"
#include "game/game.hpp"
#include "platform/colors.hpp"
#include "platform/flood_fill.hpp"
#include "platform/graphics.hpp"
#include "platform/headless_host.hpp"
#include "platform/machine.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

// The median of runs of body, in milliseconds a call, each run timing calls
// calls. The calls are timed in a function of their own that holds nothing
// to destroy, so that they are plain calls: a call that may throw from
// where something is to be destroyed goes through JavaScript in this build
// (its exceptions are JavaScript's), which costs more than a fill.
template <class body_type>
double time_calls(int calls, body_type& body) {
    const auto start = clock_type::now();
    for (int i = 0; i < calls; ++i) body();
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count() / calls;
}

template <class body_type>
double median_ms(int runs, int calls, body_type body) {
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) times.push_back(time_calls(calls, body));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The ball's outline (radius 7, as the game draws it) at (cx, cy), with a
// gap at its top when open.
void ball(std::vector<std::uint8_t>& pixels, int cx, int cy, bool open) {
    pc::headless_host host;
    pc::run(
        host,
        [&](pc::machine& m) {
            std::int16_t driver = 0, mode = 0;
            pc::initgraph(&driver, &mode, "");
            pc::setcolor(pc::green);
            pc::circle(cx, cy, 7);
            if (open) {
                pc::setcolor(pc::black);
                pc::line(cx, cy - 7, cx, cy - 7);
            }
            const auto p = m.graphics().pixels();
            pixels.assign(p.begin(), p.end());
            return 0;
        },
        [](std::string_view) {});
}

void fills(pc::fill_words kind, const char* name) {
    pc::fill_scratch scratch(kind);
    std::vector<std::uint8_t> closed, open;
    ball(closed, 320, 240, false);
    ball(open, 320, 240, true);
    std::uint8_t colour = 0;
    const double escape = median_ms(
        9, 200, [&] { pc::flood_fill(open, 320, 240, pc::green, colour ^= 10, scratch); });
    const double searched = median_ms(9, 20000, [&] {
        scratch.shapes = {};  // nothing remembered: looked for each time
        pc::flood_fill(closed, 320, 240, pc::green, colour ^= 10, scratch);
    });
    const double remembered = median_ms(
        9, 20000, [&] { pc::flood_fill(closed, 320, 240, pc::green, colour ^= 10, scratch); });
    std::printf("%-9s fill through a gap %7.2f us, ball looked for %6.1f ns, remembered %6.1f ns\n",
                name, escape * 1e3, searched * 1e6, remembered * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : PELMAK_BENCH_KEYS;
    const pelmak::key_file file = pelmak::read_key_file(path);
    if (!file.ok()) {
        std::fprintf(stderr, "bench_web_fill: %s\n", file.error.c_str());
        return 2;
    }
    std::uint64_t frames = 0;
    const double game = median_ms(5, 1, [&] {
        frames = 0;
        pc::headless_host host(file.keys);
        pc::run(
            host,
            [&](pc::machine&) {
                return pelmak::run_game([&](const pelmak::game_state&, bool) { ++frames; });
            },
            [](std::string_view) {});
    });
    std::printf("busy game: %llu frames in %.1f ms (median of 5)\n",
                static_cast<unsigned long long>(frames), game);
    fills(pc::fill_words::native, "native");
    fills(pc::fill_words::portable, "portable");
    return 0;
}
