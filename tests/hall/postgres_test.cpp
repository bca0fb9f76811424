// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The hall on PostgreSQL, a private server started for these tests: the
// tests of every store, two hall processes on one database, and a kill -9
// under load. Skipped (status 77) only when the server programs are absent.
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <memory>

#include "durability.hpp"
#include "hall/store.hpp"
#include "private_postgres.hpp"
#include "store_suite.hpp"

namespace pelmak::hall_test {

std::unique_ptr<private_postgres> server;

namespace {

std::string fresh_database(const std::string& test_name) {
    static std::atomic<int> count{0};
    std::string name = "t" + std::to_string(++count) + "_";
    for (const char c : test_name.substr(0, 40))
        name += std::isalnum(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : '_';
    server->create(name);
    return server->uri(name);
}

}  // namespace
}  // namespace pelmak::hall_test

namespace pelmak::hall {
INSTANTIATE_TEST_SUITE_P(PostgreSQL, store_test,
                         testing::Values(database_maker(hall_test::fresh_database)),
                         [](const auto&) { return "server"; });
}  // namespace pelmak::hall

namespace pelmak::hall_test {
namespace {

int json_size(const std::string& list) {
    return static_cast<int>(std::count(list.begin(), list.end(), '{'));
}

class OnPostgres : public scratch_test {
  protected:
    std::vector<std::string> db(const std::string& uri) { return {"--db", uri, "--rate", "0"}; }
};

TEST_F(OnPostgres, TwoHallsOnOneDatabaseKeepAFileSentToBothOnce) {
    const std::string uri = fresh_database("two_halls");
    hall_process a(dir(), db(uri)), b(dir(), db(uri));
    one_file_sent_at_once_is_kept_once({&a, &b}, demo("level2"));
    // What one kept, the other serves.
    const auto best = b.client().Get("/api/best");
    ASSERT_TRUE(best);
    const auto id = id_of(best->body);
    EXPECT_EQ(a.client().Get("/api/games/" + std::to_string(id) + ".keys")->body, demo("level2"));
}

TEST_F(OnPostgres, AKill9UnderLoadLosesNoGameItAnsweredFor) {
    killed_under_load_loses_nothing(dir(), db(fresh_database("kill")));
}

TEST_F(OnPostgres, ADatabaseNotThereAtTheStartEndsItWithStatus3) {
    const outcome o = run_hall({"--db", server->uri("no_such_database")});
    EXPECT_EQ(o.status, 3);
    EXPECT_NE(o.err.find("cannot reach the database"), std::string::npos) << o.err;
}

// A server of its own, as this one is stopped and started again.
TEST_F(OnPostgres, WhileTheDatabaseIsAwayTheHallSaysSoAndAfterwardsGoesOn) {
    private_postgres own;
    hall_process hall(dir(), db(own.uri()));
    auto c = hall.client();
    ASSERT_EQ(c.Post("/api/games", demo("repair"), "text/plain")->status, 201);
    // Several connections open, all of which the stop will break.
    {
        std::vector<std::thread> readers;
        for (int i = 0; i < 8; ++i)
            readers.emplace_back([&] { (void)hall.client().Get("/api/best?limit=100"); });
        for (auto& r : readers) r.join();
    }
    own.stop();
    const auto away = c.Post("/api/games", demo("level2"), "text/plain");
    EXPECT_EQ(away->status, 503);
    EXPECT_EQ(away->get_header_value("Retry-After"), "5");
    EXPECT_EQ(c.Get("/api/best")->status, 503);
    own.start();
    // The broken connections were dropped: new ones are made.
    const auto back = c.Post("/api/games", demo("level2"), "text/plain");
    EXPECT_EQ(back->status, 201) << back->body;
    EXPECT_EQ(json_size(c.Get("/api/best")->body), 2);
}

}  // namespace
}  // namespace pelmak::hall_test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!pelmak::hall_test::private_postgres::programs()) {
        std::cout << "skipped: no PostgreSQL server programs (tools/install-deps hall)\n";
        return 77;
    }
    try {
        pelmak::hall_test::server = std::make_unique<pelmak::hall_test::private_postgres>();
    } catch (const std::exception& e) {
        std::cerr << "cannot start a PostgreSQL server: " << e.what() << '\n';
        return 1;
    }
    const int status = RUN_ALL_TESTS();
    pelmak::hall_test::server.reset();
    std::filesystem::remove_all(pelmak::scratch_dir());
    return status;
}
