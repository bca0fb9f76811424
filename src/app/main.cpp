// pelmak: parses the options, picks the host and runs the game on it.
#include <iostream>
#include <variant>

#include "key_file.hpp"
#include "machine.hpp"
#include "options.hpp"
#include "run.hpp"
#if PELMAK_HAS_WINDOW
#include "window/window_host.hpp"
#endif

int main(int argc, char** argv) {
    auto parsed = pelmak::parse_options(argc, argv);
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    const pelmak::options& o = std::get<pelmak::options>(parsed);

    std::vector<pc::scripted_key> keys;
    if (!o.replay.empty()) {
        auto file = pelmak::read_key_file(o.replay);
        if (!file.ok()) {
            std::cerr << "pelmak: " << file.error << '\n';
            return pelmak::exit_usage;
        }
        keys = std::move(file.keys);
    }
    if (o.headless) return pelmak::run_headless(o.outputs, std::move(keys));
    pelmak::run_recorder recorder(o.outputs);
    if (!recorder.error().empty()) {
        std::cerr << "pelmak: " << recorder.error() << '\n';
        return pelmak::exit_usage;
    }
#if PELMAK_HAS_WINDOW
    pc::window_settings settings;
    settings.scale = o.scale;
    settings.fullscreen = o.fullscreen;
    settings.volume = o.mute ? 0 : o.volume;
    if (!o.replay.empty()) settings.script = std::move(keys);
    pc::window_host host{settings};
    return pelmak::play_on(host, recorder, o.outputs.stats);
#else
    std::cerr << "pelmak: this build has no window; use --headless --replay FILE\n";
    return pelmak::exit_usage;
#endif
}
