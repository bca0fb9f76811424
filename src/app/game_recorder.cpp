// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
#include "app/game_recorder.hpp"

#include <chrono>
#include <string>

#include "app/warn.hpp"
#include "game/game.hpp"

namespace pelmak {

// Follows one game through the run's callbacks and has the store keep it. Keys are held while a
// replay supplies them, then written ahead of the player's own once the file is opened. The
// callbacks capture this, so the recorder must outlive the watch.
run_watch game_recorder::watch() {
    run_watch w;
    w.after_frame = [this](const game_state& s, bool) {
        ++summary_.frames;
        summary_.score = s.score;
        summary_.level = s.level;
    };
    w.key_read = [this](std::uint64_t frames, int code) {
        if (!opened_ && !replaying_()) open();
        if (!opened_) {
            held_.push_back({frames, static_cast<std::uint8_t>(code)});
        } else if (keys_) {
            keys_->record(frames, code);
        }
    };
    return w;
}

void game_recorder::finish() {
    // The keyboard may have taken over without a key being read since; the held keys still make a
    // game.
    if (!opened_ && !replaying_() && !held_.empty()) open();
    if (!game_) return;
    keys_.reset();
    if (auto e = store_.finish(std::move(*game_), summary_); !e.empty()) warn(e);
    game_.reset();
}

void game_recorder::open() {
    // Set before the attempt, so a failure is not tried again at every key.
    opened_ = true;
    std::string error;
    game_ = store_.start(std::chrono::system_clock::now(), error);
    if (game_) {
        keys_.emplace(game_->path().string(), "keeping the game: ", warn);
        error = keys_->error();
    }
    if (!error.empty()) {
        if (!warned_) warn(error + "; the game is not kept");
        warned_ = true;
        keys_.reset();
        game_.reset();
        return;
    }
    for (const pc::scripted_key& k : held_) keys_->record(k.frames, k.code);
    held_.clear();
}

}  // namespace pelmak
