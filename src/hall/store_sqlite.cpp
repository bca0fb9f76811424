// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The games in a SQLite file, in WAL mode: readers never wait for the
// writer, and every entry is on the disk (synchronous=FULL) before add
// returns, so a process killed at any moment loses no game it answered for.
#include <sqlite3.h>

#include <chrono>

#include "hall/connection_pool.hpp"
#include "hall/store.hpp"

namespace pelmak::hall {
namespace {

// Written to the file's user_version by set_up, which refuses a file holding a higher number.
constexpr int schema_version = 1;

// IF NOT EXISTS lets set_up run this on every start. UNIQUE on hash is what add's ON CONFLICT
// relies on, and AUTOINCREMENT keeps an id from being given out again. The index has the order of
// the best query, so that its LIMIT reads the first index entries without a sort.
constexpr const char* schema = R"(
CREATE TABLE IF NOT EXISTS games (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    hash TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    score INTEGER NOT NULL,
    level INTEGER NOT NULL,
    frames INTEGER NOT NULL,
    created_ms INTEGER NOT NULL,
    keys BLOB NOT NULL
);
CREATE INDEX IF NOT EXISTS games_best ON games (score DESC, created_ms, id);
)";

// statement::entry reads these by position, so their order must match it and the RETURNING list of
// the insert.
constexpr const char* entry_columns = "id, name, score, level, frames, created_ms";

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Owns one prepared statement that is run again and again: bind, step until done, then read no
// more columns. A failed prepare throws, so an existing object always has a usable s_.
class statement {
  public:
    statement(sqlite3* db, const std::string& sql) : db_(db) {
        if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr) !=
            SQLITE_OK)
            throw store_error(std::string("the database cannot be used: ") + sqlite3_errmsg(db));
    }
    ~statement() { sqlite3_finalize(s_); }
    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;

    // Starts anew with these values bound.
    template <class... Values>
    statement& bind(const Values&... values) {
        // SQLite refuses new values on a statement still in the middle of its rows, hence the
        // reset first. Parameters count from 1, which is why i is raised before its use.
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
        int i = 0;
        (bind_one(++i, values), ...);
        return *this;
    }
    // True for a row, false at the end.
    bool step() {
        const int rc = sqlite3_step(s_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        // Copied before the reset, which may itself change the connection's error message.
        const std::string message = sqlite3_errmsg(db_);
        sqlite3_reset(s_);
        throw store_error("the database failed: " + message);
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(s_, column); }
    std::string text(int column) const {
        // Read as a blob, so one function serves TEXT and BLOB columns and zero bytes inside
        // survive. SQLite gives a null pointer for a zero-length blob, which becomes an empty
        // string.
        const auto* p = static_cast<const char*>(sqlite3_column_blob(s_, column));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, column)))
                 : std::string();
    }
    game_entry entry() const {
        return {integer(0), text(1), int(integer(2)), int(integer(3)), std::uint64_t(integer(4)),
                integer(5)};
    }
    // Ends the read an unfinished statement holds open; a connection given back without it could
    // keep an old snapshot of the file.
    void done() { sqlite3_reset(s_); }

  private:
    void bind_one(int i, std::int64_t v) { sqlite3_bind_int64(s_, i, v); }
    void bind_one(int i, const std::string& v) {
        // SQLITE_STATIC makes no copy: the string must stay alive and unchanged until the last
        // step. The callers' arguments outlive their statements' runs.
        sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    }
    // Tells bytes from text, so that bind picks the overload storing a BLOB. It only refers to the
    // string.
    struct blob {
        const std::string& bytes;
    };
    void bind_one(int i, const blob& v) {
        sqlite3_bind_blob(s_, i, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_STATIC);
    }

  public:
    static blob as_blob(const std::string& bytes) { return blob{bytes}; }

  private:
    sqlite3* db_;
    sqlite3_stmt* s_ = nullptr;
};

void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // Copied into a string before the free, since the exception outlives SQLite's buffer.
        const std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw store_error("the database cannot be used: " + message);
    }
}

struct connection {
    explicit connection(const std::string& path, bool first) {
        // NOMUTEX leaves out SQLite's own lock, so only one thread at a time may use a connection;
        // the pool hands it to one holder. NOFOLLOW refuses a path that is a symbolic link.
        const int flags =
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
        if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
            // A failed open usually still leaves a handle, which holds the message and must be
            // closed.
            const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
            sqlite3_close(db);
            throw store_error(path + ": cannot open the database: " + message);
        }
        try {
            // Set before set_up, so that its locks too are waited for, up to 10 seconds.
            sqlite3_busy_timeout(db, 10'000);
            sqlite3_extended_result_codes(db, 1);
            if (first) set_up(path);
            // This setting belongs to the connection, not the file, so each one makes it; WAL mode
            // stays in the file and is set once. The statements below need the tables, hence come
            // after set_up.
            exec(db, "PRAGMA synchronous = FULL");
            find_hash.emplace(
                db, std::string("SELECT ") + entry_columns + " FROM games WHERE hash = ?");
            insert.emplace(db,
                           "INSERT INTO games (hash, name, score, level, frames, created_ms, keys) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (hash) DO NOTHING "
                           "RETURNING id, name, score, level, frames, created_ms");
            best.emplace(db, std::string("SELECT ") + entry_columns +
                                 " FROM games ORDER BY score DESC, created_ms, id LIMIT ?");
            by_id.emplace(db, std::string("SELECT ") + entry_columns + " FROM games WHERE id = ?");
            keys.emplace(db, "SELECT keys FROM games WHERE id = ?");
        } catch (...) {
            // The destructor does not run for a constructor that throws.
            close();
            throw;
        }
    }
    ~connection() { close(); }
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    // The first connection: WAL mode, and the tables made once.
    void set_up(const std::string& path) {
        statement mode(db, "PRAGMA journal_mode = WAL");
        mode.bind();
        if (!mode.step() || mode.text(0) != "wal")
            throw store_error(path + ": the database cannot be put in WAL mode");
        mode.done();
        statement version(db, "PRAGMA user_version");
        version.bind();
        const std::int64_t v = version.step() ? version.integer(0) : 0;
        version.done();
        if (v > schema_version)
            throw store_error(path + ": the database was made by a newer pelmak-hall (version " +
                              std::to_string(v) + ")");
        // Takes the write lock at once, so two processes starting together make the tables one
        // after the other. The version is written in the same transaction: tables and number
        // appear together or not at all.
        exec(db, "BEGIN IMMEDIATE");
        try {
            exec(db, schema);
            exec(db, ("PRAGMA user_version = " + std::to_string(schema_version)).c_str());
            exec(db, "COMMIT");
        } catch (...) {
            // Its result is ignored, so that the first error is the one reported.
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // Statements go first: sqlite3_close refuses a connection that still has any.
    void close() {
        find_hash.reset();
        insert.reset();
        best.reset();
        by_id.reset();
        keys.reset();
        if (db) sqlite3_close(db);
        db = nullptr;
    }

    sqlite3* db = nullptr;
    std::optional<statement> find_hash, insert, best, by_id, keys;
};

class sqlite_store final : public store {
  public:
    sqlite_store(const std::string& path, int connections)
        : pool_(connections, [path] { return std::make_unique<connection>(path, false); }) {
        // The first connection sets the file up and finds its faults now.
        first_ = std::make_unique<connection>(path, true);
    }

    std::optional<game_entry> find_hash(const std::string& hash) override {
        auto c = pool_.take();
        auto& s = c->find_hash->bind(hash);
        std::optional<game_entry> e;
        if (s.step()) e = s.entry();
        s.done();
        return e;
    }

    std::pair<game_entry, bool> add(const new_game& g) override {
        auto c = pool_.take();
        auto& s = c->insert->bind(g.hash, g.name, std::int64_t{g.score}, std::int64_t{g.level},
                                  static_cast<std::int64_t>(g.frames), now_ms(),
                                  statement::as_blob(g.keys));
        // A row means the game was inserted; a hash already there gives none, and the kept entry
        // is then looked up and returned with false.
        if (s.step()) {
            game_entry e = s.entry();
            // Past the row, so that the statement completes its commit.
            while (s.step()) {
            }
            return {std::move(e), true};
        }
        s.done();
        auto& f = c->find_hash->bind(g.hash);
        if (!f.step()) throw store_error("the database failed: the game neither kept nor found");
        game_entry e = f.entry();
        f.done();
        return {std::move(e), false};
    }

    std::vector<game_entry> best(int limit) override {
        auto c = pool_.take();
        // Equal scores put the earlier game first, then the lower id. SQLite takes a negative
        // limit as no limit.
        auto& s = c->best->bind(std::int64_t{limit});
        std::vector<game_entry> out;
        while (s.step()) out.push_back(s.entry());
        return out;
    }

    std::optional<game_entry> entry(std::int64_t id) override {
        auto c = pool_.take();
        auto& s = c->by_id->bind(id);
        std::optional<game_entry> e;
        if (s.step()) e = s.entry();
        s.done();
        return e;
    }

    std::optional<std::string> keys(std::int64_t id) override {
        auto c = pool_.take();
        auto& s = c->keys->bind(id);
        std::optional<std::string> k;
        // A game with empty keys gives an empty string; only an unknown id gives nullopt.
        if (s.step()) k = s.text(0);
        s.done();
        return k;
    }

  private:
    connection_pool<connection> pool_;
    // Runs no queries after the set-up. While it is open, no pool connection is the last to close,
    // which is when SQLite would remove the WAL file.
    std::unique_ptr<connection> first_;
};

}  // namespace

std::unique_ptr<store> open_sqlite(const std::string& path, int connections) {
    return std::make_unique<sqlite_store>(path, connections);
}

}  // namespace pelmak::hall
