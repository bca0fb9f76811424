// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// Helper for the graphics failure tests: starts graphics mode on a host that
// has no display (or never starts it) and then makes a graphics call.
//   graphics_failure_child refused|never|closed
#include <cstdint>
#include <string_view>

#include "app/run.hpp"
#include "platform/graphics.hpp"
#include "platform/headless_host.hpp"
#include "platform/machine.hpp"

int main(int argc, char** argv) {
    const std::string_view how = argc > 1 ? argv[1] : "refused";
    pc::headless_host host;
    if (how == "refused") host.refuse_display("no display: the test host refuses one");
    return pelmak::exit_status(pc::run_on_machine(host, [&](pc::machine&) {
        std::int16_t driver = 0, mode = 0;
        if (how != "never") pc::initgraph(&driver, &mode, "C:\\TC\\BGI");
        if (how == "refused" && driver != pc::driver_not_found) return 3;
        if (how == "closed") pc::closegraph();
        pc::setbkcolor(0);
        return 4;  // not reached: the call ends the program
    }));
}
