// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
#include "hall/store.hpp"

namespace pelmak::hall {

// The text alone picks the database: either PostgreSQL scheme at its very start, in lower case, or
// else a SQLite path.
bool is_postgres(const std::string& db) {
    return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

std::unique_ptr<store> open_store(const std::string& db, int connections) {
    if (is_postgres(db)) return open_postgres(db, connections);
    return open_sqlite(db, connections);
}

}  // namespace pelmak::hall
