// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The speaker's stream played straight to the sound server (PulseAudio, or
// PipeWire serving its protocol) rather than through SDL: SDL's own stream
// there holds exactly one of its buffers, so a buffer short enough for a
// small lag leaves no room for the server's scheduling and runs dry on a
// busy machine. Here the server keeps a queue of its own length (`queue`)
// and asks for a little at a time (`request`), rendered the moment it asks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace pc::window {

class pulse_output {
  public:
    // Renders the next samples of the stream into the span.
    using render_fn = std::function<void(std::span<std::int16_t>)>;

    static constexpr std::chrono::milliseconds queue{12};
    static constexpr int request_samples = 64;
    // The failure of a server that takes the connection but never answers
    // (SDL's own driver would wait for it for ever).
    static constexpr const char* no_answer = "the sound server does not answer";

    // Connects to the server (the one the environment names, else the
    // user's own) and starts the stream; nullptr, with the reason in
    // `failure`, when there is no server or it refuses the stream. Waits a
    // few seconds at most for a server that does not answer.
    static std::unique_ptr<pulse_output> open(int sample_rate, render_fn render,
                                              std::string& failure);
    ~pulse_output();
    pulse_output(const pulse_output&) = delete;
    pulse_output& operator=(const pulse_output&) = delete;

    // Times the server found the stream empty when it had to play.
    std::uint64_t underruns() const;

    struct state;

  private:
    pulse_output() = default;
    std::unique_ptr<state> state_;
};

}  // namespace pc::window
