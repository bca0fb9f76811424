// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// What the hall answers, apart from HTTP itself: a key file submitted,
// replayed and kept once; the best games; one game and its key file. Each
// answer is a status and a body (JSON, or the key file).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hall/replay.hpp"
#include "hall/replay_pool.hpp"
#include "hall/store.hpp"

namespace pelmak::hall {

inline constexpr int default_best = 10, most_best = 100;

struct answer {
    int status = 200;
    std::string body;
    std::string type = "application/json";
    std::int64_t created = 0;  // the id of a game kept by this answer (201)
    int retry_after = 0;       // seconds, for 503
};

// The JSON of an entry: {"id", "name", "score", "level", "frames", "when"};
// when in UTC, as 2025-01-31T12:00:00.000Z.
std::string entry_json(const game_entry& e);
std::string error_json(std::string_view message);
std::string iso_time(std::int64_t ms);

class service {
  public:
    // Replays on workers threads with up to queue games waiting.
    service(store& db, replay_limits limits, int workers, int queue);

    // POST /api/games?name=NAME: 201 with the new entry, 200 with the one
    // kept before for the same key file, 400/413/422 refused, 503 when the
    // workers are all busy or the database fails.
    answer submit(std::string_view body, std::string_view name);
    // GET /api/best?limit=N (the text of N, if given).
    answer best(std::optional<std::string_view> limit);
    // GET /api/games/ID and /api/games/ID.keys (the text of ID).
    answer game(std::string_view id);
    answer keys(std::string_view id);

  private:
    store& db_;
    replay_limits limits_;
    replay_pool pool_;
};

// A decimal number from 1 to most, digits only; none otherwise.
std::optional<std::int64_t> whole_number(std::string_view text, std::int64_t most);

}  // namespace pelmak::hall
