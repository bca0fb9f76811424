// Scripted keys for replays and tests.
#include "key_script.hpp"

namespace pc {

key_script::key_script(std::vector<scripted_key> keys) : keys_(std::move(keys)) {}

void key_script::deliver_due(keyboard& keys) {
    while (next_ < keys_.size() && keys_[next_].frames <= keys.idle_polls() && !keys.full()) {
        keys.push(key::plain(keys_[next_].code));
        ++next_;
    }
}

bool key_script::deliver_next(keyboard& keys) {
    if (next_ == keys_.size() || keys.full()) return false;
    keys.push(key::plain(keys_[next_].code));
    ++next_;
    return true;
}

}  // namespace pc
