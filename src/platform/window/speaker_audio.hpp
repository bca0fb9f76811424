// The speaker on the sound device: changes stamped with the host's clock are
// placed in the sample stream at that instant plus one fixed latency, so each
// tone lasts exactly as long as it was held, whenever the device asks for
// samples.
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "speaker_synth.hpp"

namespace pc::window {

class speaker_audio {
  public:
    using clock = std::chrono::steady_clock;

    // Opens the default device; without one the speaker stays silent after one
    // warning line on standard error.
    speaker_audio(clock::time_point epoch, int volume);
    ~speaker_audio();
    speaker_audio(const speaker_audio&) = delete;
    speaker_audio& operator=(const speaker_audio&) = delete;

    bool open() const { return device_ != 0; }

    // A change at host time `at` (since epoch).
    void change(std::chrono::nanoseconds at, std::uint16_t divisor);
    // Silent at once, with nothing left to play.
    void silence();

    static constexpr int sample_rate = 48000;
    static constexpr int buffer_samples = 512;
    // How far behind the game the stream runs; more than one device buffer
    // plus the scheduling jitter of the device thread.
    static constexpr std::chrono::milliseconds latency{30};

  private:
    static void callback(void* self, Uint8* stream, int length);
    void fill(std::int16_t* samples, std::size_t count);

    clock::time_point epoch_;
    SDL_AudioDeviceID device_ = 0;
    bool subsystem_ = false;
    std::mutex mutex_;
    speaker_synth synth_;
    // Host time `anchor_time_` is sample `anchor_sample_` of the stream (less
    // the latency). Set again whenever the speaker is idle and the device's
    // clock has wandered from the host's.
    std::chrono::nanoseconds anchor_time_{};
    std::uint64_t anchor_sample_ = 0;
};

}  // namespace pc::window
