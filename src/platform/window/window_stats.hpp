// The window's own measurements for --stats: how long showing each picture
// took and how long each tone was held, printed after the run's own table.
#pragma once

#include <SDL.h>

#include <optional>
#include <vector>

#include "host.hpp"
#include "speaker.hpp"

namespace pc::window {

struct window_stats {
    // Every speaker change, to measure how long each tone was held.
    void speaker(const speaker_change& change);
    // What only the window knows, after the run's own table; the pictures
    // are named by the renderer that drew them (none: not drawn).
    void print_stats(SDL_Renderer* renderer) const;

    // Measurements for --stats.
    std::vector<host_time> present_times;
    std::vector<host_time> held_times;  // how long each tone was held
    std::optional<speaker_change> tone;
};

}  // namespace pc::window
