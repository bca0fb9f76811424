// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The key buffer and the two key services.
#include "platform/keyboard.hpp"

namespace pc {

// A ring buffer in which head_ marks the oldest key and count_ the fill, with arrival times in a
// parallel array under the same index. Keys enter behind the newest through push and leave through
// read, which spreads an extended key over two calls.
bool keyboard::push(key k) {
    return push(k, no_time);
}

bool keyboard::push(key k, std::chrono::nanoseconds arrived) {
    if (full()) return false;
    // Wraps past the end: with head_ 14 and count_ 3 the key goes to slot 1.
    keys_[(head_ + count_) % capacity] = k;
    arrived_[(head_ + count_) % capacity] = arrived;
    ++count_;
    return true;
}

void keyboard::stamp(std::chrono::nanoseconds now) {
    for (std::size_t i = 0; i < count_; ++i) {
        auto& t = arrived_[(head_ + i) % capacity];
        if (t == no_time) t = now;
    }
}

bool keyboard::hit() {
    if (!empty()) return true;
    ++idle_polls_;
    return false;
}

int keyboard::read() {
    // Served before the buffer, so no other key can come between an extended key's 0 and its scan
    // code.
    if (pending_scan_) {
        pending_scan_ = false;
        return scan_;
    }
    if (count_ == 0) return 0;
    const key k = keys_[head_];
    last_arrival_ = arrived_[head_];
    head_ = (head_ + 1) % capacity;
    --count_;
    if (k.extended) {
        pending_scan_ = true;
        scan_ = k.scan;
        return 0;
    }
    return k.code;
}

}  // namespace pc
