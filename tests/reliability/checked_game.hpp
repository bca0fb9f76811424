// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// A whole game on the headless host, its keys chosen frame by frame by a
// player, with the game record checked after every frame and the way the game
// ended checked at the end. Shared by the soak test and the game fuzz target.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.hpp"
#include "game/game.hpp"
#include "platform/headless_host.hpp"
#include "platform/keyboard.hpp"
#include "platform/machine.hpp"

namespace pelmak::reliability {

// What is wrong with the record after a frame, or empty.
inline std::string check_record(const game_state& s, bool ending) {
    const int flags = s.shot1 + s.shot2 + s.shot3;
    for (const std::int16_t flag : {s.shot1, s.shot2, s.shot3})
        if (flag != 0 && flag != 1) return "a shot flag is " + std::to_string(flag);
    if (s.shots != flags)
        return "shots is " + std::to_string(s.shots) + " with " + std::to_string(flags) +
               " flags set";
    if (s.x % 10 != 0 || s.x < 20 || s.x > 620) return "x is " + std::to_string(s.x);
    if (s.direction != 0) return "direction is " + std::to_string(s.direction);
    if (s.bad != 0 && s.bad != 1) return "bad is " + std::to_string(s.bad);
    if (s.lives < -1) return "lives is " + std::to_string(s.lives);
    if ((s.lives == -1) != ending)
        return "lives is " + std::to_string(s.lives) + (ending ? " as the game ends" : " in play");
    if (s.level < 1) return "level is " + std::to_string(s.level);
    return {};
}

// Where the game is, as the player sees it.
struct moment {
    const game_state* state = nullptr;  // after the last frame; none before the first
    std::uint64_t frame = 0;            // frames run so far
    bool blocked = false;               // the game waits for a key (start, game over, credits)
};

// Chooses the keys that arrive before the game next looks for one. A blocked
// game needs at least one; the rest of each frame's keys are dropped once the
// keyboard's buffer is full, as on the real keyboard.
using player = std::function<void(const moment& now, std::vector<pc::key>& keys)>;

enum class way_out { escape, game_over, frame_bound };

struct game_result {
    way_out end = way_out::frame_bound;
    std::uint64_t frames = 0;
    std::uint64_t keys_read = 0;
    int largest_score = 0;
    int highest_level = 1;
    std::string fault;  // the first broken rule, or empty
};

namespace detail {

// The player at the keyboard of the headless host: asked once a frame (keys
// typed during the frame arrive before the next test) and at every wait for
// a key, where a player who types nothing presses the space bar.
inline pc::typist typist_of(player p, const moment& now) {
    return [p = std::move(p), &now, asked_at = std::uint64_t{0}, typed = std::vector<pc::key>{}](
               pc::keyboard& keys, bool waiting) mutable {
        if (!waiting) {
            if (now.frame == asked_at) return;
            asked_at = now.frame;
        }
        moment m = now;
        m.blocked = waiting;
        typed.clear();
        p(m, typed);
        for (const pc::key k : typed) keys.push(k);
        if (waiting && keys.empty()) keys.push(pc::key::plain(' '));
    };
}

struct frame_bound_reached {};

}  // namespace detail

inline std::string credits_text() {
    return std::string("Pelmak - Et oldtime spil af: ") + credits_author +
           ", 23/02-00\n\nWeb: " + credits_web + "\nEmail: " + credits_email;
}

// Plays one game to its end or to max_frames frames.
inline game_result play_checked(player p, std::uint64_t max_frames) {
    game_result r;
    moment now;
    game_state last;
    bool ended_by_frame = false;  // the game-over frame has been seen
    std::uint64_t reads_at_game_over = 0;
    std::optional<std::uint64_t> escape_read;  // key reads when Escape ended play
    std::string output;
    auto fault = [&](const std::string& what) {
        if (r.fault.empty()) r.fault = "after frame " + std::to_string(r.frames) + ": " + what;
    };

    pc::headless_host host(detail::typist_of(std::move(p), now), {.keep_speaker_log = false});
    pc::machine_observers observers;
    observers.key_read = [&](std::uint64_t, int code) {
        ++r.keys_read;
        if (code == 27 && !ended_by_frame && !escape_read) escape_read = r.keys_read;
    };
    const frame_hook after_frame = [&](const game_state& s, bool ending) {
        if (ended_by_frame) fault("a frame ran after the game was over");
        if (escape_read) fault("a frame ran after Escape");
        ++r.frames;
        last = s;
        now.state = &last;
        now.frame = r.frames;
        r.largest_score = std::max<int>(r.largest_score, s.score);
        r.highest_level = std::max<int>(r.highest_level, s.level);
        if (const std::string f = check_record(s, ending); !f.empty()) fault(f);
        ended_by_frame = ending;
        reads_at_game_over = r.keys_read;
        if (!ending && r.frames >= max_frames) throw detail::frame_bound_reached{};
    };

    int status = -1;
    try {
        status = pelmak::exit_status(pc::run_on_machine(
            host, [&](pc::machine&) { return run_game(after_frame); },
            [&](std::string_view bytes) { output.append(bytes); }, std::move(observers)));
    } catch (const detail::frame_bound_reached&) {
        r.end = way_out::frame_bound;
        return r;
    }
    if (status != 0) fault("exit status " + std::to_string(status));
    if (output != credits_text()) fault("standard output is not the credits");
    if (ended_by_frame) {
        r.end = way_out::game_over;
        // The game-over screen's key, then the credits' key.
        if (r.keys_read != reads_at_game_over + 2)
            fault("the game over did not wait for one key and the credits for another");
    } else if (escape_read) {
        r.end = way_out::escape;
        // Escape, then the credits' key.
        if (r.keys_read != *escape_read + 1) fault("keys were read after Escape and the credits");
    } else {
        fault("the game ended without Escape or a game over");
    }
    return r;
}

}  // namespace pelmak::reliability
