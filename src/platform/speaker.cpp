// The speaker services: every change goes to the host and the observers.
#include "speaker.hpp"

#include "machine.hpp"

namespace pc {

std::uint16_t tone_divisor(int hz) {
    if (hz <= 0) return 0;
    const std::uint32_t divisor = pit_clock_hz / static_cast<std::uint32_t>(hz);
    if (divisor == 0 || divisor > 0xFFFF) return 0;
    return static_cast<std::uint16_t>(divisor);
}

void machine::send_speaker(int hz, std::uint16_t divisor) {
    const speaker_change change{host_.now(), hz, divisor};
    host_.speaker(change);
    if (observers_.speaker) observers_.speaker(change);
}

void machine::sound(int hz) {
    send_speaker(hz, tone_divisor(hz));
}
void machine::nosound() {
    send_speaker(0, 0);
}

void sound(int hz) {
    current().sound(hz);
}
void nosound() {
    current().nosound();
}

}  // namespace pc
