// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The sound device's clock against the host's. From the host time of every
// callback and the stream position it starts at, it keeps the device's own
// schedule (when it asks for each sample at the earliest: a callback can
// come late, never early), places host times in the stream one lead after
// that schedule, and counts the callbacks that came later than the device
// could wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace pc::window {

class stream_clock {
  public:
    using nanoseconds = std::chrono::nanoseconds;

    // The lead beyond one buffer: room for the device's clock to run ahead
    // of the host's while a tone keeps the placement fixed, besides what
    // the measured drift asks for.
    static constexpr nanoseconds margin = std::chrono::milliseconds(1);
    // The drift allowed for is what the device gains over this long.
    static constexpr nanoseconds drift_span = std::chrono::milliseconds(100);
    // The drift taken until it is measured (after 0.2 s): as fast as SDL's
    // disk driver runs, which sleeps 10 ms for each 10.7 ms buffer.
    static constexpr double assumed_drift = 0.07;

    // The stream's sample 0 is taken to be asked for at host time `start`
    // until the first callback tells.
    stream_clock(int sample_rate, int buffer_samples, nanoseconds start);

    // A callback at host time `now` renders `count` samples from `position`
    // on. When `idle` (nothing sounding and nothing waiting to), the
    // placement follows the schedule as it is now; otherwise it stays, so
    // that every tone keeps its length to the sample.
    void callback(nanoseconds now, std::uint64_t position, std::size_t count, bool idle);

    // The stream sample that host time `at` is placed at.
    std::uint64_t sample_for(nanoseconds at) const;
    // A change came after its sample was rendered: everything placed until
    // the placement may move again goes this many samples later, so that
    // the tone it started keeps its length.
    void hold_back(std::uint64_t samples) { held_back_ += samples; }

    // How far behind the device's schedule host times are placed: the
    // longest a callback lately rendered beyond the schedule's time for the
    // next (its buffer, less how late it came), the margin and the drift
    // allowance.
    nanoseconds lead() const { return lead_; }
    // The longest buffer asked for lately (at first: what the device said
    // it would ask for).
    std::size_t buffer_samples() const;
    std::uint64_t callbacks() const { return callbacks_; }
    // Callbacks later than the device's schedule by more than the buffer
    // before: what a device that holds two buffers had has run out.
    std::uint64_t underruns() const { return underruns_; }
    // The latest callback, behind the schedule.
    nanoseconds latest() const { return latest_; }
    // How much faster than the host's clock the device's runs (0 if slower;
    // `assumed_drift` until measured).
    double drift() const { return drift_; }

  private:
    // Host time less stream time: when the callback for sample 0 would have
    // come, had it come at this callback's pace.
    nanoseconds offset(nanoseconds now, std::uint64_t position) const;
    // What the device gains over `drift_span`.
    nanoseconds allowance() const;
    void update_drift(nanoseconds now, nanoseconds earliest);

    struct entry {
        nanoseconds at;
        nanoseconds offset;
    };
    struct request {
        nanoseconds at;
        std::size_t count;
    };
    struct reach {
        nanoseconds at;
        nanoseconds beyond;  // rendered past the schedule's time of the callback
    };

    int rate_;
    // The sizes of the window's callbacks, kept descending so that the front
    // is the largest.
    std::deque<request> largest_;
    // The same for how far the window's callbacks rendered beyond the schedule.
    std::deque<reach> farthest_;
    std::size_t first_count_;
    std::size_t last_count_;
    // The offsets of the last `window`, kept ascending so that the front is
    // the earliest: the device's schedule.
    std::deque<entry> earliest_;
    // The earliest offset of each stretch of `block`, the last few, for the drift.
    std::deque<entry> blocks_;
    entry block_{};
    bool block_open_ = false;
    double drift_ = assumed_drift;

    nanoseconds placed_offset_;
    nanoseconds lead_;
    std::uint64_t held_back_ = 0;

    std::uint64_t callbacks_ = 0;
    std::uint64_t underruns_ = 0;
    nanoseconds late_level_{};  // how late the callback was that was counted last
    nanoseconds latest_{};
};

}  // namespace pc::window
