// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// What the hall keeps whatever happens, against any database: a kill -9
// while clients send games loses none that was answered 201, and the hall
// starts again on the same database; one key file sent by many at once, to
// one hall or to several on one database, is kept once.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "hall_rig.hpp"

namespace pelmak::hall_test {

// The id in an answer's JSON, or 0.
inline std::int64_t id_of(const std::string& body) {
    const auto at = body.find("\"id\":");
    return at == std::string::npos ? 0 : std::atoll(body.c_str() + at + 5);
}

// args name the database (and anything else the halls need).
inline void killed_under_load_loses_nothing(const fs::path& dir,
                                            const std::vector<std::string>& args,
                                            const std::function<void()>& check_whole = {}) {
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::string>> kept;
    {
        hall_process hall(dir, args);
        std::atomic<int> answered{0};
        std::vector<std::thread> senders;
        for (int t = 0; t < 8; ++t)
            senders.emplace_back([&, t] {
                auto client = hall.client();
                for (int i = 0; i < 400; ++i) {
                    const std::string body = demo("repair") + "# sender " + std::to_string(t) +
                                             ", game " + std::to_string(i) + "\n";
                    const auto res = client.Post("/api/games?name=load", body, "text/plain");
                    if (!res) return;  // killed
                    if (res->status != 201) continue;
                    const std::lock_guard lock(mutex);
                    kept.emplace_back(id_of(res->body), body);
                    ++answered;
                }
            });
        for (int i = 0; i < 6000 && answered < 100; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_GE(answered, 100) << hall.err();
        hall.kill();
        for (auto& s : senders) s.join();
    }
    if (check_whole) check_whole();
    hall_process again(dir, args);
    auto client = again.client();
    std::size_t same = 0;
    for (const auto& [id, body] : kept) {
        const auto res = client.Get("/api/games/" + std::to_string(id) + ".keys");
        if (res && res->status == 200 && res->body == body) ++same;
    }
    EXPECT_EQ(same, kept.size());
    const auto res = client.Post("/api/games", demo("repair") + "# after the kill\n", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 201);
    EXPECT_GT(id_of(res->body), 0);
}

// Sixteen senders, spread over the halls given, send one key file at once.
inline void one_file_sent_at_once_is_kept_once(const std::vector<hall_process*>& halls,
                                               const std::string& body) {
    constexpr int senders = 16;
    std::vector<int> statuses(senders);
    std::vector<std::int64_t> ids(senders);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (int i = 0; i < senders; ++i)
        threads.emplace_back([&, i] {
            auto client = halls[static_cast<std::size_t>(i) % halls.size()]->client();
            ++ready;
            for (int w = 0; w < 5000 && ready < senders; ++w) std::this_thread::sleep_for(1ms);
            const auto res = client.Post("/api/games?name=same", body, "text/plain");
            statuses[i] = res ? res->status : -1;
            ids[i] = res ? id_of(res->body) : 0;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 201), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), senders - 1);
    EXPECT_EQ(std::set<std::int64_t>(ids.begin(), ids.end()).size(), 1u);
    const auto best = halls[0]->client().Get("/api/best?limit=100");
    ASSERT_TRUE(best);
    EXPECT_EQ(std::count(best->body.begin(), best->body.end(), '{'), 1) << best->body;
}

}  // namespace pelmak::hall_test
