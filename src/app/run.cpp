// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "app/run.hpp"

#include <algorithm>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <utility>
#include <variant>

#include "app/exit_status.hpp"
#include "app/run_stats.hpp"
#include "app/warn.hpp"
#include "files/csv.hpp"
#include "files/key_file.hpp"
#include "files/output_file.hpp"
#include "files/png.hpp"
#include "files/text_dump.hpp"
#include "files/wav.hpp"
#include "platform/headless_host.hpp"
#include "platform/speaker_synth.hpp"

namespace pelmak {
namespace {

// Runs one game on a host and writes what was asked for around it. check_outputs vets the paths
// before a recorder opens them; play_recorded then hooks the recorder into the machine through
// observers() and after_frame(), and play calls at_end while the machine still exists. The caller
// calls finish last, with the host's end time. Errors met on the way gather as lines in the
// recorder's problems, and an empty list there is one condition for putting the batch in place.
// replay_headless goes through the whole sequence and turns its result into an exit status.
constexpr int wav_rate = 48000;

// Cuts toward zero, so 1,999,999 ns gives 1.
std::int64_t milliseconds(std::chrono::nanoseconds t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t).count();
}

// Gives "--screenshot 120:a.png" for a numbered frame and "--screenshot end:a.png" for the end.
// The file comes last, which check_outputs relies on to cut it off again.
std::string screenshot_name(const screenshot_request& s) {
    return "--screenshot " + (s.frame ? std::to_string(*s.frame) : std::string("end")) + ":" +
           s.file;
}

// The speaker's sound into a WAV file as the run goes: every sample before a
// change is rendered when the change comes, so only the changes of the
// current sample wait.
class wav_render {
  public:
    // The buffer holds a tenth of a second, 4800 samples; longer stretches go through it in
    // pieces.
    wav_render(const std::string& path, output_batch* batch)
        : file_(path, wav_rate, wav_writer::largest_riff, batch), chunk_(wav_rate / 10) {}

    const std::string& error() const { return file_.error(); }

    void change(const pc::speaker_change& c) {
        render_to(pc::sample_at(c.at, wav_rate));
        synth_.change(c.at, c.divisor);  // switches at the exact sample of the change
    }

    std::string finish(std::chrono::nanoseconds end_time) {
        render_to(pc::sample_at(end_time, wav_rate));
        return file_.close();
    }

  private:
    // Renders up to, but not including, this sample, with the tone as it stands. From position 0
    // to sample 10000 it writes 4800, 4800 and 400 samples. A target already reached writes
    // nothing, so several changes within one sample are fine.
    void render_to(std::uint64_t sample) {
        while (synth_.position() < sample) {
            const auto n = std::min<std::uint64_t>(chunk_.size(), sample - synth_.position());
            std::span<std::int16_t> part(chunk_.data(), n);
            synth_.render(part);
            file_.write(part);
        }
    }

    wav_writer file_;
    pc::speaker_synth synth_{wav_rate};
    std::vector<std::int16_t> chunk_;
};

}  // namespace

std::string trace_header() {
    std::string h = "frame,time_ms";
    // The names must stay in the order in which field(s, i) numbers them, since after_frame fills
    // its rows by that index.
    for (const char* name : game_state_fields) (h += ',') += name;
    return h;
}

// Stops at the first problem. The screenshots come after the named options, so a screenshot that
// shares a file with --wav is the one reported, with --wav named as the other.
std::string check_outputs(const requested_outputs& o, const std::string& replay) {
    std::map<std::string, std::string> checked;  // the files' identities, and their options
    // The option and its path, as the messages name them.
    auto check = [&](const std::string& option, const std::string& path) -> std::string {
        const std::string name = option + path;
        auto found = find_output(path);
        if (auto* e = std::get_if<std::string>(&found)) return option + *e;
        const auto& target = std::get<output_target>(found);
        if (!replay.empty() && target.same_file(replay))
            return name + ": the same file as --replay " + replay;
        const std::string id = target.identity();
        // Without an identity there is nothing to compare, so such a target is left out of the
        // duplicate check.
        if (id.empty()) return {};
        const auto [at, added] = checked.emplace(id, name);
        if (!added) return name + ": the same file as " + at->second;
        return {};
    };
    const std::pair<const char*, const std::string*> named[] = {
        {"--record ", &o.record}, {"--trace ", &o.trace}, {"--tones ", &o.tones},
        {"--wav ", &o.wav},       {"--text ", &o.text},
    };
    for (const auto& [option, path] : named)
        if (!path->empty())
            if (auto e = check(option, *path); !e.empty()) return e;
    for (const auto& s : o.screenshots) {
        const std::string option = screenshot_name(s);
        // Cuts the file off the end of the name, leaving "--screenshot 120:", because check adds
        // the path itself.
        if (auto e = check(option.substr(0, option.size() - s.file.size()), s.file); !e.empty())
            return e;
    }
    return {};
}

struct run_recorder::outputs {
    // Every output but the key file, put in place together at the end (and
    // first in here, so that it goes last: after the files not completed).
    output_batch batch;
    std::optional<key_recorder> keys;
    std::optional<csv_writer> trace;
    std::optional<csv_writer> tones;
    std::optional<wav_render> wav;
    // The numbered screenshots in the order of their frames, and the next one due.
    std::vector<std::size_t> schedule;
    std::size_t next_due = 0;
    // One flag for each requested screenshot, indexed as in the request and not as in schedule.
    std::vector<bool> shot_taken;
    std::vector<std::string> problems;

    void problem(const std::string& line) { problems.push_back(line); }
};

// Keeps a reference to o, which must therefore outlive the recorder. A failed open doesn't stop
// the others from being opened; the first error is the one kept.
run_recorder::run_recorder(const requested_outputs& o) : o_(o), out_(std::make_unique<outputs>()) {
    auto check = [this](const std::string& e) {
        if (error_.empty() && !e.empty()) error_ = e;
    };
    if (!o.record.empty()) check(out_->keys.emplace(o.record, "--record ", warn).error());
    output_batch* batch = &out_->batch;
    if (!o.trace.empty()) check(out_->trace.emplace(o.trace, trace_header(), batch).error());
    if (!o.tones.empty()) check(out_->tones.emplace(o.tones, "time_ms,hz", batch).error());
    if (!o.wav.empty()) check(out_->wav.emplace(o.wav, batch).error());
    out_->shot_taken.assign(o.screenshots.size(), false);
    // Only screenshots with a frame number are scheduled, which lets the sort below dereference
    // frame unchecked. Those for the end are left to at_end.
    for (std::size_t i = 0; i < o.screenshots.size(); ++i)
        if (o.screenshots[i].frame) out_->schedule.push_back(i);
    std::stable_sort(out_->schedule.begin(), out_->schedule.end(),
                     [&](std::size_t a, std::size_t b) {
                         return *o.screenshots[a].frame < *o.screenshots[b].frame;
                     });
}

run_recorder::~run_recorder() = default;

bool run_recorder::keys_failed() const {
    return out_->keys && out_->keys->failed();
}

// The callbacks hold this, so the recorder must outlive the run. Those with nothing to write stay
// unset.
pc::machine_observers run_recorder::observers() {
    pc::machine_observers obs;
    if (out_->keys)
        obs.key_read = [this](std::uint64_t polls, int code) { out_->keys->record(polls, code); };
    if (out_->tones || out_->wav)
        obs.speaker = [this](const pc::speaker_change& c) {
            if (out_->tones) {
                const std::int64_t row[] = {milliseconds(c.at), c.requested_hz};
                out_->tones->row(row);
            }
            if (out_->wav) out_->wav->change(c);
        };
    return obs;
}

void run_recorder::take_screenshot(const pc::machine& m, std::size_t i) {
    // Set before writing, so that a failed write is reported once, as its own error, and not again
    // by finish as a screenshot never taken.
    out_->shot_taken[i] = true;
    if (auto e = write_screen_png(o_.screenshots[i].file, m.view(), &out_->batch); !e.empty())
        out_->problem(e);
}

// The hook holds m by reference and must not be called after the machine is gone.
frame_hook run_recorder::after_frame(pc::machine& m) {
    return [this, &m](const game_state& s, bool) {
        // Counted first, so the first frame is number 1.
        ++frames_;
        if (out_->trace) {
            constexpr int fields = int(std::size(game_state_members));
            std::int64_t row[fields + 2];
            row[0] = static_cast<std::int64_t>(frames_);
            row[1] = milliseconds(m.host().now());
            for (int i = 0; i < fields; ++i) row[i + 2] = field(s, i);
            out_->trace->row(row);
        }
        auto& due = out_->next_due;
        // Requests for frames 5, 5 and 9 give two pictures at frame 5, then wait at 9. A request
        // for frame 0 is passed over at frame 1 and later reported as not taken.
        for (; due < out_->schedule.size(); ++due) {
            const std::size_t i = out_->schedule[due];
            if (*o_.screenshots[i].frame > frames_) break;
            if (*o_.screenshots[i].frame == frames_) take_screenshot(m, i);
        }
        // Comes last, so that the frame stopped at still gets its trace row and screenshots. A
        // limit of 0 stops after frame 1.
        if (o_.frames && frames_ >= *o_.frames) throw pc::program_exit{pc::end_cause::finished, ""};
    };
}

void run_recorder::at_end(const pc::machine& m) {
    for (std::size_t i = 0; i < o_.screenshots.size(); ++i)
        if (!o_.screenshots[i].frame) take_screenshot(m, i);
    if (!o_.text.empty()) {
        output_file file(o_.text, &out_->batch);
        file.write(text_screen_utf8(m.view()));
        if (auto e = file.close(); !e.empty()) out_->problem(e);
    }
}

std::vector<std::string> run_recorder::finish(std::chrono::nanoseconds end_time) {
    if (out_->wav)
        if (auto e = out_->wav->finish(end_time); !e.empty()) out_->problem(e);
    for (auto* csv : {&out_->trace, &out_->tones})
        if (*csv)
            if (auto e = (*csv)->close(); !e.empty()) out_->problem(e);
    // A screenshot never taken leaves its path as it was.
    for (std::size_t i = 0; i < o_.screenshots.size(); ++i)
        if (!out_->shot_taken[i])
            out_->problem(screenshot_name(o_.screenshots[i]) + ": the run ended after " +
                          std::to_string(frames_) + " frames");
    // All or none: one output that failed (the key file's among them) leaves
    // every other target as it was.
    if (out_->problems.empty() && !keys_failed()) out_->problems = out_->batch.place();
    // A failed key file adds no line here: the list can be empty though nothing was put in place,
    // so callers must ask keys_failed() too.
    return out_->problems;
}

namespace {

// The body that pc::run_on_machine runs: the game with the recorder's hooks,
// and with stats (if given) told the shots of every frame.
int play(pc::machine& m, run_recorder& recorder, run_stats* stats, const frame_hook& watch) {
    frame_hook hook = recorder.after_frame(m);
    if (watch) {
        // The recorder's hook runs innermost because it may throw at the --frames limit; the
        // watcher and the stats have then already seen that last frame.
        hook = [&watch, inner = std::move(hook)](const game_state& s, bool ending) {
            watch(s, ending);
            inner(s, ending);
        };
    }
    if (stats) {
        hook = [stats, inner = std::move(hook)](const game_state& s, bool ending) {
            stats->frame_shots(s.shots);
            inner(s, ending);
        };
    }
    try {
        const int status = run_game(hook);
        recorder.at_end(m);
        return status;
    } catch (const pc::program_exit&) {
        // A game stopped by program_exit gets its end screenshot and text too, taken before the
        // exception leaves and the machine with it.
        recorder.at_end(m);
        throw;
    }
}

}  // namespace

pc::run_outcome play_recorded(pc::host& host, run_recorder& recorder, bool with_stats,
                              const run_watch& watch) {
    std::optional<run_stats> stats;
    if (with_stats) stats.emplace();
    pc::machine_observers observers = recorder.observers();
    observers.stats = stats ? &*stats : nullptr;
    if (watch.key_read) {
        observers.key_read = [&watch, inner = std::move(observers.key_read)](std::uint64_t polls,
                                                                             int code) {
            // Empty when no key file is recorded, and calling an empty std::function would throw.
            if (inner) inner(polls, code);
            watch.key_read(polls, code);
        };
    }
    run_stats* stats_ptr = stats ? &*stats : nullptr;
    const pc::run_outcome end = pc::run_on_machine(
        host, [&](pc::machine& m) { return play(m, recorder, stats_ptr, watch.after_frame); }, {},
        std::move(observers));
    // Not reached when an exception leaves the run, so a broken key file gives no table.
    if (stats) {
        host.report(*stats);
        std::cerr << stats->report(host.now(), host.virtual_clock());
    }
    return end;
}

int replay_headless(const requested_outputs& o, pc::key_script keys) {
    run_recorder recorder(o);
    if (!recorder.error().empty()) {
        warn(recorder.error());
        return exit_usage;
    }
    pc::headless_host host(std::move(keys), {.keep_speaker_log = false});
    int status = exit_ok;
    try {
        status = exit_status(play_recorded(host, recorder, o.stats));
    } catch (const key_file_fault& fault) {
        warn(fault.what());
        return exit_usage;  // nothing is completed
    }
    // Only a successful status gives way here; a run that ended otherwise keeps its own unless
    // finish finds problems.
    if (status == exit_ok && recorder.keys_failed()) status = exit_output;
    const std::vector<std::string> problems = recorder.finish(host.now());
    if (problems.empty()) return status;
    for (const std::string& line : problems) warn(line);
    // An output problem outranks however the run ended, even a signal's status.
    return exit_output;
}

}  // namespace pelmak
