// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// Hits: the window around the enemy, one hit per frame, the score and its rewards.
#include <cstdint>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace pelmak::test {
namespace {

// The enemy in play at (300, 200), drawn, over the start-up picture.
game_state enemy_at_300_200() {
    game_state s;
    draw_start_picture(s);
    place_enemy(s, 300, 200);
    return s;
}

struct window_case {
    int dx, dy;  // the shot's centre from the enemy's
    bool hit;
    bool floods;  // the shot's circle crosses the enemy's outline
};

class HitWindow : public ::testing::TestWithParam<window_case> {};

TEST_P(HitWindow, IsStrictOnEverySide) {
    const window_case& c = GetParam();
    game_pc machine;
    machine.in_graphics([&] {
        game_state s = enemy_at_300_200();
        shot_in(s, 1, 300 + c.dx, 200 + c.dy);
        const pc::host_time start = machine.now();
        check_hits(s);
        if (c.hit) {
            EXPECT_EQ(s.shot1, 0);
            EXPECT_EQ(s.shots, 0);
            EXPECT_EQ(s.bad, 0);
            EXPECT_EQ(s.score, 1);
            EXPECT_EQ(s.bady, -50);
            EXPECT_EQ(s.lives, 3);
            EXPECT_EQ(s.level, 1);
            // Shot and enemy are gone from the picture; the status line shows the point.
            for (int colour : {2, 10, 12, 4})
                EXPECT_EQ(count_colour(0, 0, 639, 419, colour), 0) << "colour " << colour;
            EXPECT_EQ(text_in_picture(1, 1, "Lives: 3   Level: 1   Score: 1"),
                      "Lives: 3   Level: 1   Score: 1");
            EXPECT_EQ(machine.tones(start), (std::vector<tone>{{0, 440}}));
            // Erasing a shot that crosses the enemy's outline cuts a gap in it, and the
            // enemy's black fill then runs out over the whole picture, the ship included.
            EXPECT_EQ(pc::getpixel(s.x, s.y - 5), c.floods ? 0 : 1);
        } else {
            EXPECT_EQ(s.shot1, 1);
            EXPECT_EQ(s.shots, 1);
            EXPECT_EQ(s.bad, 1);
            EXPECT_EQ(s.score, 0);
            EXPECT_EQ(s.bady, 200);
            EXPECT_TRUE(machine.tones(start).empty());
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Edges, HitWindow,
    ::testing::Values(window_case{-16, 10, false, false}, window_case{16, 10, false, false},
                      window_case{-15, 10, true, false}, window_case{15, 10, true, false},
                      window_case{0, 0, false, false}, window_case{0, 25, false, false},
                      window_case{0, 1, true, false}, window_case{0, 24, true, false},
                      window_case{0, 8, true, true}));

TEST(Hits, OfSeveralShotsInTheWindowTheLowestSlotScoresAlone) {
    struct {
        bool in_window[3];
        int scorer;
    } const cases[] = {
        {{true, true, false}, 1},
        {{false, true, true}, 2},
        {{false, false, true}, 3},
        {{true, true, true}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("slot " + std::to_string(c.scorer) + " scores");
        game_pc machine;
        machine.in_graphics([&] {
            game_state s = enemy_at_300_200();
            for (int slot = 1; slot <= 3; ++slot) {
                const int cx = 300 + 12 * (slot - 2);
                shot_in(s, slot, cx, c.in_window[slot - 1] ? 215 : 300);
            }
            check_hits(s);
            EXPECT_EQ(s.score, 1);
            EXPECT_EQ(s.shots, 2);
            for (int slot = 1; slot <= 3; ++slot)
                EXPECT_EQ(shot_slot(s, slot).flag, slot == c.scorer ? 0 : 1) << "slot " << slot;
        });
    }
}

TEST(Hits, From59To60GivesALifeThenALevelAndOneStatusLine) {
    game_pc machine;
    machine.in_graphics([&] {
        game_state s = enemy_at_300_200();
        s.score = 59;
        s.score_new_life = 60;
        print_status(s);
        shot_in(s, 1, 300, 215);

        const std::string before = "Lives: 3   Level: 1   Score: 59";
        struct seen {
            std::string banner, status;
        };
        std::vector<seen> at_tone;
        machine.on_tone = [&] {
            at_tone.push_back(
                {text_in_picture(35, 12, "EXTRA LIFE!"), text_in_picture(1, 1, before)});
        };
        const pc::host_time start = machine.now();
        check_hits(s);
        machine.on_tone = nullptr;

        EXPECT_EQ(s.lives, 4);
        EXPECT_EQ(s.level, 2);
        EXPECT_EQ(s.score, 60);
        EXPECT_EQ(s.score_new_life, 80);
        EXPECT_EQ(s.next_level, 120);
        EXPECT_EQ(s.badspeed, 6);

        // The extra-life melody, the new-level one, then the hit's tone.
        std::vector<int> hz, want;
        for (const tone& t : machine.tones(start)) hz.push_back(t.hz);
        for (const auto* melody : {&extra_life_melody, &new_level_melody})
            for (const tone& t : *melody) want.push_back(t.hz);
        want.push_back(440);
        EXPECT_EQ(hz, want);
        ASSERT_EQ(at_tone.size(), hz.size());
        // The extra-life banner while its melody plays, then the new-level banner;
        // the status line stays as it was until both are over.
        EXPECT_EQ(at_tone[0].banner, "EXTRA LIFE!");
        EXPECT_EQ(at_tone[8].banner, "NEW LEVEL! ");
        EXPECT_EQ(at_tone[15].status, before);
        EXPECT_EQ(at_tone[16].status, "Lives: 4   Level: 2   Score: 60");
        EXPECT_EQ(text_in_picture(35, 12, "           "), "           ");
    });
}

TEST(Hits, OnlySlot1SetsTheColourOfANewLevel) {
    struct {
        int slot;
        int level;  // before the hit
        int badcolor_before;
        int badcolor_after;
    } const cases[] = {
        {1, 1, 10, 6}, {2, 1, 10, 10}, {3, 1, 10, 10}, {1, 2, 6, 13},
        {1, 3, 13, 8}, {1, 4, 8, 8},   {1, 2, 10, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("slot " + std::to_string(c.slot) + " to level " + std::to_string(c.level + 1));
        game_pc machine;
        machine.in_graphics([&] {
            game_state s = enemy_at_300_200();
            s.level = static_cast<std::int16_t>(c.level);
            s.badcolor = static_cast<std::int16_t>(c.badcolor_before);
            s.score = static_cast<std::int16_t>(60 * c.level - 1);
            s.next_level = static_cast<std::int16_t>(60 * c.level);
            s.score_new_life = static_cast<std::int16_t>(60 * c.level + 20);
            shot_in(s, c.slot, 300, 215);
            check_hits(s);
            EXPECT_EQ(s.level, c.level + 1);
            EXPECT_EQ(s.badcolor, c.badcolor_after);
        });
    }
}

}  // namespace
}  // namespace pelmak::test
