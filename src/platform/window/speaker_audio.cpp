#include "speaker_audio.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <span>

namespace pc::window {
namespace {

// Loudest amplitude (at volume 100) as a share of full scale: a square wave
// is loud, so even the top of the range stays below clipping.
constexpr double full_volume = 0.6;

// How far the device's clock may wander from the host's before the stream is
// set against the host's clock again (only ever while the speaker is idle).
constexpr std::chrono::milliseconds wander{3};

void warn(const std::string& reason) {
    std::fprintf(stderr, "pelmak: no sound: %s\n", reason.c_str());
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

speaker_audio::speaker_audio(clock::time_point epoch, int volume)
    : epoch_(epoch), synth_(sample_rate, full_volume * volume / 100.0) {
    if (volume <= 0) return;
    std::string failure;
    {
        quiet_stderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            failure = SDL_GetError();
        } else {
            subsystem_ = true;
            SDL_AudioSpec want{};
            want.freq = sample_rate;
            want.format = AUDIO_S16SYS;
            want.channels = 1;
            want.samples = buffer_samples;
            want.callback = &speaker_audio::callback;
            want.userdata = this;
            SDL_AudioSpec have{};
            // No changes allowed: SDL converts to whatever the device plays.
            device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            if (device_ == 0) failure = SDL_GetError();
        }
    }
    if (device_ == 0) {
        warn(failure);
        return;
    }
    anchor_time_ = clock::now() - epoch_;
    SDL_PauseAudioDevice(device_, 0);
}

speaker_audio::~speaker_audio() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void speaker_audio::change(std::chrono::nanoseconds at, std::uint16_t divisor) {
    if (device_ == 0) return;
    std::lock_guard lock(mutex_);
    const auto from_anchor = at + latency - anchor_time_;
    const std::uint64_t sample = anchor_sample_ + synth_.sample_at(from_anchor);
    synth_.change_at_sample(sample, divisor);
}

void speaker_audio::silence() {
    if (device_ == 0) return;
    {
        std::lock_guard lock(mutex_);
        synth_.silence();
    }
    SDL_PauseAudioDevice(device_, 1);
}

void speaker_audio::callback(void* self, Uint8* stream, int length) {
    static_cast<speaker_audio*>(self)->fill(reinterpret_cast<std::int16_t*>(stream),
                                            static_cast<std::size_t>(length) / 2);
}

void speaker_audio::fill(std::int16_t* samples, std::size_t count) {
    std::lock_guard lock(mutex_);
    if (synth_.idle()) {
        const auto now = clock::now() - epoch_;
        const auto since = now - anchor_time_;
        const std::uint64_t expected = anchor_sample_ + synth_.sample_at(since);
        const std::uint64_t position = synth_.position();
        const std::uint64_t apart = position > expected ? position - expected : expected - position;
        if (apart > synth_.sample_at(wander)) {
            anchor_time_ = now;
            anchor_sample_ = position;
        }
    }
    synth_.render(std::span<std::int16_t>(samples, count));
}

}  // namespace pc::window
