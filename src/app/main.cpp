// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// pelmak: parses the options, picks the host and runs the game on it (the
// desktop game in the window, or one headless replay), or sends a kept game
// to the hall of fame (--submit).
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <new>
#include <variant>

#include "app/kept_games.hpp"
#include "app/options.hpp"
#include "app/run.hpp"
#include "app/submit.hpp"
#include "app/warn.hpp"
#include "files/key_file.hpp"
#include "platform/interrupt.hpp"
#include "platform/machine.hpp"
#if PELMAK_HAS_WINDOW
#include "app/desktop.hpp"
#include "app/game_window.hpp"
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

// Standard input, output and error taken (where they were closed), so that
// no file or connection the program opens gets their number and with it the
// credits or the error lines. A closed one is taken by /dev/null opened the
// other way round: it still fails as a closed descriptor does (EBADF), so a
// help that cannot be written is still reported. False if that cannot be.
bool standard_descriptors_taken() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) continue;
        const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (opened < 0) return false;
        if (opened != fd) {
            // Lower numbers are open, so open gives fd itself; kept just in case.
            if (::dup2(opened, fd) < 0) return false;
            ::close(opened);
        }
    }
    return true;
}

// What the command line asks for: the best games listed, a headless replay
// or the desktop game. Returns the exit status.
int run_command_line(int argc, char** argv) {
    auto parsed = pelmak::parse_options(argc, argv);
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    const pelmak::options& o = std::get<pelmak::options>(parsed);
    if (!o.submit.empty()) return pelmak::submit_game(o.submit, o.name);
    if (o.scores) return pelmak::list_scores();

    // Every output is checked before anything is opened, the key file first
    // among what is read.
    if (const std::string e = pelmak::check_outputs(o.outputs, o.replay); !e.empty()) {
        pelmak::warn(e);
        return pelmak::exit_usage;
    }
    std::optional<pc::key_script> keys;
    if (!o.replay.empty()) {
        auto replay = pelmak::open_replay(o.replay, pc::end_if_stop_requested);
        if (!replay.error.empty()) {
            pelmak::warn(replay.error);
            return pelmak::exit_usage;
        }
        keys = std::move(replay.script);
    }
    if (o.headless) return pelmak::replay_headless(o.outputs, std::move(*keys));
#if PELMAK_HAS_WINDOW
    return pelmak::play_desktop(o, std::move(keys), pelmak::make_game_window);
#else
    pelmak::warn("this build has no window; use --headless --replay FILE");
    return pelmak::exit_usage;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (!standard_descriptors_taken()) return pelmak::exit_usage;
    pelmak::connect_platform_warnings();
    stop_on_signals();
    // A file-size limit or a reader that went away (a pipe, or a display
    // connection) is a failed write like any other (reported, status 3, or
    // noticed by the window host), not the end of the program.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return run_command_line(argc, argv);
    } catch (const std::bad_alloc&) {
        // Every output not completed is removed on the way out.
        pelmak::warn("out of memory");
        return pelmak::exit_usage;
    } catch (const pc::program_exit& e) {
        // A signal while the key file was read, before the game began.
        return pelmak::exit_status(e);
    }
}
