// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The games in PostgreSQL, for several hall processes (on several machines)
// at once: the hash is unique, so that one key file sent to two of them at
// the same moment is kept once; the time of an entry is the database's.
#include <libpq-fe.h>

#include <utility>

#include "hall/connection_pool.hpp"
#include "hall/store.hpp"

namespace pelmak::hall {
namespace {

constexpr const char* schema = R"(
CREATE TABLE IF NOT EXISTS games (
    id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    hash TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    score INTEGER NOT NULL,
    level INTEGER NOT NULL,
    frames BIGINT NOT NULL,
    created_ms BIGINT NOT NULL
        DEFAULT floor(extract(epoch FROM clock_timestamp()) * 1000)::bigint,
    keys BYTEA NOT NULL
);
CREATE INDEX IF NOT EXISTS games_best ON games (score DESC, created_ms, id);
)";

// Any number for the lock that lets one process at a time make the tables.
constexpr const char* schema_lock = "7317402";

constexpr const char* entry_columns = "id, name, score, level, frames, created_ms";

struct result {
    explicit result(PGresult* r) : r(r) {}
    ~result() { PQclear(r); }
    result(result&& other) noexcept : r(std::exchange(other.r, nullptr)) {}
    result(const result&) = delete;
    result& operator=(const result&) = delete;
    PGresult* r;

    int rows() const { return PQntuples(r); }
    std::string text(int row, int column) const {
        return std::string(PQgetvalue(r, row, column),
                           static_cast<std::size_t>(PQgetlength(r, row, column)));
    }
    std::int64_t integer(int row, int column) const {
        return std::stoll(std::string(PQgetvalue(r, row, column)));
    }
    game_entry entry(int row) const {
        return {integer(row, 0),
                text(row, 1),
                int(integer(row, 2)),
                int(integer(row, 3)),
                std::uint64_t(integer(row, 4)),
                integer(row, 5)};
    }
};

// The first line of libpq's message, which may run to several.
std::string first_line(const char* message) {
    std::string m = message ? message : "";
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    if (const auto nl = m.find('\n'); nl != std::string::npos) m.resize(nl);
    return m;
}

struct connection {
    explicit connection(const std::string& uri) {
        // The URI's own settings win over these, which come first.
        const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
        const char* values[] = {"10", "pelmak-hall", uri.c_str(), nullptr};
        conn = PQconnectdbParams(keys, values, 1);
        if (!conn || PQstatus(conn) != CONNECTION_OK) {
            const std::string message = conn ? first_line(PQerrorMessage(conn)) : "out of memory";
            PQfinish(conn);
            throw store_error("cannot reach the database: " + message);
        }
        // The server's notices ("already exists, skipping") are no news.
        PQsetNoticeProcessor(
            conn, [](void*, const char*) {}, nullptr);
        run("SET statement_timeout = '15s'");
    }
    ~connection() { PQfinish(conn); }
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    // A statement with text parameters (the last one binary when blob_last),
    // its rows in text.
    result run(const char* sql, std::initializer_list<std::string> params = {},
               bool blob_last = false, bool binary_rows = false) {
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        for (const auto& p : params) {
            values.push_back(p.data());
            lengths.push_back(static_cast<int>(p.size()));
            formats.push_back(0);
        }
        if (blob_last && !formats.empty()) formats.back() = 1;
        result r(PQexecParams(conn, sql, static_cast<int>(values.size()), nullptr, values.data(),
                              lengths.data(), formats.data(), binary_rows ? 1 : 0));
        const ExecStatusType status = PQresultStatus(r.r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const bool lost = PQstatus(conn) != CONNECTION_OK;
            const std::string message = first_line(PQerrorMessage(conn));
            if (lost) broken = true;
            throw store_error((lost ? "lost the database: " : "the database failed: ") + message);
        }
        return r;
    }

    // Statements without parameters, several at once.
    void script(const char* sql) {
        result r(PQexec(conn, sql));
        if (PQresultStatus(r.r) != PGRES_COMMAND_OK && PQresultStatus(r.r) != PGRES_TUPLES_OK) {
            if (PQstatus(conn) != CONNECTION_OK) broken = true;
            throw store_error("the database cannot be used: " + first_line(PQerrorMessage(conn)));
        }
    }

    PGconn* conn = nullptr;
    bool broken = false;
};

class postgres_store final : public store {
  public:
    postgres_store(const std::string& uri, int connections)
        : pool_(connections, [uri] { return std::make_unique<connection>(uri); }) {
        with_connection([](connection& c) {
            const std::string lock = std::string("SELECT pg_advisory_lock(") + schema_lock + ")";
            const std::string unlock =
                std::string("SELECT pg_advisory_unlock(") + schema_lock + ")";
            c.run(lock.c_str());
            try {
                c.script(schema);
            } catch (...) {
                if (!c.broken) c.run(unlock.c_str());
                throw;
            }
            c.run(unlock.c_str());
            return 0;
        });
    }

    std::optional<game_entry> find_hash(const std::string& hash) override {
        return with_connection([&](connection& c) -> std::optional<game_entry> {
            const result r = c.run(
                (std::string("SELECT ") + entry_columns + " FROM games WHERE hash = $1").c_str(),
                {hash});
            if (r.rows() == 0) return std::nullopt;
            return r.entry(0);
        });
    }

    std::pair<game_entry, bool> add(const new_game& g) override {
        return with_connection([&](connection& c) -> std::pair<game_entry, bool> {
            {
                const result r = c.run(
                    "INSERT INTO games (hash, name, score, level, frames, keys) "
                    "VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (hash) DO NOTHING "
                    "RETURNING id, name, score, level, frames, created_ms",
                    {g.hash, g.name, std::to_string(g.score), std::to_string(g.level),
                     std::to_string(g.frames), g.keys},
                    true);
                if (r.rows() == 1) return {r.entry(0), true};
            }
            const result r = c.run(
                (std::string("SELECT ") + entry_columns + " FROM games WHERE hash = $1").c_str(),
                {g.hash});
            if (r.rows() == 0)
                throw store_error("the database failed: the game neither kept nor found");
            return {r.entry(0), false};
        });
    }

    std::vector<game_entry> best(int limit) override {
        return with_connection([&](connection& c) {
            const result r = c.run((std::string("SELECT ") + entry_columns +
                                    " FROM games ORDER BY score DESC, created_ms, id LIMIT $1")
                                       .c_str(),
                                   {std::to_string(limit)});
            std::vector<game_entry> out;
            for (int i = 0; i < r.rows(); ++i) out.push_back(r.entry(i));
            return out;
        });
    }

    std::optional<game_entry> entry(std::int64_t id) override {
        return with_connection([&](connection& c) -> std::optional<game_entry> {
            const result r = c.run(
                (std::string("SELECT ") + entry_columns + " FROM games WHERE id = $1").c_str(),
                {std::to_string(id)});
            if (r.rows() == 0) return std::nullopt;
            return r.entry(0);
        });
    }

    std::optional<std::string> keys(std::int64_t id) override {
        return with_connection([&](connection& c) -> std::optional<std::string> {
            const result r =
                c.run("SELECT keys FROM games WHERE id = $1", {std::to_string(id)}, false, true);
            if (r.rows() == 0) return std::nullopt;
            return r.text(0, 0);
        });
    }

  private:
    // Runs f on a connection of the pool. A connection found lost is
    // dropped with every idle one (a server gone, or restarted, took them
    // all), and f runs once more on a new one: every call is safe to repeat
    // (a game kept by the lost try is found by the next).
    template <class F>
    auto with_connection(F f) -> decltype(f(std::declval<connection&>())) {
        for (int attempt = 0;; ++attempt) {
            auto c = pool_.take();
            try {
                return f(*c);
            } catch (const store_error&) {
                if (!c->broken && PQstatus(c->conn) == CONNECTION_OK) throw;
                c.broken();
                pool_.drop_idle();
                if (attempt > 0) throw;
            }
        }
    }

    connection_pool<connection> pool_;
};

}  // namespace

std::unique_ptr<store> open_postgres(const std::string& uri, int connections) {
    return std::make_unique<postgres_store>(uri, connections);
}

}  // namespace pelmak::hall
