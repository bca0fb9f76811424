// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// Scripted keys for replays and tests.
#include "platform/key_script.hpp"

#include <utility>

namespace pc {
namespace {

// A list of keys held whole.
class key_list final : public key_source {
  public:
    explicit key_list(std::vector<scripted_key> keys) : keys_(std::move(keys)) {}
    std::optional<scripted_key> next() override {
        if (next_ == keys_.size()) return std::nullopt;
        return keys_[next_++];
    }
    std::size_t known_left() const override { return keys_.size() - next_; }

  private:
    std::vector<scripted_key> keys_;
    std::size_t next_ = 0;
};

}  // namespace

key_script::key_script(std::vector<scripted_key> keys)
    : source_(std::make_unique<key_list>(std::move(keys))) {}

key_script::key_script(std::unique_ptr<key_source> source) : source_(std::move(source)) {}

const scripted_key* key_script::peek() {
    // Reads one key ahead and keeps it in next_ until a delivery resets it, so repeated peeks take
    // nothing more from the source.
    if (!next_ && source_) {
        next_ = source_->next();
        if (!next_) source_.reset();  // ran out: never asked again
    }
    return next_ ? &*next_ : nullptr;
}

void key_script::deliver_due(keyboard& keys) {
    while (!keys.full()) {
        const scripted_key* k = peek();
        // Compares with the running total of idle polls, not the polls since the previous key:
        // frames of 5, 5 and 8 deliver two keys together at the fifth poll and the third at the
        // eighth.
        if (!k || k->frames > keys.idle_polls()) return;
        keys.push(key::plain(k->code));
        // Must follow the push, since k points into next_.
        next_.reset();
    }
}

bool key_script::deliver_next(keyboard& keys) {
    // Tested before the key is taken, so a full buffer loses nothing from the script.
    if (keys.full()) return false;
    const scripted_key* k = peek();
    if (!k) return false;
    keys.push(key::plain(k->code));
    next_.reset();
    return true;
}

void key_script::call_while_waiting(std::function<void()> call) {
    if (source_) source_->call_while_waiting(std::move(call));
}

std::size_t key_script::left() {
    if (!peek()) return 0;
    // The 1 is the key held in next_, which the source already counts as given: an untouched list
    // of three yields 1 + 2.
    return 1 + (source_ ? source_->known_left() : 0);
}

}  // namespace pc
