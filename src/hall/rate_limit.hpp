// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// How often one client may ask: a bucket of tokens for each, refilled at a
// steady rate; a request takes one, and one that finds none is told how long
// to wait. The buckets are bounded in number: when there are too many, the
// full ones (clients quiet for a while) are forgotten.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace pelmak::hall {

class rate_limit {
  public:
    using clock = std::chrono::steady_clock;

    // per_minute tokens a minute, at most burst held; 0 per_minute: no limit.
    rate_limit(double per_minute, double burst, std::size_t most_clients = 100'000);

    // 0 when the client may go on (a token taken); otherwise the whole
    // seconds until it may.
    int take(const std::string& client, clock::time_point now = clock::now());

  private:
    struct bucket {
        double tokens;
        clock::time_point at;
    };
    void forget_quiet(clock::time_point now);

    const double per_second_, burst_;
    const std::size_t most_clients_;
    std::mutex mutex_;
    std::unordered_map<std::string, bucket> buckets_;
};

}  // namespace pelmak::hall
