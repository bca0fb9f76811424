// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The workers that replay submitted games: a fixed number of threads (each
// with its own current machine) and a bounded queue in front of them, so
// that however many games arrive at once, only so many are replayed and so
// many wait; the rest are turned away at once.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pelmak::hall {

class replay_pool {
  public:
    replay_pool(int workers, int queue);
    ~replay_pool();
    replay_pool(const replay_pool&) = delete;
    replay_pool& operator=(const replay_pool&) = delete;

    // Runs job on a worker and waits for it; none, at once, when the queue
    // is full.
    template <class T>
    std::optional<T> run(std::function<T()> job) {
        std::packaged_task<T()> task(std::move(job));
        std::future<T> result = task.get_future();
        auto shared = std::make_shared<std::packaged_task<T()>>(std::move(task));
        if (!push([shared] { (*shared)(); })) return std::nullopt;
        return result.get();
    }

    int workers() const { return static_cast<int>(threads_.size()); }
    // Jobs waiting for a worker.
    std::size_t waiting() {
        const std::lock_guard lock(mutex_);
        return waiting_.size();
    }

  private:
    bool push(std::function<void()> job);
    void work();

    const std::size_t most_waiting_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> waiting_;
    std::size_t busy_ = 0;  // jobs being run
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace pelmak::hall
