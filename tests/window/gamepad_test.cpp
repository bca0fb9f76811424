// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// A gamepad plays the game in a real window: SDL's virtual joystick, plugged
// in before the start and swapped for another during play, presses A to
// start and fire, holds the D-pad right and the stick left to steer, and
// presses Back and A to end. Run under an X display (desktop_cases.sh gamepad).
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "game/game.hpp"
#include "platform/machine.hpp"
#include "platform/window/window_host.hpp"

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    ++failures;
}

// A virtual controller with every button and axis of SDL's game controller,
// so that button b of the joystick is the controller's button b.
struct virtual_pad {
    int index = -1;
    SDL_Joystick* joystick = nullptr;

    void attach() {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
        d.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        d.name = "virtual pad";
        index = SDL_JoystickAttachVirtualEx(&d);
        joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
        check(joystick != nullptr, std::string("a virtual gamepad: ") + SDL_GetError());
    }
    void detach() {
        SDL_JoystickClose(joystick);
        SDL_JoystickDetachVirtual(index);
        joystick = nullptr;
    }
    void button(SDL_GameControllerButton b, bool down) {
        if (joystick) SDL_JoystickSetVirtualButton(joystick, b, down ? 1 : 0);
    }
    void stick_x(Sint16 v) {
        if (joystick) SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, v);
    }
};

struct read_key {
    int code;
    double at_ms;
};

}  // namespace

int main() {
    // The virtual display may give the window no focus: the pad is heard anyway.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "FAIL: no game controller subsystem: %s\n", SDL_GetError());
        return 1;
    }
    virtual_pad pad;
    pad.attach();
    pad.button(SDL_CONTROLLER_BUTTON_A, true);  // the first key: fire

    pc::window_settings settings;
    settings.volume = 0;
    settings.pause_unfocused = false;
    pc::window_host host{std::move(settings)};

    std::vector<read_key> reads;
    std::vector<int> xs;
    int most_shots = 0;
    enum { starting, right, left, ending } phase = starting;
    std::uint64_t frames = 0;
    std::uint64_t phase_start = 0;

    pc::machine_observers observers;
    observers.key_read = [&](std::uint64_t, int code) {
        reads.push_back({code, std::chrono::duration<double, std::milli>(host.now()).count()});
        // After Escape the credits wait for a key: A gives it.
        if (code == 27) {
            pad.button(SDL_CONTROLLER_BUTTON_BACK, false);
            pad.button(SDL_CONTROLLER_BUTTON_A, true);
        }
    };
    const pelmak::frame_hook hook = [&](const pelmak::game_state& s, bool) {
        ++frames;
        xs.push_back(s.x);
        most_shots = std::max<int>(most_shots, s.shots);
        switch (phase) {
            case starting:
                if (frames == 3) {
                    // Unplugged, and another one plugged in: it steers right.
                    pad.button(SDL_CONTROLLER_BUTTON_A, false);
                    pad.detach();
                    pad.attach();
                }
                if (frames == 6) {
                    pad.button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
                    phase = right;
                    phase_start = frames;
                }
                break;
            case right:
                // Held for about 1.2 s: the first press, one repeat after
                // about half a second, then about ten a second.
                if (frames - phase_start == 70) {
                    pad.button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
                    pad.stick_x(-30000);
                    phase = left;
                    phase_start = frames;
                }
                break;
            case left:
                if (frames - phase_start == 20) {
                    pad.stick_x(0);
                    pad.button(SDL_CONTROLLER_BUTTON_BACK, true);
                    phase = ending;
                }
                break;
            case ending:
                break;
        }
    };
    const pc::run_outcome end = pc::run_on_machine(
        host, [&](pc::machine&) { return pelmak::run_game(hook); }, [](std::string_view) {},
        observers);
    check(end.returned() && end.status == 0, "the game ended by itself with status 0");

    std::string codes;
    for (const read_key& k : reads) codes += char(k.code);
    std::fprintf(stderr, "keys read: %s\n", codes.c_str());
    check(!codes.empty() && codes.front() == '0', "A was the first key, the fire key");
    check(most_shots >= 1, "A fired a shot");
    // The D-pad's 6s, then the stick's 4s, then Escape and the credits' key.
    std::vector<double> sixes;
    for (const read_key& k : reads)
        if (k.code == '6') sixes.push_back(k.at_ms);
    const auto fours = std::count(codes.begin(), codes.end(), '4');
    check(sixes.size() >= 4 && sixes.size() <= 16,
          "the D-pad held for 70 frames gave its first press and about ten repeats a second "
          "after half a second: " +
              std::to_string(sixes.size()) + " presses");
    if (sixes.size() >= 3) {
        const double first = sixes[1] - sixes[0];
        const double next = (sixes.back() - sixes[1]) / double(sixes.size() - 2);
        std::fprintf(stderr, "first repeat after %.0f ms, then every %.0f ms\n", first, next);
        check(first >= 450 && first < 900, "the first repeat after about 500 ms");
        check(next >= 70 && next < 200, "then about ten a second");
    }
    check(fours >= 1, "the stick pushed left gave 4");
    check(codes.size() >= 2 && codes.substr(codes.size() - 2) == std::string("\x1b") + "0",
          "Back gave Escape, then A the credits' key");
    // The ship followed: 10 pixels right for every 6, left for every 4.
    const int expected_x = 300 + 10 * int(sixes.size()) - 10 * int(fours);
    check(!xs.empty() && xs.back() == expected_x,
          "the ship stands at " + std::to_string(expected_x) + ": " +
              (xs.empty() ? std::string("no frames") : std::to_string(xs.back())));
    pad.detach();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    if (failures == 0) std::fprintf(stderr, "the gamepad played\n");
    return failures == 0 ? 0 : 1;
}
