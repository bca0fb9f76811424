// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// Where the hall keeps its games: a SQLite file (one machine; any number of
// hall processes on it) or PostgreSQL (any number of hall processes on any
// number of machines). Every call may come from any thread at once; each
// takes a connection of its own from a small pool.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pelmak::hall {

// A game on the board.
struct game_entry {
    std::int64_t id = 0;
    std::string name;
    int score = 0;
    int level = 1;
    std::uint64_t frames = 0;
    std::int64_t when_ms = 0;  // when it was kept: milliseconds since 1970 (UTC)
};

// A game to keep, its key file with it.
struct new_game {
    std::string hash;  // SHA-256 of keys, hexadecimal
    std::string name;
    int score = 0;
    int level = 1;
    std::uint64_t frames = 0;
    std::string keys;
};

// A database that cannot be opened, reached or used: one line.
class store_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class store {
  public:
    virtual ~store() = default;

    // The game whose key file has this hash, if kept.
    virtual std::optional<game_entry> find_hash(const std::string& hash) = 0;
    // Keeps the game unless one with the same hash is kept already (also by
    // another process at the same moment); returns the entry kept, and
    // whether it is the new one. Once it returns, the entry is on the disk.
    virtual std::pair<game_entry, bool> add(const new_game& game) = 0;
    // The best games: the highest score first, of equal scores the earlier.
    virtual std::vector<game_entry> best(int limit) = 0;
    virtual std::optional<game_entry> entry(std::int64_t id) = 0;
    // The key file of a game, byte for byte as it was sent.
    virtual std::optional<std::string> keys(std::int64_t id) = 0;
};

// Whether db names a PostgreSQL database (postgresql://... or postgres://...).
bool is_postgres(const std::string& db);

// Opens (creating the tables if need be) a SQLite file at path, or the
// PostgreSQL database that the URI names; connections up to the given
// number at once. Throws store_error.
std::unique_ptr<store> open_sqlite(const std::string& path, int connections);
std::unique_ptr<store> open_postgres(const std::string& uri, int connections);
std::unique_ptr<store> open_store(const std::string& db, int connections);

}  // namespace pelmak::hall
