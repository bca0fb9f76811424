// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// A few connections to a database, each used by one thread at a time: a
// caller takes one (made when none is idle and fewer than the most are
// open), waits a bounded time when all are in use, and gives it back by the
// end of its scope. A connection found broken is dropped instead.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "hall/store.hpp"

namespace pelmak::hall {

template <class Connection>
class connection_pool {
  public:
    using maker = std::function<std::unique_ptr<Connection>()>;

    connection_pool(int most, maker make) : most_(most < 1 ? 1 : most), make_(std::move(make)) {}

    class lease {
      public:
        lease(connection_pool& pool, std::unique_ptr<Connection> c)
            : pool_(&pool), c_(std::move(c)) {}
        lease(lease&& other) noexcept : pool_(other.pool_), c_(std::move(other.c_)) {}
        lease& operator=(lease&&) = delete;
        ~lease() {
            if (c_) pool_->give_back(std::move(c_), broken_);
        }
        Connection& operator*() const { return *c_; }
        Connection* operator->() const { return c_.get(); }
        // Drops the connection at the end instead of keeping it.
        void broken() { broken_ = true; }

      private:
        connection_pool* pool_;
        std::unique_ptr<Connection> c_;
        bool broken_ = false;
    };

    lease take() {
        std::unique_lock lock(mutex_);
        if (!free_.wait_for(lock, std::chrono::seconds(10),
                            [&] { return !idle_.empty() || open_ < most_; }))
            throw store_error("the database is busy: no connection free within 10 s");
        if (!idle_.empty()) {
            auto c = std::move(idle_.back());
            idle_.pop_back();
            return lease(*this, std::move(c));
        }
        ++open_;
        lock.unlock();
        try {
            return lease(*this, make_());
        } catch (...) {
            lock.lock();
            --open_;
            free_.notify_one();
            throw;
        }
    }

    // Closes the idle connections (when one was found broken, the others
    // most likely are too).
    void drop_idle() {
        std::vector<std::unique_ptr<Connection>> dropped;
        {
            const std::lock_guard lock(mutex_);
            open_ -= static_cast<int>(idle_.size());
            dropped.swap(idle_);
        }
        free_.notify_all();
    }

  private:
    void give_back(std::unique_ptr<Connection> c, bool broken) {
        {
            const std::lock_guard lock(mutex_);
            if (broken) {
                --open_;
            } else {
                idle_.push_back(std::move(c));
            }
        }
        free_.notify_one();
    }

    const int most_;
    maker make_;
    std::mutex mutex_;
    std::condition_variable free_;
    std::vector<std::unique_ptr<Connection>> idle_;
    int open_ = 0;
};

}  // namespace pelmak::hall
