// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// What is recorded and written around one run of the game: the key file of
// --record, and for headless runs the trace, the tones, screenshots, the WAV
// file and the text screen, and the stop after --frames.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/exit_status.hpp"
#include "app/requested_outputs.hpp"
#include "game/game.hpp"
#include "platform/host.hpp"
#include "platform/key_script.hpp"
#include "platform/machine.hpp"

namespace pelmak {

// The exit status of a program that a program_exit ends.
inline int exit_status(const pc::program_exit& exit) {
    switch (exit.cause) {
        case pc::end_cause::finished:
        case pc::end_cause::closed:
            return exit_ok;
        case pc::end_cause::no_graphics:
            return exit_graphics;
        case pc::end_cause::display_lost:
            return exit_display_lost;
        case pc::end_cause::signal:
            return exit_signal_base + exit.signal;
    }
    return exit_graphics;
}

// The status of a run that ended so: what the body returned, or that of the
// program_exit that ended it.
inline int exit_status(const pc::run_outcome& end) {
    return end.returned() ? end.status : exit_status(*end.exit);
}

// The trace's header: "frame,time_ms," and the game record's field names.
std::string trace_header();

// Checks every output that o asks for before any is touched: each can be
// written (its folder exists and may be written, it is not a folder), no two
// are the same file and none is the key file replay (if given). Returns the
// first problem as one line naming the option and the path, or an empty
// string.
std::string check_outputs(const requested_outputs& o, const std::string& replay);

// Everything a run writes. Each output is written beside its target; the key
// file is put in its place at the first key read, every other output by
// finish(), all together and only when every one is complete (the key file's
// too): a run that fails on one output leaves every other target as it was.
class run_recorder {
  public:
    // Opens every output that o asks for (checked before by check_outputs);
    // error() tells which could not be opened.
    explicit run_recorder(const requested_outputs& o);
    ~run_recorder();
    run_recorder(const run_recorder&) = delete;
    run_recorder& operator=(const run_recorder&) = delete;

    const std::string& error() const { return error_; }
    // Whether writing the key file of --record failed during the run (its
    // one warning already given).
    bool keys_failed() const;

    // For pc::run_on_machine: every key read and every speaker change (the
    // tones, and the WAV file rendered as the run goes).
    pc::machine_observers observers();
    // For run_game on m: the trace row, screenshots and the --frames stop
    // after every frame.
    frame_hook after_frame(pc::machine& m);
    // Inside pc::run_on_machine, when the game on m has ended (or is being
    // ended): the end screenshot and the text screen.
    void at_end(const pc::machine& m);
    // After pc::run_on_machine, with the host's time at the end: renders the
    // rest of the WAV file, completes every output and, if none failed, puts
    // them all in place. Returns the problems, one line each (screenshots
    // never taken among them).
    std::vector<std::string> finish(std::chrono::nanoseconds end_time);

  private:
    struct outputs;
    void take_screenshot(const pc::machine& m, std::size_t i);

    const requested_outputs& o_;
    std::unique_ptr<outputs> out_;
    std::string error_;
    std::uint64_t frames_ = 0;
};

// Another watcher of a run besides its recorder (the desktop game keeping
// every game): every key read, and the record after every frame.
struct run_watch {
    std::function<void(std::uint64_t frames, int code)> key_read;
    frame_hook after_frame;
};

// One game on a new machine on this host, recorded by the recorder and
// watched by watch (if it watches); with with_stats the measurements' table
// goes to standard error at the end (its times virtual or of the wall clock,
// as the host's clock is). Returns how the run ended. A streamed key file
// found broken on the way ends it by key_file_fault.
pc::run_outcome play_recorded(pc::host& host, run_recorder& recorder, bool with_stats,
                              const run_watch& watch = {});

// `--headless --replay`: the game on the headless host with these keys, and
// every output completed. Returns the exit status: that of an output when
// one could not be written in full (the key file of --record among them);
// exit_usage when the key file turned out broken during the game, which
// leaves every output but the key file of --record as it was. Problems are
// warning lines, and with --stats the measurements' table follows.
int replay_headless(const requested_outputs& o, pc::key_script keys);

}  // namespace pelmak
