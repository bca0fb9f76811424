// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The sound-lag test's figures (sound_lag.sh, through sound_lag_figures):
// each shot's blip heard through the sound server, timed by the server's
// clock, matched to the picture that first showed its shot, and the verdict
// on gross faults only (a blip lost or added, one of the wrong length, many
// blips far from their pictures); the fine figures are reported, never
// asserted.
#pragma once

#include <algorithm>
#include <cstdio>
#include <istream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace pelmak::test {

constexpr double sample_rate = 48000;
constexpr double ns_per_sample = 1e9 / sample_rate;

// A reading of the sound server's clock (sink_recorder): the sample of the
// recording the sink played at monotonic time `ns`.
struct clock_reading {
    double sample = 0;
    double ns = 0;
};

// A drawing that brought a new shot into the window (xctl appear): when it
// was seen, monotonic, and the X server's own time of it in milliseconds.
struct appearance {
    double seen_ns = 0;
    double server_ms = 0;
};

// A tone in the recording (tone_probe): start and length in milliseconds.
struct heard_tone {
    double start_ms = 0;
    double length_ms = 0;
    double hz = 0;
};

// A row of the headless game's --tones file: a tone started, or 0 for silence.
struct played_tone {
    double time_ms = 0;
    double hz = 0;
};

inline bool is_blip(double hz) {
    return hz > 639 && hz < 641;
}

// The blips the game sounds: a 640 Hz tone that silence follows (one that
// runs straight into a hit's tone is heard as one tone with it).
inline int blips_sounded(const std::vector<played_tone>& played) {
    int n = 0;
    for (std::size_t i = 1; i < played.size(); ++i)
        n += played[i - 1].hz == 640 && played[i].hz == 0;
    return n;
}

// The value at quantile q of the values (rounded to the nearer rank, half up);
// 0 for none.
inline double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(double(v.size() - 1) * q + 0.5)];
}

// When the sink played sample `first` of the recording: by the median offset
// of the clock's readings within half a second of it (a null sink plays a
// little faster than it says, and a rewind after a stream ran dry upsets a
// few readings). None when no reading is that near.
inline std::optional<double> heard_at_ns(const std::vector<clock_reading>& clock, double first) {
    std::vector<double> offsets;
    for (const clock_reading& r : clock) {
        if (r.sample > first - sample_rate / 2 && r.sample < first + sample_rate / 2)
            offsets.push_back(r.ns - r.sample * ns_per_sample);
    }
    if (offsets.empty()) return std::nullopt;
    return quantile(offsets, 0.5) + first * ns_per_sample;
}

// The lag of a blip heard at `heard_ns` behind its shot's picture: the latest
// picture of a new shot up to 100 ms before it, else the nearest one up to
// 20 ms after it (a blip ahead of its picture). None when no picture is
// that near (hidden by a rebuilt picture, or a watcher woken too late to see
// it).
inline std::optional<double> lag_ns(const std::vector<appearance>& appeared, double heard_ns) {
    std::optional<double> before, ahead;
    for (const appearance& a : appeared) {
        const double d = heard_ns - a.seen_ns;
        if (d >= 0 && d < 100e6 && (!before || d < *before)) before = d;
        if (d < 0 && d > -20e6 && (!ahead || d > *ahead)) ahead = d;
    }
    return before ? before : ahead;
}

struct lag_figures {
    int expected = 0;                // blips the headless game sounds
    int blips = 0;                   // blips heard
    int dry = 0;                     // times the server ran the game's stream dry
    int odd_lengths = 0;             // blips shorter than 2 ms or longer than 60 ms
    std::vector<double> lags_ms;     // of the blips matched to a picture
    std::vector<double> lengths_ms;  // of every blip heard
    std::vector<double> delays_ms;   // from the X server's drawing to the picture seen
};

inline lag_figures measure(const std::vector<played_tone>& played,
                           const std::vector<clock_reading>& clock,
                           const std::vector<appearance>& appeared,
                           const std::vector<heard_tone>& heard, int dry) {
    lag_figures f;
    f.expected = blips_sounded(played);
    f.dry = dry;
    for (const appearance& a : appeared) f.delays_ms.push_back(a.seen_ns / 1e6 - a.server_ms);
    for (const heard_tone& t : heard) {
        if (!is_blip(t.hz)) continue;
        ++f.blips;
        f.lengths_ms.push_back(t.length_ms);
        // A blip lasts a frame: its pauses are 13 to 18 ms, and a frame that a
        // busy machine woke late runs that much longer (14 ms more was seen
        // beside a full parallel test run). Past 60 ms, three frames, the tone
        // outlived its frame: that is a fault, not load.
        f.odd_lengths += t.length_ms < 2 || t.length_ms > 60;
        const std::optional<double> at = heard_at_ns(clock, t.start_ms * sample_rate / 1000);
        if (!at) continue;
        if (const std::optional<double> lag = lag_ns(appeared, *at))
            f.lags_ms.push_back(*lag / 1e6);
    }
    return f;
}

// What is grossly wrong, or nothing. Each time the stream ran dry may cut a
// blip in two (and it upsets the recording's time line for a moment), so
// each excuses one blip more or fewer, or one of an odd length.
inline std::string fault(const lag_figures& f) {
    // A blip and the next shot's, less than a millisecond apart, are heard as one.
    if (f.blips > f.expected + f.dry || f.blips < f.expected * 0.98 - f.dry)
        return "blips lost or added";
    // Blips far ahead of their pictures or far behind them match none.
    if (double(f.lags_ms.size()) < f.blips * 0.8)
        return "too few blips within 20 ms before and 100 ms after a shot seen";
    if (f.odd_lengths > f.dry)
        return std::to_string(f.odd_lengths) + " blips shorter than 2 or longer than 60 ms";
    return "";
}

inline std::string report(const lag_figures& f) {
    const auto minmax = [](const std::vector<double>& v) {
        return v.empty() ? std::pair{0.0, 0.0}
                         : std::pair{*std::min_element(v.begin(), v.end()),
                                     *std::max_element(v.begin(), v.end())};
    };
    const auto [lag_low, lag_high] = minmax(f.lags_ms);
    const auto [length_low, length_high] = minmax(f.lengths_ms);
    char text[512];
    std::snprintf(text, sizeof text,
                  "lag from picture to sound: median %.1f ms, p99 %.1f ms, %.1f to %.1f ms "
                  "(%zu shots seen of %d heard)\n"
                  "blips: %d of the %d the game sounds, %.2f to %.2f ms long\n"
                  "pictures seen %.2f ms median after the X server drew them (its clock "
                  "counts whole ms)\n",
                  quantile(f.lags_ms, 0.5), quantile(f.lags_ms, 0.99), lag_low, lag_high,
                  f.lags_ms.size(), f.blips, f.blips, f.expected, length_low, length_high,
                  quantile(f.delays_ms, 0.5));
    return text;
}

// Reads rows of `columns` numbers separated by blanks (or by `separator`),
// after `header` lines, skipping empty ones; a row that is not is named in
// `error` ("line N: ...") and ends the reading.
inline std::vector<std::vector<double>> read_rows(std::istream& in, std::size_t columns, int header,
                                                  std::string& error, char separator = ' ') {
    std::vector<std::vector<double>> rows;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (number <= header || line.empty()) continue;
        if (separator != ' ') std::replace(line.begin(), line.end(), separator, ' ');
        std::istringstream fields(line);
        std::vector<double> row(columns);
        for (double& x : row) fields >> x;
        std::string rest;
        if (!fields || (fields >> rest)) {
            error = "line " + std::to_string(number) + ": expected " + std::to_string(columns) +
                    " numbers, read '" + line + "'";
            return rows;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace pelmak::test
