// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "platform/window/speaker_audio.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <utility>

#include "platform/warning_sink.hpp"

namespace pc::window {
namespace {

// Loudest amplitude (at volume 100) as a share of full scale: a square wave
// is loud, so even the top of the range stays below clipping.
constexpr double full_volume = 0.6;

void warn(const std::string& reason) {
    pc::warn("no sound: " + reason);
}

// While the sound device is looked for, the sound libraries' own complaints
// (one for every driver tried) stay off standard error: the one warning
// line says what failed.
class quiet_stderr {
  public:
    quiet_stderr() : saved_(dup(STDERR_FILENO)) {
        std::fflush(stderr);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    ~quiet_stderr() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }
    quiet_stderr(const quiet_stderr&) = delete;
    quiet_stderr& operator=(const quiet_stderr&) = delete;

  private:
    int saved_;
};

}  // namespace

sound_device first_sound_device(const char* sdl_driver, const char* pulse_server) {
    const auto is = [&](const char* name) { return SDL_strcasecmp(sdl_driver, name) == 0; };
    if (sdl_driver != nullptr && *sdl_driver != '\0') {
        if (is("pipewire")) return sound_device::pipewire;
        if (is("pulseaudio") || is("pulse")) return sound_device::server;
        return sound_device::sdl;
    }
    // A PulseAudio named may be another than the PipeWire of the session.
    if (pulse_server != nullptr && *pulse_server != '\0') return sound_device::server;
    return sound_device::pipewire;
}

namespace {

sound_device first_device() {
    return first_sound_device(std::getenv("SDL_AUDIODRIVER"), std::getenv("PULSE_SERVER"));
}

}  // namespace

speaker_audio::speaker_audio(clock::time_point epoch, int volume)
    : epoch_(epoch), synth_(sample_rate, full_volume * volume / 100.0) {
    if (volume <= 0) return;
    std::string failure;
    if (first_device() == sound_device::pipewire) {
        quiet_stderr quiet;
        first_request_samples_ = pipewire_output::quantum_samples;
        pipewire_ = pipewire_output::start(
            sample_rate, [this](std::span<std::int16_t> out) { fill(out.data(), out.size()); },
            failure);
        // It goes on without the window; `poll` sees how it went.
        if (pipewire_) return;
        first_request_samples_ = pulse_output::request_samples;
    }
    if (start_pulse()) return;
    if (!open_sdl(failure)) warn(failure);
}

bool speaker_audio::start_pulse() {
    if (first_device() == sound_device::sdl) return false;
    quiet_stderr quiet;
    std::string failure;
    pulse_ = pulse_output::start(
        sample_rate, [this](std::span<std::int16_t> out) { fill(out.data(), out.size()); },
        [this](pulse_output& out) {
            std::lock_guard lock(mutex_);
            rewriting_ = true;
            place_queued_on_server(out);
        },
        failure);
    // The connection goes on without the window; `poll` sees how it went.
    return pulse_ != nullptr;
}

void speaker_audio::poll() {
    if (pipewire_ && pipewire_->current() == pipewire_output::phase::failed) {
        // No PipeWire plays it: its PulseAudio service, a PulseAudio, or SDL.
        pipewire_.reset();
        {
            std::lock_guard lock(mutex_);
            stream_.reset();
        }
        first_request_samples_ = pulse_output::request_samples;
        std::string failure;
        if (!start_pulse() && !open_sdl(failure)) warn(failure);
        return;
    }
    if (!pulse_ || pulse_->current() != pulse_output::phase::failed) return;
    std::string failure = pulse_->failure();
    pulse_.reset();
    {
        std::lock_guard lock(mutex_);
        rewriting_ = false;
    }
    // A server that does not answer would hold SDL's own driver for ever.
    if (failure == pulse_output::no_answer || !open_sdl(failure)) warn(failure);
}

bool speaker_audio::open_sdl(std::string& failure) {
    SDL_AudioSpec have{};
    {
        quiet_stderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            failure = SDL_GetError();
            return false;
        }
        subsystem_ = true;
        SDL_AudioSpec want{};
        want.freq = sample_rate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.callback = &speaker_audio::callback;
        want.userdata = this;
        // The buffer size is the device's to choose (SDL converts everything
        // else to whatever the device plays), so that each callback is one
        // of the device's own buffers.
        for (int samples : {buffer_samples, fallback_buffer_samples}) {
            want.samples = static_cast<Uint16>(samples);
            device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
            if (device_ != 0) break;
            failure = SDL_GetError();
        }
    }
    if (device_ == 0) return false;
    {
        std::lock_guard lock(mutex_);
        stream_.emplace(sample_rate, have.samples > 0 ? have.samples : buffer_samples,
                        clock::now() - epoch_);
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

speaker_audio::~speaker_audio() {
    pipewire_.reset();
    pulse_.reset();
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void speaker_audio::change(std::chrono::nanoseconds at, std::uint16_t divisor) {
    if (!open()) return;
    const std::uint32_t end = queued_end_.load(std::memory_order_relaxed);
    if (end - queued_start_.load(std::memory_order_acquire) == queue_size) {
        ++lost_changes_;
        return;
    }
    queued_[end % queue_size] = {at, divisor};
    queued_end_.store(end + 1, std::memory_order_release);
    // The stream written again takes a change at once; one to what was
    // asked already changes nothing.
    if (pulse_ && divisor != last_queued_ && pulse_->rewrites()) pulse_->wake();
    last_queued_ = divisor;
}

// On the sound's thread, its lock held: the queued changes into the stream.
void speaker_audio::place_queued() {
    std::uint32_t start = queued_start_.load(std::memory_order_relaxed);
    const std::uint32_t end = queued_end_.load(std::memory_order_acquire);
    for (; start != end; ++start) {
        const queued_change& c = queued_[start % queue_size];
        if (c.divisor == synth_.final_divisor()) continue;  // changes nothing
        std::uint64_t sample = stream_->sample_for(c.at);
        if (sample < synth_.position()) {
            ++late_changes_;
            stream_->hold_back(synth_.position() - sample);
            sample = synth_.position();
        }
        synth_.change_at_sample(sample, c.divisor);
    }
    queued_start_.store(start, std::memory_order_release);
}

// On the sound server's thread, its lock held, when the stream is written
// again: the queued changes placed one lead after the host time they were
// made at on the server's own clock of what it plays, and the stream written
// again from the first of them on. The placement moves only while the
// speaker is silent with nothing waiting, so every tone keeps its length to
// the sample; a change that comes too late for its sample is placed at the
// first it can have, and what follows it with it.
void speaker_audio::place_queued_on_server(pulse_output& out) {
    const auto now = clock::now() - epoch_;
    const std::optional<std::uint64_t> playing = out.playing();
    if (playing && synth_.idle()) {
        const auto rate = static_cast<std::uint64_t>(sample_rate);
        played_offset_ = now - std::chrono::seconds(*playing / rate) -
                         std::chrono::nanoseconds(
                             static_cast<std::int64_t>(*playing % rate * 1'000'000'000 / rate));
        played_held_back_ = 0;
    }
    std::uint32_t start = queued_start_.load(std::memory_order_relaxed);
    const std::uint32_t end = queued_end_.load(std::memory_order_acquire);
    std::optional<std::uint64_t> rewrite_from;
    for (; start != end; ++start) {
        const queued_change& c = queued_[start % queue_size];
        if (c.divisor == synth_.final_divisor()) continue;  // changes nothing
        // Before the server has said where it plays: at the stream's end.
        std::uint64_t first = std::max(synth_.last_change(), out.written());
        std::uint64_t sample = first;
        if (playing && played_offset_) {
            first = std::max(synth_.last_change(),
                             *playing + sample_at(pulse_output::unread_beyond, sample_rate));
            sample = sample_at(c.at + pulse_output::rewrite_lead - *played_offset_, sample_rate) +
                     played_held_back_;
        }
        if (sample < first) {
            ++late_changes_;
            played_held_back_ += first - sample;
            sample = first;
        }
        if (sample < synth_.position()) {
            synth_.rewind(sample);
            if (!rewrite_from) rewrite_from = sample;
        }
        synth_.change_at_sample(sample, c.divisor);
    }
    queued_start_.store(start, std::memory_order_release);
    if (!rewrite_from) return;
    out.rewrite(*rewrite_from, [this](std::span<std::int16_t> samples) { synth_.render(samples); });
    // (Short only when the server failed the stream.)
    synth_.rewind(out.written());
}

void speaker_audio::silence() {
    if (!open()) return;
    {
        std::lock_guard lock(mutex_);
        queued_start_.store(queued_end_.load(std::memory_order_acquire), std::memory_order_release);
        synth_.silence();
    }
    last_queued_ = 0;
    if (device_ != 0) SDL_PauseAudioDevice(device_, 1);
}

std::optional<audio_figures> speaker_audio::figures() const {
    if (!open()) return std::nullopt;
    std::lock_guard lock(mutex_);
    audio_figures f;
    const char* driver = SDL_GetCurrentAudioDriver();
    f.device = pipewire_ ? "PipeWire" : pulse_ ? "sound server" : driver ? driver : "SDL";
    f.late_changes = late_changes_;
    f.lost_changes = lost_changes_.load();
    if (pipewire_) f.underruns = pipewire_->underruns();
    if (pulse_) f.underruns = pulse_->underruns();
    if ((pulse_ && pulse_->current() == pulse_output::phase::connecting) ||
        (pipewire_ && pipewire_->current() == pipewire_output::phase::connecting))
        f.device += ", connecting";
    if (!stream_) return f;
    f.lead = rewriting_ ? std::chrono::nanoseconds(pulse_output::rewrite_lead) : stream_->lead();
    f.buffer_samples = stream_->buffer_samples();
    f.callbacks = stream_->callbacks();
    if (!pulse_ && !pipewire_) f.underruns = stream_->underruns();
    f.latest = stream_->latest();
    return f;
}

std::string audio_figures::describe() const {
    const auto ms = [](std::chrono::nanoseconds t) {
        return std::chrono::duration<double, std::milli>(t).count();
    };
    char line[256];
    std::snprintf(line, sizeof line,
                  "lead %.1f ms, buffer %zu samples (%s), %llu underruns, %llu late changes, "
                  "%llu lost, %llu callbacks, the latest %.1f ms late",
                  ms(lead), buffer_samples, device.c_str(),
                  static_cast<unsigned long long>(underruns),
                  static_cast<unsigned long long>(late_changes),
                  static_cast<unsigned long long>(lost_changes),
                  static_cast<unsigned long long>(callbacks), ms(latest));
    return line;
}

void speaker_audio::callback(void* self, Uint8* stream, int length) {
    static_cast<speaker_audio*>(self)->fill(reinterpret_cast<std::int16_t*>(stream),
                                            static_cast<std::size_t>(length) / 2);
}

void speaker_audio::fill(std::int16_t* samples, std::size_t count) {
    const auto now = clock::now() - epoch_;
    std::lock_guard lock(mutex_);
    // The sound server's stream starts asking at once: its clock starts
    // with the first request (which fills the whole queue).
    if (!stream_) stream_.emplace(sample_rate, first_request_samples_.load(), now);
    // (The stream written again has had them placed before it asked.)
    if (!rewriting_) place_queued();
    stream_->callback(now, synth_.position(), count, synth_.idle());
    synth_.render(std::span<std::int16_t>(samples, count));
}

}  // namespace pc::window
