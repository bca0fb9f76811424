// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The speaker's stream played straight to the sound server (PulseAudio, or
// PipeWire serving its protocol) rather than through SDL: SDL's own stream
// there holds exactly one of its buffers, so a buffer short enough for a
// small lag leaves no room for the server's scheduling and runs dry on a
// busy machine. Here the server keeps a queue of its own length and a
// buffer of its own of that less two requests, and asks for what it played,
// rendered the moment it asks.
//
// PulseAudio takes a stream written again over what it has not yet read:
// there the queue is long (`rewritten_queue`), asked for in large pieces,
// and a change, which wakes the sound's thread, writes the stream again
// from its sample on (`rewrite`), one `rewrite_lead` after it was made. The
// lag is that lead and the server wakes only for its buffer of 5 ms and a
// request every 30 ms. Elsewhere (PipeWire's service, which would play a
// rewritten stream at its own quantum) the queue is `queue`, asked for
// `request_samples` at a time: the server wakes and asks every 4 ms, and a
// change is placed one request ahead of the requests' schedule.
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
    // On the sound's thread, when the stream is written again (`rewrites`):
    // after `wake()` and before each request, to place the changes made
    // since and `rewrite` what they change.
    using woken_fn = std::function<void(pulse_output&)>;

    static constexpr std::chrono::milliseconds queue{8};
    static constexpr int request_samples = 96;
    // When the stream is written again: the queue and its requests, and how
    // long after a change is made it sounds. The server reads at most its
    // own buffer (5 ms) ahead of what it plays; what lies beyond
    // `unread_beyond` of that is written again without making it go back,
    // and the rest of the lead is the sound thread's time to wake.
    static constexpr std::chrono::milliseconds rewritten_queue{65};
    static constexpr std::chrono::milliseconds rewritten_request{30};
    static constexpr std::chrono::milliseconds rewrite_lead{9};
    static constexpr std::chrono::milliseconds unread_beyond{7};
    // The failure of a server that takes the connection but never answers
    // (SDL's own driver would wait for it for ever).
    static constexpr const char* no_answer = "the sound server does not answer";

    // Starts connecting to the server (the one the environment names, else
    // the user's own) and its stream, without waiting for it: the client
    // library's own thread carries it on. nullptr, with the reason in
    // `failure`, only when the client cannot start at all.
    static std::unique_ptr<pulse_output> start(int sample_rate, render_fn render, woken_fn woken,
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

    // Whether the stream is written again at changes (the server is
    // PulseAudio); known once the server has answered, false until then.
    bool rewrites() const;
    // From any thread, without a lock: `woken` runs soon on the sound's thread.
    void wake();

    // Only on the sound's thread, in `render` or `woken`:
    // The sample the server plays now, once it has said (and only when
    // rewriting).
    std::optional<std::uint64_t> playing() const;
    // The samples written so far: the end of the stream.
    std::uint64_t written() const;
    // Writes the stream again from sample `from` (not before `playing()`)
    // to its end, rendered by `render`: the server plays the new samples
    // in place of the old.
    void rewrite(std::uint64_t from, const render_fn& render);

    struct state;

  private:
    pulse_output() = default;
    std::unique_ptr<state> state_;
};

}  // namespace pc::window
