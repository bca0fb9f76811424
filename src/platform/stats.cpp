// The --stats measurements and their table.
#include "stats.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>

namespace pc {

namespace {

double ms(host_time t) {
    return std::chrono::duration<double, std::milli>(t).count();
}

// What the two pauses of a frame without a hit add up to, by shots in flight.
constexpr std::array<int, 4> frame_pauses_ms = {17, 13, 16, 18};

// snprintf returns the length the full line would have had, so the count is capped at the 159
// characters that line can hold. A longer line loses its tail, newline included; a formatting
// error adds nothing.
void append(std::string& out, const char* format, auto... args) {
    char line[160];
    const int n = std::snprintf(line, sizeof line, format, args...);
    if (n > 0) out.append(line, std::min<std::size_t>(std::size_t(n), sizeof line - 1));
}

}  // namespace

// Nearest rank, so the result is always one of the values: of ten, p 0.5 takes the 5th smallest
// and p 0.99 the 10th (9.9 rounded up). The clamp keeps p = 0 on the first value. The values are
// taken by copy because sorting reorders them.
host_time percentile(std::vector<host_time> values, double p) {
    if (values.empty()) return host_time{};
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p * double(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

run_stats::run_stats() : wall_start_(std::chrono::steady_clock::now()), cpu_start_(std::clock()) {}

// A frame's period is known only when the next one starts, so the open frame is not yet in
// frames_.
void run_stats::frame_start(host_time at) {
    if (frame_open_) {
        current_.period = at - frame_began_;
        frames_.push_back(current_);
    }
    frame_open_ = true;
    frame_began_ = at;
    current_ = frame{};
    // Keys read during the frame that ends here start waiting for a picture only now: a present
    // made earlier, in the frame that read them, does not count as their answer.
    keys_waiting_.insert(keys_waiting_.end(), keys_read_.begin(), keys_read_.end());
    keys_read_.clear();
}

void run_stats::frame_shots(int shots) {
    current_.shots = shots;
}

// A pause before the first frame counts for the lateness but belongs to no frame.
void run_stats::pause(std::chrono::milliseconds ms, host_time deadline, host_time woke) {
    if (frame_open_) current_.pauses += ms;
    lateness_.push_back(woke - deadline);
}

// The first present after a key began to wait settles it, and clearing the list keeps a later one
// from measuring the same key again.
void run_stats::present(host_time at) {
    ++presents_;
    for (host_time arrived : keys_waiting_) key_latency_.push_back(at - arrived);
    keys_waiting_.clear();
}

void run_stats::key_read(host_time arrived) {
    // No frame pauses longer than this without a melody (one shot, hit
    // between the pauses: 10 ms and then 17 ms).
    constexpr host_time longest_frame_pauses = std::chrono::milliseconds(27);
    // Exactly 27 ms still passes; at 28 ms the key is only counted as held, so that the length of
    // a melody does not enter the latencies.
    if (frame_open_ && current_.pauses > longest_frame_pauses) {
        ++keys_held_;
        return;
    }
    keys_read_.push_back(arrived);
}

// Changes nothing, so it can be called while a frame is open. That frame counts among the frames
// run, but not in the rate or the table. Wall time is read here, while host_s comes from end, so
// under a virtual clock the two can differ widely.
std::string run_stats::report(host_time end, bool virtual_time) const {
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start_).count();
    const double cpu = double(std::clock() - cpu_start_) / CLOCKS_PER_SEC;
    const double host_s = ms(end) / 1000.0;
    const char* clock_name = virtual_time ? "virtual" : "wall";
    std::string out;
    append(out, "pelmak: stats (times in ms of the %s clock)\n", clock_name);
    append(out, "  frames run          %zu in %.1f s; %.0f frames per second of wall time\n",
           frames_.size() + (frame_open_ ? 1 : 0), host_s,
           wall > 0 ? double(frames_.size()) / wall : 0.0);

    // Frame periods by shots in flight.
    std::map<int, std::vector<const frame*>> by_shots;
    // The pointers stay good because frames_ does not change during the report; the map puts the
    // rows in order of shots.
    for (const frame& f : frames_) by_shots[f.shots].push_back(&f);
    append(out, "  %-5s %8s %8s %10s %8s %12s %8s\n", "shots", "frames", "pauses", "period med",
           "p99", "over pauses", "p99");
    for (const auto& [shots, group] : by_shots) {
        std::vector<host_time> period, over;
        for (const frame* f : group) {
            period.push_back(f->period);
            // What the frame took beyond the pauses it asked for: a period of 17.4 ms with 17 ms
            // of pauses gives 0.4 ms.
            over.push_back(f->period - f->pauses);
        }
        // A number of shots outside the table shows 0 in the pauses column; its measured figures
        // are printed all the same.
        const bool known = shots >= 0 && shots < int(frame_pauses_ms.size());
        append(out, "  %-5d %8zu %8d %10.3f %8.3f %12.3f %8.3f\n", shots, group.size(),
               known ? frame_pauses_ms[std::size_t(shots)] : 0, ms(percentile(period, 0.5)),
               ms(percentile(period, 0.99)), ms(percentile(over, 0.5)), ms(percentile(over, 0.99)));
    }

    // At p = 1.0 the rank is the number of values, which makes it the maximum.
    append(out, "  delay lateness      median %.3f, p99 %.3f, max %.3f (%zu pauses)\n",
           ms(percentile(lateness_, 0.5)), ms(percentile(lateness_, 0.99)),
           ms(percentile(lateness_, 1.0)), lateness_.size());
    append(out, "  presents            %llu, %.1f per second\n",
           static_cast<unsigned long long>(presents_),
           host_s > 0 ? double(presents_) / host_s : 0.0);
#ifdef __EMSCRIPTEN__
    // A page's clock() is the wall clock; the browser measures its processes itself.
    (void)cpu;
    out += "  CPU                 not seen from inside the page\n";
#else
    append(out, "  CPU                 %.1f %% of wall time (%.2f s of %.2f s)\n",
           wall > 0 ? 100.0 * cpu / wall : 0.0, cpu, wall);
#endif
    append(out,
           "  key to present      median %.3f, p99 %.3f (%zu keys; %llu more held by a melody)\n",
           ms(percentile(key_latency_, 0.5)), ms(percentile(key_latency_, 0.99)),
           key_latency_.size(), static_cast<unsigned long long>(keys_held_));
    return out;
}

}  // namespace pc
