// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The start-up, the key loop, the frame loop and the credits.
#include <string_view>

#include "game/credits.hpp"
#include "game/game.hpp"
#include "platform/colors.hpp"
#include "platform/console.hpp"
#include "platform/graphics.hpp"
#include "platform/keyboard.hpp"
#include "platform/speaker.hpp"

namespace pelmak {

const char* const credits_author = PELMAK_CREDITS_AUTHOR;
const char* const credits_web = PELMAK_CREDITS_WEB;
const char* const credits_email = PELMAK_CREDITS_EMAIL;

namespace {

constexpr char credits_text[] =
    "Pelmak - Et oldtime spil af: " PELMAK_CREDITS_AUTHOR ", 23/02-00\n\nWeb: " PELMAK_CREDITS_WEB
    "\nEmail: " PELMAK_CREDITS_EMAIL;

// The credits go out as a printf format: a '%' in a setting would be read as
// a conversion.
static_assert(std::string_view(credits_text).find('%') == std::string_view::npos,
              "the credits settings (PELMAK_CREDITS_AUTHOR/WEB/EMAIL) must not contain '%'");

constexpr int key_escape = 27;
constexpr int key_left = 52;   // "4"
constexpr int key_right = 54;  // "6"
constexpr int key_fire = 48;   // "0"

}  // namespace

bool run_frame(game_state& s, const frame_hook& after_frame) {
    move_ship(s);
    move_shots(s);
    shot_pause(s);
    check_hits(s);
    if (s.bad == 0) spawn_enemy(s);
    if (s.bad == 1) {
        move_enemy(s);
        enemy_pause(s);
        if (s.lives == -1) {
            if (after_frame) after_frame(s, true);
            return false;
        }
    }
    pc::nosound();
    check_screen(s);
    if (after_frame) after_frame(s, false);
    return true;
}

void show_credits() {
    pc::nosound();
    pc::closegraph();
    // Quirk kept on purpose (docs/quirks.md: credits after the score).
    pc::printf(credits_text);
    pc::getch();
}

int run_game(const frame_hook& after_frame) {
    game_state s;  // every field at its starting value
    pc::clrscr();
    s.driver = 0;
    pc::initgraph(&s.driver, &s.mode, "C:\\TC\\BGI");
    pc::setbkcolor(pc::black);
    draw_ship(s);
    draw_ground(s);
    print_status(s);

    for (;;) {
        s.keydown = wrap(pc::getch());
        if (s.keydown == key_escape) {
            show_credits();
            return 0;
        }
        // Quirk kept on purpose (docs/quirks.md: steps typed ahead).
        if (s.keydown == key_left) s.direction = 4;
        if (s.keydown == key_right) s.direction = 6;
        if (s.keydown == key_fire) fire_shot(s);

        while (!pc::kbhit()) {
            if (!run_frame(s, after_frame)) {
                game_over(s);
                show_credits();
                return 0;
            }
        }
    }
}

}  // namespace pelmak
