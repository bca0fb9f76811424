// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "platform/window/gamepad.hpp"

#include <algorithm>

namespace pc::window {
namespace {

// The stick counts as pushed beyond the first value and as back in the
// middle below the second, so that it does not flicker at the edge.
constexpr int stick_on = 16000;
constexpr int stick_off = 8000;

}  // namespace

gamepads::gamepads() : subsystem_(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) {
    // Those plugged in before: their added events may have gone to whoever
    // started the subsystem first.
    if (!subsystem_) return;
    // SDL_NumJoysticks counts plain joysticks too, so those without a controller mapping are
    // skipped. The loop counter is a device index, which is also what an added event carries in
    // which.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (!SDL_IsGameController(i)) continue;
        SDL_Event e{};
        e.type = SDL_CONTROLLERDEVICEADDED;
        e.cdevice.which = i;
        std::vector<pad_action> none;
        // Going through handle means that a real added event still in the queue for the same pad
        // finds its id already listed and adds nothing. Adding a pad yields no action, so none
        // stays empty.
        handle(e, clock::now(), none);
    }
}

gamepads::~gamepads() {
    // The controllers are closed while the subsystem still runs. SDL counts subsystem starts, so
    // the quit must match a start that succeeded.
    for (pad& p : pads_) SDL_GameControllerClose(p.controller);
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool gamepads::handle(const SDL_Event& e, clock::time_point now, std::vector<pad_action>& out) {
    const auto find = [this](SDL_JoystickID id) {
        return std::find_if(pads_.begin(), pads_.end(), [id](const pad& p) { return p.id == id; });
    };
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED: {
            SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which);
            if (c == nullptr) return true;
            // Pads are kept by instance id, which stays the same while the pad is connected. The
            // device index may shift as others come and go, and the removed, button and axis
            // events carry the instance id.
            const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
            if (find(id) != pads_.end()) {
                // SDL counts opens of one controller, so this gives back only the second one and
                // the listed handle stays valid.
                SDL_GameControllerClose(c);  // opened twice: counted once
                return true;
            }
            pads_.push_back({c, id});
            return true;
        }
        case SDL_CONTROLLERDEVICEREMOVED: {
            const auto it = find(e.cdevice.which);
            if (it == pads_.end()) return true;
            SDL_GameControllerClose(it->controller);
            pads_.erase(it);
            // Steering is worked out again without the lost pad: a direction that it alone held
            // ends here instead of repeating on. If another pad holds the opposite one, that
            // direction takes over and is added to out.
            steer(now, out);
            return true;
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            const auto it = find(e.cbutton.which);
            if (it == pads_.end()) return true;
            const bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
            switch (e.cbutton.button) {
                case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
                    it->dpad_left = down;
                    steer(now, out);
                    break;
                case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
                    it->dpad_right = down;
                    steer(now, out);
                    break;
                case SDL_CONTROLLER_BUTTON_A:
                case SDL_CONTROLLER_BUTTON_X:
                    if (down) out.push_back(pad_action::fire);
                    break;
                case SDL_CONTROLLER_BUTTON_BACK:
                    if (down) out.push_back(pad_action::escape);
                    break;
                case SDL_CONTROLLER_BUTTON_START:
                    if (down) out.push_back(pad_action::pause);
                    break;
                default:
                    break;
            }
            return true;
        }
        case SDL_CONTROLLERAXISMOTION: {
            if (e.caxis.axis != SDL_CONTROLLER_AXIS_LEFTX) return true;
            const auto it = find(e.caxis.which);
            if (it == pads_.end()) return true;
            const int v = e.caxis.value;
            // Between the two thresholds the old position stands: 17000 gives 1, falling back to
            // 12000 keeps 1, and 7000 gives 0.
            int stick = it->stick;
            if (v <= -stick_on) stick = -1;
            if (v >= stick_on) stick = 1;
            if (v > -stick_off && v < stick_off) stick = 0;
            if (stick != it->stick) {
                it->stick = stick;
                steer(now, out);
            }
            return true;
        }
        case SDL_CONTROLLERDEVICEREMAPPED:
            return true;
        default:
            return false;
    }
}

// The direction held on all pads together: the one held alone, or the one
// held before when both are.
void gamepads::steer(clock::time_point now, std::vector<pad_action>& out) {
    bool left = false, right = false;
    for (const pad& p : pads_) {
        left = left || p.dpad_left || p.stick < 0;
        right = right || p.dpad_right || p.stick > 0;
    }
    int held = 0;
    if (left && right) {
        // With left held and right pressed as well, held stays -1 and nothing is added; letting go
        // of left then gives 1, a right action and a new full delay.
        held = held_;
    } else if (left) {
        held = -1;
    } else if (right) {
        held = 1;
    }
    if (held == held_) return;
    held_ = held;
    // Letting go adds no action. The old next_ may stay, as it is read only while held_ is not 0.
    if (held == 0) return;
    out.push_back(held < 0 ? pad_action::left : pad_action::right);
    next_ = now + repeat_delay;
}

void gamepads::repeat(clock::time_point now, std::vector<pad_action>& out) {
    if (held_ == 0) return;
    // With a repeat due at 1000 ms, a call at 1040 adds one and sets the next to 1100, which keeps
    // the rhythm. A call at 1450 also adds one, but 1100 is past by then, so the next is due at
    // 1550.
    while (next_ <= now) {
        out.push_back(held_ < 0 ? pad_action::left : pad_action::right);
        next_ += repeat_every;
        // A host that was busy for long gives one repeat, not a burst.
        if (next_ < now) next_ = now + repeat_every;
    }
}

std::optional<gamepads::clock::time_point> gamepads::next_repeat() const {
    if (held_ == 0) return std::nullopt;
    return next_;
}

void gamepads::stop_repeat() {
    // The pads keep their own D-pad and stick state; steer compares it with 0 the next time it
    // runs.
    held_ = 0;
}

}  // namespace pc::window
