// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// Whole runs of the pelmak program as a child process: its exit status, its
// standard error and the files it writes.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "files/png_reader.hpp"
#include "support/child.hpp"
#include "support/files.hpp"

namespace pelmak {
namespace {

namespace fs = std::filesystem;

// The scratch directory goes when the tests are over.
class remove_scratch : public testing::Environment {
  public:
    // Runs once, after the last test of the process, so the folders of all its tests stay in place
    // until then and no single test has to clear its own away.
    void TearDown() override { fs::remove_all(scratch_dir()); }
};
// The initialiser runs while the program's static objects are set up, before any test starts, and
// that registration is all the variable is for. GoogleTest takes ownership of the object and
// deletes it, so nothing here may delete it.
[[maybe_unused]] const auto* const scratch_cleanup =
    testing::AddGlobalTestEnvironment(new remove_scratch);

// Writes text again and again until the reader goes away.
std::function<void(int)> endless(std::string text) {
    // The returned function owns its copy of the text, because it is called long after endless()
    // and its argument are gone.
    return [text = std::move(text)](int fd) {
        // Once the reading end is closed, write() fails with EPIPE, returns -1 and ends the loop.
        // That works only while SIGPIPE is ignored, as SetUp() arranges; with the default action
        // the signal would end the process instead. The text must not be empty, since a write of
        // nothing returns 0.
        while (::write(fd, text.data(), text.size()) > 0) {
        }
    };
}

// The fixture runs one child at a time: start() launches it, and pelmak() and pelmak_within()
// start it and wait for its end. What a run leaves is read back from the test's own folder, where
// its two standard streams are also collected.
class Run : public testing::Test {
  protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // The folder is named after the suite and the test, for example
        // "Run.HelpNamesEveryOption", so two tests don't meet in one folder even when they use the
        // same file names.
        dir_ = scratch_dir() / (std::string(info->test_suite_name()) + "." + info->name());
        // Leftovers of an earlier run must go first: several tests compare or count the whole
        // contents of the folder and would fail on a stray file.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::signal(SIGPIPE, SIG_IGN);  // for the feeds of standard input
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Returns the full path, so a call can stand directly in an argument list. The name may
    // contain subfolders, but they must exist already.
    std::string write(const std::string& name, const std::string& text) const {
        // The stream is a temporary that is flushed and closed at the end of this statement, so a
        // child started next finds the complete text. An existing file is emptied first, and a
        // symbolic link is followed.
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }

    // Starts the program (with umask 022 unless the setup says otherwise);
    // its standard output and error go to files of the test's folder.
    child& start(const std::vector<std::string>& args, child_setup setup = {}) {
        std::vector<std::string> argv = {PELMAK_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        // A fixed mask keeps the permissions of new files independent of the shell the tests run
        // from: 0666 less 022 gives the 0644 that a later test expects.
        if (!setup.umask) setup.umask = 022;
        // The earlier child is destroyed before the next one is created, because both send their
        // output to the same two files. A reference returned by an earlier start() is dangling
        // from here on.
        child_.reset();
        child_.emplace(argv, path("stdout"), path("stderr"), setup);
        return *child_;
    }

    // Waits without a time limit, so it suits runs that are known to end by themselves. Use
    // pelmak_within() where a mistake in the program could make it hang.
    outcome pelmak(const std::vector<std::string>& args, const child_setup& setup = {}) {
        return start(args, setup).wait();
    }

    // The same, killed if it has not ended within limit (a hang): then
    // status is -1.
    outcome pelmak_within(std::chrono::seconds limit, const std::vector<std::string>& args,
                          const child_setup& setup = {}) {
        return start(args, setup).wait_within(limit);
    }

    fs::path dir_;
    // Optional because a test starts many children in turn, and none exists until the first
    // start().
    std::optional<child> child_;
};

std::string demo(const std::string& name) {
    return std::string(PELMAK_DEMOS) + "/" + name;
}

using row = std::map<std::string, long>;

// Turns a table of whole numbers into one map per data row, keyed by the names in the header line.
// The header isn't counted, so the size of a trace is its number of frames, and the row of frame N
// stands at index N - 1. A file that cannot be opened gives no rows at all, which callers notice
// by the size they expect.
std::vector<row> read_csv(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    std::vector<std::string> names;
    std::stringstream header(line);
    for (std::string n; std::getline(header, n, ',');) names.push_back(n);
    std::vector<row> rows;
    while (std::getline(in, line)) {
        std::stringstream cells(line);
        row r;
        std::size_t i = 0;
        // A row with more cells than the header makes names.at() throw, and a cell that doesn't
        // start with a number makes stol() throw, so a malformed table fails the test. A row that
        // is too short only shows later, when at() misses the column.
        for (std::string c; std::getline(cells, c, ','); ++i) r[names.at(i)] = std::stol(c);
        rows.push_back(r);
    }
    return rows;
}

// A newline ends a line and doesn't open another: "a\n\nb\n" gives "a", an empty line and "b".
// That is why a full text screen comes out as exactly 25 entries.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Every malformed key file is refused before the game starts: status 2 and
// one line naming the file, the line and the fault.
TEST_F(Run, MalformedKeyFilesAreRefusedWithTheirLine) {
    struct bad_file {
        const char* text;
        const char* error;  // after "pelmak: FILE:"
    } cases[] = {
        {"0 52\n7\n", "2: expected two numbers, FRAMES CODE"},
        {"0 52 9\n", "1: unexpected '9' after FRAMES CODE"},
        {"# start\n\n3 48 # fire\n4 48 x\n", "4: unexpected 'x' after FRAMES CODE"},
        {"five 52\n", "1: FRAMES 'five' is not a number"},
        {"-1 52\n", "1: FRAMES '-1' is not a number"},
        {"0 4.5\n", "1: CODE '4.5' is not a number"},
        {"0 256\n", "1: CODE '256' is above 255"},
        {"0 99999999999999999999\n", "1: CODE '99999999999999999999' is above 255"},
        {"99999999999999999999 1\n", "1: FRAMES '99999999999999999999' is too large"},
        {"5 52\n9 54\n8 48\n", "3: FRAMES 8 goes back from 9"},
    };
    for (const auto& c : cases) {
        const std::string file = write("bad.keys", c.text);
        const outcome o = pelmak({"--headless", "--replay", file, "--trace", path("t.csv")});
        EXPECT_EQ(o.status, 2) << c.text;
        // The whole of standard error is compared, so a second message or a missing newline fails
        // as well. The expected text starts with the line number, hence no space after the last
        // colon.
        EXPECT_EQ(o.err, "pelmak: " + file + ":" + c.error + "\n");
        EXPECT_EQ(o.out, "") << "the game must not start";
    }
    // A file that cannot be opened has no line to blame, so its message goes straight from the
    // name to the system's reason.
    const outcome missing = pelmak({"--headless", "--replay", path("none.keys")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err,
              "pelmak: " + path("none.keys") + ": cannot open: No such file or directory\n");
}

TEST_F(Run, RefusesOptionsThatCannotWork) {
    const std::string keys = demo("repair.keys");
    // The first six cases give an option that needs --headless without it. Then come --headless
    // without its key script, values that are neither a count from 1 nor a frame or "end", folders
    // that don't exist, and an unknown option. Each message only has to mention the option or path
    // at fault, so its wording is free to change.
    struct refused {
        std::vector<std::string> args;
        const char* mentions;
    } cases[] = {
        {{"--replay", keys, "--trace", path("t.csv")}, "--trace"},
        {{"--replay", keys, "--tones", path("t.csv")}, "--tones"},
        {{"--replay", keys, "--frames", "5"}, "--frames"},
        {{"--replay", keys, "--screenshot", "1:" + path("a.png")}, "--screenshot"},
        {{"--replay", keys, "--wav", path("a.wav")}, "--wav"},
        {{"--replay", keys, "--text", path("a.txt")}, "--text"},
        {{"--headless"}, "--replay"},
        {{"--headless", "--replay", keys, "--frames", "0"}, "--frames"},
        {{"--headless", "--replay", keys, "--screenshot", "soon:a.png"}, "--screenshot"},
        {{"--headless", "--replay", keys, "--record", "/nonexistent-dir/k"}, "/nonexistent-dir/k"},
        {{"--headless", "--replay", keys, "--trace", "/nonexistent-dir/t"}, "/nonexistent-dir/t"},
        {{"--headless", "--replay", keys, "--screenshot", "end:/nonexistent-dir/p"},
         "/nonexistent-dir/p"},
        {{"--no-such-option"}, "--no-such-option"},
    };
    for (const auto& c : cases) {
        const outcome o = pelmak(c.args);
        EXPECT_EQ(o.status, 2) << c.mentions;
        EXPECT_EQ(o.out, "") << c.mentions;
        EXPECT_NE(o.err.find(c.mentions), std::string::npos) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        // Searching backwards from position 0 can match only at position 0, so this asks whether
        // the message starts with the program's name. The same form is used for prefixes in the
        // tests below.
        EXPECT_EQ(o.err.rfind("pelmak: ", 0), 0u) << o.err;
    }
}

TEST_F(Run, HelpNamesEveryOption) {
    const outcome o = pelmak({"--help"});
    EXPECT_EQ(o.status, 0);
    // Each name is looked for anywhere in the text, so the help may be reordered or laid out anew,
    // but a name dropped from it fails here.
    for (const char* name : {"--scale",    "--fullscreen", "--volume",
                             "--mute",     "--record",     "--replay",
                             "--headless", "--frames",     "--trace",
                             "--tones",    "--screenshot", "--wav",
                             "--text",     "--stats",      "--version",
                             "--once",     "--scores",     "--no-pause-unfocused",
                             "Alt+Enter",  "F11",          "Pause",
                             "F12",        "Ctrl+M"})
        EXPECT_NE(o.out.find(name), std::string::npos) << name;
}

TEST_F(Run, ReplaysAreIdenticalEveryTime) {
    std::string traces[2], tones[2];
    for (int i = 0; i < 2; ++i) {
        // Each pass writes to files of its own. With shared names, a second run that wrote nothing
        // could pass by leaving the first run's files to be read again.
        const auto t = path("trace" + std::to_string(i)), s = path("tones" + std::to_string(i));
        const outcome o =
            pelmak({"--headless", "--replay", demo("level2.keys"), "--trace", t, "--tones", s});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "");
        traces[i] = slurp(t);
        tones[i] = slurp(s);
    }
    EXPECT_EQ(traces[0], traces[1]);
    EXPECT_EQ(tones[0], tones[1]);
    // Two empty traces would be equal too; the size shows that a real game was compared.
    EXPECT_GT(traces[0].size(), 1000u);
}

TEST_F(Run, KnownFactsOfTheDemoGames) {
    ASSERT_EQ(
        pelmak({"--headless", "--replay", demo("level2.keys"), "--trace", path("l.csv")}).status,
        0);
    const auto level2 = read_csv(path("l.csv"));
    // Spawns: the frame in which a ball has just entered and taken its first step.
    std::vector<std::pair<std::string, long>> spawns;
    for (const auto& r : level2) {
        const long x = r.at("badx"), v = r.at("badspeed"), d = r.at("baddirection");
        // A ball from the left enters at x -20 and one from the right at 650, and each is
        // recognised one step later. With a badspeed of 6 that is x -14 in direction 6, or x 644
        // in direction 4. Its bady has grown by 1 in that step, so 1 is taken off to get the
        // height at which it entered.
        if (d == 6 && x == -20 + v) spawns.push_back({"left", r.at("bady") - 1});
        if (d == 4 && x == 650 - v) spawns.push_back({"right", r.at("bady") - 1});
    }
    const std::vector<std::pair<std::string, long>> first_eight = {
        {"left", 20},  {"left", 200},  {"left", 200},  {"left", 340},
        {"left", 280}, {"right", 100}, {"right", 300}, {"left", 340}};
    // Must stop the test when it fails: the next line builds a range of eight elements and would
    // run past the end of a shorter list.
    ASSERT_GE(spawns.size(), first_eight.size());
    EXPECT_EQ(std::vector(spawns.begin(), spawns.begin() + 8), first_eight);
    EXPECT_EQ(level2.back().at("level"), 2);
    EXPECT_EQ(level2.back().at("badspeed"), 6);

    // Nothing pressed after the first key: the first ball sweeps down until it
    // meets the ship at x 300 in frame 433.
    const outcome over = pelmak({"--headless", "--replay", demo("game-over.keys"), "--trace",
                                 path("g.csv"), "--text", path("g.txt")});
    ASSERT_EQ(over.status, 0) << over.err;
    const auto idle = read_csv(path("g.csv"));
    // Finds the first row with two lives left, which is the frame of the first loss. The search
    // may come up empty, so the result is checked against end() before it is read.
    const auto first_loss =
        std::find_if(idle.begin(), idle.end(), [](const row& r) { return r.at("lives") == 2; });
    ASSERT_NE(first_loss, idle.end());
    EXPECT_EQ(first_loss->at("frame"), 433);
    // The count passes through 0 and ends at -1, so a game with 0 lives left is still being
    // played.
    EXPECT_EQ(idle.back().at("lives"), -1);

    const auto screen = lines_of(slurp(path("g.txt")));
    ASSERT_EQ(screen.size(), 25u);
    const std::string indent(34, ' ');
    EXPECT_EQ(screen[11], indent + "GAMEOVER!");
    const std::string credits =
        std::string("Pelmak - Et oldtime spil af: ") + PELMAK_CREDITS_AUTHOR + ", 23/02-00";
    // The credits follow the score on the same screen line, with no newline between them. They
    // begin after 34 + 8 = 42 columns, and their fixed words alone are 39 characters, which makes
    // 81: the text passes column 80 whatever the author's name is.
    std::string after_score = indent + "Score: 0" + credits;
    std::size_t row = 12;
    // Cuts the expected text where the 80-column screen wraps it, one row at a time from the row
    // below "GAMEOVER!". The row counter carries on past the loop, so the lines that follow are
    // found wherever a longer name pushes them.
    for (; after_score.size() > 80; after_score.erase(0, 80))
        EXPECT_EQ(screen[row++], after_score.substr(0, 80));
    EXPECT_EQ(screen[row++], after_score);
    EXPECT_EQ(screen[row++], "");
    EXPECT_EQ(screen[row++], std::string("Web: ") + PELMAK_CREDITS_WEB);
    EXPECT_EQ(screen[row++], std::string("Email: ") + PELMAK_CREDITS_EMAIL);
    // Standard output gets the same credits as a plain stream: no indent, no wrapping at column
    // 80, and no newline after the last line.
    EXPECT_EQ(over.out, std::string("Pelmak - Et oldtime spil af: ") + PELMAK_CREDITS_AUTHOR +
                            ", 23/02-00\n\nWeb: " + PELMAK_CREDITS_WEB +
                            "\nEmail: " + PELMAK_CREDITS_EMAIL);
}

TEST_F(Run, TheRepairDemoRebuildsThePicture) {
    ASSERT_EQ(pelmak({"--headless", "--replay", demo("repair.keys"), "--trace", path("r.csv"),
                      "--screenshot", "103:" + path("103.png"), "--text", path("r.txt")})
                  .status,
              0);
    const auto rows = read_csv(path("r.csv"));
    // The rows are read by index below, up to 102, so a shorter trace has to stop the test here.
    ASSERT_GE(rows.size(), 103u);
    // Index 101 is frame 102 and index 102 is frame 103, the one the screenshot was asked for. The
    // repair is seen as the difference between them: one point more, the same number of lives, and
    // neither a ball nor a shot left.
    const row& before = rows[101];
    const row& rebuilt = rows[102];
    EXPECT_EQ(rebuilt.at("score"), before.at("score") + 1);
    EXPECT_EQ(rebuilt.at("bad"), 0);
    EXPECT_EQ(rebuilt.at("shots"), 0);
    EXPECT_EQ(rebuilt.at("lives"), before.at("lives"));
    // The rebuilt picture: ship and ground, nothing in the sky below the status line.
    const auto p = testing_png::read_png(path("103.png"));
    ASSERT_TRUE(p.ok);
    const auto at = [&](long x, long y) {
        // The pixels lie row after row, one palette index each. Nothing checks the bounds, so
        // callers must keep x and y inside the picture.
        return p.pixels[std::size_t(y) * p.width + std::size_t(x)];
    };
    // Takes the ship's x from the trace and looks it up in the picture, so the two outputs have to
    // agree about the same frame. Index 1 is the blue of the palette.
    EXPECT_EQ(at(rebuilt.at("x"), 445), 1u);
    // Looks at every eighth pixel in both directions, 48 rows of 80, which is enough to meet any
    // solid remnant at least 8 pixels wide and high. The assertion stops at the first wrong pixel
    // instead of reporting up to 3840 of them.
    for (long y = 16; y < 400; y += 8)
        for (long x = 0; x < 640; x += 8) ASSERT_EQ(at(x, y), 0u) << x << "," << y;
    // After Escape the credits stand at the top left of the text screen.
    const auto screen = lines_of(slurp(path("r.txt")));
    ASSERT_EQ(screen.size(), 25u);
    EXPECT_EQ(screen[0],
              std::string("Pelmak - Et oldtime spil af: ") + PELMAK_CREDITS_AUTHOR + ", 23/02-00");
    EXPECT_EQ(screen[3], std::string("Email: ") + PELMAK_CREDITS_EMAIL);
    // The row after the last credits line is empty, which shows that the game's picture left no
    // text behind it.
    EXPECT_EQ(screen[4], "");
}

TEST_F(Run, StopsWhereAsked) {
    // After --frames N; when the keys run out while the game waits for one.
    const std::string keys = slurp(demo("game-over.keys"));
    // Drops the key at frame 1004 and whatever follows it, so the game is still waiting for a key
    // when the script ends. Should the demo change and that entry disappear, rfind() finds
    // nothing, the script stays whole, and the case below fails for want of its message.
    const std::string short_keys = write("short.keys", keys.substr(0, keys.rfind("1004 32")));
    // A frame limit beyond the end of the game is no error: with 1000000 asked for, the run simply
    // ends after its own 1949 frames. A script that runs out is reported on standard error but
    // still counts as a success.
    struct stop {
        std::vector<std::string> args;
        std::size_t rows;
        const char* err;
    } cases[] = {
        {{"--replay", demo("level2.keys"), "--frames", "50"}, 50, ""},
        {{"--replay", demo("level2.keys"), "--frames", "1000000"}, 1949, ""},
        {{"--replay", short_keys},
         1004,
         "pelmak: the key script ran out while the game waited for a key\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--headless", "--trace", path("t.csv")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const outcome o = pelmak(args);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, c.err);
        // One trace file serves all the cases, each run replacing it. Its row count tells how many
        // frames were played before the stop.
        EXPECT_EQ(read_csv(path("t.csv")).size(), c.rows);
    }
}

// An output that fails during or after the run is reported, with status 3;
// the others are completed but not put in place: all outputs or none.
TEST_F(Run, OutputsThatCannotBeWrittenGiveStatus3) {
    // /dev/full accepts being opened and then fails each write with "No space left on device", so
    // the fault appears only once output is written. The late picture fails differently: frame
    // 5000 has not come when the run ends after 110 frames.
    struct failing {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--trace", "/dev/full"}, "pelmak: /dev/full: write failed: No space left on device\n"},
        {{"--text", "/dev/full"}, "pelmak: /dev/full: write failed: No space left on device\n"},
        {{"--screenshot", "5000:" + path("late.png")},
         "pelmak: --screenshot 5000:" + path("late.png") + ": the run ended after 110 frames\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--headless", "--replay", demo("repair.keys"), "--tones",
                                         path("t.csv")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const outcome o = pelmak(args);
        EXPECT_EQ(o.status, 3);
        EXPECT_EQ(o.err, c.err);
        // The tones could be written without trouble in each case, yet they must not appear,
        // because another output of the same run failed.
        EXPECT_FALSE(fs::exists(path("t.csv")));
    }
    EXPECT_FALSE(fs::exists(path("late.png")));
    // Exactly two entries, the captured standard output and error, so the failed runs left no
    // temporary files either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 2);
}

TEST_F(Run, RecordingAReplayGivesTheSameGame) {
    const outcome first = pelmak({"--headless", "--replay", demo("level2.keys"), "--record",
                                  path("again.keys"), "--trace", path("a.csv")});
    ASSERT_EQ(first.status, 0) << first.err;
    const outcome second =
        pelmak({"--headless", "--replay", path("again.keys"), "--trace", path("b.csv")});
    ASSERT_EQ(second.status, 0) << second.err;
    // Equal traces show that the recording holds the same keys at the same frames as the script it
    // was made from, as far as the game can tell.
    EXPECT_EQ(slurp(path("a.csv")), slurp(path("b.csv")));

    // A recording that fails mid-game: one warning, the game goes on, and
    // the status of an output that could not be written; the other outputs
    // are not put in place.
    write("c.csv", "old\n");
    // Writes to /dev/full fail from the start, while the trace has an older file to protect. The
    // test then looks for one warning in all, however many keys the game still reads, and for the
    // old contents of the trace.
    const outcome full = pelmak({"--headless", "--replay", demo("repair.keys"), "--record",
                                 "/dev/full", "--trace", path("c.csv")});
    EXPECT_EQ(full.status, 3);
    EXPECT_EQ(std::count(full.err.begin(), full.err.end(), '\n'), 1) << full.err;
    EXPECT_NE(full.err.find("--record /dev/full: write failed"), std::string::npos);
    EXPECT_EQ(slurp(path("c.csv")), "old\n");
}

TEST_F(Run, PicturesAndSoundAreWellFormed) {
    const outcome o = pelmak({"--headless", "--replay", demo("game-over.keys"), "--tones",
                              path("t.csv"), "--wav", path("s.wav"), "--screenshot",
                              "1:" + path("1.png"), "--screenshot", "end:" + path("end.png")});
    ASSERT_EQ(o.status, 0) << o.err;

    // The two pictures come from different screens: the first frame is a graphics screen of 640 by
    // 480, and the end is the text screen, whose 25 rows and 80 columns fill 640 by 400 with cells
    // of 8 by 16 pixels.
    struct picture_case {
        std::string file;
        std::uint32_t width, height;
    } pictures[] = {{path("1.png"), 640, 480}, {path("end.png"), 640, 400}};
    for (const auto& c : pictures) {
        const auto p = testing_png::read_png(c.file);
        ASSERT_TRUE(p.ok) << c.file;
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(p.color_type, PNG_COLOR_TYPE_PALETTE);
        // The entry at index 1 is read next, so a palette of the wrong size must end the test
        // here.
        ASSERT_EQ(p.palette.size(), 16u);
        EXPECT_EQ(p.palette[1], 0x0000AAu);
    }
    // Frame 1: the ship's inside is blue at (300, 445).
    EXPECT_EQ(testing_png::read_png(path("1.png")).pixels[445 * 640 + 300], 1u);

    // The sound lasts until the last speaker change, the silence before the credits.
    const auto tones = read_csv(path("t.csv"));
    ASSERT_FALSE(tones.empty());
    // The last entry has to be a silence, since the length of the sound is worked out from its
    // time below.
    EXPECT_EQ(tones.back().at("hz"), 0);
    const std::string wav = slurp(path("s.wav"));
    // The header takes 44 bytes and the samples follow it. With fewer bytes than that, the offsets
    // below and the subtraction for the sample count would be wrong.
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(wav.substr(36, 4), "data");
    const auto samples = (wav.size() - 44) / 2;
    // Each sample takes two bytes, and there are 48 of them to a millisecond. If the last change
    // came at 1000 ms, the file would hold 48000 samples and be 96044 bytes long.
    EXPECT_EQ(samples, std::size_t(tones.back().at("time_ms")) * 48);
    // Not silence: the cues are in it.
    EXPECT_NE(wav.find_first_not_of(std::string(1, '\0'), 44), std::string::npos);
}

// Every file under a folder but the run's standard output and error: its
// kind and permissions, and its bytes or where it links to.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    // Goes into subfolders but doesn't follow links to folders, so only what really lies under the
    // folder is listed.
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = e.path().lexically_relative(dir).string();
        // These two are rewritten by each start() and would make any two snapshots differ.
        if (name == "stdout" || name == "stderr") continue;
        struct stat st;
        ::lstat(e.path().c_str(), &st);
        std::string what = std::to_string(st.st_mode) + ":";
        // Links are tested first because the check for a regular file follows them: a link to a
        // file would otherwise be recorded by the contents of its target, and its replacement by a
        // plain copy would go unnoticed. Folders, pipes and devices are recorded by their mode
        // alone.
        if (e.is_symlink())
            what += fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            what += slurp(e.path());
        files[name] = what;
    }
    return files;
}

// A refused run, or one whose output fails, leaves every file as it was: no
// file emptied, removed or replaced, and nothing left beside them.
TEST_F(Run, RefusedAndFailedRunsLeaveEveryFileAsItWas) {
    const std::string keys = write("mine.keys", slurp(demo("level2.keys")));
    const std::string keep = write("keep.txt", "notes\n"), wav = write("old.wav", "old sound\n"),
                      notes = write("notes.png", "notes\n"), shot = write("s.png", "a picture\n");
    const std::string bad = write("bad.keys", "0 32\n5 52\nfive 54\n");
    // The targets are relative and are resolved from the folder of the link, so they mean the
    // files next to them.
    fs::create_symlink("notes.png", path("link.png"));
    fs::create_symlink("mine.keys", path("link.keys"));
    fs::create_symlink("mine.keys", path("keys.png"));
    // A hard link is a second name for the same file, with no path that leads from one to the
    // other. Comparing names, even resolved ones, cannot show that they are the same.
    fs::create_hard_link(keys, path("hard.keys"));
    fs::create_directory(path("folder"));
    // A complete demo with one bad line at its very end. The fault is known only after all the
    // good lines have been read, and its line number is the number of newlines in the text.
    const std::string broken = slurp(demo("level2.keys")) + "9999 52 1\n";
    const std::string h = "--headless", r = "--replay", x = path("x.csv");

    // The cases with status 2 must be refused before any output is touched, those with status 3
    // after the game has been played. The same file is to be recognised under different spellings,
    // through links, and even when neither output exists yet. In the last case three sound outputs
    // must stay out of place because the fourth passes its limit of 65536 bytes.
    struct left_alone {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err;  // within the one line on standard error
        child_setup setup = {};
    } cases[] = {
        {"--record when the game cannot start",
         {"--record", keys},
         PELMAK_HAS_WINDOW ? 255 : 2,
         "",
         child_setup().with({"DISPLAY=", "SDL_VIDEODRIVER=x11"})},
        {"--record onto the key file played",
         {r, keys, "--record", keys},
         2,
         "--record " + keys + ": the same file as --replay " + keys},
        {"--trace onto the key file",
         {h, r, keys, "--trace", keys},
         2,
         "--trace " + keys + ": the same"},
        {"--tones onto the key file",
         {h, r, keys, "--tones", keys},
         2,
         "--tones " + keys + ": the same"},
        {"--wav onto the key file", {h, r, keys, "--wav", keys}, 2, "--wav " + keys + ": the same"},
        {"--text onto the key file",
         {h, r, keys, "--text", keys},
         2,
         "--text " + keys + ": the same"},
        {"--screenshot onto the key file",
         {h, r, keys, "--screenshot", "end:" + path("keys.png")},
         2,
         "--screenshot end:" + path("keys.png") + ": the same"},
        {"through a symbolic link",
         {h, r, keys, "--trace", path("link.keys")},
         2,
         "the same file as --replay"},
        {"through a hard link",
         {h, r, path("hard.keys"), "--wav", keys},
         2,
         "the same file as --replay"},
        {"outputs onto each other",
         {h, r, keys, "--trace", x, "--tones", x, "--wav", x},
         2,
         "--tones " + x + ": the same file as --trace " + x},
        {"existing outputs onto each other",
         {h, r, keys, "--text", keep, "--wav", path("folder/../keep.txt")},
         2,
         "--text " + keep + ": the same file as --wav " + path("folder/../keep.txt")},
        {"one picture twice",
         {h, r, keys, "--screenshot", "100:" + shot, "--screenshot", "5000:" + shot},
         2,
         "--screenshot 5000:" + shot + ": the same file as --screenshot 100:" + shot},
        {"a missing folder before the others",
         {h, r, keys, "--text", keep, "--wav", wav, "--trace", "/nonexistent-dir/t.csv"},
         2,
         "--trace /nonexistent-dir/t.csv: cannot write: No such file or directory"},
        {"a folder", {h, r, keys, "--text", path("folder")}, 2, "Is a directory"},
        {"a malformed key file",
         {h, r, bad, "--text", keep, "--wav", wav},
         2,
         bad + ":3: FRAMES 'five' is not a number"},
        {"a key file broken late in a pipe",
         {h, r, "/dev/stdin", "--text", keep, "--wav", wav, "--screenshot", "end:" + notes},
         2,
         "/dev/stdin:" + std::to_string(std::count(broken.begin(), broken.end(), '\n')) +
             ": unexpected '1' after FRAMES CODE",
         child_setup().fed(
             [&](int fd) { [[maybe_unused]] auto n = ::write(fd, broken.data(), broken.size()); })},
        {"a picture never taken",
         {h, r, demo("game-over.keys"), "--screenshot", "5000:" + notes},
         3,
         "--screenshot 5000:" + notes + ": the run ended after 1004 frames"},
        {"a picture never taken, through a link",
         {h, r, demo("game-over.keys"), "--screenshot", "5000:" + path("link.png")},
         3,
         "the run ended after 1004 frames"},
        {"a file-size limit",
         {h, r, keys, "--trace", keep},
         3,
         keep + ": write failed: File too large",
         child_setup().file_limit(64 * 1024)},
        {"a file-size limit on one output of several: none is put in place",
         {h, r, keys, "--screenshot", "10:" + shot, "--text", wav, "--trace", keep, "--screenshot",
          "end:" + notes},
         3,
         keep + ": write failed: File too large",
         child_setup().file_limit(64 * 1024)},
    };
    for (const auto& c : cases) {
        // Taken anew for each case, so a case that does change something is blamed alone and not
        // carried into the ones after it.
        const auto before = snapshot(dir_);
        const outcome o = pelmak(c.args, c.setup);
        EXPECT_EQ(o.status, c.status) << c.name << ": " << o.err;
        // Going over a file-size limit raises SIGXFSZ, whose default action kills the process. The
        // program has to survive that to report the failed write itself.
        EXPECT_FALSE(o.signalled) << c.name;
        EXPECT_NE(o.err.find(c.err), std::string::npos) << c.name << ": " << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << c.name << ": " << o.err;
        EXPECT_EQ(snapshot(dir_), before) << c.name;
    }
}

// An output replaces its target whole: the new file keeps an old one's
// permissions, a new one has the umask's; a symbolic link stays and its
// target is replaced; nothing is left beside them.
TEST_F(Run, OutputsReplaceTheirTargetKeepingLinksAndPermissions) {
    ASSERT_EQ(
        pelmak({"--headless", "--replay", demo("repair.keys"), "--trace", path("ref.csv")}).status,
        0);
    const std::string trace = slurp(path("ref.csv"));
    // The reference is held in memory by now and its file is removed, so that the list of names at
    // the end contains only what the cases made.
    fs::remove(path("ref.csv"));
    write("private.csv", "old\n");
    fs::permissions(path("private.csv"), fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(path("sub"));
    fs::create_symlink("sub/real.csv", path("link.csv"));  // to a file not there yet

    // A new file gets 0666 less the mask: 027 leaves 0640 and 022 leaves 0644. The order matters,
    // since the third case creates the link's target and the fourth replaces it: a mask of 077
    // would give a new file 0600, so the 0644 found there can only have been kept from the old
    // one.
    struct replaced {
        const char* name;
        mode_t umask;
        std::string file;  // what is written
        mode_t mode;
    } cases[] = {
        {"private.csv", 022, "private.csv", 0600},
        {"new.csv", 027, "new.csv", 0640},
        {"link.csv", 022, "sub/real.csv", 0644},
        {"link.csv", 077, "sub/real.csv", 0644},  // exists now: its permissions stay
    };
    for (const auto& c : cases) {
        const outcome o =
            pelmak({"--headless", "--replay", demo("repair.keys"), "--trace", path(c.name)},
                   child_setup().masking(c.umask));
        ASSERT_EQ(o.status, 0) << c.name << ": " << o.err;
        EXPECT_EQ(slurp(path(c.file)), trace) << c.name;
        struct stat st;
        ASSERT_EQ(::stat(path(c.file).c_str(), &st), 0);
        // Only the permission bits are compared; the rest of st_mode tells the kind of file. The
        // path is that of the real file and not of the link.
        EXPECT_EQ(st.st_mode & 0777, c.mode) << c.name;
    }
    EXPECT_TRUE(fs::is_symlink(path("link.csv")));
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_))
        names.push_back(e.path().lexically_relative(dir_).string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    // The complete list of names, subfolder included: a temporary file left beside a target, or
    // beside the link that leads to it, would show up here.
    EXPECT_EQ(names, (std::vector<std::string>{"link.csv", "new.csv", "private.csv", "stderr",
                                               "stdout", "sub", "sub/real.csv"}));
}

// A device, a named pipe or a standard descriptor is written as it is.
TEST_F(Run, DevicesPipesAndDescriptorsAreWrittenAsTheyAre) {
    const std::string keys = demo("repair.keys");
    ASSERT_EQ(pelmak({"--headless", "--replay", keys, "--trace", path("ref.csv"), "--wav",
                      path("ref.wav")})
                  .status,
              0);
    const std::string trace = slurp(path("ref.csv")), wav = slurp(path("ref.wav"));
    // A run without outputs prints nothing but the credits, which gives the exact text to take out
    // of the mixed streams below.
    const std::string credits = pelmak({"--headless", "--replay", keys}).out;
    // When an output goes to standard output, the credits end up in the same stream. They are cut
    // out wherever they stand, so the comparison doesn't depend on whether they come before or
    // after the data.
    const auto without_credits = [&](std::string out) {
        const auto at = out.find(credits);
        if (at != std::string::npos) out.erase(at, credits.size());
        return out;
    };

    // Four outputs name the same device in one run. The rule against two outputs to one file must
    // not apply to it.
    const outcome null = pelmak({"--headless", "--replay", keys, "--trace", "/dev/null", "--tones",
                                 "/dev/null", "--wav", "/dev/null", "--text", "/dev/null"});
    EXPECT_EQ(null.status, 0) << null.err;
    // An output put in place by renaming would have turned the device into a regular file, if the
    // tests had the right to do so.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    const outcome to_stdout = pelmak({"--headless", "--replay", keys, "--trace", "/dev/stdout"});
    EXPECT_EQ(to_stdout.status, 0) << to_stdout.err;
    EXPECT_EQ(without_credits(to_stdout.out), trace);

    // Where the header cannot be written again, its sizes are unknown.
    const outcome wav_out = pelmak({"--headless", "--replay", keys, "--wav", "/dev/fd/1"});
    EXPECT_EQ(wav_out.status, 0) << wav_out.err;
    std::string streamed = without_credits(wav_out.out);
    // The stream must be as long as the file, and this also makes the offsets used below valid.
    ASSERT_EQ(streamed.size(), wav.size());
    // Bytes 4 to 7 hold the size of the whole and bytes 40 to 43 that of the samples. Both are
    // written before the length is known, and a stream cannot be wound back to correct them, so
    // they stay at their largest value. The samples after byte 44 are the same as in the file.
    EXPECT_EQ(streamed.substr(4, 4), "\xFF\xFF\xFF\xFF");
    EXPECT_EQ(streamed.substr(40, 4), "\xFF\xFF\xFF\xFF");
    EXPECT_EQ(streamed.substr(44), wav.substr(44));

    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0644), 0);
    std::string from_pipe;
    // Opening a named pipe blocks until the other end is opened too, so the reader needs a thread
    // of its own; reading before or after the run in this thread would wait for ever.
    std::thread reader([&] { from_pipe = slurp(path("pipe")); });
    const outcome piped = pelmak({"--headless", "--replay", keys, "--trace", path("pipe")});
    // The reader ends when the program closes its end of the pipe. Only after the join may this
    // thread look at what it collected.
    reader.join();
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(from_pipe, trace);
    EXPECT_TRUE(fs::is_fifo(path("pipe")));
}

// A replay from a named pipe whose writer is silent, or that no writer has
// opened yet, ends at SIGINT or SIGTERM with the signal's status, and says
// nothing.
TEST_F(Run, ASilentPipeEndsAtASignal) {
    ASSERT_EQ(::mkfifo(path("keys.pipe").c_str(), 0600), 0);
    // Whether the program waits to open the pipe (for a writer).
    const auto waits_for_a_writer = [](pid_t pid) {
        // Linux shows in this file the kernel function in which a process sleeps, and this is the
        // one for opening a pipe that has no partner yet. Where the name doesn't appear, the loop
        // below just uses up its 10 seconds and the signal is sent all the same.
        return slurp("/proc/" + std::to_string(pid) + "/wchan") == "wait_for_partner";
    };
    for (const int signal : {SIGINT, SIGTERM}) {
        for (const bool writer : {true, false}) {
            const std::string name = std::string(writer ? "silent writer, " : "no writer, ") +
                                     (signal == SIGINT ? "SIGINT" : "SIGTERM");
            // A writer that keeps the pipe open, silent after two keys.
            const int w = writer ? ::open(path("keys.pipe").c_str(), O_RDWR | O_CLOEXEC) : -1;
            if (writer) {
                // Two whole lines, ten bytes. The pipe was opened for reading and writing, which
                // on Linux doesn't wait for a partner, and while this descriptor stays open the
                // program sees no end of the file, only silence.
                ASSERT_EQ(::write(w, "0 32\n1 52\n", 10), 10);
            }
            // The trace of the round before must be gone, because its existence is what tells at
            // the end whether this game began.
            fs::remove(path("t.csv"));
            child& c =
                start({"--headless", "--replay", path("keys.pipe"), "--trace", path("t.csv")});
            ASSERT_GT(c.pid(), 0);
            // Waits, 10 s at most, for the program to take the keys (or to
            // wait for a writer).
            int unread = 1;
            for (int i = 0; i < 1000; ++i) {
                // FIONREAD tells how many bytes still lie in the pipe; none left means the program
                // has taken both keys. Sending the signal earlier could hit it before it had begun
                // to wait, which is not the situation being tested.
                if (writer ? ::ioctl(w, FIONREAD, &unread) == 0 && unread == 0
                           : waits_for_a_writer(c.pid()))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            const outcome o = c.stop(signal, std::chrono::seconds(10));
            // Closed before the assertions, since a failing ASSERT leaves the function and would
            // leak it. It must also be closed before the next round, which needs a pipe without
            // any writer.
            if (writer) ::close(w);
            ASSERT_NE(o.status, -1) << name << ": still running 10 s after the signal";
            EXPECT_FALSE(o.signalled) << name << ": killed by its signal";
            // The program ends by itself with the status a shell reports for such a signal: 130
            // for SIGINT, which is 2, and 143 for SIGTERM, which is 15.
            EXPECT_EQ(o.status, 128 + signal) << name << ": " << o.err;
            EXPECT_EQ(o.err, "") << name;
            // A game that began leaves its trace as far as it went.
            EXPECT_EQ(fs::exists(path("t.csv")), writer) << name;
        }
    }
}

// Closed standard descriptors are taken by /dev/null first, so that no
// output takes their place and gets the credits or the error lines.
TEST_F(Run, ClosedStandardDescriptorsAreNotTakenByOutputs) {
    const std::string keys = demo("repair.keys");
    ASSERT_EQ(pelmak({"--headless", "--replay", keys, "--trace", path("ref.csv")}).status, 0);
    const std::string trace = slurp(path("ref.csv"));
    // A newly opened file gets the lowest free descriptor. With 1 closed, a trace could become
    // standard output and receive the credits; with 2 closed, it could receive what --stats
    // prints.
    struct closed_case {
        std::vector<int> closed;
        std::vector<std::string> more;
    } cases[] = {{{1}, {}}, {{2}, {"--stats"}}, {{0, 1, 2}, {"--stats"}}};
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--headless", "--replay", keys, "--trace", path("t.csv")};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const outcome o = pelmak(args, child_setup().closing(c.closed));
        EXPECT_EQ(o.status, 0) << c.closed.size();
        // The exact bytes of the reference: one line of credits or measurements written into the
        // trace would make them differ.
        EXPECT_EQ(slurp(path("t.csv")), trace) << c.closed.size();
    }
}

// Endless or huge inputs are refused with their line, under a small limit of
// memory (a quarter of what one 100 MiB line used to take), with status 2 and
// no crash.
TEST_F(Run, EndlessAndHugeInputsAreRefusedInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
    const rlim_t memory = RLIM_INFINITY;  // the sanitizer reserves more than any limit
#else
    // 256 MiB of memory for the child, less than it would take to hold an endless input and small
    // enough that careless copying of the 100 MiB line would show.
    const rlim_t memory = rlim_t{256} << 20;
#endif
    {
        // The inner block closes the file before it is read back below; otherwise its last part
        // could still be in the stream's buffer.
        std::ofstream big(path("big.keys"), std::ios::binary);
        const std::string part(1 << 20, '1');
        for (int i = 0; i < 100; ++i) big << part;  // one line of 100 MiB
    }
    const std::string line_of_100_mib = slurp(path("big.keys"));
    struct endless_case {
        const char* name;
        std::string file;
        std::function<void(int)> feed;
        std::string err;
    } cases[] = {
        {"zero bytes", "/dev/zero", {}, "/dev/zero:1: the line is longer than 4096 bytes"},
        // (its first lines may be blank or a comment)
        {"random bytes", "/dev/urandom", {}, "/dev/urandom:"},
        {"a 100 MiB line",
         path("big.keys"),
         {},
         path("big.keys") + ":1: the line is longer than 4096 bytes"},
        {"a 100 MiB line in a pipe", "/dev/stdin",
         [&](int fd) {
             // The program gives up long before the end of the line, so this write normally stops
             // short or fails. Its result says nothing about the test and is dropped.
             [[maybe_unused]] auto n = ::write(fd, line_of_100_mib.data(), line_of_100_mib.size());
         },
         "/dev/stdin:1: the line is longer than 4096 bytes"},
        {"one key for ever", "/dev/stdin", endless("0 32\n"),
         "/dev/stdin:1048577: more than 1048576 keys at frame 0"},
        {"blank lines for ever", "/dev/stdin", endless("\n"),
         "/dev/stdin:1048577: 1048576 lines in a row without a key"},
    };
    for (const auto& c : cases) {
        const outcome o = pelmak({"--headless", "--replay", c.file, "--trace", path("t.csv")},
                                 child_setup().fed(c.feed).memory(memory));
        EXPECT_EQ(o.status, 2) << c.name << ": " << o.err;
        EXPECT_FALSE(o.signalled) << c.name;
        // Only the beginning is compared, because random bytes may be refused on any line and for
        // any fault. The count of newlines that follows makes sure the message doesn't copy line
        // breaks out of such input.
        EXPECT_EQ(o.err.rfind("pelmak: " + c.err, 0), 0u) << c.name << ": " << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << c.name << ": " << o.err;
        EXPECT_FALSE(fs::exists(path("t.csv"))) << c.name;
    }
}

// A recording killed at any moment leaves the old file or a valid beginning
// of the new game, whole lines only.
TEST_F(Run, AKilledRecordingLeavesTheOldFileOrAValidPrefix) {
    const std::vector<std::string> args = {"--headless", "--replay", demo("level2.keys"),
                                           "--record", path("rec.keys")};
    // The duration of one undisturbed run sets the range from which the moments of the kills are
    // drawn. The recording it leaves is the complete game that the cut ones are compared with.
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(pelmak(args).status, 0);
    const auto run_time = std::chrono::steady_clock::now() - began;
    const std::string whole = slurp(path("rec.keys"));
    const std::string old = "# an old game\n0 32\n0 27\n0 32\n";
    const std::uint64_t seed = std::random_device{}();
    // The seed is added to the message of each failure below, so the same series of delays can be
    // drawn again, although the exact moment of a kill still depends on the machine.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    int kept_old = 0, prefixes = 0;
    for (int i = 0; i < 40; ++i) {
        write("rec.keys", old);
        child& c = start(args);
        // A delay from 0 to the measured run time spreads the kills from before the first file is
        // opened to about the end of the game.
        std::this_thread::sleep_for(
            std::uniform_int_distribution<std::int64_t>(
                0,
                std::chrono::duration_cast<std::chrono::microseconds>(run_time).count())(random) *
            std::chrono::microseconds(1));
        // SIGKILL cannot be caught, so the program gets no chance to tidy up; whatever is on the
        // disk at that moment has to be good already. The wait() after it makes sure the process
        // is gone before the file is read.
        c.signal(SIGKILL);
        c.wait();
        const std::string now = slurp(path("rec.keys"));
        if (now == old) {
            ++kept_old;
        } else {
            ++prefixes;
            // An empty file is neither the old one nor a useful beginning, and it would pass the
            // prefix test below. It has to stop the test here also because back() must not be
            // called on an empty string.
            ASSERT_FALSE(now.empty()) << i;
            // True when the complete recording starts with what was found. Together with the
            // newline at its end, this means that no line was cut in two.
            EXPECT_EQ(whole.rfind(now, 0), 0u) << i << ": not a beginning of the game";
            EXPECT_EQ(now.back(), '\n') << i;
        }
        // What a killed run leaves beside it is its own temporary file.
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            // Removed after each round so that the leftovers of forty runs don't pile up. Other
            // names are left alone.
            if (name.starts_with(".rec.keys.") && name.ends_with(".tmp")) fs::remove(e.path());
        }
    }
    // How the kills fall depends on the speed of the machine, so the split is printed and not
    // tested. A split with nothing on one side shows that a run tried only half of what is meant
    // here.
    std::cout << "killed recordings (seed " << seed << "): " << kept_old << " left the old file, "
              << prefixes << " a beginning of the new game\n";
}

// --scores tells the truth: a folder that cannot be read, or a game in it
// that cannot be settled, is named with its fault and status 8, never "No
// games kept yet"; a huge game cut short is not read and stops nothing.
TEST_F(Run, ScoresTellWhatCannotBeReadOrSettled) {
#if defined(__SANITIZE_ADDRESS__)
    const rlim_t memory = RLIM_INFINITY;
#else
    const rlim_t memory = rlim_t{256} << 20;
#endif
    const std::string state = path("state"), games = state + "/pelmak/games";
    const std::string cut = games + "/2025-01-30_090000.keys";
    const std::string other = games + "/2025-01-30_100000.keys";
    // Each case prepares the state folder through make() and gives the full text of both streams.
    // In the last one, a game whose last key is at frame 40 counts 41 frames. The huge file is
    // enlarged without writing data, so it takes hardly any disk space, yet at 1500 MiB reading it
    // whole would break the 256 MiB limit.
    struct scores_case {
        const char* name;
        std::function<void()> make;
        int status;
        std::string out, err;
    } cases[] = {
        {"no folder yet", [] {}, 0, "No games kept yet (they are kept in " + games + ").\n", ""},
        {"a file", [&] { write("state/pelmak/games", "mine\n"); }, 8, "",
         "pelmak: " + games + ": cannot read the folder: Not a directory\n"},
        {"a folder that cannot be read",
         [&] {
             fs::create_directory(games);
             fs::permissions(games, fs::perms::none);
         },
         8, "", "pelmak: " + games + ": cannot read the folder: Permission denied\n"},
        {"a game cut short in a folder that cannot be written",
         [&] {
             fs::create_directory(games);
             write("state/pelmak/games/2025-01-30_090000.keys", "0 52\n");
             fs::permissions(games, fs::perms(0555));
         },
         8, "",
         "pelmak: " + cut +
             ": its lock .2025-01-30_090000.lock cannot be taken: Permission denied; left as it "
             "is\n"},
        {"a huge game cut short beside another",
         [&] {
             fs::create_directory(games);
             fs::permissions(games, fs::perms::all);
             write("state/pelmak/games/2025-01-30_090000.keys", "0 52\n40 48\n");
             fs::resize_file(cut, std::uintmax_t{1500} << 20);
             write("state/pelmak/games/2025-01-30_100000.keys", "0 52\n40 48\n");
         },
         8,
         "rank  score  level   frames  date                 key file\n"
         "   1      0      1       41  2025-01-30 10:00:00  " +
             games + "/2025-01-30_100000_score0_level1_frames41.keys\n",
         "pelmak: " + cut + ": larger than 64 MiB, more than any game; left as it is\n"},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty state folder without a games folder in it, which is just
        // what the first case needs.
        fs::remove_all(state);
        fs::create_directories(state + "/pelmak");
        c.make();
        // The child runs as an ordinary user, because the superuser is not held back by
        // permissions and the refusals expected here wouldn't happen. Where that user has to
        // write, the case opens the folder to all.
        const outcome o = pelmak_within(
            std::chrono::seconds(60), {"--scores"},
            child_setup().with({"XDG_STATE_HOME=" + state, "TZ=UTC"}).memory(memory).as_user());
        EXPECT_EQ(o.status, c.status) << c.name << ": " << o.err;
        EXPECT_EQ(o.out, c.out) << c.name;
        EXPECT_EQ(o.err, c.err) << c.name;
        // Gives the folder its permissions back, since otherwise the next remove_all() could not
        // list or empty it.
        if (fs::exists(games)) fs::permissions(games, fs::perms::all);
    }
    // The huge game was laid out by the last case, so it is still there to be measured; its size
    // shows that it was not cut back to its whole lines. A new case added after that one would
    // remove it.
    EXPECT_EQ(fs::file_size(cut), std::uintmax_t{1500} << 20);
    fs::remove_all(state);

    // A standard output that cannot take the table is not success.
    const outcome full = pelmak(
        {"--scores"}, child_setup().with({"XDG_STATE_HOME=" + state}).output_to("/dev/full"));
    // The same status as for an output file that could not be written, not the 8 used for games
    // that could not be read or settled.
    EXPECT_EQ(full.status, 3);
    EXPECT_EQ(full.err,
              "pelmak: cannot write the scores to standard output: No space left on device\n");
}

#if PELMAK_HAS_WINDOW
// Nothing at the settings' place stops or bloats the start: a named pipe,
// a link to /dev/zero and a file far too large are one warning each, and the
// defaults (the start then goes on to find no display).
TEST_F(Run, NothingAtTheSettingsPlaceStopsTheStart) {
#if defined(__SANITIZE_ADDRESS__)
    const rlim_t memory = RLIM_INFINITY;
#else
    const rlim_t memory = rlim_t{256} << 20;
#endif
    const std::string config = path("config"), ini = config + "/pelmak/settings.ini";
    fs::create_directories(config + "/pelmak");
    // A plain open of the pipe would wait for a writer for ever, the link would give bytes without
    // end, and the large file would fill the memory. The large one begins with a valid setting, so
    // only its size can be the reason to refuse it.
    const struct {
        const char* name;
        std::function<void()> make;
        std::string reason;
    } cases[] = {
        {"a named pipe", [&] { ::mkfifo(ini.c_str(), 0600); }, "a named pipe, not a regular file"},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", ini); },
         "a symbolic link, which is not followed"},
        {"a file of 1 GiB",
         [&] {
             write("config/pelmak/settings.ini", "volume = 5\n");
             fs::resize_file(ini, std::uintmax_t{1} << 30);
         },
         "larger than 64 KiB"},
    };
    for (const auto& c : cases) {
        // Removes the link itself and not what it points to, and does nothing in the first round,
        // when the place is still empty.
        fs::remove(ini);
        c.make();
        // The time limit turns a start that hangs on the pipe into a failure with status -1
        // instead of blocking the whole test run.
        const outcome o = pelmak_within(
            std::chrono::seconds(60), {"--once"},
            child_setup()
                .with({"XDG_CONFIG_HOME=" + config, "DISPLAY=", "SDL_VIDEODRIVER=x11"})
                .memory(memory));
        EXPECT_EQ(o.status, 255) << c.name << ": " << o.err;
        // Only the beginning is compared: the warning must come first, and the message about the
        // missing display may follow it.
        EXPECT_EQ(o.err.rfind("pelmak: " + ini + ": cannot read: " + c.reason +
                                  "; the defaults are used, and the file is left as it is\n",
                              0),
                  0u)
            << c.name << ": " << o.err;
        // Asks about the entry itself without following a link, so the link counts as present on
        // its own account.
        EXPECT_TRUE(fs::exists(fs::symlink_status(ini))) << c.name;
    }
}
#endif

// Every game cut short that a --scores killed at any moment was settling is
// still there: under its name as it was (or cut back to its whole lines), or
// named by its score with those lines; the next --scores settles the rest and
// leaves nothing of the killed runs behind.
TEST_F(Run, AKilledSettlingLosesNoGame) {
    const std::string state = path("state"), games = state + "/pelmak/games";
    const std::string level2 = slurp(demo("level2.keys")), over = slurp(demo("game-over.keys"));
    // One game is complete, one stops in the middle and gets a piece of a line without its
    // newline, one lacks its last nine bytes, and one has half a line after its end. Settling has
    // to handle both whole and broken last lines.
    const std::vector<std::pair<std::string, std::string>> cut_short = {
        {"2025-01-30_090000", level2},
        {"2025-01-30_100000", level2.substr(0, level2.size() / 2) + "123"},  // half a line
        {"2025-01-30_110000", over.substr(0, over.size() - 9)},
        {"2025-01-30_120000", over + "2000 5"},
    };
    // Builds the folder from nothing, so neither finished names nor leftovers of the round before
    // can be mistaken for the work of the next.
    const auto lay_out = [&] {
        fs::remove_all(state);
        fs::create_directories(games);
        for (const auto& [stamp, text] : cut_short)
            write("state/pelmak/games/" + stamp + ".keys", text);
    };
    // Keeps the text up to and including its last newline: "0 52\n12" becomes "0 52\n". Without
    // any newline, npos + 1 wraps round to 0 and the result is empty.
    const auto whole_lines = [](const std::string& text) {
        return text.substr(0, text.rfind('\n') + 1);
    };
    const child_setup setup = child_setup().with({"XDG_STATE_HOME=" + state});

    // Settled once to the end: the names to expect.
    lay_out();
    const auto began = std::chrono::steady_clock::now();
    const outcome whole = pelmak({"--scores"}, setup);
    const auto run_time = std::chrono::steady_clock::now() - began;
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::map<std::string, std::string> settled;  // stamp -> finished name
    for (const auto& e : fs::directory_iterator(games)) {
        const std::string name = e.path().filename().string();
        // The stamp, such as "2025-01-30_090000", is 17 characters long and begins both the old
        // and the finished name, so it links one to the other.
        settled[name.substr(0, 17)] = name;
    }
    // One entry for each game. A lock or temporary file left in the folder would add a key of its
    // own and fail here.
    ASSERT_EQ(settled.size(), cut_short.size());

    const std::uint64_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    int untouched = 0, some = 0, all = 0;
    for (int i = 0; i < 30; ++i) {
        lay_out();
        child& c = start({"--scores"}, setup);
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(
                0,
                std::chrono::duration_cast<std::chrono::microseconds>(run_time).count())(random)));
        c.signal(SIGKILL);
        c.wait();
        int named = 0;
        for (const auto& [stamp, text] : cut_short) {
            const std::string as_it_was = games + "/" + stamp + ".keys";
            const std::string finished = games + "/" + settled[stamp];
            const bool before = fs::exists(as_it_was), after = fs::exists(finished);
            // Exactly one of the two names must exist: neither would mean a lost game, both a game
            // kept twice. Comparing the two flags for inequality checks both at once.
            ASSERT_NE(before, after) << i << ": " << stamp;
            if (before) {
                const std::string now = slurp(as_it_was);
                EXPECT_TRUE(now == text || now == whole_lines(text)) << i << ": " << stamp;
            } else {
                // Under its finished name the game must already be cut to whole lines, so the
                // cutting has to be complete before the new name appears.
                EXPECT_EQ(slurp(finished), whole_lines(text)) << i << ": " << stamp;
                ++named;
            }
        }
        // The conditional chooses one of three counters, and the increment applies to the one
        // chosen: no game named, all four, or something between.
        ++(named == 0 ? untouched : named == int(cut_short.size()) ? all : some);
        // The next one settles what is left, and what the killed run left.
        const outcome next = pelmak({"--scores"}, setup);
        EXPECT_EQ(next.status, 0) << i << ": " << next.err;
        std::set<std::string> now, expected;
        for (const auto& e : fs::directory_iterator(games)) now.insert(e.path().filename());
        for (const auto& [stamp, name] : settled) expected.insert(name);
        // The folder must hold the finished names and nothing else. This also catches the locks
        // and temporary files of the killed run, which the next --scores has to clear away.
        EXPECT_EQ(now, expected) << i;
    }
    std::cout << "killed settlings (seed " << seed << "): " << untouched
              << " before any game was named, " << some << " midway, " << all
              << " after every one\n";
}

// A headless run killed at any moment leaves each output as it was or whole
// (the demo's own bytes), never a part of one.
TEST_F(Run, AKilledRunLeavesEachOutputAsItWasOrWhole) {
    // A list of pairs and not a map, because --screenshot appears twice with different files.
    const std::vector<std::pair<std::string, std::string>> outputs = {
        {"--trace", "t.csv"}, {"--tones", "n.csv"},      {"--wav", "s.wav"},
        {"--text", "e.txt"},  {"--screenshot", "p.png"}, {"--screenshot", "q.png"},
    };
    const auto args_in = [&](const std::string& folder) {
        std::vector<std::string> args = {"--headless", "--replay", demo("level2.keys")};
        for (const auto& [option, file] : outputs) {
            args.push_back(option);
            const std::string at = path(folder + "/" + file);
            // A picture's argument starts with its moment: p.png is taken at frame 900 and q.png
            // at the end. The other options take the bare path.
            args.push_back(option != "--screenshot" ? at
                                                    : (file == "p.png" ? "900:" : "end:") + at);
        }
        return args;
    };
    fs::create_directories(path("whole"));
    fs::create_directories(path("out"));
    const auto began = std::chrono::steady_clock::now();
    // This run gives both the files to compare with and the time over which the kills are spread.
    // That works because a replay gives the same bytes each time.
    ASSERT_EQ(pelmak(args_in("whole")).status, 0);
    const auto run_time = std::chrono::steady_clock::now() - began;
    const std::uint64_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    int old_only = 0, new_only = 0, mixed = 0;
    for (int i = 0; i < 30; ++i) {
        // Each old file names itself in its contents, so one output put in the place of another
        // would not pass for an old file.
        for (const auto& [option, file] : outputs) write("out/" + file, "old " + file + "\n");
        child& c = start(args_in("out"));
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(
                0,
                std::chrono::duration_cast<std::chrono::microseconds>(run_time).count())(random)));
        c.signal(SIGKILL);
        c.wait();
        int fresh = 0;
        for (const auto& [option, file] : outputs) {
            const std::string now = slurp(path("out/" + file));
            if (now != "old " + file + "\n") {
                EXPECT_EQ(now, slurp(path("whole/" + file))) << i << ": " << file;
                ++fresh;
            }
        }
        // A mixture of old and new files is allowed: the outputs are put in place one after
        // another, and a kill can fall between two of them. What is forbidden is a single file
        // that is only partly new.
        ++(fresh == 0 ? old_only : fresh == int(outputs.size()) ? new_only : mixed);
        // What a killed run leaves beside them is its own hidden files.
        for (const auto& e : fs::directory_iterator(path("out"))) {
            const std::string name = e.path().filename().string();
            // The outputs themselves have no leading dot, so this picks out only what the killed
            // run left over. Such files are removed to give the next round a clean folder.
            if (name.starts_with('.')) {
                EXPECT_TRUE(name.ends_with(".tmp")) << name;
                fs::remove(e.path());
            }
        }
    }
    std::cout << "killed runs (seed " << seed << "): " << old_only << " left every old file, "
              << new_only << " every new one, " << mixed
              << " were killed as they put them in place\n";
}

}  // namespace
}  // namespace pelmak
