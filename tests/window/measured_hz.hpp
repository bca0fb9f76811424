// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The frequency of a stretch of speaker samples, as the window tests measure it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pc::test {

// Frequency from the rising zero crossings of samples [first, last] at `rate`
// samples a second, the crossing points interpolated between samples; 0 with
// fewer than two crossings.
inline double measured_hz(std::span<const std::int16_t> s, std::size_t first, std::size_t last,
                          double rate) {
    std::vector<double> rising;
    for (std::size_t i = first + 1; i <= last; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double a = s[i - 1], b = s[i];
            rising.push_back(double(i - 1) + a / (a - b));
        }
    }
    if (rising.size() < 2) return 0;
    return rate * double(rising.size() - 1) / (rising.back() - rising.front());
}

}  // namespace pc::test
