// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "platform/window/pulse_output.hpp"

#if PELMAK_SOUND_SERVER

#include <SDL.h>
#include <pulse/pulseaudio.h>

#include <sys/eventfd.h>
#include <unistd.h>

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
    woken_fn woken;
    pulse_output* self = nullptr;
    int sample_rate = 0;
    // Where the game's thread wakes this one (an eventfd), the stream
    // written again from its changes.
    int wake_fd = -1;
    pa_io_event* wake_event = nullptr;
    std::atomic<bool> rewrites{false};
    std::uint64_t written = 0;  // samples written to the stream so far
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
        if (!loop) {
            if (wake_fd >= 0) close(wake_fd);
            return;
        }
        pa_threaded_mainloop_lock(loop);
        running = false;
        if (deadline) pa_threaded_mainloop_get_api(loop)->time_free(deadline);
        if (wake_event) pa_threaded_mainloop_get_api(loop)->io_free(wake_event);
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
        if (wake_fd >= 0) close(wake_fd);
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

std::uint32_t byte_count(std::uint64_t samples) {
    return static_cast<std::uint32_t>(samples * sizeof(std::int16_t));
}

std::uint64_t samples(const state& s, std::chrono::milliseconds t) {
    return static_cast<std::uint64_t>(s.sample_rate) * static_cast<std::uint64_t>(t.count()) / 1000;
}

// The server answered (and said which it is): the stream asked for.
void connect_stream(state& s, bool rewrites) {
    const pa_sample_spec format{PA_SAMPLE_S16NE, static_cast<std::uint32_t>(s.sample_rate), 1};
    s.stream = pa_stream_new(s.context, "Speaker", &format, nullptr);
    if (!s.stream) return fail_with_error(s);
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);  // the server's own choice where not set
    // The server's own buffer is the queue less two requests: 4 ms here,
    // 5 ms when rewriting. It wakes that often, and asks for what it played
    // once a request is missing.
    if (rewrites) {
        attr.tlength = byte_count(samples(s, pulse_output::rewritten_queue));
        attr.minreq = byte_count(samples(s, pulse_output::rewritten_request));
    } else {
        attr.tlength = byte_count(samples(s, pulse_output::queue));
        attr.minreq = byte_count(pulse_output::request_samples);
    }
    s.rewrites.store(rewrites);
    pa_stream_set_state_callback(s.stream, on_stream_state, &s);
    pa_stream_set_write_callback(s.stream, on_write, &s);
    pa_stream_set_underflow_callback(s.stream, on_underflow, &s);
    // Where the server plays, for the rewriting: interpolated from its
    // timing, which is asked for now and then; a correction may go back.
    const auto flags = rewrites ? static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING |
                                                                 PA_STREAM_AUTO_TIMING_UPDATE |
                                                                 PA_STREAM_NOT_MONOTONIC)
                                : PA_STREAM_NOFLAGS;
    if (pa_stream_connect_playback(s.stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
        fail_with_error(s);
}

void on_server_info(pa_context*, const pa_server_info* info, void* userdata) {
    auto& s = *static_cast<state*>(userdata);
    if (s.stream || s.now.load() != pulse_output::phase::connecting) return;
    // PipeWire's service names itself "PulseAudio (on PipeWire ...)" and
    // plays a stream written again at its own quantum, not at the sample.
    connect_stream(s,
                   info && info->server_name && std::strcmp(info->server_name, "pulseaudio") == 0);
}

void on_context_state(pa_context* context, void* userdata) {
    auto& s = *static_cast<state*>(userdata);
    const auto st = pa_context_get_state(context);
    // (A server that answers after the deadline has been given up on.)
    if (st == PA_CONTEXT_READY && !s.stream && s.now.load() == pulse_output::phase::connecting) {
        pa_operation* asked = pa_context_get_server_info(context, on_server_info, &s);
        if (!asked) return fail_with_error(s);
        pa_operation_unref(asked);
        return;
    }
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
    // What changed since the last request is placed first, and written
    // again where it must.
    if (s.rewrites.load()) s.woken(*s.self);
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
        s.written += size / sizeof(std::int16_t);
        bytes -= std::min(bytes, size);
    }
}

void on_wake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* userdata) {
    auto& s = *static_cast<state*>(userdata);
    std::uint64_t count = 0;
    if (read(fd, &count, sizeof count) < 0) return;
    if (s.rewrites.load() && s.stream && pa_stream_get_state(s.stream) == PA_STREAM_READY)
        s.woken(*s.self);
}

}  // namespace

std::unique_ptr<pulse_output> pulse_output::start(int sample_rate, render_fn render, woken_fn woken,
                                                  std::string& failure) {
    std::unique_ptr<pulse_output> out(new pulse_output());
    out->state_ = std::make_unique<state>();
    state& s = *out->state_;
    s.render = std::move(render);
    s.woken = std::move(woken);
    s.self = out.get();
    s.sample_rate = sample_rate;
    s.loop = pa_threaded_mainloop_new();
    s.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!s.loop || s.wake_fd < 0) {
        failure = "cannot start the sound server's client";
        return nullptr;
    }
    s.context = pa_context_new(pa_threaded_mainloop_get_api(s.loop), "Pelmak");
    if (s.context)
        s.wake_event = pa_threaded_mainloop_get_api(s.loop)->io_new(
            pa_threaded_mainloop_get_api(s.loop), s.wake_fd, PA_IO_EVENT_INPUT, on_wake, &s);
    if (!s.context || !s.wake_event || pa_threaded_mainloop_start(s.loop) < 0) {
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

void pulse_output::wake() {
    const std::uint64_t one = 1;
    // Nothing to do if it fails: the eventfd is only full after 2^64 wakes.
    [[maybe_unused]] const auto ignored = write(state_->wake_fd, &one, sizeof one);
}

bool pulse_output::rewrites() const {
    return state_->rewrites.load();
}

std::optional<std::uint64_t> pulse_output::playing() const {
    pa_usec_t t = 0;
    if (!state_->stream) return std::nullopt;
    // Not while the server has yet to start it: the time would be
    // interpolated from a start that has not come.
    const pa_timing_info* info = pa_stream_get_timing_info(state_->stream);
    if (!info || !info->playing || pa_stream_get_time(state_->stream, &t) < 0) return std::nullopt;
    const auto rate = static_cast<std::uint64_t>(state_->sample_rate);
    return t / PA_USEC_PER_SEC * rate + t % PA_USEC_PER_SEC * rate / PA_USEC_PER_SEC;
}

std::uint64_t pulse_output::written() const {
    return state_->written;
}

void pulse_output::rewrite(std::uint64_t from, const render_fn& render) {
    state& s = *state_;
    if (from >= s.written) return;
    const std::uint64_t end = s.written;
    // What is written goes back to `from` first: the server replaces what
    // it has queued from there on.
    std::int64_t offset = -static_cast<std::int64_t>((end - from) * sizeof(std::int16_t));
    s.written = from;
    while (s.written < end) {
        void* data = nullptr;
        std::size_t size = static_cast<std::size_t>(end - s.written) * sizeof(std::int16_t);
        if (pa_stream_begin_write(s.stream, &data, &size) < 0 || data == nullptr) return;
        size = std::min(size, static_cast<std::size_t>(end - s.written) * sizeof(std::int16_t));
        size -= size % sizeof(std::int16_t);
        if (size == 0) {
            pa_stream_cancel_write(s.stream);
            return;
        }
        render(
            std::span<std::int16_t>(static_cast<std::int16_t*>(data), size / sizeof(std::int16_t)));
        if (pa_stream_write(s.stream, data, size, nullptr, offset, PA_SEEK_RELATIVE) < 0) return;
        offset = 0;
        s.written += size / sizeof(std::int16_t);
    }
}

}  // namespace pc::window

#else  // built without the sound server's client library

namespace pc::window {

struct pulse_output::state {};

std::unique_ptr<pulse_output> pulse_output::start(int, render_fn, woken_fn, std::string& failure) {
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

void pulse_output::wake() {}

bool pulse_output::rewrites() const {
    return false;
}

std::optional<std::uint64_t> pulse_output::playing() const {
    return std::nullopt;
}

std::uint64_t pulse_output::written() const {
    return 0;
}

void pulse_output::rewrite(std::uint64_t, const render_fn&) {}

}  // namespace pc::window

#endif
