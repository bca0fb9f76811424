// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The speaker's stream played straight to the sound server (PulseAudio, or
// PipeWire serving its protocol) rather than through SDL: SDL's own stream
// there holds exactly one of its buffers, so a buffer short enough for a
// small lag leaves no room for the server's scheduling and runs dry on a
// busy machine. Here the server keeps a queue of its own length (`queue`)
// and a buffer of its own of that less two requests (`request_samples`):
// it wakes every 4 ms and asks for what it played, rendered the moment it
// asks. (Asked for 1.3 ms at a time, with the server's buffer one request,
// the lag was the same for three times the wakes and twice the processor.)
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

    static constexpr std::chrono::milliseconds queue{8};
    static constexpr int request_samples = 96;
    // The failure of a server that takes the connection but never answers
    // (SDL's own driver would wait for it for ever).
    static constexpr const char* no_answer = "the sound server does not answer";

    // Starts connecting to the server (the one the environment names, else
    // the user's own) and its stream, without waiting for it: the client
    // library's own thread carries it on. nullptr, with the reason in
    // `failure`, only when the client cannot start at all.
    static std::unique_ptr<pulse_output> start(int sample_rate, render_fn render,
                                               std::string& failure);
    // How the connection goes: `failed` when there is no server, it refuses
    // the stream or it has not answered within a few seconds (`no_answer`).
    enum class phase { connecting, playing, failed };
    phase current() const;
    // Why it failed, once `current()` says so.
    std::string failure() const;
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
