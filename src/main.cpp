// pelmak: parses the options, picks the host and runs the game on it.
#include <iostream>
#include <variant>

#include "game.hpp"
#include "machine.hpp"
#include "options.hpp"
#if PELMAK_HAS_WINDOW
#include "window/window_host.hpp"
#endif

int main(int argc, char** argv) {
    auto parsed = pelmak::parse_options(argc, argv);
    // The variant holds an int only when the program should end at once.
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    const pelmak::options& o = std::get<pelmak::options>(parsed);

    // Tested before the window code, so that both builds answer a headless run alike.
    if (o.headless) {
        std::cerr << "pelmak: headless replays are not built yet\n";
        return pelmak::exit_usage;
    }
#if PELMAK_HAS_WINDOW
    pc::window_settings settings;
    settings.scale = o.scale;
    settings.fullscreen = o.fullscreen;
    // Mute wins over any volume: 70 with mute gives 0.
    settings.volume = o.mute ? 0 : o.volume;
    pc::window_host host{settings};
    // What run returns becomes the exit status.
    return pc::run(host, [] { return pelmak::run_game(); });
#else
    std::cerr << "pelmak: this build has no window; use --headless --replay FILE\n";
    return pelmak::exit_usage;
#endif
}
