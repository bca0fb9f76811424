// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// A hall of fame's address as settings.ini gives it, the names of its
// entries as --name gives them, and its text made one printable line.
#include "app/hall_address.hpp"

#include <gtest/gtest.h>

namespace pelmak {
namespace {

TEST(HallAddress, TakesAHostAPortAndAFolder) {
    const struct {
        const char* text;
        const char* origin;
        const char* base;
        const char* shown;
    } taken[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080", "", "http://127.0.0.1:8080/"},
        {"HTTP://hall.example:80/", "http://hall.example", "", "http://hall.example/"},
        {"https://hall.example", "https://hall.example", "", "https://hall.example/"},
        {"https://hall.example:8443/pelmak/hall//", "https://hall.example:8443", "/pelmak/hall",
         "https://hall.example:8443/pelmak/hall/"},
        {"http://[::1]:9000/a%20b", "http://[::1]:9000", "/a%20b", "http://[::1]:9000/a%20b/"},
        {"https://[2001:db8::a1]/", "https://[2001:db8::a1]", "", "https://[2001:db8::a1]/"},
    };
    for (const auto& t : taken) {
        const auto a = parse_hall_address(t.text);
        ASSERT_TRUE(a) << t.text;
        EXPECT_EQ(a->origin(), t.origin);
        EXPECT_EQ(a->base, t.base);
        EXPECT_EQ(a->text(), t.shown);
        EXPECT_EQ(a->path("/api/best"), std::string(t.base) + "/api/best");
    }
    // No other scheme, no user or password, no query or fragment, nothing
    // that a request line could not hold.
    for (const char* refused : {"",
                                "hall.example",
                                "ftp://hall.example",
                                "http://",
                                "http:///api",
                                "http://:80",
                                "http://user:secret@hall.example/",
                                "http://hall.example/?x=1",
                                "http://hall.example/#a",
                                "http://hall.example:0",
                                "http://hall.example:65536",
                                "http://hall.example:8a",
                                "http://hall.example:",
                                "http://hall example/",
                                "http://hall.example/a b",
                                "http://hall.example/\r\nHost: x",
                                "http://hall.example/%zz",
                                "http://hall.example/%4",
                                "http://[::1/",
                                "http://-hall/",
                                "http://h\xc3\xa5ll/",
                                "http://hall.example\\x"}) {
        EXPECT_FALSE(parse_hall_address(refused)) << refused;
    }
}

TEST(HallAddress, NamesAreTrimmedAndOneToTwentyFourPrintableCharacters) {
    const std::string twenty_four_o_slash = [] {
        std::string s;
        for (int i = 0; i < 24; ++i) s += "\xc3\x98";  // Ø
        return s;
    }();
    const struct {
        std::string text;
        std::optional<std::string> name;
    } cases[] = {
        {"Bo", "Bo"},
        {"  \tAse Ø  ", "Ase Ø"},
        {twenty_four_o_slash, twenty_four_o_slash},
        {twenty_four_o_slash + "x", std::nullopt},
        {std::string(24, 'x'), std::string(24, 'x')},
        {std::string(25, 'x'), std::nullopt},
        {"<b>&amp;</b>", "<b>&amp;</b>"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"a\nb", std::nullopt},
        {"a\x1b[31m", std::nullopt},
        {"a\x7f", std::nullopt},
        {"a\xc2\x9b", std::nullopt},  // C1 CSI
        {"a\xff", std::nullopt},
        {"a\xc3", std::nullopt},
        {"\xc0\xaf", std::nullopt},      // overlong '/'
        {"\xed\xa0\x80", std::nullopt},  // a surrogate
        // As the hall keeps names: no invisible character that reorders
        // text, white space of any kind trimmed, and its own default taken.
        {"ab\xe2\x80\xae"
         "cd",
         std::nullopt},                   // U+202E
        {"a\xe2\x80\x8b", std::nullopt},  // U+200B
        {"\xe3\x80\x80"
         "Bo\xc2\xa0",
         "Bo"},  // U+3000, U+00A0
        {" anonymous ", "anonymous"},
    };
    for (const auto& c : cases) EXPECT_EQ(hall_name(c.text), c.name) << c.text;
}

TEST(HallAddress, TextFromAHallIsOnePrintableLine) {
    EXPECT_EQ(printable_line("ok: Ø", 50), "ok: Ø");
    EXPECT_EQ(printable_line("a\nb\x1b[2J\xc2\x9b\xff", 50), "a?b?[2J??");
    EXPECT_EQ(printable_line("abcdef", 4), "abcd...");
    // Never cut inside a character.
    EXPECT_EQ(printable_line("abc\xc3\x98", 4), "abc...");
}

}  // namespace
}  // namespace pelmak
