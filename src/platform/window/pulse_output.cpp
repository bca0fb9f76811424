// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "platform/window/pulse_output.hpp"

#if PELMAK_SOUND_SERVER

#include <SDL.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "platform/warning_sink.hpp"

namespace pc::window {

// The server connection and the stream; every call into them holds the
// main loop's lock, and every callback runs on its thread.
struct pulse_output::state {
    render_fn render;
    int sample_rate = 0;
    std::atomic<std::uint64_t> underruns{0};
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    pa_time_event* deadline = nullptr;
    bool raised = false;   // the main loop's thread runs at the sound's priority
    bool running = false;  // the stream was up; its failure since then is worth a line
    // Written once, before `now` says failed.
    std::string failure;
    std::atomic<phase> now{phase::connecting};

    ~state() {
        if (!loop) return;
        pa_threaded_mainloop_lock(loop);
        running = false;
        if (deadline) pa_threaded_mainloop_get_api(loop)->time_free(deadline);
        if (stream) {
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_write_callback(stream, nullptr, nullptr);
            pa_stream_set_underflow_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }
};

namespace {

using state = pulse_output::state;

// On the main loop's thread: the connection failed before the stream was up.
void fail(state& s, std::string reason) {
    if (s.now.load() != pulse_output::phase::connecting) return;
    s.failure = std::move(reason);
    s.now.store(pulse_output::phase::failed);
}

void fail_with_error(state& s) {
    fail(s, pa_strerror(pa_context_errno(s.context)));
}

void on_stream_state(pa_stream* stream, void* userdata) {
    auto& s = *static_cast<state*>(userdata);
    const auto st = pa_stream_get_state(stream);
    if (st == PA_STREAM_READY && s.now.load() == pulse_output::phase::connecting) {
        s.running = true;
        s.now.store(pulse_output::phase::playing);
        return;
    }
    if (PA_STREAM_IS_GOOD(st)) return;
    if (s.running) {
        s.running = false;
        pc::warn("no sound: the sound server went away");
    }
    fail_with_error(s);
}

void on_write(pa_stream* stream, std::size_t bytes, void* userdata);
void on_underflow(pa_stream*, void* userdata);

// The server answered: the stream asked for.
void connect_stream(state& s) {
    const pa_sample_spec format{PA_SAMPLE_S16NE, static_cast<std::uint32_t>(s.sample_rate), 1};
    s.stream = pa_stream_new(s.context, "Speaker", &format, nullptr);
    if (!s.stream) return fail_with_error(s);
    const auto bytes = [&](std::uint64_t samples) {
        return static_cast<std::uint32_t>(samples * sizeof(std::int16_t));
    };
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);  // the server's own choice where not set
    attr.tlength = bytes(static_cast<std::uint64_t>(s.sample_rate) *
                         static_cast<std::uint64_t>(pulse_output::queue.count()) / 1000);
    attr.minreq = bytes(pulse_output::request_samples);
    pa_stream_set_state_callback(s.stream, on_stream_state, &s);
    pa_stream_set_write_callback(s.stream, on_write, &s);
    pa_stream_set_underflow_callback(s.stream, on_underflow, &s);
    // The server's own buffer is the queue less two requests (4 ms): it
    // wakes, and asks for what it played, every 4 ms, and the queue is the
    // room its scheduling has.
    if (pa_stream_connect_playback(s.stream, nullptr, &attr, PA_STREAM_NOFLAGS, nullptr, nullptr) <
        0)
        fail_with_error(s);
}

void on_context_state(pa_context* context, void* userdata) {
    auto& s = *static_cast<state*>(userdata);
    const auto st = pa_context_get_state(context);
    // (A server that answers after the deadline has been given up on.)
    if (st == PA_CONTEXT_READY && !s.stream && s.now.load() == pulse_output::phase::connecting)
        return connect_stream(s);
    if (!PA_CONTEXT_IS_GOOD(st)) fail_with_error(s);
}

void on_timeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    fail(*static_cast<state*>(userdata), pulse_output::no_answer);
}

void on_underflow(pa_stream*, void* userdata) {
    ++static_cast<state*>(userdata)->underruns;
}

// The server wants `bytes` more: rendered now, into its own memory.
void on_write(pa_stream* stream, std::size_t bytes, void* userdata) {
    auto& s = *static_cast<state*>(userdata);
    if (!s.raised) {
        // The same priority SDL gives its own sound thread.
        SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL);
        s.raised = true;
    }
    while (bytes >= sizeof(std::int16_t)) {
        void* data = nullptr;
        std::size_t size = bytes;
        if (pa_stream_begin_write(stream, &data, &size) < 0 || data == nullptr) return;
        size -= size % sizeof(std::int16_t);
        if (size == 0) {
            pa_stream_cancel_write(stream);
            return;
        }
        s.render(
            std::span<std::int16_t>(static_cast<std::int16_t*>(data), size / sizeof(std::int16_t)));
        if (pa_stream_write(stream, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
        bytes -= std::min(bytes, size);
    }
}

}  // namespace

std::unique_ptr<pulse_output> pulse_output::start(int sample_rate, render_fn render,
                                                  std::string& failure) {
    std::unique_ptr<pulse_output> out(new pulse_output());
    out->state_ = std::make_unique<state>();
    state& s = *out->state_;
    s.render = std::move(render);
    s.sample_rate = sample_rate;
    s.loop = pa_threaded_mainloop_new();
    if (!s.loop) {
        failure = "cannot start the sound server's client";
        return nullptr;
    }
    s.context = pa_context_new(pa_threaded_mainloop_get_api(s.loop), "Pelmak");
    if (!s.context || pa_threaded_mainloop_start(s.loop) < 0) {
        failure = "cannot start the sound server's client";
        return nullptr;
    }
    pa_threaded_mainloop_lock(s.loop);
    // A server that takes this long to answer is as good as none.
    s.deadline =
        pa_context_rttime_new(s.context, pa_rtclock_now() + 3 * PA_USEC_PER_SEC, on_timeout, &s);
    pa_context_set_state_callback(s.context, on_context_state, &s);
    const bool ok = pa_context_connect(s.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    if (!ok) failure = pa_strerror(pa_context_errno(s.context));
    pa_threaded_mainloop_unlock(s.loop);
    if (!ok) return nullptr;
    return out;
}

pulse_output::phase pulse_output::current() const {
    return state_->now.load();
}

std::string pulse_output::failure() const {
    return current() == phase::failed ? state_->failure : std::string();
}

pulse_output::~pulse_output() = default;

std::uint64_t pulse_output::underruns() const {
    return state_->underruns.load();
}

}  // namespace pc::window

#else  // built without the sound server's client library

namespace pc::window {

struct pulse_output::state {};

std::unique_ptr<pulse_output> pulse_output::start(int, render_fn, std::string& failure) {
    failure = "built without the sound server's client library";
    return nullptr;
}

pulse_output::phase pulse_output::current() const {
    return phase::failed;
}

std::string pulse_output::failure() const {
    return {};
}

pulse_output::~pulse_output() = default;

std::uint64_t pulse_output::underruns() const {
    return 0;
}

}  // namespace pc::window

#endif
