// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// Keys, tones, time, random numbers, and when the picture is presented.
#include <ostream>
#include <string>

#include "pc_rig.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/graphics.hpp"
#include "platform/keyboard.hpp"
#include "platform/random.hpp"
#include "platform/speaker.hpp"

namespace pc::test {
namespace {

using namespace std::chrono_literals;

// An extended key is one entry in the buffer but takes two reads, so two pushed keys need three
// reads here. The zero is what tells a reader that the next value is a scan code and not a
// character.
TEST(Keyboard, ExtendedKeyReadsAsZeroThenItsScanCode) {
    keyboard k;
    ASSERT_TRUE(k.push(key::ext(0x48)));
    ASSERT_TRUE(k.push(key::plain('4')));
    EXPECT_EQ(k.size(), 2u);
    EXPECT_EQ(k.read(), 0);
    EXPECT_TRUE(k.hit());  // the scan code is still waiting
    EXPECT_EQ(k.read(), 0x48);
    EXPECT_EQ(k.read(), '4');
    EXPECT_TRUE(k.empty());
    // Only a hit() that finds nothing counts as an idle poll. The one above found the scan code
    // and left the count at 0; the next one fails and makes it 1.
    EXPECT_EQ(k.idle_polls(), 0u);
    EXPECT_FALSE(k.hit());
    EXPECT_EQ(k.idle_polls(), 1u);
}

// A full buffer refuses the new key through push's result and keeps the old ones: '!' never turns
// up among the reads, which come back in the order of the pushes.
TEST(Keyboard, HoldsSixteenKeysAndDropsTheNext) {
    keyboard k;
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(k.push(key::plain(std::uint8_t('a' + i))));
    EXPECT_TRUE(k.full());
    EXPECT_FALSE(k.push(key::plain('!')));
    for (int i = 0; i < 16; ++i) ASSERT_EQ(k.read(), 'a' + i);
    EXPECT_TRUE(k.empty());
    EXPECT_TRUE(k.push(key::plain('z')));  // room again, and the ring wraps
    EXPECT_EQ(k.read(), 'z');
}

// The first number of a scripted key is compared with a running total of failed kbhit calls, not
// with a count since the key before. Both keys marked 3 are therefore ready together after the
// third no.
TEST(KeyScript, KeyWaitsOnceKbhitHasSaidNoItsNumberOfTimes) {
    pc_rig rig({{3, '6'}, {3, '0'}, {5, 27}});
    std::vector<std::pair<std::uint64_t, int>> reads;
    rig.observers.key_read = [&](std::uint64_t polls, int code) { reads.push_back({polls, code}); };
    rig.run([] {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(kbhit(), 0) << i;
        EXPECT_NE(kbhit(), 0);
        EXPECT_EQ(getch(), '6');
        EXPECT_EQ(getch(), '0');
        EXPECT_EQ(getch(), 27);  // a blocking read takes the next key whatever its frame
    });
    // The count stays at 3 in each pair: the fourth kbhit said yes, and getch adds nothing. The
    // last key, marked 5, is still handed over at 3, because a blocking read doesn't wait for
    // further polls.
    EXPECT_EQ(reads, (std::vector<std::pair<std::uint64_t, int>>{{3, '6'}, {3, '0'}, {3, 27}}));
}

// All twenty keys are due from the start, four more than the sixteen the buffer holds. The rest
// must stay in the script and move up as getch makes room, with none dropped and the order kept.
TEST(KeyScript, DueKeysWaitForRoomInTheBuffer) {
    std::vector<scripted_key> keys;
    for (int i = 0; i < 20; ++i) keys.push_back({0, std::uint8_t('a' + i)});
    pc_rig rig(keys);
    rig.run([&] {
        EXPECT_NE(kbhit(), 0);
        EXPECT_EQ(current().keys().size(), keyboard::capacity);
        for (int i = 0; i < 20; ++i) ASSERT_EQ(getch(), 'a' + i);
    });
    EXPECT_EQ(rig.host.keys_left(), 0u);
}

// The second getch can never be answered, so it must leave the body instead of returning; the
// failure after it marks a line that is not to be reached. Such an end still gives exit status 0,
// with the reason on standard error.
TEST(KeyScript, RunningOutWhileWaitingEndsTheProgram) {
    pc_rig rig({{0, 'a'}});
    testing::internal::CaptureStderr();
    const int status = rig.run([] {
        getch();
        getch();
        ADD_FAILURE() << "getch returned without a key";
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "pelmak: the key script ran out while the game waited for a key\n");
}

// A divisor of 0 stands for silence.
struct tone_case {
    int hz;
    std::uint16_t divisor;
};

class ToneDivisor : public ::testing::TestWithParam<tone_case> {};

// The quotient is cut off, not rounded: 1193181 / 440 is 2711.8 and gives 2711.
TEST_P(ToneDivisor, IsTheIntegerQuotientOrSilence) {
    EXPECT_EQ(tone_divisor(GetParam().hz), GetParam().divisor);
}

// The cases sit on both sides of each limit. 19 Hz gives 62799, which fits in 16 bits, while 18 Hz
// would need 66287 and is silent. 1193181 Hz gives 1; one more makes the quotient 0. Zero and
// negative frequencies are silent too.
INSTANTIATE_TEST_SUITE_P(Tones, ToneDivisor,
                         ::testing::Values(tone_case{640, 1864}, tone_case{440, 2711},
                                           tone_case{1200, 994}, tone_case{19, 62799},
                                           tone_case{18, 0}, tone_case{1, 0}, tone_case{0, 0},
                                           tone_case{-440, 0}, tone_case{1193181, 1},
                                           tone_case{1193182, 0}));

// Only delay moves the clock here, so the stamps are exact sums: 0, 13, then 13 + 4 = 17 ms.
TEST(Speaker, ChangesAreStampedWithTheVirtualTime) {
    pc_rig rig;
    std::vector<speaker_change> observed;
    rig.observers.speaker = [&](const speaker_change& c) { observed.push_back(c); };
    rig.run([] {
        sound(640);
        delay(13);
        nosound();
        delay(4);
        sound(10);
    });
    const auto& log = rig.host.speaker_log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].at, 0ms);
    EXPECT_EQ(log[0].divisor, 1864);
    // The frequency follows from the cut-off divisor, so it is about 640.12 Hz and not the 640
    // asked for.
    EXPECT_NEAR(log[0].hz(), 1193181.0 / 1864, 1e-9);
    EXPECT_EQ(log[1].at, 13ms);
    EXPECT_TRUE(log[1].silent());
    EXPECT_EQ(log[2].at, 17ms);
    // 10 Hz is too low for a 16-bit divisor. The change is logged all the same, with the frequency
    // asked for kept beside the silent divisor.
    EXPECT_EQ(log[2].requested_hz, 10);
    EXPECT_TRUE(log[2].silent());
    ASSERT_EQ(observed.size(), 3u);
    EXPECT_EQ(observed[2].at, 17ms);
    EXPECT_EQ(rig.host.now(), 17ms);
}

TEST(Random, FollowsTheRunTimeLibrarySequence) {
    random_generator g;
    for (int want : {346, 130, 10982, 1090, 11656}) EXPECT_EQ(g.next(), want);

    // random(n) on a fresh generator, one draw each, worked out apart from the
    // code from the sequence's first draws 346, 130, 10982, 1090, 11656, 7117,
    // 17595, 6415, 22948, 31126 and 9004. The first four are the first two
    // enemies' height and side (0: y 20, 0: left; 3: y 200, 0: left); 31126 *
    // 70000 passes 2^31 and wraps to -2116147296 before the division.
    struct draw {
        int n, want;
    };
    // The products are divided by 32768 and cut towards zero: 10982 * 10 / 32768 is 3.35, so 3.
    // With n = 32768 the draw itself comes out, and the wrapped product gives -64579.
    constexpr draw draws[] = {{10, 0},        {4, 0},         {10, 3},        {4, 0},
                              {1, 0},         {32768, 7117},  {70000, 37586}, {70000, 13703},
                              {70000, 49022}, {70000, -64579}};
    // A second fresh generator starts again at 346, whatever g has drawn.
    random_generator b;
    for (const draw& d : draws) EXPECT_EQ(b.below(d.n), d.want) << d.n;
    EXPECT_EQ(b.next(), 9004);  // each random(n) took exactly one draw

    // random and rand draw from the machine's one generator: random(10) uses up 346, so rand gets
    // 130. The state agrees with that: its upper half, 0x8082, without the top bit is 0x0082, or
    // 130.
    pc_rig rig;
    rig.run([] {
        EXPECT_EQ(random(10), 0);
        EXPECT_EQ(rand(), 130);
        EXPECT_EQ(current().rng().state(), 0x8082A52Fu);  // 1, then twice * 22695477 + 1
    });
}

TEST(Present, OnlyWhereTheProgramYieldsAndOnlyAfterAChange) {
    // 'b' needs nine failed polls, which never happen here, so the getch that reads it has to
    // wait.
    pc_rig rig({{0, 'a'}, {9, 'b'}});
    const int status = rig.run([&] {
        const auto presents = [&] { return rig.host.presents(); };
        delay(1);
        EXPECT_EQ(presents(), 1u);  // the first pause shows the starting screen
        delay(1);
        EXPECT_EQ(presents(), 1u);
        std::int16_t driver = 0, mode = 0;
        initgraph(&driver, &mode, "");
        setcolor(2);
        line(0, 0, 9, 0);
        EXPECT_EQ(presents(), 1u);  // drawing alone shows nothing
        delay(1);
        EXPECT_EQ(presents(), 2u);
        line(-5, -5, -1, -1);  // wholly off the screen: nothing changed
        setcolor(3);
        // 'a' is already waiting, so this poll says yes and leaves the key for the getch below.
        kbhit();
        delay(1);
        EXPECT_EQ(presents(), 2u);
        printf("x");
        EXPECT_EQ(getch(), 'a');  // a key was waiting: no wait, no present
        EXPECT_EQ(presents(), 2u);
        EXPECT_EQ(getch(), 'b');  // not due yet: the changed picture is shown, then it waits
        EXPECT_EQ(presents(), 3u);
        // The capture starts inside the body and is collected after run, because the next getch
        // does not return.
        testing::internal::CaptureStderr();
        getch();  // the script has run out: nothing new to show
    });
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(rig.host.presents(), 3u);
}

// Whether a pause after one call shows a new picture: every change of what
// is shown (the picture in graphics mode, the text screen and its cursor in
// text mode) does, and nothing else.
struct present_case {
    const char* name;
    bool graphics;  // graphics mode on before the call
    // A plain function pointer, so the lambdas in the table can't capture anything.
    void (*call)();
    bool shown;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// present_case. Failures then show the case's name.
void PrintTo(const present_case& c, std::ostream* os) {
    *os << c.name;
}

class PresentAfter : public ::testing::TestWithParam<present_case> {};

TEST_P(PresentAfter, OnlyAVisibleChange) {
    const present_case& c = GetParam();
    pc_rig rig;
    rig.run([&] {
        std::int16_t driver = 0, mode = 0;
        if (c.graphics) {
            initgraph(&driver, &mode, "");
            setcolor(2);
            // The top of this circle is (100, 93), the pixel that the floodfill_on_border and
            // getpixel cases use.
            circle(100, 100, 7);  // an outline to fill
        }
        // Presents the setup first. Without this pause the later one would show the setup's
        // changes, and the cases that expect no new picture would fail.
        delay(1);
        const std::size_t before = rig.host.presents();
        c.call();
        delay(1);
        EXPECT_EQ(rig.host.presents(), before + (c.shown ? 1 : 0));
    });
}

INSTANTIATE_TEST_SUITE_P(
    Calls, PresentAfter,
    ::testing::Values(
        present_case{"setcolor", true, [] { setcolor(4); }, false},
        present_case{"setfillstyle", true, [] { setfillstyle(1, 4); }, false},
        present_case{"setbkcolor_same", true, [] { setbkcolor(0); }, false},
        present_case{"setbkcolor_other", true, [] { setbkcolor(1); }, true},
        present_case{"line", true, [] { line(0, 0, 5, 0); }, true},
        present_case{"line_off_screen", true, [] { line(-9, 3, -1, 3); }, false},
        present_case{"circle", true, [] { circle(320, 240, 3); }, true},
        present_case{"circle_off_screen", true, [] { circle(-20, 240, 3); }, false},
        present_case{"floodfill", true, [] { floodfill(100, 100, 2); }, true},
        present_case{"floodfill_on_border", true, [] { floodfill(100, 93, 2); }, false},
        present_case{"floodfill_off_screen", true, [] { floodfill(-1, 0, 2); }, false},
        present_case{"getpixel", true, [] { (void)getpixel(100, 93); }, false},
        present_case{"cleardevice", true, [] { cleardevice(); }, true},
        present_case{"initgraph_again", true,
                     [] {
                         std::int16_t driver = 0, mode = 0;
                         initgraph(&driver, &mode, "");
                     },
                     true},
        present_case{"closegraph", true, [] { closegraph(); }, true},
        present_case{"graphics_gotoxy", true, [] { gotoxy(5, 5); }, false},
        present_case{"graphics_clrscr", true, [] { clrscr(); }, false},
        present_case{"graphics_textcolor", true, [] { textcolor(4); }, false},
        present_case{"graphics_printf", true, [] { printf("x"); }, true},
        present_case{"graphics_cprintf", true, [] { cprintf("x"); }, true},
        present_case{"graphics_line_breaks", true, [] { printf("\r\n"); }, false},
        present_case{"text_gotoxy", false, [] { gotoxy(5, 5); }, true},
        present_case{"text_gotoxy_off_screen", false, [] { gotoxy(81, 5); }, false},
        present_case{"text_clrscr", false, [] { clrscr(); }, true},
        present_case{"text_textcolor", false, [] { textcolor(4); }, false},
        present_case{"text_printf", false, [] { printf("x"); }, true},
        present_case{"text_cprintf", false, [] { cprintf("x"); }, true},
        present_case{"text_carriage_return", false, [] { printf("\r"); }, true},
        present_case{"text_newline", false, [] { printf("\n"); }, true},
        present_case{"text_closegraph", false, [] { closegraph(); }, false},
        present_case{"text_initgraph", false,
                     [] {
                         std::int16_t driver = 0, mode = 0;
                         initgraph(&driver, &mode, "");
                     },
                     true},
        present_case{"text_initgraph_refused", false,
                     [] {
                         // Driver 5 in place of 0, which asks for detection: the call is refused
                         // and the text screen stays as it was.
                         std::int16_t driver = 5, mode = 0;
                         initgraph(&driver, &mode, "");
                     },
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc::test
