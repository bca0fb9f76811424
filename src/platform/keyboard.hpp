// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The keyboard: a bounded buffer of keys, read one code at a time. An
// extended key (arrows, function keys, ...) is read as 0 and then its scan code.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace pc {

struct key {
    std::uint8_t code = 0;  // the character code, or 0 for an extended key
    std::uint8_t scan = 0;  // the scan code that follows the 0 of an extended key
    bool extended = false;

    static constexpr key plain(std::uint8_t c) { return {c, 0, false}; }
    static constexpr key ext(std::uint8_t s) { return {0, s, true}; }
};

class keyboard {
  public:
    static constexpr std::size_t capacity = 16;

    // Puts a key into the buffer; a key arriving when it is full is dropped (false).
    bool push(key k);
    // The same, with the time on the host's clock when the key arrived.
    bool push(key k, std::chrono::nanoseconds arrived);
    // Gives the keys that were pushed without a time this one.
    void stamp(std::chrono::nanoseconds now);
    // When the key that read() last took from the buffer arrived.
    std::chrono::nanoseconds last_arrival() const { return last_arrival_; }
    bool full() const { return count_ == capacity; }
    bool empty() const { return count_ == 0 && !pending_scan_; }
    std::size_t size() const { return count_; }

    // What kbhit answers; every "no key" answer is counted.
    bool hit();
    // What getch returns when a key is waiting (call only when !empty()).
    int read();

    // How many times kbhit has answered "no key": in the game, the frames run.
    std::uint64_t idle_polls() const { return idle_polls_; }

  private:
    static constexpr auto no_time = std::chrono::nanoseconds::min();
    std::array<key, capacity> keys_{};
    std::array<std::chrono::nanoseconds, capacity> arrived_{};
    std::chrono::nanoseconds last_arrival_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    bool pending_scan_ = false;
    std::uint8_t scan_ = 0;
    std::uint64_t idle_polls_ = 0;
};

int getch();
int kbhit();

}  // namespace pc
