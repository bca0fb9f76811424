// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "files/key_file.hpp"
#include "support/files.hpp"

namespace pc {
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

void PrintTo(const good_case& c, std::ostream* os) {
    *os << c.name;
}

std::string write_file(const std::string& name, const std::string& text) {
    const auto path = (scratch_dir() / name).string();
    spit(path, text);
    return path;
}

class KeyFileReads : public testing::TestWithParam<good_case> {};

// A text and the same text read from a file as a stream give the same keys.
TEST_P(KeyFileReads, GivesTheKeys) {
    const auto& c = GetParam();
    const key_file f = parse_key_file(c.text, "k");
    ASSERT_TRUE(f.ok()) << f.error;
    EXPECT_EQ(f.keys, c.keys);
    const key_file read = read_key_file(write_file("good.keys", c.text));
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.keys, c.keys);
}

// Lines across the reader's buffer, and a line of the greatest length.
TEST(KeyFileReads, LongFilesAndLongestLines) {
    std::string text;
    std::vector<pc::scripted_key> keys;
    for (std::uint64_t i = 0; i < 30000; ++i) {
        text += std::to_string(i) + " " + std::to_string(i % 256) + "   # key\n";
        keys.push_back({i, std::uint8_t(i % 256)});
    }
    const std::string last = "30000 52" + std::string(longest_key_line - 8, ' ');
    text += last + "\n" + last;  // the last without a line break
    keys.push_back({30000, 52});
    keys.push_back({30000, 52});
    const key_file read = read_key_file(write_file("long.keys", text));
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.keys, keys);
    EXPECT_EQ(parse_key_file(text, "k").keys, keys);
}

// Faults that bound what a file may ask: the same from a text and a stream.
TEST(KeyFileReads, RefusesWhatWouldNeverEnd) {
    struct fault {
        const char* name;
        std::string text;
        std::string error;  // after "FILE:"
    } faults[] = {
        {"a line too long", "0 52\n\n" + std::string(longest_key_line + 1, ' ') + "\n1 52\n",
         "3: the line is longer than 4096 bytes"},
        {"a line too long, at the end", "0 52\n" + std::string(100000, '7'),
         "2: the line is longer than 4096 bytes"},
        {"too many lines without a key",
         "0 52\n" + std::string(most_lines_without_a_key, '\n') + "# one more\n",
         std::to_string(most_lines_without_a_key + 2) + ": 1048576 lines in a row without a key"},
        {"too many keys at one frame",
         [] {
             std::string t = "0 32\n";
             for (std::uint64_t i = 0; i <= most_keys_at_one_frame; ++i) t += "5 52\n";
             return t;
         }(),
         std::to_string(most_keys_at_one_frame + 2) + ": more than 1048576 keys at frame 5"},
    };
    for (const auto& f : faults) {
        const std::string path = write_file("fault.keys", f.text);
        EXPECT_EQ(parse_key_file(f.text, "k").error, "k:" + f.error) << f.name;
        EXPECT_EQ(read_key_file(path).error, path + ":" + f.error) << f.name;
    }
    // Just within the bounds.
    std::string many = "0 32\n";
    for (std::uint64_t i = 0; i < most_keys_at_one_frame; ++i) many += "5 52\n";
    EXPECT_TRUE(parse_key_file(many, "k").ok());
    EXPECT_TRUE(parse_key_file(std::string(most_lines_without_a_key, '\n') + "0 52\n", "k").ok());
}

// A regular file is checked whole before its first key is played; a pipe is
// checked as it is read, and a fault met during the game ends it.
TEST(KeyFileReads, ReplaysCheckFilesFirstAndStreamsAsTheyGo) {
    const std::string broken = "0 32\n1 52\n2 x\n";
    const replay_keys file = open_replay(write_file("late.keys", broken));
    EXPECT_EQ(file.error, (scratch_dir() / "late.keys").string() + ":3: CODE 'x' is not a number");

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
        [[maybe_unused]] auto n = ::write(ends[1], broken.data(), broken.size());
        ::close(ends[1]);
    });
    const std::string name = "/dev/fd/" + std::to_string(ends[0]);
    replay_keys piped = open_replay(name);
    writer.join();
    ASSERT_EQ(piped.error, "");
    pc::keyboard keys;
    EXPECT_TRUE(piped.script.deliver_next(keys));
    EXPECT_TRUE(piped.script.deliver_next(keys));
    EXPECT_EQ(keys.read(), 32);
    EXPECT_EQ(keys.read(), 52);
    try {
        piped.script.deliver_next(keys);
        ADD_FAILURE() << "the fault was not met";
    } catch (const key_file_fault& e) {
        EXPECT_EQ(std::string(e.what()), name + ":3: CODE 'x' is not a number");
    }
    ::close(ends[0]);
}

// A pipe whose writer is silent holds no one up: its read waits in slices,
// each calling interrupted and then what the host asked for, which may end
// the game (a closed window) or find the writer going on.
TEST(KeyFileReads, ASilentPipeWaitsInSlicesThatMayEndIt) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const auto say = [&](const std::string& text) {
        ASSERT_EQ(::write(ends[1], text.data(), text.size()), ssize_t(text.size()));
    };
    say("0 32\n");
    int interrupted = 0, waited = 0;
    struct window_closed {};
    replay_keys piped = open_replay("/dev/fd/" + std::to_string(ends[0]), [&] { ++interrupted; });
    ASSERT_EQ(piped.error, "");
    piped.script.call_while_waiting([&] {
        ++waited;
        EXPECT_EQ(interrupted, waited) << "a signal is looked at first";
        if (waited == 3) say("7 52\n");
        if (waited == 6) throw window_closed{};
    });
    pc::keyboard keys;
    EXPECT_TRUE(piped.script.deliver_next(keys));
    EXPECT_EQ(waited, 0);
    EXPECT_TRUE(piped.script.deliver_next(keys));
    EXPECT_EQ(waited, 3);
    EXPECT_EQ(keys.read(), 32);
    EXPECT_EQ(keys.read(), 52);
    EXPECT_THROW(piped.script.deliver_next(keys), window_closed);
    EXPECT_EQ(waited, 6);
    // The writer's end is the end of the keys.
    ::close(ends[1]);
    EXPECT_FALSE(piped.script.deliver_next(keys));
    EXPECT_EQ(waited, 6);
    ::close(ends[0]);
}

// Bytes from another source (the browser page's), given in pieces of at
// most piece bytes; a read fails with failure once fail_at bytes are given.
class text_bytes final : public key_bytes {
  public:
    text_bytes(std::string text, std::size_t piece, bool rereadable,
               std::size_t fail_at = std::string::npos, std::string failure = {})
        : text_(std::move(text)),
          piece_(piece),
          rereadable_(rereadable),
          fail_at_(fail_at),
          failure_(std::move(failure)) {}
    std::optional<std::size_t> read(std::span<char> into, std::string& why) override {
        if (at_ >= fail_at_) {
            why = failure_;
            return std::nullopt;
        }
        const std::size_t n = std::min({into.size(), piece_, text_.size() - at_, fail_at_ - at_});
        std::copy_n(text_.data() + at_, n, into.data());
        at_ += n;
        return n;
    }
    bool rereadable() const override { return rereadable_; }
    bool rewind(std::string&) override {
        at_ = 0;
        return true;
    }

  private:
    std::string text_;
    std::size_t piece_, at_ = 0;
    bool rereadable_;
    std::size_t fail_at_;
    std::string failure_;
};

std::unique_ptr<key_file_reader> reader_of(std::unique_ptr<key_bytes> bytes) {
    return std::make_unique<key_file_reader>("k", std::move(bytes));
}

// Whatever the pieces, the keys and the faults (a NUL byte among them) are
// those of the same bytes in a file.
TEST(KeyFileReads, OtherSourcesReadAsFiles) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += std::to_string(i) + " " + std::to_string(i % 256) + "\n";
    text += "3000 52" + std::string(longest_key_line - 7, ' ') + "\n";
    const std::string nul = std::string("0 32\n5 54") + '\0' + "\n9 27\n";
    for (const std::string& t : {text, nul, text + std::string(longest_key_line + 1, '#')}) {
        const std::string path = write_file("same.keys", t);
        const key_file file = read_key_file(path);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, longest_key_line + 1}) {
            key_file_reader reader("k", std::make_unique<text_bytes>(t, piece, false));
            std::vector<pc::scripted_key> keys;
            while (const auto key = reader.next()) keys.push_back(*key);
            if (!file.ok()) {
                std::string expected = "k";
                expected.append(file.error, path.size());
                EXPECT_EQ(reader.error(), expected) << piece;
                continue;
            }
            EXPECT_EQ(reader.error(), "") << piece;
            EXPECT_EQ(keys, file.keys) << piece;
        }
    }
    EXPECT_EQ(read_key_file(write_file("nul.keys", nul)).error,
              (scratch_dir() / "nul.keys").string() + ":2: CODE '54?' is not a number");
}

// A source that can be read again is checked whole first: a fault or a
// failed read refuses it before its first key. One that cannot is played as
// it is read, and a failed read ends the game.
TEST(KeyFileReads, ReplaysOfOtherSources) {
    const std::string text = "0 32\n1 52\n2 54\n";
    EXPECT_EQ(open_replay(reader_of(std::make_unique<text_bytes>(text + "3 x\n", 4, true))).error,
              "k:4: CODE 'x' is not a number");
    EXPECT_EQ(open_replay(reader_of(std::make_unique<text_bytes>(text, 4, true, 9, "gone"))).error,
              "k: gone");
    replay_keys whole = open_replay(reader_of(std::make_unique<text_bytes>(text, 4, true)));
    ASSERT_EQ(whole.error, "");
    pc::keyboard keys;
    std::vector<int> codes;
    while (whole.script.deliver_next(keys)) codes.push_back(keys.read());
    EXPECT_EQ(codes, (std::vector<int>{32, 52, 54}));

    // "0 32\n1 52" and no more: the second key is not whole when the read fails.
    replay_keys streamed =
        open_replay(reader_of(std::make_unique<text_bytes>(text, 4, false, 9, "gone")));
    ASSERT_EQ(streamed.error, "");
    EXPECT_TRUE(streamed.script.deliver_next(keys));
    EXPECT_EQ(keys.read(), 32);
    try {
        streamed.script.deliver_next(keys);
        ADD_FAILURE() << "the failed read was not met";
    } catch (const key_file_fault& e) {
        EXPECT_EQ(std::string(e.what()), "k: gone");
    }
}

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
        key_recorder r(path.string(), "--record ", {});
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

// The old file stays until the game reads its first key; a game that reads
// none leaves it as it was, and nothing beside it.
TEST(KeyRecorder, ReplacesTheOldFileAtTheFirstKey) {
    const auto dir = scratch_dir() / "recorder";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "game.keys").string(), old = "0 32\n0 27\n0 32\n";
    for (const bool any_key : {false, true}) {
        std::ofstream(path, std::ios::binary) << old;
        {
            key_recorder r(path, "--record ", {});
            ASSERT_TRUE(r.is_open()) << r.error();
            EXPECT_EQ(slurp(path), old);
            if (any_key) {
                r.record(0, 52);
                EXPECT_EQ(slurp(path), "0 52\n");
            }
        }
        EXPECT_EQ(slurp(path), any_key ? "0 52\n" : old);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
    }
}

TEST(KeyRecorder, ReportsOpenAndWriteFailures) {
    std::vector<std::string> warnings;
    const auto warn = [&](std::string_view line) { warnings.emplace_back(line); };
    key_recorder missing_dir("/nonexistent-dir/x.keys", "--record ", warn);
    EXPECT_FALSE(missing_dir.is_open());
    EXPECT_NE(missing_dir.error().find("/nonexistent-dir/x.keys: cannot write"), std::string::npos);

    key_recorder full("/dev/full", "--record ", warn);
    ASSERT_TRUE(full.is_open());
    EXPECT_TRUE(warnings.empty());
    full.record(1, 52);
    full.record(2, 54);
    EXPECT_TRUE(full.failed());
    EXPECT_EQ(warnings, std::vector<std::string>{"--record /dev/full: write failed: No space left "
                                                 "on device; the game goes on without recording"});
}

}  // namespace
}  // namespace pelmak
