// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
#include "hall/rate_limit.hpp"

#include <algorithm>
#include <cmath>

namespace pelmak::hall {

// Each take first adds the tokens earned since the client's last call, then spends one, so no
// timer refills the buckets. The mutex is held while take or forget_quiet touches them. A burst
// below 1 is raised to 1, as a smaller bucket could never hold the token a request costs.
rate_limit::rate_limit(double per_minute, double burst, std::size_t most_clients)
    : per_second_(per_minute / 60), burst_(std::max(burst, 1.0)), most_clients_(most_clients) {}

void rate_limit::forget_quiet(clock::time_point now) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
        const double seconds = std::chrono::duration<double>(now - it->second.at).count();
        if (it->second.tokens + seconds * per_second_ >= burst_)
            it = buckets_.erase(it);
        else
            ++it;
    }
    // Still too many busy clients: all start afresh rather than grow.
    if (buckets_.size() >= most_clients_) buckets_.clear();
}

int rate_limit::take(const std::string& client, clock::time_point now) {
    if (per_second_ <= 0) return 0;
    const std::lock_guard lock(mutex_);
    auto it = buckets_.find(client);
    if (it == buckets_.end()) {
        if (buckets_.size() >= most_clients_) forget_quiet(now);
        it = buckets_.emplace(client, bucket{burst_, now}).first;
    }
    bucket& b = it->second;
    const double seconds = std::chrono::duration<double>(now - b.at).count();
    // The elapsed time is held at 0 or more: now is read before the lock, so another thread may
    // have stored a later time.
    b.tokens = std::min(burst_, b.tokens + std::max(seconds, 0.0) * per_second_);
    b.at = now;
    if (b.tokens >= 1) {
        b.tokens -= 1;
        return 0;
    }
    // With 0.2 tokens left at 0.5 a second, (1 - 0.2) / 0.5 = 1.6, told as 2 s.
    return std::max(1, static_cast<int>(std::ceil((1 - b.tokens) / per_second_)));
}

}  // namespace pelmak::hall
