// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The sound-lag test's figures from its recordings (lag_figures.hpp):
//
//   sound_lag_figures PLAYED.csv CLOCK APPEARED HEARD DRY
//
// PLAYED is the headless game's --tones file, CLOCK sink_recorder's readings,
// APPEARED the output of xctl appear, HEARD tone_probe's tones of the
// recording, DRY how often the sound server ran the game's stream dry. Prints
// the figures; exits 1 with a line "FAIL: ..." on a gross fault, 2 when an
// input cannot be read.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "lag_figures.hpp"

namespace {

using namespace pelmak::test;

[[noreturn]] void unreadable(const std::string& what) {
    std::fprintf(stderr, "sound_lag_figures: %s\n", what.c_str());
    std::exit(2);
}

std::vector<std::vector<double>> rows_of(const char* path, std::size_t columns, int header,
                                         char separator = ' ') {
    std::ifstream in(path);
    if (!in) unreadable(std::string(path) + ": cannot read");
    std::string error;
    auto rows = read_rows(in, columns, header, error, separator);
    if (!error.empty()) unreadable(std::string(path) + ": " + error);
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: sound_lag_figures PLAYED.csv CLOCK APPEARED HEARD DRY\n");
        return 2;
    }
    std::vector<played_tone> played;
    for (const auto& r : rows_of(argv[1], 2, 1, ',')) played.push_back({r[0], r[1]});
    std::vector<clock_reading> clock;
    for (const auto& r : rows_of(argv[2], 2, 0)) clock.push_back({r[0], r[1]});
    std::vector<appearance> appeared;
    for (const auto& r : rows_of(argv[3], 2, 0)) appeared.push_back({r[0], r[1]});
    std::vector<heard_tone> heard;
    for (const auto& r : rows_of(argv[4], 3, 0)) heard.push_back({r[0], r[1], r[2]});
    char* end = nullptr;
    const long dry = std::strtol(argv[5], &end, 10);
    if (*argv[5] == '\0' || *end != '\0' || dry < 0)
        unreadable(std::string("DRY '") + argv[5] + "' is not a count");

    const lag_figures f = measure(played, clock, appeared, heard, static_cast<int>(dry));
    std::cout << report(f);
    const std::string wrong = fault(f);
    if (wrong.empty()) return 0;
    std::cout << "FAIL: " << wrong << '\n';
    return 1;
}
