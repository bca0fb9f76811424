// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The status line, the banners and the speaker cues.
#include <cstring>

#include "fixture.hpp"

namespace pelmak::test {
namespace {

// One cue with the speaker changes it must make, each a time in milliseconds and a frequency, and
// the time play_cue takes.
struct cue_case {
    const char* name;
    const cue* played;
    std::vector<tone> log;  // times from the start of the cue
    // 0 for a cue that only starts a tone and returns at once, leaving it on.
    long lasts_ms;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// cue_case. Failures then show the name rather than raw bytes.
void PrintTo(const cue_case& c, std::ostream* os) {
    *os << c.name;
}

class Cue : public ::testing::TestWithParam<cue_case> {};

TEST_P(Cue, PlaysItsStepsOnTheClock) {
    const cue_case& c = GetParam();
    game_pc rig;
    rig.run([&] {
        // With a start at 40 ms, a step timed from the machine's start instead of the cue's would
        // show up as 40 ms off.
        pc::delay(40);  // the cue starts later than the machine
        const auto t0 = rig.now();
        play_cue(*c.played);
        EXPECT_EQ(rig.tones(t0), c.log);
        EXPECT_EQ(rig.now() - t0, std::chrono::milliseconds(c.lasts_ms));
    });
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    All, Cue,
    ::testing::Values(cue_case{"fire", &cue_fire, {{0, 640}}, 0},
                      cue_case{"hit", &cue_hit, {{0, 440}}, 0},
                      cue_case{"life_lost", &cue_life_lost, life_lost_melody, 450},
                      cue_case{"extra_life", &cue_extra_life, extra_life_melody, 900},
                      cue_case{"new_level", &cue_new_level, new_level_melody, 900},
                      cue_case{"game_over", &cue_game_over, game_over_melody, 2750}),
    [](const auto& info) { return std::string(info.param.name); });

// The text may have at most 11 characters, the width of the banner's field; the padding in the
// test would wrap round with more.
struct banner_case {
    const char* text;
    const cue* melody;
};

void PrintTo(const banner_case& c, std::ostream* os) {
    *os << c.text;
}

class Banner : public ::testing::TestWithParam<banner_case> {};

TEST_P(Banner, ShownAtTheMiddleWhileItsMelodyPlaysThenBlanked) {
    const banner_case c = GetParam();
    // What the field should read while the banner is up. "NEW LEVEL!" has 10 characters, so the
    // "#" printed beforehand still shows in the eleventh cell.
    const std::string shown = std::string(c.text) + std::string(11 - std::strlen(c.text), '#');
    game_pc rig;
    rig.in_graphics([&] {
        pc::gotoxy(34, 12);
        pc::printf("#############");  // columns 34 to 46
        std::vector<std::string> during;
        rig.on_tone = [&] { during.push_back(text_in_picture(35, 12, shown)); };
        const auto t0 = rig.now();
        show_banner(c.text, *c.melody);
        // The hook refers to during and shown, which end with these lambdas, so it is taken off
        // before they go.
        rig.on_tone = {};
        EXPECT_EQ(rig.now() - t0, std::chrono::milliseconds(900));
        // Both melodies change the speaker eight times, and the banner must be readable at each
        // change.
        EXPECT_EQ(during, std::vector<std::string>(8, shown));
        // Blanking covers all 11 cells, columns 35 to 45, even after the 10-character text, and
        // spares the "#" on either side.
        EXPECT_EQ(text_in_picture(34, 12, "#           #"), "#           #");
        // The last change starts a tone at 700 ms. The remaining 200 ms of the 900 pass without a
        // change to 0.
        EXPECT_EQ(rig.tones().back(), (tone{700, 1200}));  // still sounding
    });
}

INSTANTIATE_TEST_SUITE_P(Both, Banner,
                         ::testing::Values(banner_case{"EXTRA LIFE!", &cue_extra_life},
                                           banner_case{"NEW LEVEL!", &cue_new_level}));

TEST(StatusLine, ShowsTheValuesAtTheTopLeft) {
    struct {
        std::int16_t lives, level, score;
        const char* text;
    } const cases[] = {
        {3, 1, 0, "Lives: 3   Level: 1   Score: 0"},
        {-1, 4, 187, "Lives: -1   Level: 4   Score: 187"},
        {12, 10, 32767, "Lives: 12   Level: 10   Score: 32767"},
        {0, 1, -32768, "Lives: 0   Level: 1   Score: -32768"},
    };
    game_pc rig;
    rig.in_graphics([&] {
        for (const auto& c : cases) {
            // The line does not wipe what a longer one left behind, so each case needs an empty
            // picture.
            pc::cleardevice();
            game_state s;
            s.lives = c.lives, s.level = c.level, s.score = c.score;
            print_status(s);
            EXPECT_EQ(text_in_picture(1, 1, c.text), c.text);
        }
    });
}

TEST(StatusLine, LeavesTheOldLastDigitWhenItGetsShorter) {
    game_pc rig;
    rig.in_graphics([&] {
        game_state s;
        s.lives = 10, s.level = 3, s.score = 140;
        print_status(s);
        // The line shrinks from 33 characters to 32. The old 0 in column 33 is not overwritten, so
        // 140 reads as 1400.
        s.lives = 9;
        print_status(s);
        EXPECT_EQ(text_in_picture(1, 1, "Lives: 9   Level: 3   Score: 1400"),
                  "Lives: 9   Level: 3   Score: 1400");
    });
}

TEST(StatusLine, MarkedFormAddsTheMarkerOnRowTwoWhichLaterLinesLeave) {
    game_pc rig;
    rig.in_graphics([&] {
        game_state s;
        s.score = 5;
        print_status_marked(s);
        EXPECT_EQ(text_in_picture(1, 1, "Lives: 3   Level: 1   Score: 5"),
                  "Lives: 3   Level: 1   Score: 5");
        EXPECT_EQ(text_in_picture(1, 2, "GR\x9DN "), "GR\x9DN ");
        const auto view = pc::current().view();
        // Four characters were printed from column 1 with no newline after them, so the cursor
        // stands in column 5 of row 2. The fifth character compared above is a blank cell.
        EXPECT_EQ(std::pair(view.cursor_column, view.cursor_row), std::pair(5, 2));
        s.score = 6;
        print_status(s);
        EXPECT_EQ(text_in_picture(1, 1, "Lives: 3   Level: 1   Score: 6"),
                  "Lives: 3   Level: 1   Score: 6");
        EXPECT_EQ(text_in_picture(1, 2, "GR\x9DN "), "GR\x9DN ");
    });
}

}  // namespace
}  // namespace pelmak::test
