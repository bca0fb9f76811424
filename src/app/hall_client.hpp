// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The desktop's client of a hall of fame: a kept game's key file sent to it
// (POST /api/games?name=NAME), and the place of its entry among the best
// (GET /api/best?limit=N). Nothing is sent but what is asked for here. Every
// exchange is bounded: in the time it may take (to connect, between two
// reads or writes, and as a whole) and in the size of the answer read.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/hall_address.hpp"

namespace pelmak {

struct hall_limits {
    std::chrono::milliseconds connect{5000};  // to connect
    std::chrono::milliseconds idle{10000};    // between two reads or two writes
    std::chrono::milliseconds whole{30000};   // one exchange, from the start to the last byte
    std::size_t answer = 64 * 1024;           // bytes of an answer's body
    // Asked while waiting: true ends the exchange at once (a signal that
    // stops the program), its error then "stopped".
    std::function<bool()> stop{};
};

// An entry of the hall, as it answers for a game.
struct hall_entry {
    std::string id;
    int score = 0;
    int level = 0;
    std::uint64_t frames = 0;
};

struct hall_answer {
    enum class outcome {
        added,    // 201: a new entry
        known,    // 200: the same key file was there already
        refused,  // 4xx: the hall refused the game; error says why
        failed,   // no connection, no answer in time, or not a hall's answer; error says why
    } what = outcome::failed;
    hall_entry entry;  // added, known
    // refused: the hall's own error; failed: what went wrong. One line of
    // printable text either way.
    std::string error;
};

// Sends the key file to the hall under the name (empty: the hall's default).
hall_answer send_game(const hall_address& hall, std::string_view key_file, std::string_view name,
                      const hall_limits& limits = {});

// Where an entry is among the best of a hall.
struct hall_place {
    std::size_t place = 0;   // from 1; 0: not among them
    std::size_t looked = 0;  // how many of the best the hall listed (at most those asked for)
    bool operator==(const hall_place&) const = default;
};

// The place of the entry among the best `among` of the hall; none when the
// hall does not tell.
std::optional<hall_place> place_in_hall(const hall_address& hall, std::string_view id,
                                        std::size_t among, const hall_limits& limits = {});

}  // namespace pelmak
