// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The games in a SQLite file: the tests of every store, and what a file
// brings of its own (WAL mode, a file that is no hall's, a link).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "hall/store.hpp"
#include "store_suite.hpp"
#include "support/files.hpp"

namespace pelmak::hall {
namespace {

namespace fs = std::filesystem;

// The second function names the parameter, so the tests end in "/file"; a std::function has no
// readable name of its own.
INSTANTIATE_TEST_SUITE_P(SQLite, store_test,
                         testing::Values(database_maker([](const std::string& name) {
                             const fs::path p = scratch_dir() / (name + ".sqlite");
                             // A file left by an earlier run would bring its games along, and the
                             // tests count on an empty database. Removing a file that isn't there
                             // is no error.
                             fs::remove(p);
                             return p.string();
                         })),
                         [](const auto&) { return "file"; });

class SQLiteFile : public scratch_test {};

// Runs the SQL on a connection of its own, apart from the store's, and joins every value of every
// row with nothing between them. That suits queries with a single value as their answer; a NULL
// adds nothing.
std::string query(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    std::string out;
    sqlite3_exec(
        db, sql,
        [](void* o, int, char** values, char**) {
            *static_cast<std::string*>(o) += values[0] ? values[0] : "";
            // Any other value would make sqlite3_exec stop after this row.
            return 0;
        },
        &out, nullptr);
    sqlite3_close(db);
    return out;
}

TEST_F(SQLiteFile, IsInWalModeAndWholeOnTheDisk) {
    const fs::path file = dir() / "hall.sqlite";
    // Stays open during the queries below, so the game they count has been committed by the store
    // and not merely written out at its close.
    const auto db = open_store(file.string(), 2);
    new_game g;
    g.hash = std::string(64, 'a');
    g.name = "x";
    g.keys = "0 32\n";
    db->add(g);
    EXPECT_EQ(query(file, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(query(file, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(query(file, "SELECT count(*) FROM games"), "1");
}

TEST_F(SQLiteFile, ThatCannotBeUsedIsRefusedWithOneLine) {
    // SQLite opens such a file without complaint and looks at its header only when it first reads,
    // so the refusal has to come from a read.
    spit(dir() / "junk.sqlite", std::string(4096, 'j'));
    const fs::path newer = dir() / "newer.sqlite";
    // Opening a missing file and writing the version also creates it, so this one line makes the
    // whole database.
    query(newer, "PRAGMA user_version = 7");
    // The link's target doesn't exist: an open that followed the link would create it, which the
    // last check looks for.
    fs::create_symlink(dir() / "elsewhere.sqlite", dir() / "link.sqlite");
    struct {
        fs::path file;
        std::string error;
    } cases[] = {
        {dir() / "junk.sqlite", "file is not a database"},
        {newer, "made by a newer pelmak-hall (version 7)"},
        {dir() / "no-such-folder" / "hall.sqlite", "cannot open the database"},
        {dir() / "link.sqlite", "cannot open the database"},
    };
    for (const auto& c : cases) {
        try {
            open_store(c.file.string(), 1);
            // Reached only if open_store returned; without it a file wrongly accepted would pass
            // unnoticed.
            ADD_FAILURE() << c.file << " was opened";
        } catch (const store_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.error), std::string::npos) << what;
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        }
    }
    EXPECT_FALSE(fs::exists(dir() / "elsewhere.sqlite"));  // no file made through the link
}

}  // namespace
}  // namespace pelmak::hall
