// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "app/run_stats.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

namespace pelmak {

namespace {

double ms(host_time t) {
    return std::chrono::duration<double, std::milli>(t).count();
}

// A frame asks for at most two pauses of its own (the shots' and the
// enemy's); one that asks for more played a melody (a life lost, an extra
// life, a new level) and stopped the game for it.
constexpr int frame_pause_calls = 2;

// Keys read with no frame between them are few (the keyboard holds 16); this
// bounds the list even for keys read with no picture ever shown.
constexpr std::size_t most_keys_waiting = 4096;

// Beyond the fixed table, this many different values are kept exactly;
// then all of them only to the top 11 bits (about a thousandth).
constexpr std::size_t most_far_values = 4096;

std::int64_t coarsened(std::int64_t us) {
    const int shift = std::max(0, int(std::bit_width(static_cast<std::uint64_t>(us))) - 11);
    return us >> shift << shift;
}

void append(std::string& out, const char* format, auto... args) {
    char line[200];
    const int n = std::snprintf(line, sizeof line, format, args...);
    if (n > 0) out.append(line, std::min<std::size_t>(std::size_t(n), sizeof line - 1));
}

}  // namespace

void time_histogram::add(host_time t) {
    ++count_;
    min_ = std::min(min_, t);
    max_ = std::max(max_, t);
    const std::int64_t us = std::chrono::floor<std::chrono::microseconds>(t).count();
    if (us < low_us) {
        ++below_;
    } else if (us < high_us) {
        if (linear_.empty()) linear_.resize(std::size_t(high_us - low_us));
        ++linear_[std::size_t(us - low_us)];
    } else {
        if (!coarse_ && far_.size() >= most_far_values) {
            std::map<std::int64_t, std::uint64_t> coarser;
            for (const auto& [v, n] : far_) coarser[coarsened(v)] += n;
            far_ = std::move(coarser);
            coarse_ = true;
        }
        ++far_[coarse_ ? coarsened(us) : us];
    }
}

host_time time_histogram::percentile(double p) const {
    if (count_ == 0) return host_time{};
    if (p >= 1.0) return max_;
    const auto rank = std::clamp<std::uint64_t>(
        static_cast<std::uint64_t>(std::ceil(p * double(count_))), 1, count_);
    std::uint64_t seen = below_;
    if (seen >= rank) return min_;
    for (std::size_t i = 0; i < linear_.size(); ++i) {
        seen += linear_[i];
        if (seen >= rank) return std::chrono::microseconds(std::int64_t(i) + low_us);
    }
    for (const auto& [us, n] : far_) {
        seen += n;
        if (seen >= rank) return std::chrono::microseconds(us);
    }
    return max_;
}

run_stats::run_stats() : wall_start_(std::chrono::steady_clock::now()), cpu_start_(std::clock()) {}

void run_stats::frame_start(host_time at) {
    if (frame_open_) {
        frame_group& g = groups_[frame_shots_];
        const host_time period = at - frame_began_;
        g.period.add(period);
        g.over.add(period - frame_asked_);
        ++g.asked_ms[std::chrono::duration_cast<std::chrono::milliseconds>(frame_asked_).count()];
        ++frames_closed_;
    }
    frame_open_ = true;
    frame_began_ = at;
    frame_asked_ = {};
    frame_pause_calls_ = 0;
    frame_shots_ = 0;
    for (host_time k : keys_read_)
        if (keys_waiting_.size() < most_keys_waiting) keys_waiting_.push_back(k);
    keys_read_.clear();
}

void run_stats::frame_shots(int shots) {
    frame_shots_ = shots;
}

void run_stats::pause(std::chrono::milliseconds asked, host_time deadline, host_time woke) {
    if (frame_open_) {
        frame_asked_ += asked;
        ++frame_pause_calls_;
    }
    lateness_.add(woke - deadline);
}

void run_stats::present(host_time at, host_time took) {
    ++presents_;
    present_took_.add(took);
    for (host_time arrived : keys_waiting_) key_latency_.add(at - arrived);
    keys_waiting_.clear();
}

void run_stats::key_read(host_time arrived) {
    if (frame_open_ && frame_pause_calls_ > frame_pause_calls) {
        ++keys_held_;
        return;
    }
    if (keys_read_.size() < most_keys_waiting) keys_read_.push_back(arrived);
}

void run_stats::speaker(const pc::speaker_change& change) {
    if (tone_ && change.divisor != tone_->divisor) {
        held_.add(change.at - tone_->at);
        tone_.reset();
    }
    if (!change.silent() && !tone_) tone_ = change;
}

void run_stats::host_fact(std::string name, std::string value) {
    for (auto& [n, v] : host_facts_) {
        if (n == name) {
            v = std::move(value);
            return;
        }
    }
    host_facts_.emplace_back(std::move(name), std::move(value));
}

std::string run_stats::report(host_time end, bool virtual_time) const {
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start_).count();
    const double cpu = double(std::clock() - cpu_start_) / CLOCKS_PER_SEC;
    const double host_s = ms(end) / 1000.0;
    std::string out;
    append(out, "pelmak: stats (times in ms of the %s clock)\n", virtual_time ? "virtual" : "wall");
    append(out, "  frames run          %llu in %.1f s; %.0f frames per second of wall time\n",
           static_cast<unsigned long long>(frames_closed_ + (frame_open_ ? 1 : 0)), host_s,
           wall > 0 ? double(frames_closed_) / wall : 0.0);

    // Frame periods by shots in flight, beside the pauses such frames asked for.
    append(out, "  %-5s %8s %8s %10s %8s %12s %8s\n", "shots", "frames", "pauses", "period med",
           "p99", "over pauses", "p99");
    for (const auto& [shots, g] : groups_) {
        // The pauses most frames of the group asked for (a hit or a melody
        // makes some ask for others).
        std::int64_t usual = 0;
        std::uint64_t most = 0;
        for (const auto& [asked, n] : g.asked_ms) {
            if (n > most) {
                most = n;
                usual = asked;
            }
        }
        append(out, "  %-5d %8llu %8lld %10.3f %8.3f %12.3f %8.3f\n", shots,
               static_cast<unsigned long long>(g.period.count()), static_cast<long long>(usual),
               ms(g.period.percentile(0.5)), ms(g.period.percentile(0.99)),
               ms(g.over.percentile(0.5)), ms(g.over.percentile(0.99)));
    }

    append(out, "  delay lateness      median %.3f, p99 %.3f, max %.3f (%llu pauses)\n",
           ms(lateness_.percentile(0.5)), ms(lateness_.percentile(0.99)),
           ms(lateness_.percentile(1.0)), static_cast<unsigned long long>(lateness_.count()));
    append(out, "  presents            %llu, %.1f per second; shown in median %.3f, p99 %.3f\n",
           static_cast<unsigned long long>(presents_),
           host_s > 0 ? double(presents_) / host_s : 0.0, ms(present_took_.percentile(0.5)),
           ms(present_took_.percentile(0.99)));
    append(out, "  tones               %llu, held median %.3f, p99 %.3f\n",
           static_cast<unsigned long long>(held_.count()), ms(held_.percentile(0.5)),
           ms(held_.percentile(0.99)));
#ifdef __EMSCRIPTEN__
    // A page's clock() is the wall clock; the browser measures its processes itself.
    (void)cpu;
    out += "  CPU                 not seen from inside the page\n";
#else
    append(out, "  CPU                 %.1f %% of wall time (%.2f s of %.2f s)\n",
           wall > 0 ? 100.0 * cpu / wall : 0.0, cpu, wall);
#endif
    append(out,
           "  key to present      median %.3f, p99 %.3f (%llu keys; %llu more held by a melody)\n",
           ms(key_latency_.percentile(0.5)), ms(key_latency_.percentile(0.99)),
           static_cast<unsigned long long>(key_latency_.count()),
           static_cast<unsigned long long>(keys_held_));
    for (const auto& [name, value] : host_facts_)
        append(out, "  %-19s %s\n", name.c_str(), value.c_str());
    return out;
}

}  // namespace pelmak
