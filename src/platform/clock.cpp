// The pause service: the picture is shown, then the host lets the time pass.
#include "clock.hpp"

#include "machine.hpp"

namespace pc {

void delay(int milliseconds) {
    current().pause(milliseconds);
}

}  // namespace pc
