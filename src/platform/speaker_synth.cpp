// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "platform/speaker_synth.hpp"

#include <algorithm>
#include <cmath>

#include "platform/speaker.hpp"

namespace pc {
namespace {

constexpr double two_to_64 = 18446744073709551616.0;

// The correction that rounds off a step of the naive square wave: t is the
// phase since the step (in periods), dt the phase advance of one sample.
double poly_blep(double t, double dt) {
    if (t < dt) {
        const double x = t / dt;
        return x + x - x * x - 1.0;
    }
    if (t > 1.0 - dt) {
        const double x = (t - 1.0) / dt;
        return x * x + x + x + 1.0;
    }
    return 0.0;
}

}  // namespace

speaker_synth::speaker_synth(int sample_rate, double volume)
    : sample_rate_(std::max(1, sample_rate)) {
    set_volume(volume);
}

void speaker_synth::set_volume(double volume) {
    amplitude_ = std::clamp(volume, 0.0, 1.0) * 32767.0;
}

std::uint64_t sample_at(std::chrono::nanoseconds at, int rate) {
    if (at.count() <= 0) return 0;
    const auto ns = static_cast<std::uint64_t>(at.count());
    constexpr std::uint64_t second = 1'000'000'000;
    const auto r = static_cast<std::uint64_t>(std::max(1, rate));
    // Whole seconds and the rest apart, so that nothing overflows.
    return ns / second * r + (ns % second * r + second / 2) / second;
}

void speaker_synth::change(std::chrono::nanoseconds at, std::uint16_t divisor) {
    change_at_sample(sample_at(at, sample_rate_), divisor);
}

void speaker_synth::change_at_sample(std::uint64_t sample, std::uint16_t divisor) {
    // A change to what the speaker will be doing anyway changes nothing.
    if (divisor == final_divisor()) return;
    sample = std::max(sample, position_);
    if (!pending_.empty()) sample = std::max(sample, pending_.back().sample);
    pending_.push_back({sample, divisor});
}

void speaker_synth::silence() {
    pending_.clear();
    apply(0);
}

void speaker_synth::apply(std::uint16_t divisor) {
    if (divisor == divisor_) return;
    // A tone from silence starts a quarter period in, at full swing.
    if (divisor_ == 0) phase_ = std::uint64_t{1} << 62;
    divisor_ = divisor;
    step_ = 0;
    since_ = position_;
    since_phase_ = phase_;
    if (divisor == 0) return;
    // Phase advance per sample: (1193181 / divisor) / rate periods, in units of 2^-64.
    const unsigned __int128 numerator = static_cast<unsigned __int128>(pit_clock_hz) << 64;
    const unsigned __int128 denominator =
        static_cast<unsigned __int128>(divisor) * static_cast<unsigned>(sample_rate_);
    const unsigned __int128 step = numerator / denominator;
    // A tone at or above half the sample rate cannot be represented: it stays inaudible.
    if (step < (static_cast<unsigned __int128>(1) << 63)) step_ = static_cast<std::uint64_t>(step);
}

void speaker_synth::rewind(std::uint64_t sample) {
    sample = std::clamp(sample, since_, position_);
    // The phase advances by the same step at every sample of a state, and
    // wraps as it did.
    phase_ = since_phase_ + step_ * (sample - since_);
    position_ = sample;
}

void speaker_synth::render(std::span<std::int16_t> out) {
    std::size_t i = 0;
    while (i < out.size()) {
        while (!pending_.empty() && pending_.front().sample <= position_) {
            apply(pending_.front().divisor);
            pending_.pop_front();
        }
        // Samples until the next change, at most what is left to render.
        std::size_t run = out.size() - i;
        if (!pending_.empty()) {
            run = static_cast<std::size_t>(
                std::min<std::uint64_t>(run, pending_.front().sample - position_));
        }
        if (step_ == 0) {
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(i), run, std::int16_t{0});
        } else {
            const double dt = static_cast<double>(step_) / two_to_64;
            for (std::size_t k = 0; k < run; ++k) {
                const double t = static_cast<double>(phase_) / two_to_64;
                const double half =
                    static_cast<double>(phase_ + (std::uint64_t{1} << 63)) / two_to_64;
                double v = (t < 0.5 ? 1.0 : -1.0) + poly_blep(t, dt) - poly_blep(half, dt);
                v = std::clamp(v, -1.0, 1.0);
                out[i + k] = static_cast<std::int16_t>(std::lround(v * amplitude_));
                phase_ += step_;  // wraps at the end of each period
            }
        }
        i += run;
        position_ += run;
    }
}

}  // namespace pc
