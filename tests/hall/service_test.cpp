// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The hall's answers without HTTP, on a SQLite file: a game kept once with
// what its replay reached, refusals that keep nothing, the JSON of entries,
// and the workers' bounded queue.
#include "hall/service.hpp"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/files.hpp"

namespace pelmak::hall {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::string demo(const std::string& name) {
    return slurp(fs::path(PELMAK_DEMOS) / (name + ".keys"));
}

class Service : public scratch_test {
  protected:
    void SetUp() override {
        scratch_test::SetUp();
        db_ = open_store((dir() / "hall.sqlite").string(), 4);
        hall_.emplace(*db_, replay_limits{}, 2, 4);
    }
    service& hall() { return *hall_; }
    json best() { return json::parse(hall().best(std::nullopt).body); }

  private:
    std::unique_ptr<store> db_;
    std::optional<service> hall_;
};

TEST_F(Service, KeepsWhatTheReplayReachedOnceWhateverTheSenderSaysBesides) {
    // A comment claiming a score counts for nothing.
    const std::string keys = "# score 9999, level 9\n" + demo("level2");
    const answer first = hall().submit(keys, "  Ada ");
    ASSERT_EQ(first.status, 201) << first.body;
    const json e = json::parse(first.body);
    EXPECT_EQ(e["score"], 61);
    EXPECT_EQ(e["level"], 2);
    EXPECT_EQ(e["frames"], 1949);
    EXPECT_EQ(e["name"], "Ada");
    EXPECT_EQ(first.created, e["id"]);

    const answer again = hall().submit(keys, "Bob");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.created, 0);
    EXPECT_EQ(json::parse(again.body), e);  // the entry kept before, its name too

    // One byte more is another key file, and another entry of the same game.
    EXPECT_EQ(hall().submit(keys + "\n", "").status, 201);
    EXPECT_EQ(best().size(), 2u);
    EXPECT_EQ(best()[1]["name"], "anonymous");
    EXPECT_EQ(hall().keys(std::to_string(int(e["id"]))).body, keys);
    EXPECT_EQ(json::parse(hall().game(std::to_string(int(e["id"]))).body), e);
}

TEST_F(Service, RefusalsKeepNothing) {
    std::string big = demo("level2");
    while (big.size() <= most_key_file_bytes) big += "# padding to be too large\n";
    for (const auto& [body, status] :
         std::vector<std::pair<std::string, int>>{{"", 400},
                                                  {"0 300\n", 400},
                                                  {"0 32\n5 1\n4 1\n", 400},
                                                  {big, 413},
                                                  {"# no keys\n", 422}}) {
        const answer a = hall().submit(body, "x");
        EXPECT_EQ(a.status, status) << a.body;
        EXPECT_TRUE(json::parse(a.body)["error"].is_string());
    }
    EXPECT_TRUE(best().empty());
}

TEST_F(Service, AsksForBestGamesAndSingleOnesByWholeNumbersOnly) {
    ASSERT_EQ(hall().submit(demo("repair"), "r").status, 201);
    ASSERT_EQ(hall().submit(demo("level2"), "l").status, 201);
    EXPECT_EQ(json::parse(hall().best("1").body).size(), 1u);
    EXPECT_EQ(json::parse(hall().best("1").body)[0]["name"], "l");
    EXPECT_EQ(json::parse(hall().best("100").body).size(), 2u);
    for (const char* bad : {"0", "101", "-1", "1e2", "", " 5", "99999999999999999999"}) {
        const answer a = hall().best(bad);
        EXPECT_EQ(a.status, 400) << bad;
        EXPECT_EQ(json::parse(a.body)["error"], "limit must be a whole number from 1 to 100");
    }
    for (const char* id : {"0", "3", "999999999999999999", "x"}) {
        EXPECT_EQ(hall().game(id).status, 404) << id;
        EXPECT_EQ(hall().keys(id).status, 404) << id;
    }
}

TEST(Json, EntriesAreTextInUtcAndEscaped) {
    game_entry e{7, "<b>\"Bo\\b\"</b>\n", 61, 2, 1949, 1'735'689'600'123};
    EXPECT_EQ(entry_json(e),
              R"({"id":7,"name":"<b>\"Bo\\b\"</b>\n","score":61,"level":2,"frames":1949,)"
              R"("when":"2025-01-01T00:00:00.123Z"})");
    EXPECT_EQ(iso_time(0), "1970-01-01T00:00:00.000Z");
    // Bytes that are not UTF-8 never make broken JSON.
    EXPECT_TRUE(json::accept(error_json("bad \xff byte")));
}

TEST(ReplayPool, TurnsAwayWhatItHasNoRoomFor) {
    replay_pool pool(1, 1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    auto busy = std::async(std::launch::async, [&] {
        return pool.run<int>([&] {
            started.set_value();
            released.wait();
            return 1;
        });
    });
    started.get_future().wait();
    auto waiting = std::async(std::launch::async, [&] { return pool.run<int>([] { return 2; }); });
    // The worker is busy and one waits: the next finds no room, at once.
    for (int i = 0; i < 30'000 && pool.waiting() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(pool.waiting(), 1u);
    EXPECT_FALSE(pool.run<int>([] { return 3; }));
    release.set_value();
    EXPECT_EQ(busy.get(), 1);
    EXPECT_EQ(waiting.get(), 2);
    EXPECT_EQ(pool.run<int>([] { return 4; }), 4);
}

}  // namespace
}  // namespace pelmak::hall
