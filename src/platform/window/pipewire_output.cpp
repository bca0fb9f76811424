// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "platform/window/pipewire_output.hpp"

namespace pc::window {

bool cycles_missed(std::uint64_t last_ticks, std::uint64_t rendered, std::uint64_t ticks,
                   int sample_rate, std::uint32_t rate_num, std::uint32_t rate_denom) {
    if (rendered == 0 || sample_rate <= 0 || rate_num == 0 || ticks <= last_ticks) return false;
    const std::uint64_t expected =
        rendered * rate_denom / (static_cast<std::uint64_t>(sample_rate) * rate_num);
    return ticks - last_ticks > expected + expected / 2;
}

}  // namespace pc::window

#if PELMAK_PIPEWIRE

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "platform/warning_sink.hpp"

namespace pc::window {

// The connection, its own thread's loop and the stream. Calls into them hold
// the loop's lock, except the cycle's rendering, which runs on PipeWire's
// data thread and touches only `render` and `underruns`.
struct pipewire_output::state {
    render_fn render;
    int sample_rate = 0;
    std::atomic<std::uint64_t> underruns{0};
    // The graph's clock at the last cycle, and what that cycle rendered:
    // data thread only.
    std::uint64_t last_ticks = 0;
    std::uint64_t last_count = 0;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    bool initialised = false;  // pw_init was called, and pw_deinit is owed
    bool running = false;      // the stream played; its failure since then is worth a line
    std::chrono::steady_clock::time_point deadline;
    // Written once, before `now` says failed.
    std::string failure;
    std::atomic<phase> now{phase::connecting};

    ~state() {
        if (loop) {
            pw_thread_loop_lock(loop);
            running = false;
            if (stream) {
                spa_hook_remove(&listener);
                pw_stream_destroy(stream);
            }
            if (core) pw_core_disconnect(core);
            pw_thread_loop_unlock(loop);
            pw_thread_loop_stop(loop);
            if (context) pw_context_destroy(context);
            pw_thread_loop_destroy(loop);
        }
        if (initialised) pw_deinit();
    }
};

namespace {

using state = pipewire_output::state;

// Holds the loop's lock.
void fail(state& s, std::string reason) {
    if (s.now.load() != pipewire_output::phase::connecting) return;
    s.failure = std::move(reason);
    s.now.store(pipewire_output::phase::failed);
}

void on_state_changed(void* userdata, pw_stream_state, pw_stream_state st, const char* error) {
    auto& s = *static_cast<state*>(userdata);
    if (st == PW_STREAM_STATE_STREAMING && s.now.load() == pipewire_output::phase::connecting) {
        s.running = true;
        s.now.store(pipewire_output::phase::playing);
        return;
    }
    if (st != PW_STREAM_STATE_ERROR && st != PW_STREAM_STATE_UNCONNECTED) return;
    if (s.running) {
        s.running = false;
        pc::warn("no sound: the sound server went away");
    }
    fail(s, error != nullptr && *error != '\0' ? error : "PipeWire refused the stream");
}

// Cycles the graph ran without the stream since its last one.
void note_gap(state& s) {
    pw_time t{};
    if (pw_stream_get_time_n(s.stream, &t, sizeof t) < 0) return;
    if (cycles_missed(s.last_ticks, s.last_count, t.ticks, s.sample_rate, t.rate.num, t.rate.denom))
        ++s.underruns;
    s.last_ticks = t.ticks;
}

// The graph's cycle: the buffer the sink takes in this cycle, rendered now.
void on_process(void* userdata) {
    auto& s = *static_cast<state*>(userdata);
    note_gap(s);
    pw_buffer* b = pw_stream_dequeue_buffer(s.stream);
    if (b == nullptr) {
        ++s.underruns;
        s.last_count = 0;
        return;
    }
    spa_buffer* buf = b->buffer;
    spa_data& d = buf->datas[0];
    if (d.data == nullptr || d.chunk == nullptr) {
        s.last_count = 0;
        pw_stream_queue_buffer(s.stream, b);
        return;
    }
    constexpr std::uint32_t stride = sizeof(std::int16_t);
    std::uint64_t count = d.maxsize / stride;
    // What the graph asks for this cycle (its quantum, at the stream's rate).
    if (b->requested != 0) count = std::min<std::uint64_t>(count, b->requested);
    s.render(std::span<std::int16_t>(static_cast<std::int16_t*>(d.data), count));
    s.last_count = count;
    d.chunk->offset = 0;
    d.chunk->stride = stride;
    d.chunk->size = static_cast<std::uint32_t>(count * stride);
    pw_stream_queue_buffer(s.stream, b);
}

const pw_stream_events events = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = on_state_changed;
    e.process = on_process;
    return e;
}();

}  // namespace

std::unique_ptr<pipewire_output> pipewire_output::start(int sample_rate, render_fn render,
                                                        std::string& failure) {
    std::unique_ptr<pipewire_output> out(new pipewire_output());
    out->state_ = std::make_unique<state>();
    state& s = *out->state_;
    s.render = std::move(render);
    s.sample_rate = sample_rate;
    pw_init(nullptr, nullptr);
    s.initialised = true;
    s.loop = pw_thread_loop_new("pelmak-sound", nullptr);
    if (!s.loop) {
        failure = "cannot start PipeWire's client";
        return nullptr;
    }
    const std::string latency = std::to_string(quantum_samples) + "/" + std::to_string(sample_rate);
    pw_properties* props =
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                          PW_KEY_MEDIA_ROLE, "Game", PW_KEY_APP_NAME, "Pelmak", PW_KEY_NODE_NAME,
                          "Pelmak", PW_KEY_NODE_LATENCY, latency.c_str(), nullptr);
    if (!props) {
        failure = "cannot start PipeWire's client";
        return nullptr;
    }
    // The configuration of PipeWire's clients that render in the graph's
    // cycle: their data thread at real-time priority, where the system
    // grants it (as PipeWire's own threads have it).
    s.context = pw_context_new(pw_thread_loop_get_loop(s.loop),
                               pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    if (!s.context) {
        pw_properties_free(props);
        failure = "cannot start PipeWire's client";
        return nullptr;
    }
    // Without a PipeWire to connect to there is no core (and no thread yet).
    s.core = pw_context_connect(s.context, nullptr, 0);
    if (!s.core) {
        pw_properties_free(props);
        failure = std::string("no PipeWire: ") + std::strerror(errno);
        return nullptr;
    }
    s.stream = pw_stream_new(s.core, "Speaker", props);
    if (!s.stream) {
        failure = "PipeWire refused the stream";
        return nullptr;
    }
    pw_stream_add_listener(s.stream, &s.listener, &events, &s);
    alignas(8) std::uint8_t pod[1024];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, pod, sizeof pod);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_S16;
    info.rate = static_cast<std::uint32_t>(sample_rate);
    info.channels = 1;
    info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    s.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    // Rendered on the graph's own thread, in its cycle, straight into its buffer.
    const auto flags = static_cast<pw_stream_flags>(
        PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    if (pw_stream_connect(s.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) {
        failure = "PipeWire refused the stream";
        return nullptr;
    }
    if (pw_thread_loop_start(s.loop) < 0) {
        failure = "cannot start PipeWire's client";
        return nullptr;
    }
    return out;
}

pipewire_output::phase pipewire_output::current() const {
    state& s = *state_;
    const phase p = s.now.load();
    if (p != phase::connecting || std::chrono::steady_clock::now() < s.deadline) return p;
    pw_thread_loop_lock(s.loop);
    fail(s, not_played);
    pw_thread_loop_unlock(s.loop);
    return s.now.load();
}

std::string pipewire_output::failure() const {
    return current() == phase::failed ? state_->failure : std::string();
}

pipewire_output::~pipewire_output() = default;

std::uint64_t pipewire_output::underruns() const {
    return state_->underruns.load();
}

}  // namespace pc::window

#else  // built without PipeWire's client library

namespace pc::window {

struct pipewire_output::state {};

std::unique_ptr<pipewire_output> pipewire_output::start(int, render_fn, std::string& failure) {
    failure = "built without PipeWire's client library";
    return nullptr;
}

pipewire_output::phase pipewire_output::current() const {
    return phase::failed;
}

std::string pipewire_output::failure() const {
    return {};
}

pipewire_output::~pipewire_output() = default;

std::uint64_t pipewire_output::underruns() const {
    return 0;
}

}  // namespace pc::window

#endif
