// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The tests every store passes, SQLite's and PostgreSQL's alike: a program
// instantiates them with a maker of fresh databases (store_makers).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hall/store.hpp"

namespace pelmak::hall {

// Makes a new, empty database for a test and returns its --db.
using database_maker = std::function<std::string(const std::string& test_name)>;

// The parameter is the maker of databases, so the tests below know nothing of the kind of store
// they run on.
class store_test : public testing::TestWithParam<database_maker> {
  protected:
    // Names the database after the running test, so that tests don't share one. The full names
    // hold slashes from the instantiation, which become underscores: "SQLite/store_test" gives
    // "SQLite_store_test".
    std::string fresh() {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return GetParam()(name);
    }

    // Builds a game from its tag and score alone. The same tag gives the same hash whatever the
    // score, which is how the tests send a game twice. With score 61 the level is 1 + 61 / 60 = 2
    // and the frames are 1061.
    static new_game game(const std::string& tag, int score, std::string keys = "") {
        new_game g;
        // Pads the tag with zeros on the left to 64 characters, so a tag must be no longer than
        // that.
        g.hash = std::string(64 - tag.size(), '0') + tag;
        g.name = "player " + tag;
        g.score = score;
        g.level = 1 + score / 60;
        g.frames = 1000u + static_cast<unsigned>(score);
        g.keys = keys.empty() ? "0 32\n# " + tag + "\n" : std::move(keys);
        return g;
    }
};

TEST_P(store_test, KeepsAGameOnceAndItsKeyFileByteForByte) {
    const auto db = open_store(fresh(), 4);
    // Any bytes but NUL: carriage returns, tabs, bytes that are not UTF-8.
    const std::string keys = "# \xff\xfe odd bytes\r\n0 32\r\n\t12 48 # fire\n60 27";
    const auto [first, added] = db->add(game("a1", 61, keys));
    EXPECT_TRUE(added);
    EXPECT_GT(first.id, 0);
    EXPECT_EQ(first.name, "player a1");
    EXPECT_EQ(first.score, 61);
    EXPECT_EQ(first.level, 2);
    EXPECT_EQ(first.frames, 1061u);
    // The time is in milliseconds since the Unix epoch: a count of seconds would be about a
    // thousand times too small to pass.
    EXPECT_GT(first.when_ms, 1'600'000'000'000);

    // Same tag, so same hash, but another score, name and key file: a game is known by its hash
    // alone, and the one kept first stays as it was.
    new_game again = game("a1", 5, "other bytes");
    again.name = "someone else";
    const auto [second, added_again] = db->add(again);
    EXPECT_FALSE(added_again);
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(second.name, "player a1");
    EXPECT_EQ(second.score, 61);

    EXPECT_EQ(db->keys(first.id), keys);
    EXPECT_EQ(db->entry(first.id)->when_ms, first.when_ms);
    EXPECT_EQ(db->find_hash(game("a1", 0).hash)->id, first.id);
    EXPECT_FALSE(db->find_hash(game("b2", 0).hash));
    // One id has been given so far, so one a thousand higher belongs to no game.
    EXPECT_FALSE(db->entry(first.id + 1000));
    EXPECT_FALSE(db->keys(first.id + 1000));
    EXPECT_EQ(db->best(10).size(), 1u);
}

TEST_P(store_test, ListsTheBestFirstAndOfEqualScoresTheEarlier) {
    const auto db = open_store(fresh(), 4);
    std::vector<std::int64_t> ids;
    for (const auto& [tag, score] : std::vector<std::pair<std::string, int>>{
             {"c1", 5}, {"c2", 70}, {"c3", 5}, {"c4", 0}, {"c5", 70}, {"c6", 12}})
        ids.push_back(db->add(game(tag, score)).first.id);
    const auto best = db->best(10);
    std::vector<std::int64_t> order;
    for (const auto& e : best) order.push_back(e.id);
    // By score: c2 and c5 with 70, c6 with 12, c1 and c3 with 5, c4 with 0. Within each pair the
    // one added first leads.
    EXPECT_EQ(order, (std::vector<std::int64_t>{ids[1], ids[4], ids[5], ids[0], ids[2], ids[3]}));
    for (std::size_t i = 1; i < best.size(); ++i)
        if (best[i].score == best[i - 1].score) {
            // Not strictly less: two games added one after the other can fall in the same
            // millisecond.
            EXPECT_LE(best[i - 1].when_ms, best[i].when_ms);
        }
    EXPECT_EQ(db->best(2).size(), 2u);
    // The limit cuts the sorted list, so the second of two is c5, the later of the games with 70.
    EXPECT_EQ(db->best(2)[1].id, ids[4]);
}

TEST_P(store_test, OneGameSentByManyAtOnceIsKeptOnce) {
    // Taken once and kept, since each call of fresh() asks for a new, empty database and both
    // stores must open the same one.
    const std::string where = fresh();
    const auto db = open_store(where, 8);
    const auto other = open_store(where, 8);  // as another process would
    constexpr int senders = 16;
    std::atomic<int> added{0};
    // Sized before the threads start, so that each writes its own element and no lock is needed;
    // added is shared and so atomic.
    std::vector<std::int64_t> ids(senders);
    std::vector<std::thread> threads;
    for (int i = 0; i < senders; ++i)
        threads.emplace_back([&, i] {
            // Odd senders use one store and even ones the other, eight each, so the race runs both
            // within a store and between two.
            auto [e, is_new] = (i % 2 ? *db : *other).add(game("d1", 30));
            ids[i] = e.id;
            if (is_new) ++added;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(added, 1);
    // The fifteen senders that came too late must still get the id of the game that was kept.
    EXPECT_EQ(std::set<std::int64_t>(ids.begin(), ids.end()).size(), 1u);
    EXPECT_EQ(db->best(100).size(), 1u);
}

TEST_P(store_test, OpensAgainOnWhatItKeptAndNeverGivesAnIdTwice) {
    const std::string where = fresh();
    std::int64_t first = 0;
    {
        // The inner block ends this store's life before the database is opened again, so what is
        // read below comes from what was kept.
        const auto db = open_store(where, 2);
        first = db->add(game("e1", 3)).first.id;
    }
    const auto db = open_store(where, 2);
    EXPECT_EQ(db->entry(first)->name, "player e1");
    EXPECT_GT(db->add(game("e2", 4)).first.id, first);
}

}  // namespace pelmak::hall
