// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// What --stats measures while the game runs: how long frames last beside the
// pauses they ask for, how late pauses end, how often and how fast the
// picture is shown, how long tones are held, how much of the processor the
// run takes, and how long a key takes to show. The machine and the host
// report to it through the platform's stats_sink; it never changes what the
// game does. Its memory does not grow with the length of the run: times are
// kept as histograms, not one record per frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/stats.hpp"

namespace pelmak {

using pc::host_time;

// Counts of times, exact to the microsecond (where frames, pauses and their
// lateness fall, from -8 ms to 57 ms, in a fixed table; beyond, as long as
// they take fewer than a few thousand different values, and to about a
// thousandth after that).
class time_histogram {
  public:
    void add(host_time t);
    std::uint64_t count() const { return count_; }
    // The value below which the share p (0 to 1) of the times lie, nearest
    // rank, to the resolution above; p = 1 gives the largest exactly. Zero
    // when nothing was added.
    host_time percentile(double p) const;

  private:
    static constexpr std::int64_t low_us = -8192;
    static constexpr std::int64_t high_us = 57344;
    std::vector<std::uint64_t> linear_;          // [low_us, high_us) by microsecond
    std::map<std::int64_t, std::uint64_t> far_;  // beyond, by microsecond (or coarser)
    bool coarse_ = false;                        // far_ keeps only 10 bits below the top one
    std::uint64_t below_ = 0;                    // under low_us
    std::uint64_t count_ = 0;
    host_time min_ = host_time::max();
    host_time max_ = host_time::min();
};

class run_stats final : public pc::stats_sink {
  public:
    // Starts the wall and processor clocks.
    run_stats();

    void frame_start(host_time at) override;
    void pause(std::chrono::milliseconds asked, host_time deadline, host_time woke) override;
    void present(host_time at, host_time took) override;
    void key_read(host_time arrived) override;
    void speaker(const pc::speaker_change& change) override;
    void host_fact(std::string name, std::string value) override;

    // The number of shots in flight at the end of the frame now running
    // (from the game's record, after every frame).
    void frame_shots(int shots);

    // The table for standard error, measured up to now; end is the host's
    // time now. virtual_time: the host's clock is not the wall clock.
    std::string report(host_time end, bool virtual_time) const;

    // The frames of one shot count.
    struct frame_group {
        time_histogram period;  // from one frame's start to the next
        time_histogram over;    // the period less the pauses the frame asked for
        std::map<std::int64_t, std::uint64_t> asked_ms;  // the pauses asked, added up
    };
    const std::map<int, frame_group>& frames() const { return groups_; }
    std::uint64_t frames_closed() const { return frames_closed_; }
    const time_histogram& lateness() const { return lateness_; }
    const time_histogram& key_latency() const { return key_latency_; }
    const time_histogram& tones_held() const { return held_; }
    std::uint64_t presents() const { return presents_; }
    std::uint64_t keys_held() const { return keys_held_; }

  private:
    std::chrono::steady_clock::time_point wall_start_;
    std::clock_t cpu_start_;

    bool frame_open_ = false;
    host_time frame_began_{};
    host_time frame_asked_{};
    int frame_pause_calls_ = 0;
    int frame_shots_ = 0;
    std::map<int, frame_group> groups_;
    std::uint64_t frames_closed_ = 0;

    time_histogram lateness_;
    std::uint64_t presents_ = 0;
    time_histogram present_took_;

    std::vector<host_time> keys_read_;     // read, no frame since
    std::vector<host_time> keys_waiting_;  // a frame has begun since, not yet shown
    time_histogram key_latency_;
    std::uint64_t keys_held_ = 0;  // read after a melody

    std::optional<pc::speaker_change> tone_;
    time_histogram held_;

    std::vector<std::pair<std::string, std::string>> host_facts_;
};

}  // namespace pelmak
