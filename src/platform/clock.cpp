// The pause service: the picture is shown, then the host lets the time pass.
#include "clock.hpp"

#include "machine.hpp"

namespace pc {

void machine::delay(int milliseconds) {
    present_if_changed();
    const std::chrono::milliseconds ms(milliseconds < 0 ? 0 : milliseconds);
    if (!observers_.stats) {
        host_.wait(ms, keys_);
        return;
    }
    const host_time begin = host_.now();
    host_.wait(ms, keys_);
    const host_time end = host_.now();
    observers_.stats->pause(ms, host_.last_deadline().value_or(begin + ms), end);
}

void delay(int milliseconds) {
    current().delay(milliseconds);
}

}  // namespace pc
