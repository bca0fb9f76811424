// The key buffer and the two key services.
#include "keyboard.hpp"

#include "machine.hpp"

namespace pc {

bool keyboard::push(key k) {
    if (full()) return false;
    keys_[(head_ + count_) % capacity] = k;
    ++count_;
    return true;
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
    head_ = (head_ + 1) % capacity;
    --count_;
    if (k.extended) {
        pending_scan_ = true;
        scan_ = k.scan;
        return 0;
    }
    return k.code;
}

void keyboard::clear() {
    head_ = 0;
    count_ = 0;
    pending_scan_ = false;
    scan_ = 0;
}

int machine::kbhit() {
    host_.poll(keys_);
    return keys_.hit() ? 1 : 0;
}

int machine::getch() {
    if (keys_.empty()) host_.poll(keys_);
    while (keys_.empty()) {
        present_if_changed();
        host_.wait_for_key(keys_, view());
    }
    const int code = keys_.read();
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
