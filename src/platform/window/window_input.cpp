// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "platform/window/window_input.hpp"

#include <algorithm>

#include "platform/host.hpp"
#include "platform/interrupt.hpp"
#include "platform/pc_keys.hpp"
#include "platform/window/keymap.hpp"

namespace pc::window {
namespace {

using namespace std::chrono_literals;

// SDL looks for events itself at least this often.
constexpr auto look_every = 50ms;

// Shift, Ctrl, Alt and the locks are no keys of their own: they do not end a pause.
bool modifier(SDL_Scancode s) {
    return (s >= SDL_SCANCODE_LCTRL && s <= SDL_SCANCODE_RGUI) || s == SDL_SCANCODE_CAPSLOCK ||
           s == SDL_SCANCODE_NUMLOCKCLEAR || s == SDL_SCANCODE_SCROLLLOCK;
}

}  // namespace

void input::end_program(program_exit why) {
    sound_.silence();
    throw why;
}

void input::open_gamepads() {
    if (!pads_) pads_ = std::make_unique<gamepads>();
}

void input::handle_key(const SDL_KeyboardEvent& e, keyboard& keys) {
    const auto press = map_key_press(e.keysym.scancode, e.keysym.sym, e.keysym.mod);
    drop_text_ = press.game_key.has_value() || press.host != host_key::none;
    if (press.host != host_key::none) {
        take_host_key(press.host);
        return;
    }
    // The key that ends a pause is the pause's, as on the PC; so is its
    // character, if it has one.
    if (paused_) {
        if (!modifier(e.keysym.scancode) && e.repeat == 0) {
            drop_text_ = true;
            resume();
        }
        return;
    }
    // A key is stamped when SDL hands over its event.
    if (press.game_key && !scripted_) keys.push(*press.game_key, clock::now() - epoch_);
}

void input::take_host_key(window::host_key k) {
    switch (k) {
        case host_key::fullscreen:
            screen_.toggle_fullscreen();
            break;
        case host_key::pause:
            if (paused_) {
                resume();
            } else if (!choosing_) {
                pause();
            }
            break;
        case host_key::screenshot:
            if (settings_.screenshot && screen_.showing())
                settings_.screenshot(screen_.shown_view());
            break;
        case host_key::mute:
            sound_.toggle_mute();
            screen_.set_muted(sound_.muted());
            break;
        case host_key::none:
            break;
    }
}

void input::pad(pad_action a, keyboard& keys) {
    if (a == pad_action::pause && !choosing_) {
        take_host_key(host_key::pause);
        return;
    }
    if (paused_) {
        resume();
        return;
    }
    if (scripted_) return;
    std::uint8_t code = 0;
    switch (a) {
        case pad_action::left:
            code = '4';
            break;
        case pad_action::right:
            code = '6';
            break;
        case pad_action::fire:
        case pad_action::pause:
            code = choosing_ ? '\r' : '0';
            break;
        case pad_action::escape:
            code = 27;
            break;
    }
    keys.push(key::plain(code), clock::now() - epoch_);
}

// The speaker falls silent for the pause and sounds its tone again after it.
void input::pause() {
    paused_ = true;
    sound_.pause();
    if (pads_) pads_->stop_repeat();
    screen_.set_paused(true);
}

void input::resume() {
    paused_ = false;
    sound_.resume();
    screen_.set_paused(false);
}

input::clock::duration input::hold_while_paused(keyboard& keys) {
    if (!paused_) return {};
    const auto start = clock::now();
    while (paused_) {
        // Nothing runs: the window only waits for its events.
        wait_for_events();
        pump(keys);
    }
    return clock::now() - start;
}

void input::wait_for_events() {
    // A slice at most, so that a signal is looked at between them.
    const auto now = clock::now();
    auto wake = now + 20ms;
    if (screen_.blinking() && !paused_) wake = std::min(wake, screen_.next_blink(now));
    if (const auto repeat = next_repeat()) wake = std::min(wake, *repeat);
    const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
    screen_.wait_for_events(std::clamp<std::chrono::milliseconds>(timeout, 1ms, 20ms));
}

void input::pump(keyboard& keys) {
    if (const int signal = stop_requested()) end_program({end_cause::signal, "", signal});
    if (!screen_.subsystem_up()) return;
    const program_exit lost{end_cause::display_lost, "the display went away"};
    if (screen_.display_lost()) end_program(lost);
    const auto now = clock::now();
    pumped_at_ = now;
    // SDL's looking for events asks the display and the gamepads' devices
    // every time. When the wait that just ended saw nothing come from the
    // display, only what SDL holds already is taken (what its sound thread
    // sent); SDL still looks every so often, for a controller plugged in
    // and the changes of focus it holds back a while, and always while a
    // controller is in.
    if (!screen_.nothing_came() || now - looked_at_ >= look_every || (pads_ && pads_->any())) {
        SDL_PumpEvents();
        looked_at_ = now;
    }
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        switch (e.type) {
            case SDL_QUIT:
                end_program({end_cause::closed, ""});
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) end_program({end_cause::closed, ""});
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                    e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    screen_.window_changed();
                }
                if (e.window.event == SDL_WINDOWEVENT_RESIZED) screen_.resized();
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && settings_.pause_unfocused &&
                    !paused_ && !waiting_for_key_ && !choosing_) {
                    pause();
                }
                break;
            case SDL_KEYDOWN:
                handle_key(e.key, keys);
                break;
            case SDL_AUDIODEVICEREMOVED:
                // The sound device went away (unplugged, or its output
                // failed): one warning, and the game plays on in silence.
                if (e.adevice.iscapture == 0) sound_.device_removed();
                break;
            case SDL_TEXTINPUT:
                if (drop_text_) {
                    drop_text_ = false;
                } else if (paused_) {
                    resume();
                } else if (!scripted_) {
                    for (std::uint8_t b : cp865_from_utf8(e.text.text))
                        keys.push(key::plain(b), clock::now() - epoch_);
                }
                break;
            default:
                if (pads_) pads_->handle(e, clock::now(), pad_actions_);
                break;
        }
    }
    if (pads_) pads_->repeat(clock::now(), pad_actions_);
    for (const pad_action a : pad_actions_) pad(a, keys);
    pad_actions_.clear();
    if (screen_.display_lost()) end_program(lost);
}

}  // namespace pc::window
