/*
 * Turns speaker changes into tone lengths as they arrive and, at print time, reduces these and the
 * collected picture times to medians and 99th percentiles on standard error.
 */
#include "window_stats.hpp"

#include <cstdio>

#include "stats.hpp"

namespace pc::window {

void window_stats::speaker(const speaker_change& change) {
    // A repeated divisor keeps the first start: 500 at 10 ms, 500 at 12 ms, then 600 at 15 ms
    // records 5 ms. A tone still open at printing is not counted.
    if (tone && change.divisor != tone->divisor) {
        held_times.push_back(change.at - tone->at);
        tone.reset();
    }
    // The change that ended one tone can start the next at the same instant.
    if (!change.silent() && !tone) tone = change;
}

// What only the window knows, after the run's own table: how pictures were
// shown and how long each tone was held.
void window_stats::print_stats(SDL_Renderer* renderer) const {
    const auto ms = [](host_time t) {
        return std::chrono::duration<double, std::milli>(t).count();
    };
    const double present_median = ms(percentile(present_times, 0.5));
    const double present_p99 = ms(percentile(present_times, 0.99));
    const double held_median = ms(percentile(held_times, 0.5));
    const double held_p99 = ms(percentile(held_times, 0.99));
    SDL_RendererInfo info{};
    // Without this name, %s below would get a null pointer.
    if (!renderer || SDL_GetRendererInfo(renderer, &info) != 0) info.name = "none";
    std::fprintf(stderr, "pelmak: pictures: %zu by %s, shown in %.3f ms median, %.3f ms p99\n",
                 present_times.size(), info.name, present_median, present_p99);
    std::fprintf(stderr, "pelmak: tones: %zu, held %.3f ms median, %.3f ms p99\n",
                 held_times.size(), held_median, held_p99);
}

}  // namespace pc::window
