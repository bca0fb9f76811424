// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// Reads the sound device's raw output (48 kHz, mono, signed 16-bit) and
// prints each tone on a line: its start and length in milliseconds and its
// frequency in hertz. Tones are told apart by at least 1 ms of silence.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "measured_hz.hpp"

namespace {

constexpr double rate = 48000;

void report(const std::vector<std::int16_t>& s, std::size_t first, std::size_t last) {
    const double hz = pc::test::measured_hz(s, first, last, rate);
    std::printf("%.3f %.3f %.2f\n", 1000.0 * double(first) / rate,
                1000.0 * double(last - first + 1) / rate, hz);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tone_probe FILE.raw\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "tone_probe: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::int16_t> s(bytes.size() / 2);
    for (std::size_t i = 0; i < s.size(); ++i) {
        s[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    const std::size_t gap = static_cast<std::size_t>(rate / 1000);
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == 0) ++i;
        if (i == s.size()) break;
        const std::size_t first = i;
        std::size_t last = i, zeros = 0;
        for (; i < s.size() && zeros < gap; ++i) {
            if (s[i] != 0) {
                last = i;
                zeros = 0;
            } else {
                ++zeros;
            }
        }
        report(s, first, last);
    }
    return 0;
}
