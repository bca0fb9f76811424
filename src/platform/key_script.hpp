// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// Keys from a script instead of a keyboard: each key becomes waiting once
// kbhit has answered "no key" its number of times (in the game: after that
// many frames). Every host that plays a key file uses this. The script holds
// only the next key; the rest stay in their source (a list, or a file read as
// the game asks for keys).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/keyboard.hpp"

namespace pc {

struct scripted_key {
    std::uint64_t frames = 0;  // waiting once kbhit has answered "no key" this many times
    std::uint8_t code = 0;     // the byte getch returns
};

// Where a script's keys come from, in order.
class key_source {
  public:
    virtual ~key_source() = default;
    // The next key, or none when there are no more. A source that finds its
    // input broken may throw instead.
    virtual std::optional<scripted_key> next() = 0;
    // How many keys are known to follow the ones given so far; a stream that
    // cannot tell says 0.
    virtual std::size_t known_left() const { return 0; }
    // A source that can wait for input that has not come yet (a pipe whose
    // writer is silent) calls this every few tens of milliseconds while it
    // waits, so that the host can take its events meanwhile; the call may
    // end the program by throwing. A source that never waits ignores it.
    virtual void call_while_waiting(std::function<void()> call) { (void)call; }
};

class key_script {
  public:
    key_script() = default;
    // Keys held in a list (tests, the browser page).
    explicit key_script(std::vector<scripted_key> keys);
    explicit key_script(std::unique_ptr<key_source> source);

    // Puts the keys that are due into the buffer, as long as it has room.
    void deliver_due(keyboard& keys);
    // For a blocking getch: puts the next key into the buffer whatever its
    // frames; false when the script has run out.
    bool deliver_next(keyboard& keys);

    // Keys not yet delivered: 0 once the script has run out; for a stream,
    // at least 1 while keys remain.
    std::size_t left();

    // What the source calls while it waits for input (see key_source).
    void call_while_waiting(std::function<void()> call);

  private:
    const scripted_key* peek();

    std::unique_ptr<key_source> source_;
    std::optional<scripted_key> next_;  // read from the source, not yet delivered
};

}  // namespace pc
