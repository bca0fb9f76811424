// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "platform/window/keymap.hpp"

#include <cstddef>

namespace pc::window {
namespace {

// The PC's named keys, but Enter (Alt+Enter is the window's own), F11 and
// F12 (the window's fullscreen and screenshot keys).
std::optional<named_key> named(SDL_Scancode s) {
    switch (s) {
        case SDL_SCANCODE_ESCAPE:
            return named_key::escape;
        case SDL_SCANCODE_BACKSPACE:
            return named_key::backspace;
        case SDL_SCANCODE_TAB:
            return named_key::tab;
        case SDL_SCANCODE_UP:
            return named_key::up;
        case SDL_SCANCODE_LEFT:
            return named_key::left;
        case SDL_SCANCODE_RIGHT:
            return named_key::right;
        case SDL_SCANCODE_DOWN:
            return named_key::down;
        case SDL_SCANCODE_HOME:
            return named_key::home;
        case SDL_SCANCODE_END:
            return named_key::end;
        case SDL_SCANCODE_PAGEUP:
            return named_key::page_up;
        case SDL_SCANCODE_PAGEDOWN:
            return named_key::page_down;
        case SDL_SCANCODE_INSERT:
            return named_key::insert;
        case SDL_SCANCODE_DELETE:
            return named_key::del;
        default:
            break;
    }
    // SDL numbers F1 to F10 in a row, and named_key must do the same from f1 on: F3 is two past F1
    // in both.
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F10) {
        return static_cast<named_key>(std::size_t(named_key::f1) + (s - SDL_SCANCODE_F1));
    }
    return std::nullopt;
}

// SDL's scancodes put 0 after 9, so 0 has its own test and the rest count from '1': keypad 5 is
// four past keypad 1 and gives '5'. The modifiers play no part here.
std::optional<std::uint8_t> keypad_digit(SDL_Scancode s) {
    if (s == SDL_SCANCODE_KP_0) return '0';
    if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_9) {
        return static_cast<std::uint8_t>('1' + (s - SDL_SCANCODE_KP_1));
    }
    return std::nullopt;
}

std::optional<std::uint8_t> number_row_digit(SDL_Scancode s) {
    if (s == SDL_SCANCODE_0) return '0';
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) {
        return static_cast<std::uint8_t>('1' + (s - SDL_SCANCODE_1));
    }
    return std::nullopt;
}

}  // namespace

key_press map_key_press(SDL_Scancode scancode, SDL_Keycode sym, std::uint16_t modifiers) {
    // KMOD_ALT covers both Alt keys, so the right one, often AltGr, also counts.
    const bool alt = (modifiers & KMOD_ALT) != 0;
    const bool enter = scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER;
    // The window's own keys are tested first, so that Alt+Enter does not reach the plain Enter
    // test below.
    if (scancode == SDL_SCANCODE_F11 || (alt && enter)) return {std::nullopt, host_key::fullscreen};
    if (scancode == SDL_SCANCODE_PAUSE) return {std::nullopt, host_key::pause};
    if (scancode == SDL_SCANCODE_F12) return {std::nullopt, host_key::screenshot};
    // This must come before the control codes at the end, where Ctrl+M would give 13. It goes by
    // sym, the layout's letter, not by the key's place on the keyboard.
    if ((modifiers & KMOD_CTRL) != 0 && !alt && sym == SDLK_m)
        return {std::nullopt, host_key::mute};
    if (enter) return {key_for(named_key::enter)};
    if (auto d = keypad_digit(scancode)) return {key::plain(*d)};
    // With NumLock on, the key matches nothing below and gives an empty result, leaving its
    // character to text input.
    if (scancode == SDL_SCANCODE_KP_PERIOD && (modifiers & KMOD_NUM) == 0) {
        return {key_for(named_key::del)};
    }
    if (auto k = named(scancode)) return {key_for(*k)};

    // The number row gives its digit unless Shift or AltGr choose another
    // character of the layout, which then arrives as text.
    if (auto d = number_row_digit(scancode)) {
        // Shift and 2, for example, gives the empty result, so the press does not also send a '2'
        // beside the typed character.
        if ((modifiers & (KMOD_SHIFT | KMOD_MODE | KMOD_RALT)) == 0) return {key::plain(*d)};
        return {};
    }
    // Ctrl and a letter: the control code, as on the PC.
    if ((modifiers & KMOD_CTRL) != 0 && !alt && sym >= SDLK_a && sym <= SDLK_z) {
        return {key::plain(static_cast<std::uint8_t>(sym - SDLK_a + 1))};
    }
    return {};
}

}  // namespace pc::window
