// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The window's keys as getch sees them.
#include "platform/window/keymap.hpp"

#include <gtest/gtest.h>

namespace {

using pc::key;
using pc::window::host_key;
using pc::window::map_key_press;

// One key press and both of its possible outcomes, a key for the game or one for the window. The
// rows below fill the fields by position, so a new field belongs at the end, with a default.
struct press_case {
    // Streamed into every failure message, since all rows run inside a single test and nothing
    // else tells which one failed.
    const char* what;
    // The key's place on the keyboard, kept apart from its symbol because a layout can move one
    // without the other: the place of 6 with the symbol minus must still give '6'.
    SDL_Scancode scancode;
    // The layout's symbol for the key. It decides for Ctrl+M, which must mute even when M sits at
    // the semicolon's place.
    SDL_Keycode sym;
    // SDL's KMOD bits. Left and right modifiers are separate bits, so the rows use both sides for
    // Ctrl and Alt.
    std::uint16_t modifiers;
    std::optional<key> expected;     // none: the character comes as text, or nothing
    // A row that leaves this out still checks something: that the window does not take the key for
    // itself.
    host_key host = host_key::none;  // the window's own key: the game gets nothing
};

// Ctrl with a letter gives the letter's place in the alphabet: C is 3, J is 10. M would be 13, the
// same as Enter, but the window takes it to mute. Keypad digits give their digit with NumLock on
// or off, while the keypad period gives Delete's code with it off and comes as text with it on.
TEST(keymap, key_presses_give_the_pc_codes) {
    const press_case cases[] = {
        {"number row 6", SDL_SCANCODE_6, SDLK_6, KMOD_NONE, key::plain('6')},
        {"number row 0", SDL_SCANCODE_0, SDLK_0, KMOD_NONE, key::plain('0')},
        {"number row 6 on a layout without digits there", SDL_SCANCODE_6, SDLK_MINUS, KMOD_NONE,
         key::plain('6')},
        {"shifted number row: its character comes as text", SDL_SCANCODE_6, SDLK_6, KMOD_LSHIFT,
         std::nullopt},
        {"AltGr number row: its character comes as text", SDL_SCANCODE_2, SDLK_2, KMOD_MODE,
         std::nullopt},
        {"keypad 4, NumLock off", SDL_SCANCODE_KP_4, SDLK_LEFT, KMOD_NONE, key::plain('4')},
        {"keypad 6, NumLock on", SDL_SCANCODE_KP_6, SDLK_KP_6, KMOD_NUM, key::plain('6')},
        {"keypad 0, NumLock off", SDL_SCANCODE_KP_0, SDLK_INSERT, KMOD_NONE, key::plain('0')},
        {"keypad 9", SDL_SCANCODE_KP_9, SDLK_KP_9, KMOD_NUM, key::plain('9')},
        {"keypad period, NumLock off", SDL_SCANCODE_KP_PERIOD, SDLK_DELETE, KMOD_NONE,
         key::ext(83)},
        {"keypad period, NumLock on: text", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NUM,
         std::nullopt},
        {"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, key::plain(27)},
        {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, key::plain(13)},
        {"keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NONE, key::plain(13)},
        {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, key::plain(8)},
        {"Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_NONE, key::plain(9)},
        {"Left", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, key::ext(75)},
        {"Right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_NONE, key::ext(77)},
        {"Up", SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE, key::ext(72)},
        {"Down", SDL_SCANCODE_DOWN, SDLK_DOWN, KMOD_NONE, key::ext(80)},
        {"Home", SDL_SCANCODE_HOME, SDLK_HOME, KMOD_NONE, key::ext(71)},
        {"End", SDL_SCANCODE_END, SDLK_END, KMOD_NONE, key::ext(79)},
        {"Page Up", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, KMOD_NONE, key::ext(73)},
        {"Page Down", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, KMOD_NONE, key::ext(81)},
        {"Insert", SDL_SCANCODE_INSERT, SDLK_INSERT, KMOD_NONE, key::ext(82)},
        {"Delete", SDL_SCANCODE_DELETE, SDLK_DELETE, KMOD_NONE, key::ext(83)},
        {"F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE, key::ext(59)},
        {"F10", SDL_SCANCODE_F10, SDLK_F10, KMOD_NONE, key::ext(68)},
        {"Ctrl+C", SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, key::plain(3)},
        {"a letter: text", SDL_SCANCODE_A, SDLK_a, KMOD_NONE, std::nullopt},
        {"space: text", SDL_SCANCODE_SPACE, SDLK_SPACE, KMOD_NONE, std::nullopt},
        {"Ctrl+J", SDL_SCANCODE_J, SDLK_j, KMOD_RCTRL, key::plain(10)},
        {"F11", SDL_SCANCODE_F11, SDLK_F11, KMOD_NONE, std::nullopt, host_key::fullscreen},
        {"Alt+Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, std::nullopt,
         host_key::fullscreen},
        {"Alt+keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_RALT, std::nullopt,
         host_key::fullscreen},
        {"Pause", SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_NONE, std::nullopt, host_key::pause},
        {"F12", SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE, std::nullopt, host_key::screenshot},
        {"Ctrl+M", SDL_SCANCODE_M, SDLK_m, KMOD_LCTRL, std::nullopt, host_key::mute},
        {"Ctrl+M on a layout with M elsewhere", SDL_SCANCODE_SEMICOLON, SDLK_m, KMOD_RCTRL,
         std::nullopt, host_key::mute},
        {"M alone: text", SDL_SCANCODE_M, SDLK_m, KMOD_NONE, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto press = map_key_press(c.scancode, c.sym, c.modifiers);
        EXPECT_EQ(press.host, c.host) << c.what;
        // An ASSERT, not an EXPECT: it leaves the test on a mismatch, so the reads below never
        // dereference an empty optional. The rows after the failing one are then not run.
        ASSERT_EQ(press.game_key.has_value(), c.expected.has_value()) << c.what;
        if (c.expected) {
            EXPECT_EQ(press.game_key->code, c.expected->code) << c.what;
            EXPECT_EQ(press.game_key->scan, c.expected->scan) << c.what;
            // The number alone is ambiguous: 83 is Delete as an extended key and 'S' as a plain
            // character.
            EXPECT_EQ(press.game_key->extended, c.expected->extended) << c.what;
        }
    }
}

}  // namespace
