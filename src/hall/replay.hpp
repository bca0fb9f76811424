// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The proof of a game: the key file a player sends, checked by the key-file
// reader the desktop uses and replayed on the game itself on a headless host,
// bounded in frames and in time. What it reaches (score, level, frames) is
// the game's result; nothing the sender claims counts.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "game/game.hpp"
#include "platform/key_script.hpp"

namespace pelmak::hall {

// The largest key file taken: 1 MiB.
inline constexpr std::size_t most_key_file_bytes = std::size_t{1} << 20;

// A key file refused, with the HTTP status that says why: 400 (it cannot be
// read, as the desktop would refuse it), 413 (too large) or 422 (read, but
// its game does not end within the bounds).
struct refusal {
    int status = 400;
    std::string error;  // one line
};

// The keys of a key file that reads, or why it does not: empty, larger than
// most_key_file_bytes, a NUL byte, or the reader's fault with its line.
std::variant<std::vector<pc::scripted_key>, refusal> read_keys(std::string_view body);

struct replay_limits {
    std::uint64_t frames = 1'000'000;        // more frames than this and the game is not over
    std::chrono::milliseconds time{20'000};  // of the wall clock, for one replay
};

// What a game played to its end reached.
struct game_result {
    std::int16_t score = 0;
    std::int16_t level = 1;
    std::uint64_t frames = 0;
};

// Watches a replay (tests): the record after every frame, with the virtual
// time of the headless host.
using replay_watch = std::function<void(const game_state& s, std::chrono::nanoseconds time)>;

// Plays the keys on a new machine of this thread. The game has ended when its
// last life was lost or it was left by Escape; keys that run out during play
// leave the ball to end it. Refused with 422 when the game never starts (no
// keys) or has not ended within the limits.
std::variant<game_result, refusal> replay(std::vector<pc::scripted_key> keys,
                                          const replay_limits& limits,
                                          const replay_watch& watch = {});

// read_keys and then replay.
std::variant<game_result, refusal> verify(std::string_view body, const replay_limits& limits);

}  // namespace pelmak::hall
