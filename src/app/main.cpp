// pelmak: parses the options, picks the host and runs the game on it.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <new>
#include <variant>

#include "key_file.hpp"
#include "machine.hpp"
#include "options.hpp"
#include "run.hpp"
#if PELMAK_HAS_WINDOW
#include "window/window_host.hpp"
#endif

namespace {

// Standard input, output and error open (onto /dev/null where they were
// closed), so that no file or connection the program opens takes their
// number and gets the credits or the error lines. False if that cannot be.
bool standard_descriptors_open() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) continue;
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0) return false;
        if (opened != fd) {
            // Lower numbers are open, so open gives fd itself; kept just in case.
            if (::dup2(opened, fd) < 0) return false;
            ::close(opened);
        }
    }
    return true;
}

int run(int argc, char** argv) {
    auto parsed = pelmak::parse_options(argc, argv);
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    const pelmak::options& o = std::get<pelmak::options>(parsed);

    // Every output is checked before anything is opened, the key file first
    // among what is read.
    if (const std::string e = pelmak::check_outputs(o.outputs, o.replay); !e.empty()) {
        std::cerr << "pelmak: " << e << '\n';
        return pelmak::exit_usage;
    }
    std::optional<pc::key_script> keys;
    if (!o.replay.empty()) {
        auto replay = pelmak::open_replay(o.replay);
        if (!replay.error.empty()) {
            std::cerr << "pelmak: " << replay.error << '\n';
            return pelmak::exit_usage;
        }
        keys = std::move(replay.script);
    }
    if (o.headless) return pelmak::run_headless(o.outputs, std::move(*keys));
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
    settings.stats = o.outputs.stats;
    settings.script = std::move(keys);
    pc::window_host host{std::move(settings)};
    return pelmak::play_on(host, recorder, o.outputs.stats);
#else
    std::cerr << "pelmak: this build has no window; use --headless --replay FILE\n";
    return pelmak::exit_usage;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (!standard_descriptors_open()) return pelmak::exit_usage;
    // A file-size limit or a reader that went away is a failed write like
    // any other (reported, status 3), not the end of the program.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Every output not completed is removed on the way out.
        std::fputs("pelmak: out of memory\n", stderr);
        return pelmak::exit_usage;
    }
}
