// pelmak: parses the options, picks the host and runs the game on it.
#include <csignal>
#include <iostream>
#include <variant>

#include "interrupt.hpp"
#include "key_file.hpp"
#include "machine.hpp"
#include "options.hpp"
#include "run.hpp"
#if PELMAK_HAS_WINDOW
#include "window/window_host.hpp"
#endif

namespace {

// SIGINT, SIGTERM and SIGHUP end the game where it next yields; the run's
// files are then written, and the status is 128 + the signal's number.
extern "C" void stop_on_signal(int signal) {
    pc::request_stop(signal);
}

void stop_on_signals() {
    struct sigaction action {};
    action.sa_handler = stop_on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a wait that the signal breaks ends at once
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    stop_on_signals();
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
    // A display that goes away must not kill the program on its next write
    // to it: the window host notices and ends the run.
    std::signal(SIGPIPE, SIG_IGN);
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
