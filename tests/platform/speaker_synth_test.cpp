// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The speaker synthesis: tones sound exactly as long as they are held, at the
// timer's frequency, and silence is exact zero.
#include "platform/speaker_synth.hpp"

#include "platform/speaker.hpp"
#include "window/measured_hz.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

constexpr int rate = 48000;

struct tone_case {
    std::uint16_t divisor;
    nanoseconds start;
    nanoseconds held;
};

class held_tone : public testing::TestWithParam<tone_case> {};

TEST_P(held_tone, sounds_as_long_as_held_at_the_timer_frequency) {
    const auto [divisor, start, held] = GetParam();
    pc::speaker_synth synth(rate, 0.3);
    synth.change(start, divisor);
    synth.change(start + held, 0);

    std::vector<std::int16_t> out(pc::sample_at(start + held, rate) + rate / 10, 1);
    synth.render(out);

    const auto first = std::find_if(out.begin(), out.end(), [](auto v) { return v != 0; });
    const auto last = std::find_if(out.rbegin(), out.rend(), [](auto v) { return v != 0; });
    ASSERT_NE(first, out.end());
    const auto first_i = std::size_t(first - out.begin());
    const auto last_i = std::size_t(out.rend() - last) - 1;

    const double expected_samples = held.count() * 1e-9 * rate;
    EXPECT_NEAR(double(last_i - first_i + 1), expected_samples, 1.0);
    EXPECT_NEAR(double(first_i), start.count() * 1e-9 * rate, 1.0);

    const double hz = double(pc::pit_clock_hz) / divisor;
    EXPECT_NEAR(pc::test::measured_hz(out, first_i, last_i, rate), hz, hz * 0.002);

    const auto peak = std::max_element(out.begin(), out.end(),
                                       [](auto a, auto b) { return std::abs(a) < std::abs(b); });
    EXPECT_LE(std::abs(*peak), 0.3 * 32767 + 1);
    EXPECT_GE(std::abs(*peak), 0.3 * 32767 - 1);
}

INSTANTIATE_TEST_SUITE_P(
    tones, held_tone,
    testing::Values(tone_case{1864, 5ms, 13ms},          // the firing blip, 640 Hz
                    tone_case{2711, 1234567ns, 100ms},   // a melody step, 440 Hz
                    tone_case{994, 20833ns, 200ms},      // the top note, 1200 Hz
                    tone_case{6628, 3s + 7ms, 500ms}));  // the lowest note, 180 Hz

TEST(speaker_synth, times_fall_on_the_nearest_sample_without_overflow) {
    const struct {
        nanoseconds at;
        std::uint64_t sample;
    } cases[] = {
        {-5ms, 0},
        {0ns, 0},
        {10416ns, 0},  // 0.49997 of a sample
        {10417ns, 1},  // 0.50002 of a sample
        {3600s + 123456ns, 172800006},
        {nanoseconds(9'000'000'000'000'000'000), 432'000'000'000'000},
    };
    for (const auto& c : cases) EXPECT_EQ(pc::sample_at(c.at, rate), c.sample) << c.at.count();
}

// Power of frequency hz in the samples (Hann window), in decibels against ref.
double level_db(const std::vector<std::int16_t>& s, double hz, double ref = 1) {
    const double pi = std::acos(-1.0), w = 2 * pi * hz / rate;
    double re = 0, im = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double v = s[i] * (0.5 - 0.5 * std::cos(2 * pi * double(i) / double(s.size() - 1)));
        re += v * std::cos(w * double(i));
        im += v * std::sin(w * double(i));
    }
    return 10 * std::log10((re * re + im * im) / ref);
}

TEST(speaker_synth, the_top_note_is_a_square_wave_without_aliases) {
    pc::speaker_synth synth(rate, 0.3);
    synth.change(0ns, 994);
    std::vector<std::int16_t> out(rate);
    synth.render(out);
    const double hz = double(pc::pit_clock_hz) / 994;
    const double fundamental = std::pow(10.0, level_db(out, hz) / 10);
    // A square wave's third harmonic has a third of the amplitude: -9.5 dB.
    EXPECT_NEAR(level_db(out, 3 * hz, fundamental), -9.54, 0.5);
    // The harmonics around the sample rate fold back near the note itself
    // (1185 and 1216 Hz for the 39th and 41st): unfiltered they would be
    // about -32 dB and beat against it.
    for (int k = 35; k <= 45; k += 2) {
        EXPECT_LT(level_db(out, std::abs(rate - k * hz), fundamental), -60) << "harmonic " << k;
    }
}

TEST(speaker_synth, silence_inaudible_tones_and_mute_render_exact_zero) {
    struct {
        const char* what;
        std::uint16_t divisor;
        double volume;
    } cases[] = {
        {"never switched on", 0, 0.3},
        {"above half the sample rate", 20, 0.3},
        {"volume 0", 1864, 0.0},
    };
    for (const auto& c : cases) {
        pc::speaker_synth synth(rate, c.volume);
        synth.change(1ms, c.divisor);
        std::vector<std::int16_t> out(rate / 10, 1);
        synth.render(out);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](auto v) { return v == 0; })) << c.what;
    }
}

TEST(speaker_synth, rendering_in_device_sized_blocks_matches_one_block) {
    pc::speaker_synth whole(rate), blocks(rate);
    for (auto* s : {&whole, &blocks}) {
        s->change(3ms, 1864);
        s->change(16ms, 2711);  // straight from one tone to the next
        s->change(29ms, 0);
        s->change(40ms, 994);
        s->change(41ms, 0);
    }
    std::vector<std::int16_t> a(rate / 10), b(rate / 10);
    whole.render(a);
    for (std::size_t i = 0; i < b.size(); i += 512) {
        blocks.render(std::span(b).subspan(i, std::min<std::size_t>(512, b.size() - i)));
    }
    EXPECT_EQ(a, b);
    EXPECT_EQ(whole.position(), a.size());
    EXPECT_TRUE(whole.idle());
}

// A stream written ahead and written again from each change on, as the
// sound server's stream is: every change arrives after the synthesis has
// rendered past its sample, yet the samples are those of rendering each
// change in its turn, the tones as long and the phases where they were.
TEST(speaker_synth, rendering_again_from_a_change_matches_rendering_once) {
    struct change {
        std::uint64_t sample;
        std::uint16_t divisor;
    };
    const std::vector<change> changes{
        {150, 1864},  // a tone from silence
        {774, 2711},  // straight into the next tone
        {1400, 0},    // silence
        {1920, 994},  // a short one
        {1968, 0},    //
        {2001, 7},    // inaudible: too high for the rate
        {2300, 0},    //
    };
    pc::speaker_synth once(rate), again(rate);
    for (const auto& c : changes) once.change_at_sample(c.sample, c.divisor);
    std::vector<std::int16_t> expected(3000), stream(3000);
    once.render(expected);

    constexpr std::size_t ahead = 400;  // rendered beyond each change's sample
    for (const auto& c : changes) {
        const auto end = std::min<std::size_t>(c.sample + ahead, stream.size());
        if (again.position() < end)
            again.render(std::span(stream).subspan(again.position(), end - again.position()));
        ASSERT_GE(c.sample, again.last_change());
        const std::uint64_t written = again.position();
        again.rewind(c.sample);
        ASSERT_EQ(again.position(), c.sample);
        again.change_at_sample(c.sample, c.divisor);
        again.render(std::span(stream).subspan(c.sample, written - c.sample));
    }
    again.render(std::span(stream).subspan(again.position()));
    EXPECT_EQ(stream, expected);

    // Going back to where it is renders the same; before the last change
    // or after the end it goes no further.
    pc::speaker_synth synth(rate);
    synth.change_at_sample(100, 1864);
    std::vector<std::int16_t> a(300), b(300);
    synth.render(a);
    synth.rewind(300);
    synth.rewind(1000);
    EXPECT_EQ(synth.position(), 300u);
    synth.rewind(20);
    EXPECT_EQ(synth.position(), 100u);
    EXPECT_EQ(synth.last_change(), 100u);
    synth.render(std::span(b).subspan(100, 200));
    EXPECT_TRUE(std::equal(a.begin() + 100, a.end(), b.begin() + 100));
}

TEST(speaker_synth, a_change_for_a_sample_already_played_takes_effect_at_once) {
    pc::speaker_synth synth(rate);
    std::vector<std::int16_t> out(480);
    synth.render(out);
    synth.change(1ms, 1864);  // sample 48, already rendered
    synth.render(out);
    EXPECT_NE(out[0], 0);
    synth.silence();
    synth.render(out);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](auto v) { return v == 0; }));
}

// The game silences the speaker in every frame: a silence on a silent
// speaker, or a tone it already plays, waits for nothing and sounds the same.
TEST(speaker_synth, a_change_to_what_already_sounds_waits_for_nothing) {
    pc::speaker_synth plain(rate), repeated(rate);
    repeated.change(1ms, 0);
    EXPECT_TRUE(repeated.idle());
    for (auto* s : {&plain, &repeated}) s->change(3ms, 1864);
    repeated.change(5ms, 1864);
    for (auto* s : {&plain, &repeated}) s->change(16ms, 0);
    repeated.change(20ms, 0);
    std::vector<std::int16_t> a(rate / 20), b(rate / 20);
    plain.render(a);
    repeated.render(b);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(repeated.idle());
}

}  // namespace
