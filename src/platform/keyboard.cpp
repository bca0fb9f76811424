// The key buffer and the two key services.
#include "keyboard.hpp"

#include "machine.hpp"

namespace pc {

bool keyboard::push(key k) {
    return push(k, no_time);
}

bool keyboard::push(key k, std::chrono::nanoseconds arrived) {
    if (full()) return false;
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

int machine::kbhit() {
    host_.poll(keys_);
    if (!observers_.stats) return keys_.hit() ? 1 : 0;
    const host_time now = host_.now();
    keys_.stamp(now);
    if (keys_.hit()) return 1;
    observers_.stats->frame_start(now);
    return 0;
}

int machine::getch() {
    if (keys_.empty()) host_.poll(keys_);
    while (keys_.empty()) {
        present_if_changed();
        host_.wait_for_key(keys_, view());
    }
    if (observers_.stats) keys_.stamp(host_.now());
    const std::size_t before = keys_.size();
    const int code = keys_.read();
    // An extended key's scan code is the same key as its 0.
    if (observers_.stats && keys_.size() < before) {
        observers_.stats->key_read(keys_.last_arrival());
    }
    if (observers_.key_read) observers_.key_read(keys_.idle_polls(), code);
    return code;
}

int getch() {
    return current().getch();
}
int kbhit() {
    return current().kbhit();
}

}  // namespace pc
