// The pause service: the picture is shown, then the host lets the time pass.
#include "clock.hpp"

#include "machine.hpp"

namespace pc {

void machine::delay(int milliseconds) {
    present_if_changed();
    host_.wait(std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds), keys_);
}

void delay(int milliseconds) {
    current().delay(milliseconds);
}

}  // namespace pc
