// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
#include "hall/replay_pool.hpp"

namespace pelmak::hall {

// Jobs pass from push to the threads through waiting_, which mutex_ guards together with busy_ and
// stopping_; ready_ wakes a thread for each. A job runs with the mutex released, so the others go
// on meanwhile.
replay_pool::replay_pool(int workers, int queue)
    : most_waiting_(static_cast<std::size_t>(queue < 0 ? 0 : queue)) {
    for (int i = 0; i < (workers < 1 ? 1 : workers); ++i) threads_.emplace_back([this] { work(); });
}

replay_pool::~replay_pool() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
}

bool replay_pool::push(std::function<void()> job) {
    {
        const std::lock_guard lock(mutex_);
        // Running and waiting jobs count together, as a new job sits in waiting_ even when a
        // thread is idle. With 2 threads and a queue of 3, the sixth job is refused.
        if (stopping_ || busy_ + waiting_.size() >= threads_.size() + most_waiting_) return false;
        waiting_.push_back(std::move(job));
    }
    ready_.notify_one();
    return true;
}

void replay_pool::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            // Stopping alone does not end a thread: jobs already accepted are run first, so their
            // callers get a result.
            if (waiting_.empty()) return;
            job = std::move(waiting_.front());
            waiting_.pop_front();
            ++busy_;
        }
        job();
        const std::lock_guard lock(mutex_);
        --busy_;
    }
}

}  // namespace pelmak::hall
