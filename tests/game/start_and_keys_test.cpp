// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The start-up picture, the key loop and the ways out.
#include <cstring>

#include "fixture.hpp"

namespace pelmak::test {
namespace {

// Builds the expected text from the same settings the game prints, so the check holds whatever
// they contain. No newline follows the email, which is why the cursor is later expected right
// behind it on row 4.
std::string credits() {
    return std::string("Pelmak - Et oldtime spil af: ") + credits_author +
           ", 23/02-00\n\nWeb: " + credits_web + "\nEmail: " + credits_email;
}

TEST(StartUp, DrawsShipGroundAndStatusThenWaitsForAKey) {
    game_pc rig;  // no keys: the first key read ends the run
    rig.run([&] {
        EXPECT_TRUE(rig.play().empty());
        EXPECT_FALSE(rig.status());
        EXPECT_TRUE(game_pc::graphics_on());
        EXPECT_EQ(pc::getpixel(300, 445), 1);
        EXPECT_EQ(pc::getpixel(300, 420), 9);
        EXPECT_EQ(pc::getpixel(285, 450), 9);
        EXPECT_EQ(pc::getpixel(315, 450), 9);
        // Together these three counts check the ground row by row over the full width of 640: row
        // 451 in colour 0, row 452 in 7, then rows 453 to 479, which are 27 rows or 17280 pixels,
        // in 8.
        EXPECT_EQ(count_colour(0, 451, 639, 451, 0), 640);
        EXPECT_EQ(count_colour(0, 452, 639, 452, 7), 640);
        EXPECT_EQ(count_colour(0, 453, 639, 479, 8), 640 * 27);
        EXPECT_EQ(text_in_picture(1, 1, "Lives: 3   Level: 1   Score: 0 "),
                  "Lives: 3   Level: 1   Score: 0 ");
        EXPECT_TRUE(rig.tones().empty());
        // Drawing the start picture must take no time on the machine's clock.
        EXPECT_EQ(rig.now(), pc::host_time{});
    });
}

TEST(StartUp, WithoutGraphicsEndsAtTheBackgroundColourWithStatus255) {
    game_pc rig;
    // Set before the run, as the game meets the refusal when it tries to enter graphics.
    rig.host().refuse_display("no display here");
    EXPECT_EQ(rig.run([] { run_game(); }), 255);
    EXPECT_EQ(rig.output(), pc::graphics_error_text);
    EXPECT_TRUE(rig.tones().empty());
}

TEST(StartUp, RebuildingGivesTheSamePicture) {
    game_pc rig;
    rig.run([&] {
        // With no keys, play() stops at the first key read and leaves the start picture standing,
        // ready to be copied.
        rig.play();
        const auto first = picture();
        // Without clearing first, a rebuild that drew nothing would pass too. The match also ties
        // a default game_state to the values a game starts with.
        pc::cleardevice();
        draw_start_picture(game_state{});
        EXPECT_TRUE(picture() == first);
    });
}

TEST(KeyLoop, EscapeFirstEndsAtOnceWithTheCreditsAtTheTopLeft) {
    // Escape ends the game and the "x" is the key the credits wait for, so both are used up.
    game_pc rig({key_at(0, escape), key_at(0, 'x')});
    rig.run([&] {
        EXPECT_TRUE(rig.play().empty());
        EXPECT_EQ(rig.status(), 0);
        EXPECT_FALSE(game_pc::graphics_on());
        EXPECT_EQ(rig.host().keys_left(), 0u);  // the credits waited for their key
        const std::string rows[] = {
            std::string("Pelmak - Et oldtime spil af: ") + credits_author + ", 23/02-00", "",
            std::string("Web: ") + credits_web, std::string("Email: ") + credits_email};
        // A row of exactly 80 is refused as well, since the cursor check below needs a free column
        // after the text. Longer rows would also make the padding length, 80 - row.size(), wrap
        // round.
        for (const auto& row : rows)
            if (row.size() >= 80) GTEST_SKIP() << "credits settings longer than a row";
        for (int r = 0; r < 4; ++r) {
            const std::string& row = rows[r];
            // Padding to the full 80 columns makes leftover text behind a row fail the check.
            EXPECT_EQ(text_on_screen(1, r + 1, 80), row + std::string(80 - row.size(), ' '));
        }
        const auto view = pc::current().view();
        EXPECT_EQ(std::pair(view.cursor_column, view.cursor_row),
                  std::pair(static_cast<int>(rows[3].size()) + 1, 4));
        EXPECT_EQ(rig.output(), credits());
        // A tone is a time and a frequency. Leaving switches the speaker off, frequency 0, even
        // though nothing was sounding.
        EXPECT_EQ(rig.tones(), (std::vector<tone>{{0, 0}}));
    });
}

TEST(KeyLoop, FireThenAWaitingEscapeSilencesTheToneBeforeLeavingGraphics) {
    game_pc rig({key_at(0, '0'), key_at(0, escape), key_at(0, 'x')});
    std::vector<int> shot_centre;  // at each speaker change
    // The hook runs inside the speaker change, so it sees the picture as it is at that moment,
    // before the code after the change has drawn.
    rig.on_tone = [&] { shot_centre.push_back(pc::getpixel(300, 416)); };
    rig.run([&] {
        EXPECT_TRUE(rig.play().empty());
        EXPECT_EQ(shot_centre, (std::vector<int>{0, 4}));  // the tone starts before the drawing
        EXPECT_EQ(rig.status(), 0);
        EXPECT_EQ(rig.tones(), (std::vector<tone>{{0, 640}, {0, 0}}));
        // The second entry belongs to the silence: it must come while graphics are still on.
        EXPECT_EQ(rig.graphics_at_tone(), (std::vector<bool>{true, true}));
    });
}

// Keys typed ahead are all read before the next frame: only the last step
// request counts, and firing leaves it alone.
TEST(KeyLoop, KeysTypedAheadGiveAtMostOneStep) {
    // Steps are 10 pixels from x = 300. "46" ends at 310, not back at 300, and "44" at 290, not
    // 280, because a later request replaces the earlier one. "40" steps left and fires as well.
    const struct {
        const char* keys;
        std::int16_t x;
        std::int16_t shots;
    } cases[] = {
        {"x", 300, 0},  {"4", 290, 0},  {"46", 310, 0},
        {"64", 290, 0}, {"44", 290, 0}, {"40", 290, 1},
    };
    for (const auto& c : cases) {
        std::vector<pc::scripted_key> script;
        for (const char* k = c.keys; *k; ++k) script.push_back(key_at(0, *k));
        game_pc rig(script);
        rig.run([&] {
            const auto after = rig.play(3);
            ASSERT_EQ(after.size(), 3u) << c.keys;
            EXPECT_EQ(after[0].x, c.x) << c.keys;
            // Two frames later x is unchanged: the request is used up by the first frame and does
            // not repeat.
            EXPECT_EQ(after[2].x, c.x) << c.keys;
            EXPECT_EQ(after[0].shots, c.shots) << c.keys;
            // keydown keeps the last key read. The index needs every case to hold at least one
            // key.
            EXPECT_EQ(after[0].keydown, static_cast<unsigned char>(c.keys[std::strlen(c.keys) - 1]))
                << c.keys;
        });
    }
}

// An extended key is read as 0, which does nothing, and then its scan code,
// which acts like the key of that code; both before any frame runs.
TEST(KeyLoop, ExtendedKeyIsReadInTwoPasses) {
    // As character codes, 52 is "4", 48 is "0" and 27 is Escape; 75 is "K", which moves and fires
    // nothing.
    const struct {
        std::uint8_t scan;
        bool ends;
        std::int16_t x;
        std::int16_t shots;
    } cases[] = {{75, false, 300, 0}, {52, false, 290, 0}, {48, false, 300, 1}, {27, true, 300, 0}};
    for (const auto& c : cases) {
        game_pc rig;
        rig.run([&] {
            pc::current().keys().push(pc::key::ext(c.scan));
            const auto after = rig.play(1);
            if (c.ends) {
                EXPECT_TRUE(after.empty());
                EXPECT_FALSE(game_pc::graphics_on());
                // Leaves only the lambda, so the loop goes on with the next case. No frame ran, so
                // there is no state to look at.
                return;
            }
            ASSERT_EQ(after.size(), 1u) << int(c.scan);
            // The scan code, not the 0 read before it, is what the frame finds.
            EXPECT_EQ(after[0].keydown, c.scan);
            EXPECT_EQ(after[0].x, c.x) << int(c.scan);
            EXPECT_EQ(after[0].shots, c.shots) << int(c.scan);
        });
    }
}

}  // namespace
}  // namespace pelmak::test
