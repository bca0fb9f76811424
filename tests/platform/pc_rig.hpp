// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// A headless PC for the platform's tests: runs a body on a fresh machine and
// keeps what it wrote to standard output.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/run.hpp"
#include "platform/graphics.hpp"
#include "platform/headless_host.hpp"
#include "platform/machine.hpp"

namespace pc::test {

struct pc_rig {
    headless_host host;
    std::string out;
    machine_observers observers;

    explicit pc_rig(std::vector<scripted_key> keys = {}) : host(std::move(keys)) {}

    int run(const std::function<void()>& body) {
        return pelmak::exit_status(pc::run_on_machine(
            host,
            [&](machine&) {
                body();
                return 0;
            },
            [this](std::string_view bytes) { out.append(bytes); }, observers));
    }

    // Runs body with graphics mode on.
    int graphics(const std::function<void()>& body) {
        return run([&] {
            std::int16_t driver = 0, mode = 0;
            initgraph(&driver, &mode, "");
            body();
        });
    }
};

// Pixels of the given colour inside the rectangle (inclusive).
inline int count_colour(int colour, int x0 = 0, int y0 = 0, int x1 = screen_width - 1,
                        int y1 = screen_height - 1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) n += getpixel(x, y) == colour;
    return n;
}

}  // namespace pc::test
