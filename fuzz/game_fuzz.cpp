// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The whole game on a virtual clock, its keys taken from the input: before
// every frame one byte says how many keys arrive (0-3), each then one byte
// (0 is an extended key, whose scan code is the next byte). The game runs to
// its end or to a bound of frames; the record is checked after every frame.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "reliability/checked_game.hpp"

namespace {

// Enough for four balls to come down onto an idle ship: the game over is in reach.
constexpr std::uint64_t max_frames = 2500;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    auto next = [&]() -> std::optional<std::uint8_t> {
        if (at == size) return std::nullopt;
        return data[at++];
    };
    auto next_key = [&]() -> std::optional<pc::key> {
        const auto code = next();
        if (!code) return std::nullopt;
        if (*code != 0) return pc::key::plain(*code);
        return pc::key::ext(next().value_or(0));
    };
    const pelmak::reliability::player p = [&](const pelmak::reliability::moment& m,
                                              std::vector<pc::key>& keys) {
        if (m.blocked) {
            if (auto k = next_key()) keys.push_back(*k);
            return;
        }
        const int n = next().value_or(0) % 4;
        for (int i = 0; i < n; ++i)
            if (auto k = next_key()) keys.push_back(*k);
    };
    const auto r = pelmak::reliability::play_checked(p, max_frames);
    if (!r.fault.empty()) {
        std::fprintf(stderr, "game: %s\n", r.fault.c_str());
        std::abort();
    }
    return 0;
}
