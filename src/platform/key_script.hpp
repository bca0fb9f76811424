// Keys from a script instead of a keyboard: each key becomes waiting once
// kbhit has answered "no key" its number of times (in the game: after that
// many frames). Every host that plays a key file uses this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "keyboard.hpp"

namespace pc {

struct scripted_key {
    std::uint64_t frames = 0;  // waiting once kbhit has answered "no key" this many times
    std::uint8_t code = 0;     // the byte getch returns
};

class key_script {
  public:
    key_script() = default;
    explicit key_script(std::vector<scripted_key> keys);

    // Puts the keys that are due into the buffer, as long as it has room.
    void deliver_due(keyboard& keys);
    // For a blocking getch: puts the next key into the buffer whatever its
    // frames; false when the script has run out.
    bool deliver_next(keyboard& keys);

    std::size_t left() const { return keys_.size() - next_; }

  private:
    std::vector<scripted_key> keys_;
    std::size_t next_ = 0;
};

}  // namespace pc
