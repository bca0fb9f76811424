// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// Pelmak: the game's one state record, its main loop and the operations that
// the loop calls, one source file per concern.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace pelmak {

// The one record of the game, all 16-bit signed integers, in this order.
// Fields without a starting value of their own start at 0.
struct game_state {
    std::int16_t level = 1;            // current level, shown in the status line
    std::int16_t lives = 3;            // lives left, shown in the status line; the game ends at -1
    std::int16_t score = 0;            // points, shown in the status line
    std::int16_t score_new_life = 20;  // score of the next extra life, met by equality only
    std::int16_t next_level = 60;      // score of the next level, met by equality only
    std::int16_t driver = 0;           // for initgraph: 0 detects the driver, which it writes back
    std::int16_t mode = 0;             // graphics mode that initgraph writes back; never read
    std::int16_t x = 300;              // horizontal centre of the ship, 20 to 620 in steps of 10
    std::int16_t y = 450;              // the ship's base line; never changes
    std::int16_t speed = 10;           // pixels per ship step
    std::int16_t direction = 0;        // pending ship step: 0 none, 4 left, 6 right
    std::int16_t keydown = 0;          // code of the last key read
    std::int16_t shotx = 200;          // shot slot 1: centre x
    std::int16_t shoty = 200;          // shot slot 1: centre y
    std::int16_t shotsize = 3;         // radius of every shot
    std::int16_t shotspeed = 10;       // pixels a shot rises per frame
    std::int16_t shotdelay = 10;       // base of the shot pause, ms
    std::int16_t shot2x = 0;           // shot slot 2: centre x
    std::int16_t shot2y = 0;           // shot slot 2: centre y
    std::int16_t shot3x = 0;           // shot slot 3: centre x
    std::int16_t shot3y = 0;           // shot slot 3: centre y
    std::int16_t shot1 = 0;            // shot slot 1 flag: 1 in flight, 0 free
    std::int16_t shot2 = 0;            // shot slot 2 flag
    std::int16_t shot3 = 0;            // shot slot 3 flag
    std::int16_t shots = 0;            // number of shots in flight, 0 to 3
    std::int16_t badx = 0;             // enemy's centre x
    std::int16_t bady = 20;            // enemy's centre y
    std::int16_t bad = 0;              // enemy flag: 1 in play, 0 none
    std::int16_t baddirection = 0;     // enemy's horizontal direction: 4 left, 6 right
    std::int16_t badspeed = 5;         // enemy's horizontal pixels per frame, 4 + level
    std::int16_t baddelay = 17;        // base of the enemy pause, ms
    std::int16_t badsize = 7;          // enemy's radius
    std::int16_t badcolor = 10;        // enemy's fill colour: light green, then by level
    std::int16_t badkant = 2;          // enemy's outline colour (green), the boundary of its fills
};

// A result stored back into a field: 16-bit arithmetic wraps around, as on
// the PC, and is never undefined.
inline std::int16_t wrap(int value) {
    return static_cast<std::int16_t>(value);
}

// clang-format off
// The field names in record order, for traces and tools.
inline constexpr const char* game_state_fields[34] = {
    "level", "lives", "score", "score_new_life", "next_level", "driver", "mode",
    "x", "y", "speed", "direction", "keydown", "shotx", "shoty",
    "shotsize", "shotspeed", "shotdelay", "shot2x", "shot2y", "shot3x", "shot3y",
    "shot1", "shot2", "shot3", "shots", "badx", "bady", "bad",
    "baddirection", "badspeed", "baddelay", "badsize", "badcolor", "badkant"};

// The fields themselves, in the same order.
inline constexpr std::int16_t game_state::*game_state_members[34] = {
    &game_state::level, &game_state::lives, &game_state::score, &game_state::score_new_life,
    &game_state::next_level, &game_state::driver, &game_state::mode, &game_state::x,
    &game_state::y, &game_state::speed, &game_state::direction, &game_state::keydown,
    &game_state::shotx, &game_state::shoty, &game_state::shotsize, &game_state::shotspeed,
    &game_state::shotdelay, &game_state::shot2x, &game_state::shot2y, &game_state::shot3x,
    &game_state::shot3y, &game_state::shot1, &game_state::shot2, &game_state::shot3,
    &game_state::shots, &game_state::badx, &game_state::bady, &game_state::bad,
    &game_state::baddirection, &game_state::badspeed, &game_state::baddelay,
    &game_state::badsize, &game_state::badcolor, &game_state::badkant};
// clang-format on

// The fields' values in record order.
inline std::int16_t field(const game_state& s, int index) {
    return s.*game_state_members[index];
}

// Watching the game from outside (traces, measurements): called after every
// frame, after the screen checks, or right after the game-over test in the
// frame that ends the game (ending is then true).
using frame_hook = std::function<void(const game_state& s, bool ending)>;

// The whole game; returns the exit status (0).
int run_game(const frame_hook& after_frame = {});
void show_credits();
// One frame of the frame loop; false when it ended the game (the last life
// was lost), and the game-over sequence is to follow.
bool run_frame(game_state& s, const frame_hook& after_frame = {});

// The credits settings, fixed when the program is built.
extern const char* const credits_author;
extern const char* const credits_web;
extern const char* const credits_email;

// Status line, banners and sound cues. A cue is a constant list of steps,
// each a tone (hz) or a silence (hz 0), followed by a pause of ms (0: none).
struct cue_step {
    std::int16_t hz;
    std::int16_t ms;
};
struct cue {
    std::span<const cue_step> steps;
    bool ends_silent;  // otherwise the last tone keeps sounding
};
extern const cue cue_fire;
extern const cue cue_hit;
extern const cue cue_life_lost;
extern const cue cue_extra_life;
extern const cue cue_new_level;
extern const cue cue_game_over;
void print_status(const game_state& s);
void print_status_marked(const game_state& s);
void show_banner(const char* text, const cue& melody);
void play_cue(const cue& c);

// Ship and ground.
void draw_ship(const game_state& s);
void erase_ship(const game_state& s);
void draw_ground(const game_state& s);
void move_ship(game_state& s);

// Shots.
void draw_shot(const game_state& s, int cx, int cy);
void erase_shot(const game_state& s, int cx, int cy);
void fire_shot(game_state& s);
void move_shots(game_state& s);
void shot_pause(const game_state& s);

// Enemy.
void draw_enemy(const game_state& s);
void erase_enemy(const game_state& s);
void spawn_enemy(game_state& s);
void move_enemy(game_state& s);
void enemy_pause(const game_state& s);

// Hits, score, extra lives and levels.
void check_hits(game_state& s);

// Game over.
void game_over(const game_state& s);

// Screen integrity checks.
void check_screen(game_state& s);

}  // namespace pelmak
