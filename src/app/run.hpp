// What is recorded and written around one run of the game: the key file of
// --record, and for headless runs the trace, the tones, screenshots, the WAV
// file and the text screen, and the stop after --frames.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "game.hpp"
#include "host.hpp"
#include "key_script.hpp"
#include "machine.hpp"
#include "run_outputs.hpp"

namespace pelmak {

// The trace's header: "frame,time_ms," and the game record's field names.
std::string trace_header();

class run_recorder {
  public:
    // Opens every output that o asks for; error() tells which could not be opened.
    explicit run_recorder(const run_outputs& o);
    ~run_recorder();
    run_recorder(const run_recorder&) = delete;
    run_recorder& operator=(const run_recorder&) = delete;

    const std::string& error() const { return error_; }
    // Whether writing the key file of --record failed during the run (its
    // one warning already given).
    bool keys_failed() const;

    // For pc::run: every key read and every speaker change.
    pc::machine_observers observers();
    // For run_game on m: the trace row, screenshots and the --frames stop
    // after every frame.
    frame_hook after_frame(pc::machine& m);
    // Inside pc::run, when the game on m has ended (or is being ended): the
    // end screenshot and the text screen.
    void at_end(const pc::machine& m);
    // After pc::run, with the host's time at the end and every speaker change
    // of the run: renders the WAV file and closes everything. Returns the
    // problems, one line each, or an empty string.
    std::string finish(std::chrono::nanoseconds end_time,
                       std::span<const pc::speaker_change> speaker_log);

  private:
    struct outputs;
    const run_outputs& o_;
    std::unique_ptr<outputs> out_;
    std::string error_;
    std::uint64_t frames_ = 0;
};

// The game on this host with the recorder's hooks and observers; with
// with_stats the measurements' table goes to standard error at the end (its
// times virtual or of the wall clock, as the host's clock is). Returns the
// exit status: that of an output when the game ended normally but its key
// file could not be written.
int play_on(pc::host& host, run_recorder& recorder, bool with_stats);

// `--headless --replay`: the game on the headless host with these keys.
// Returns the exit status; problems are written to standard error, and with
// --stats the measurements' table.
int run_headless(const run_outputs& o, std::vector<pc::scripted_key> keys);

}  // namespace pelmak
