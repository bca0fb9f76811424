// The speaker's sound: a band-limited square wave at 1193181 / divisor Hz,
// switched at the exact sample of each timestamped change, so that a tone held
// for 13 ms sounds for 13 ms. The window host streams it to the sound device;
// headless runs render it to a WAV file. Both use this one synthesis.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

namespace pc {

class speaker_synth {
public:
    explicit speaker_synth(int sample_rate = 48000, double volume = 0.3);

    void set_volume(double volume);  // 0 to 1
    int sample_rate() const;

    // Queues a change: from time `at` (on the synth's own time line, starting
    // at sample 0) the speaker plays divisor (0: silent). Times never decrease.
    void change(std::chrono::nanoseconds at, std::uint16_t divisor);

    // Renders the next out.size() samples of the time line.
    void render(std::span<std::int16_t> out);

    // Samples rendered so far (the position on the time line).
    std::uint64_t position() const;
};

}  // namespace pc
