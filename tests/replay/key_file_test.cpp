/*
 * Checks the key file format from both sides: parse_key_file and read_key_file turn text into
 * frame and code pairs, and key_recorder writes such text during a game. A table of well-formed
 * texts is compared key by key, while faulty input must yield an error that starts with the file
 * name. The recorder is tested by reading its file back, both while it is open and after it is
 * closed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "key_file.hpp"
#include "temp_dir.hpp"

namespace pc {
// This must be in namespace pc: the comparison of two vectors looks it up through the type of
// their elements and would not find it in pelmak.
bool operator==(const scripted_key& a, const scripted_key& b) {
    return a.frames == b.frames && a.code == b.code;
}
}  // namespace pc

namespace pelmak {
namespace {

struct good_case {
    const char* name;
    const char* text;
    std::vector<pc::scripted_key> keys;
};

// Without this the test framework would print the raw bytes of the case, pointers included.
void PrintTo(const good_case& c, std::ostream* os) { *os << c.name; }

class KeyFileReads : public testing::TestWithParam<good_case> {};

TEST_P(KeyFileReads, GivesTheKeys) {
    const auto& c = GetParam();
    const key_file f = parse_key_file(c.text, "k");
    ASSERT_TRUE(f.ok()) << f.error;
    EXPECT_EQ(f.keys, c.keys);
}

// The prefix Forms makes this suite Forms/KeyFileReads, apart from the plain tests below. Numbers
// are decimal even with leading zeros, so 052 is 52 and not octal 42; equal frames are allowed.
INSTANTIATE_TEST_SUITE_P(
    Forms, KeyFileReads,
    testing::Values(
        good_case{"empty", "", {}},
        good_case{"only_comments_and_blanks", "# a game\n\n   \n\t# more\n", {}},
        good_case{"plain", "0 52\n3 48\n", {{0, 52}, {3, 48}}},
        good_case{"no_final_newline", "7 27", {{7, 27}}},
        good_case{"crlf_and_tabs", "\t1\t54 \r\n2 0\r\n", {{1, 54}, {2, 0}}},
        good_case{"comment_after_key", "5 48 # fire\n", {{5, 48}}},
        good_case{"equal_frames_and_bounds", "9 0\n9 255\n9 75\n", {{9, 0}, {9, 255}, {9, 75}}},
        good_case{"leading_zeros", "007 052\n", {{7, 52}}},
        good_case{"largest_frames", "18446744073709551615 1\n", {{18446744073709551615u, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every malformed file names its line; the program refuses them with status 2
// (checked in the run tests).
TEST(KeyFileReads, TellsTheFileAndLineOfTheFault) {
    const std::string text = "# header\n0 52\n\n3 48 1\n";
    const key_file f = parse_key_file(text, "game.keys");
    EXPECT_FALSE(f.ok());
    EXPECT_TRUE(f.keys.empty());
    EXPECT_EQ(f.error, "game.keys:4: unexpected '1' after FRAMES CODE");
}

TEST(KeyFileReads, RefusesFilesThatCannotBeRead) {
    const auto dir = scratch_dir();
    // A directory may fail at opening or at reading, so only "cannot " is required of the message.
    for (const std::string& path : {(dir / "no-such.keys").string(), dir.string()}) {
        const key_file f = read_key_file(path);
        EXPECT_FALSE(f.ok()) << path;
        EXPECT_EQ(f.error.rfind(path + ": cannot ", 0), 0u) << f.error;
    }
}

TEST(KeyRecorder, WritesWhatTheReaderReadsBack) {
    const auto path = scratch_dir() / "recorded.keys";
    const std::vector<pc::scripted_key> keys = {{0, 52}, {0, 0}, {0, 75}, {12, 48}, {40, 27}};
    {
        // The recorder lives in its own block, so it is destroyed and its file closed before the
        // final comparison.
        key_recorder r(path.string());
        ASSERT_TRUE(r.is_open()) << r.error();
        for (const auto& k : keys) {
            r.record(k.frames, k.code);
            // Flushed at once: the file holds every key so far while still open.
            EXPECT_EQ(read_key_file(path.string()).keys.back(), k);
        }
        EXPECT_FALSE(r.failed());
    }
    EXPECT_EQ(read_key_file(path.string()).keys, keys);
}

TEST(KeyRecorder, ReportsOpenAndWriteFailures) {
    key_recorder missing_dir("/nonexistent-dir/x.keys");
    EXPECT_FALSE(missing_dir.is_open());
    EXPECT_NE(missing_dir.error().find("/nonexistent-dir/x.keys: cannot write"), std::string::npos);

    key_recorder full("/dev/full");
    ASSERT_TRUE(full.is_open());
    // Two records fail but only one line may appear: the recorder warns once and then stays quiet,
    // with failed() still set.
    testing::internal::CaptureStderr();
    full.record(1, 52);
    full.record(2, 54);
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(full.failed());
    EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;
    EXPECT_NE(warning.find("pelmak: --record /dev/full: write failed"), std::string::npos);
}

}  // namespace
}  // namespace pelmak
