// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The status line, the banners and the speaker cues.
#include "game/game.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/speaker.hpp"

namespace pelmak {

namespace {

// Every cue of the game: (hz, ms) steps, hz 0 a silence, ms 0 no pause.
constexpr struct {
    cue_step fire[1];
    cue_step hit[1];
    cue_step life_lost[3];
    cue_step extra_life[8];
    cue_step new_level[8];
    cue_step game_over[9];
} cue_steps = {
    {{640, 0}},
    {{440, 0}},
    {{220, 100}, {200, 150}, {180, 200}},
    {{330, 100}, {440, 100}, {550, 100}, {0, 100}, {770, 100}, {880, 100}, {990, 100}, {1200, 200}},
    {{770, 100}, {660, 100}, {550, 100}, {0, 100}, {770, 100}, {660, 100}, {990, 100}, {1200, 200}},
    {{0, 500},
     {440, 100},
     {550, 100},
     {660, 100},
     {880, 300},
     {440, 300},
     {220, 500},
     {210, 350},
     {220, 500}},
};

constexpr const char* status_format = "Lives: %d   Level: %d   Score: %d";
constexpr const char* marked_format =
    "Lives: %d   Level: %d   Score: %d\n"
    "GR\x9D"
    "N";
constexpr const char* banner_blank = "           ";

}  // namespace

// Each cue only refers to its array in cue_steps, which lasts as long as the program. Its false
// lets 640 Hz sound on after play_cue returns, until a later nosound such as run_frame's.
const cue cue_fire{cue_steps.fire, false};
const cue cue_hit{cue_steps.hit, false};
const cue cue_life_lost{cue_steps.life_lost, false};
const cue cue_extra_life{cue_steps.extra_life, false};
const cue cue_new_level{cue_steps.new_level, false};
const cue cue_game_over{cue_steps.game_over, true};

void print_status(const game_state& s) {
    // Quirk kept on purpose (docs/quirks.md: stale digit).
    pc::gotoxy(1, 1);
    // Written over the old line without clearing it: when lives go from 10 to 9 at score 25, the
    // last 5 stays and the score reads 255.
    pc::printf(status_format, s.lives, s.level, s.score);
}

void print_status_marked(const game_state& s) {
    pc::gotoxy(1, 1);
    pc::printf(marked_format, s.lives, s.level, s.score);
}

void show_banner(const char* text, const cue& melody) {
    pc::gotoxy(35, 12);
    // text is itself the printf format, so it must hold no '%', and it must be no longer than
    // banner_blank, which wipes it.
    pc::printf(text);
    // The delays in the cue keep the banner up: cue_extra_life takes 7 * 100 + 200 = 900 ms, and
    // the game stands still meanwhile.
    play_cue(melody);
    pc::gotoxy(35, 12);
    pc::printf(banner_blank);
}

void play_cue(const cue& c) {
    for (const cue_step& step : c.steps) {
        if (step.hz != 0) {
            pc::sound(step.hz);
            if (step.ms != 0) pc::delay(step.ms);
        } else {
            pc::nosound();
            pc::delay(step.ms);
        }
    }
    // game_over waits for a key right after its cue; without this the closing 220 Hz would sound
    // through that wait.
    if (c.ends_silent) pc::nosound();
}

}  // namespace pelmak
