#include "run.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>

#include "csv.hpp"
#include "exit_status.hpp"
#include "headless_host.hpp"
#include "key_file.hpp"
#include "output_file.hpp"
#include "png.hpp"
#include "run_stats.hpp"
#include "speaker_synth.hpp"
#include "text_dump.hpp"
#include "wav.hpp"

namespace pelmak {
namespace {

constexpr int wav_rate = 48000;

std::int64_t milliseconds(std::chrono::nanoseconds t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t).count();
}

// Makes sure a file can be written before the game starts.
std::string probe_writable(const std::string& path) {
    return output_file(path).close();
}

std::string screenshot_name(const screenshot_request& s) {
    return "--screenshot " + (s.frame ? std::to_string(*s.frame) : std::string("end")) + ":" +
           s.file;
}

}  // namespace

std::string trace_header() {
    std::string h = "frame,time_ms";
    for (const char* name : game_state_fields) (h += ',') += name;
    return h;
}

struct run_recorder::outputs {
    std::optional<key_recorder> keys;
    std::optional<csv_writer> trace;
    std::optional<csv_writer> tones;
    std::optional<wav_writer> wav;
    std::vector<bool> shot_taken;
    std::string problems;

    void problem(const std::string& line) { problems += "pelmak: " + line + "\n"; }
};

run_recorder::run_recorder(const run_outputs& o) : o_(o), out_(std::make_unique<outputs>()) {
    auto check = [this](const std::string& e) {
        if (error_.empty() && !e.empty()) error_ = e;
    };
    if (!o.record.empty()) check(out_->keys.emplace(o.record).error());
    if (!o.trace.empty()) check(out_->trace.emplace(o.trace, trace_header()).error());
    if (!o.tones.empty()) check(out_->tones.emplace(o.tones, "time_ms,hz").error());
    if (!o.wav.empty()) check(out_->wav.emplace(o.wav, wav_rate).error());
    for (const auto& s : o.screenshots) check(probe_writable(s.file));
    if (!o.text.empty()) check(probe_writable(o.text));
    out_->shot_taken.assign(o.screenshots.size(), false);
}

run_recorder::~run_recorder() = default;

bool run_recorder::keys_failed() const {
    return out_->keys && out_->keys->failed();
}

pc::machine_observers run_recorder::observers() {
    pc::machine_observers obs;
    if (out_->keys)
        obs.key_read = [this](std::uint64_t polls, int code) { out_->keys->record(polls, code); };
    if (out_->tones)
        obs.speaker = [this](const pc::speaker_change& c) {
            const std::int64_t row[] = {milliseconds(c.at), c.requested_hz};
            out_->tones->row(row);
        };
    return obs;
}

namespace {

std::string write_screen_png(const pc::machine& m, const std::string& path) {
    const pc::display_view view = m.view();
    if (view.graphics)
        return write_png(path, pc::screen_width, pc::screen_height, view.pixels, view.palette);
    std::vector<std::uint8_t> text(std::size_t(pc::text_pixel_width) * pc::text_pixel_height);
    pc::render_text_screen(view, text, false);
    return write_png(path, pc::text_pixel_width, pc::text_pixel_height, text, pc::ega_palette);
}

}  // namespace

frame_hook run_recorder::after_frame(pc::machine& m) {
    return [this, &m](const game_state& s, bool) {
        ++frames_;
        if (out_->trace) {
            constexpr int fields = int(std::size(game_state_members));
            std::int64_t row[fields + 2];
            row[0] = static_cast<std::int64_t>(frames_);
            row[1] = milliseconds(m.host().now());
            for (int i = 0; i < fields; ++i) row[i + 2] = field(s, i);
            out_->trace->row(row);
        }
        for (std::size_t i = 0; i < o_.screenshots.size(); ++i) {
            const auto& shot = o_.screenshots[i];
            if (shot.frame != frames_) continue;
            out_->shot_taken[i] = true;
            if (auto e = write_screen_png(m, shot.file); !e.empty()) out_->problem(e);
        }
        if (o_.frames && frames_ >= *o_.frames) throw pc::program_exit{pc::end_cause::finished, ""};
    };
}

void run_recorder::at_end(const pc::machine& m) {
    for (std::size_t i = 0; i < o_.screenshots.size(); ++i) {
        const auto& shot = o_.screenshots[i];
        if (shot.frame) continue;
        out_->shot_taken[i] = true;
        if (auto e = write_screen_png(m, shot.file); !e.empty()) out_->problem(e);
    }
    if (!o_.text.empty()) {
        output_file file(o_.text);
        file.write(text_screen_utf8(m.view()));
        if (auto e = file.close(); !e.empty()) out_->problem(e);
    }
}

std::string run_recorder::finish(std::chrono::nanoseconds end_time,
                                 std::span<const pc::speaker_change> speaker_log) {
    if (out_->wav) {
        // The synthesis switches at the exact sample of each change.
        pc::speaker_synth synth(wav_rate);
        for (const auto& c : speaker_log) synth.change(c.at, c.divisor);
        const auto total = static_cast<std::uint64_t>(end_time.count()) * wav_rate / 1'000'000'000u;
        std::vector<std::int16_t> chunk(wav_rate / 10);
        while (synth.position() < total) {
            const auto n = std::min<std::uint64_t>(chunk.size(), total - synth.position());
            std::span<std::int16_t> part(chunk.data(), n);
            synth.render(part);
            out_->wav->write(part);
        }
        if (auto e = out_->wav->close(); !e.empty()) out_->problem(e);
    }
    for (auto* csv : {&out_->trace, &out_->tones})
        if (*csv)
            if (auto e = (*csv)->close(); !e.empty()) out_->problem(e);
    for (std::size_t i = 0; i < o_.screenshots.size(); ++i) {
        if (out_->shot_taken[i]) continue;
        const auto& shot = o_.screenshots[i];
        std::remove(shot.file.c_str());
        out_->problem(screenshot_name(shot) + ": the run ended after " + std::to_string(frames_) +
                      " frames");
    }
    return out_->problems;
}

namespace {

// The body that pc::run runs: the game with the recorder's hooks, and with
// stats (if given) told the shots of every frame.
int play(pc::machine& m, run_recorder& recorder, run_stats* stats) {
    frame_hook hook = recorder.after_frame(m);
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
        recorder.at_end(m);
        throw;
    }
}

}  // namespace

int play_on(pc::host& host, run_recorder& recorder, bool with_stats) {
    std::optional<run_stats> stats;
    if (with_stats) stats.emplace();
    pc::machine_observers observers = recorder.observers();
    observers.stats = stats ? &*stats : nullptr;
    const pc::run_end end = pc::run(
        host, [&](pc::machine& m) { return play(m, recorder, stats ? &*stats : nullptr); }, {},
        std::move(observers));
    if (stats) {
        host.report(*stats);
        std::cerr << stats->report(host.now(), host.virtual_clock());
    }
    const int status = exit_status(end);
    return status == exit_ok && recorder.keys_failed() ? exit_output : status;
}

int run_headless(const run_outputs& o, std::vector<pc::scripted_key> keys) {
    run_recorder recorder(o);
    if (!recorder.error().empty()) {
        std::cerr << "pelmak: " << recorder.error() << '\n';
        return exit_usage;
    }
    pc::headless_host host(std::move(keys));
    const int status = play_on(host, recorder, o.stats);
    const std::string problems = recorder.finish(host.now(), host.speaker_log());
    if (problems.empty()) return status;
    std::cerr << problems;
    return exit_output;
}

}  // namespace pelmak
