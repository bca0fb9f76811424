// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The proof by replay: the demos reach what their pinned traces end with,
// and what cannot be read or does not end is refused with its status.
#include "hall/replay.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/files.hpp"

namespace pelmak::hall {
namespace {

namespace fs = std::filesystem;

std::string demo(const std::string& name) {
    return slurp(fs::path(PELMAK_DEMOS) / (name + ".keys"));
}

// The frames, level and score of the last row of a demo's pinned trace.
game_result pinned_end(const std::string& name) {
    std::ifstream in(fs::path(PELMAK_PINNED) / (name + ".trace.csv"));
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    std::stringstream row(last);
    std::string frame, time, level, lives, score;
    std::getline(row, frame, ',');
    std::getline(row, time, ',');
    std::getline(row, level, ',');
    std::getline(row, lives, ',');
    std::getline(row, score, ',');
    return {static_cast<std::int16_t>(std::stoi(score)),
            static_cast<std::int16_t>(std::stoi(level)), std::stoull(frame)};
}

game_result played(std::string_view body, replay_limits limits = {}) {
    auto r = verify(body, limits);
    if (auto* no = std::get_if<refusal>(&r)) {
        ADD_FAILURE() << "refused " << no->status << ": " << no->error;
        return {};
    }
    return std::get<game_result>(r);
}

refusal refused(std::string_view body, replay_limits limits = {}) {
    auto r = verify(body, limits);
    if (auto* no = std::get_if<refusal>(&r)) return *no;
    ADD_FAILURE() << "accepted";
    return {};
}

TEST(Replay, EachDemoReachesTheEndOfItsPinnedTrace) {
    for (const char* name : {"level2", "repair", "game-over"}) {
        const game_result got = played(demo(name)), pinned = pinned_end(name);
        EXPECT_EQ(got.score, pinned.score) << name;
        EXPECT_EQ(got.level, pinned.level) << name;
        EXPECT_EQ(got.frames, pinned.frames) << name;
    }
}

TEST(Replay, TheGameEndsWhenItsKeysRunOutThoughTheKeysAfterItAreMissing) {
    // One key and no more: the balls come down until the game is over, as
    // in the game-over demo, whose keys for the last screens are not needed.
    const game_result alone = played("0 32\n"), full = played(demo("game-over"));
    EXPECT_EQ(alone.frames, full.frames);
    EXPECT_EQ(alone.score, full.score);
    // Escape first: the game is left at once, with nothing scored.
    const game_result left = played("0 27\n");
    EXPECT_EQ(left.frames, 0u);
    EXPECT_EQ(left.score, 0);
    EXPECT_EQ(left.level, 1);
}

TEST(Replay, WhatCannotBeReadOrDoesNotEndIsRefusedWithItsStatus) {
    const std::string large(most_key_file_bytes + 1, '#');
    struct {
        std::string body;
        int status;
        std::string error;
    } cases[] = {
        {"", 400, "the key file is empty"},
        {std::string("0 32\n# a NUL \0 here\n", 20), 400, "key file:2: a NUL byte"},
        {"0 32\n5 3\n3 4\n", 400, "key file:3: FRAMES 3 goes back from 5"},
        {"0 256\n", 400, "key file:1: CODE '256' is above 255"},
        {"0\n", 400, "key file:1: expected two numbers, FRAMES CODE"},
        {"0 32 score=9999\n", 400, "key file:1: unexpected 'score=9999' after FRAMES CODE"},
        {"0 x\n", 400, "key file:1: CODE 'x' is not a number"},
        {std::string(5000, '1') + " 32\n", 400, "key file:1: the line is longer than 4096 bytes"},
        {large, 413, "the key file is larger than 1048576 bytes"},
        {"# a comment and no key\n", 422, "the game never started: the key file has no keys"},
    };
    for (const auto& c : cases) {
        const refusal r = refused(c.body);
        EXPECT_EQ(r.status, c.status) << c.error;
        EXPECT_EQ(r.error, c.error);
    }
}

TEST(Replay, AGameNotOverWithinTheBoundsIsRefused) {
    replay_limits frames;
    frames.frames = 1000;
    const refusal long_game = refused(demo("level2"), frames);
    EXPECT_EQ(long_game.status, 422);
    EXPECT_EQ(long_game.error, "the game had not ended after 1000 frames");
    // A game that ends exactly at the bound is over.
    frames.frames = 1004;
    EXPECT_EQ(played(demo("game-over"), frames).frames, 1004u);

    replay_limits time;
    time.time = std::chrono::milliseconds(0);
    const refusal slow = refused(slurp(fs::path(PELMAK_BENCH_KEYS) / "busy.keys"), time);
    EXPECT_EQ(slow.status, 422);
    EXPECT_EQ(slow.error, "the game had not ended after 0 ms of replay (256 frames)");
}

}  // namespace
}  // namespace pelmak::hall
