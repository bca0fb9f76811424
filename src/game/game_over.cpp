// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// Game over: the text screen with the final score and the melody.
#include "game/game.hpp"
#include "platform/colors.hpp"
#include "platform/console.hpp"
#include "platform/graphics.hpp"
#include "platform/keyboard.hpp"
#include "platform/speaker.hpp"

namespace pelmak {

void game_over(const game_state& s) {
    pc::nosound();
    pc::closegraph();
    pc::clrscr();
    pc::gotoxy(35, 12);
    pc::textcolor(pc::red);
    pc::cprintf("GAMEOVER!");
    pc::gotoxy(35, 13);
    pc::cprintf("Score: %d", s.score);
    play_cue(cue_game_over);
    // Quirk kept on purpose (docs/quirks.md: keys typed ahead).
    pc::getch();
    // The credits follow in run_game.
}

}  // namespace pelmak
