// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The speaker's stream played straight into a PipeWire graph, where the
// sound server is PipeWire: rendered in the graph's own cycle, on its
// thread, so that what is rendered is what the sink takes in that cycle.
// Through PipeWire's PulseAudio service the stream goes through a queue of
// that service's own before the graph, however little the stream asks for:
// a quantum of at least 256 samples and two requests of at least as much,
// 768 samples (16 ms). Here there is nothing between the stream and the
// sink but the cycle.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace pc::window {

// Whether the graph's clock, now at `ticks` (each tick `rate_num` /
// `rate_denom` seconds), moved on from `last_ticks` by more than the
// `rendered` samples (at `sample_rate`) of the stream's last cycle: cycles
// went by without the stream, which the sink played as silence. Half a
// cycle more is allowed, for a graph that changes its quantum; with nothing
// rendered before (the first cycle), none were missed.
bool cycles_missed(std::uint64_t last_ticks, std::uint64_t rendered, std::uint64_t ticks,
                   int sample_rate, std::uint32_t rate_num, std::uint32_t rate_denom);

class pipewire_output {
  public:
    // Renders the next samples of the stream into the span.
    using render_fn = std::function<void(std::span<std::int16_t>)>;

    // The graph's cycle the stream asks for: 256 samples (5.3 ms at 48 kHz),
    // as long as PipeWire's PulseAudio service makes its own at the least,
    // so that the graph wakes no more often than through it.
    static constexpr int quantum_samples = 256;
    // A PipeWire that takes the stream but never plays it (no session
    // manager, no sink): given up on after this long, for the next device.
    static constexpr const char* not_played = "PipeWire does not play the stream";

    // Connects to the PipeWire of the environment (its runtime folder, or
    // PIPEWIRE_REMOTE) and starts the stream, without waiting for it to
    // play. nullptr, with the reason in `failure`, when there is no
    // PipeWire to connect to.
    static std::unique_ptr<pipewire_output> start(int sample_rate, render_fn render,
                                                  std::string& failure);
    // `failed` when the stream is refused or broken, or has not played
    // within a second or so (`not_played`).
    enum class phase { connecting, playing, failed };
    phase current() const;
    // Why it failed, once `current()` says so.
    std::string failure() const;
    ~pipewire_output();
    pipewire_output(const pipewire_output&) = delete;
    pipewire_output& operator=(const pipewire_output&) = delete;

    // Cycles the graph ran without the stream: its clock moved on past what
    // the last cycle rendered, or there was no buffer to fill.
    std::uint64_t underruns() const;

    struct state;

  private:
    pipewire_output() = default;
    std::unique_ptr<state> state_;
};

}  // namespace pc::window
