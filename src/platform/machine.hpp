// The one current machine: the state of the emulated PC (picture, text screen,
// keyboard, speaker, random numbers) on its host. The service calls (line,
// getch, delay, ...) act on the machine made current by pc::run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "display.hpp"
#include "host.hpp"
#include "keyboard.hpp"
#include "random.hpp"

namespace pc {

class machine;

// Where the program's standard output goes (the credits and the graphics error).
using output_sink = std::function<void(std::string_view bytes)>;

// Observers for recording and measuring; the game never sees them.
struct machine_observers {
    std::function<void(std::uint64_t idle_polls, int code)> key_read;  // every getch result
    std::function<void(const speaker_change&)> speaker;                // every sound / nosound
};

// Runs body with a new machine on the given host made current; returns the
// body's result, or the status of a program_exit thrown inside it (its reason,
// if any, is written to standard error as one line).
int run(host& h, const std::function<int()>& body, output_sink out = {},
        machine_observers observers = {});

// The current machine; only valid inside pc::run.
machine& current();

}  // namespace pc
