// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The speaker's sound: a band-limited square wave at 1193181 / divisor Hz,
// switched at the exact sample of each timestamped change, so that a tone held
// for 13 ms sounds for 13 ms. The window host streams it to the sound device;
// headless runs render it to a WAV file. Both use this one synthesis.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <span>

namespace pc {

// The sample of a time line at rate samples a second (sample 0 at time 0)
// that time `at` falls on, rounded to the nearest; 0 before the start. Every
// time becomes a sample by this: a change in the synthesis, the WAV file's
// end, the window's sound stream.
std::uint64_t sample_at(std::chrono::nanoseconds at, int rate);

class speaker_synth {
  public:
    explicit speaker_synth(int sample_rate = 48000, double volume = 0.3);

    void set_volume(double volume);  // 0 to 1
    int sample_rate() const { return sample_rate_; }

    // Queues a change: from time `at` (on the synth's own time line, starting
    // at sample 0) the speaker plays divisor (0: silent). Times never decrease.
    void change(std::chrono::nanoseconds at, std::uint16_t divisor);

    // The same at a sample of the time line. A change for a sample already
    // rendered takes effect at the next sample rendered; one to what the
    // speaker will be playing by then anyway is dropped.
    void change_at_sample(std::uint64_t sample, std::uint16_t divisor);

    // Renders the next out.size() samples of the time line.
    void render(std::span<std::int16_t> out);

    // Samples rendered so far (the position on the time line).
    std::uint64_t position() const { return position_; }

    // What the speaker plays once every waiting change is made.
    std::uint16_t final_divisor() const {
        return pending_.empty() ? divisor_ : pending_.back().divisor;
    }

    // Silent now, with no change waiting (so silent until the next change).
    bool idle() const { return divisor_ == 0 && pending_.empty(); }

    // Drops every waiting change and falls silent at once.
    void silence();

    // The sample the speaker's present state began at: its last change made.
    std::uint64_t last_change() const { return since_; }
    // Goes back to `sample` (not before `last_change()` nor after
    // `position()`) to render from there again: what it renders is what it
    // rendered there before, but for the changes queued meanwhile. So a
    // stream written ahead can be written again from a change on.
    void rewind(std::uint64_t sample);

  private:
    struct pending_change {
        std::uint64_t sample;
        std::uint16_t divisor;
    };

    void apply(std::uint16_t divisor);

    int sample_rate_;
    double amplitude_ = 0;
    std::uint64_t position_ = 0;
    std::deque<pending_change> pending_;
    std::uint16_t divisor_ = 0;
    // One period of the wave is the full range of the accumulator, so it
    // wraps around without ever overflowing into anything.
    std::uint64_t phase_ = 0;
    std::uint64_t step_ = 0;         // phase advance per sample; 0: inaudible or silent
    std::uint64_t since_ = 0;        // the sample of the last change made
    std::uint64_t since_phase_ = 0;  // the phase at that sample
};

}  // namespace pc
