// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The speaker on the sound device: changes stamped with the host's clock are
// placed in the sample stream at that instant plus one lead, so each tone
// lasts exactly as long as it was held, whenever the device asks for
// samples. The lead is as short as the device allows: one of its buffers
// after the time it asks for them at the earliest, and a little more; or,
// where the sound server's stream is written again at every change, a
// fixed lead after the server's own clock of what it plays. The device is
// PipeWire's graph where PipeWire plays, else the sound server's stream
// where there is a server, else SDL's.
#pragma once

#include <SDL.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/speaker_synth.hpp"
#include "platform/window/pipewire_output.hpp"
#include "platform/window/pulse_output.hpp"
#include "platform/window/stream_clock.hpp"

namespace pc::window {

// How the sound went, for the statistics.
struct audio_figures {
    // How long after its host time a change is rendered, at the latest:
    // what the device holds beyond that comes on top before it is heard.
    std::chrono::nanoseconds lead{};
    std::size_t buffer_samples = 0;  // samples the device asks for at a time, at most
    std::string device;              // "sound server" or SDL's driver
    std::uint64_t callbacks = 0;
    // Times the device ran out of samples: as the sound server counts them,
    // or (through SDL) callbacks later than what the device held could last.
    std::uint64_t underruns = 0;
    // Changes that came after their sample had been rendered, and so
    // sounded that much late (what followed them with them, so that every
    // tone kept its length); changes lost because the sound's thread did not
    // run for seconds.
    std::uint64_t late_changes = 0;
    std::uint64_t lost_changes = 0;
    // The latest callback, behind the device's own schedule.
    std::chrono::nanoseconds latest{};

    // One line: "lead 5.0 ms, buffer 192 samples (sound server), 0 underruns, ...".
    std::string describe() const;
};

// The device tried first, by SDL's sound driver asked for by name and the
// PulseAudio server named (SDL_AUDIODRIVER, PULSE_SERVER; null or empty
// when not): PipeWire's graph unless a driver or a PulseAudio is named, the
// sound server's stream for SDL's PulseAudio driver or a server named, and
// SDL's device for any other driver. Where PipeWire does not play the
// stream, the sound server's stream is next, and SDL's device after it.
enum class sound_device { pipewire, server, sdl };
sound_device first_sound_device(const char* sdl_driver, const char* pulse_server);

class speaker_audio {
  public:
    using clock = std::chrono::steady_clock;

    // Opens the default device; without one the speaker stays silent after one
    // warning line on standard error. The sound server is connected to
    // without waiting for it (a server that is stopped would hold the window
    // up): until it answers, `open` holds and the changes wait, and the tone
    // of the moment the stream starts sounds then.
    speaker_audio(clock::time_point epoch, int volume);
    ~speaker_audio();
    speaker_audio(const speaker_audio&) = delete;
    speaker_audio& operator=(const speaker_audio&) = delete;

    bool open() const { return device_ != 0 || pulse_ != nullptr || pipewire_ != nullptr; }
    // On the window's thread, now and then: a connection to the sound
    // server that failed is let go of, for SDL's device or, where the server
    // did not answer, for silence, after one warning line.
    void poll();

    // A change at host time `at` (since epoch). Takes no lock: the sound's
    // thread places it at its next turn, so that a game thread that is
    // made to wait (on a busy machine) never holds the sound up.
    void change(std::chrono::nanoseconds at, std::uint16_t divisor);
    // Silent at once, with nothing left to play.
    void silence();

    // What the statistics show; nothing without a device.
    std::optional<audio_figures> figures() const;

    static constexpr int sample_rate = 48000;
    // Through SDL: the buffer asked of the device first (10.7 ms; with
    // SDL's sound server stream, the least that does not run dry on a busy
    // machine); a device that wants another size gets its way, one that
    // refuses to open with it is asked for `fallback_buffer_samples`.
    static constexpr int buffer_samples = 512;
    static constexpr int fallback_buffer_samples = 2048;

  private:
    struct queued_change {
        std::chrono::nanoseconds at;
        std::uint16_t divisor;
    };
    // Changes on their way from the game's thread to the sound's: room for
    // many seconds of them.
    static constexpr std::uint32_t queue_size = 4096;

    bool open_sdl(std::string& failure);
    bool start_pulse();
    void place_queued();
    void place_queued_on_server(pulse_output& out);
    static void callback(void* self, Uint8* stream, int length);
    void fill(std::int16_t* samples, std::size_t count);

    clock::time_point epoch_;
    SDL_AudioDeviceID device_ = 0;
    bool subsystem_ = false;
    mutable std::mutex mutex_;
    speaker_synth synth_;
    std::optional<stream_clock> stream_;
    std::uint64_t late_changes_ = 0;
    std::array<queued_change, queue_size> queued_{};
    std::atomic<std::uint32_t> queued_end_{0};    // written by the game's thread
    std::atomic<std::uint32_t> queued_start_{0};  // written by the sound's thread
    std::atomic<std::uint64_t> lost_changes_{0};  // the queue was full
    // What the sound server's stream asks for first (set before it starts).
    std::atomic<int> first_request_samples_{pulse_output::request_samples};
    std::uint16_t last_queued_ = 0;  // the game's thread's
    // The sound server's stream is written again at changes.
    bool rewriting_ = false;
    // The sound server's stream: the host time its sample 0 was played at
    // (once the server has said), and what was held back since it was set.
    std::optional<std::chrono::nanoseconds> played_offset_;
    std::uint64_t played_held_back_ = 0;
    // Last, so that they stop asking for samples before the rest goes.
    std::unique_ptr<pulse_output> pulse_;
    std::unique_ptr<pipewire_output> pipewire_;
};

}  // namespace pc::window
