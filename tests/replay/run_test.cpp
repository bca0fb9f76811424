// Whole runs of the pelmak program as a child process: its exit status, its
// standard error and the files it writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "png_reader.hpp"
#include "temp_dir.hpp"

// POSIX leaves this declaration to the program. It stands outside the namespaces so that it names
// the C library's variable.
extern char** environ;

namespace pelmak {
namespace {

namespace fs = std::filesystem;

// The scratch directory goes when the tests are over.
class remove_scratch : public testing::Environment {
  public:
    void TearDown() override { fs::remove_all(scratch_dir()); }
};
// The initializer registers the environment before main runs the tests. The test framework takes
// ownership of the object and deletes it.
[[maybe_unused]] const auto* const scratch_cleanup =
    testing::AddGlobalTestEnvironment(new remove_scratch);

// A status of -1 means the program could not be started, and 128 plus the signal number means a
// signal ended it, so neither can pass for the 0, 2 or 3 that the tests expect.
struct outcome {
    int status = -1;
    std::string out, err;
};

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Gives each test a directory of its own and runs the program with its output caught there. Tests
// name their files through path(), so equal names in two tests do not collide.
class Run : public testing::Test {
  protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = scratch_dir() / (std::string(info->test_suite_name()) + "." + info->name());
        // Files left by an earlier run must go first, or a test could read old output as new, and
        // the check that a file does not exist would mean nothing.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    std::string write(const std::string& name, const std::string& text) const {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a child process reads it.
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }

    // Runs the program to its end and collects its exit status and both output streams. There is
    // no time limit: a child that never ends blocks the test.
    outcome pelmak(const std::vector<std::string>& args) const {
        std::vector<std::string> argv_s = {PELMAK_BINARY};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // argv points into the strings of argv_s, so that vector must not grow or change from here
        // until the program is started.
        for (auto& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The streams go to files rather than pipes, so a child with much to say cannot block on a
        // full pipe while this process waits for it. Each run truncates them, so an outcome holds
        // the output of its own run.
        const std::string out = path("stdout"), err = path("stderr");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // With an empty standard input the child cannot wait for someone at the terminal.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t pid = 0;
        outcome o;
        // posix_spawn does not search PATH, so PELMAK_BINARY has to be a path to the program.
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
            int ws = 0;
            waitpid(pid, &ws, 0);
            // An abort, signal 6, becomes 134.
            o.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
        }
        posix_spawn_file_actions_destroy(&actions);
        o.out = slurp(out);
        o.err = slurp(err);
        return o;
    }

    fs::path dir_;
};

std::string demo(const std::string& name) {
    return std::string(PELMAK_DEMOS) + "/" + name;
}

using row = std::map<std::string, long>;

// Maps each row's cells to the names in the first line. A row with more cells than names, or a
// cell that is not a number, throws and so fails the test. A short row lacks its last names, and a
// later at() on them throws. A file that cannot be opened gives no rows.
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
        for (std::string c; std::getline(cells, c, ','); ++i) r[names.at(i)] = std::stol(c);
        rows.push_back(r);
    }
    return rows;
}

// A final newline adds no empty line, so a text screen of 25 rows gives exactly 25 entries.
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
    // The two numbers too large for 64 bits get different messages: a CODE is merely above 255, a
    // FRAMES is too large. In the last case 8 is compared with the 9 on the line before it.
    for (const auto& c : cases) {
        const std::string file = write("bad.keys", c.text);
        const outcome o = pelmak({"--headless", "--replay", file, "--trace", path("t.csv")});
        EXPECT_EQ(o.status, 2) << c.text;
        // Comparing the whole stream also proves that nothing else was printed.
        EXPECT_EQ(o.err, "pelmak: " + file + ":" + c.error + "\n");
        EXPECT_EQ(o.out, "") << "the game must not start";
    }
    const outcome missing = pelmak({"--headless", "--replay", path("none.keys")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err,
              "pelmak: " + path("none.keys") + ": cannot open: No such file or directory\n");
}

TEST_F(Run, RefusesOptionsThatCannotWork) {
    const std::string keys = demo("repair.keys");
    // The first six cases lack --headless, and the message must name the option that needs it. The
    // paths in a missing directory must be refused before the game as well, even for the picture
    // taken at the end.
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
        // A finished game prints its credits here, so empty output shows that none was played.
        EXPECT_EQ(o.out, "") << c.mentions;
        EXPECT_NE(o.err.find(c.mentions), std::string::npos) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_EQ(o.err.rfind("pelmak: ", 0), 0u) << o.err;
    }
}

TEST_F(Run, HelpNamesEveryOption) {
    const outcome o = pelmak({"--help"});
    EXPECT_EQ(o.status, 0);
    // The list is kept by hand: a new option is covered only once it is added here.
    for (const char* name : {"--scale", "--fullscreen", "--volume", "--mute", "--record",
                             "--replay", "--headless", "--frames", "--trace", "--tones",
                             "--screenshot", "--wav", "--text", "--stats", "--version"})
        EXPECT_NE(o.out.find(name), std::string::npos) << name;
}

TEST_F(Run, ReplaysAreIdenticalEveryTime) {
    std::string traces[2], tones[2];
    for (int i = 0; i < 2; ++i) {
        // Each run has files of its own, so the second cannot overwrite what the first is compared
        // with.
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
    // Two missing or empty traces would also be equal, so the size shows that there was something
    // to compare.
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
        // A ball enters at x -20 from the left or 650 from the right, and the trace shows it one
        // step later. At speed 6 that is -14 or 644. The step also moves it down by 1, so a bady
        // of 21 means that it entered at 20.
        const long x = r.at("badx"), v = r.at("badspeed"), d = r.at("baddirection");
        if (d == 6 && x == -20 + v) spawns.push_back({"left", r.at("bady") - 1});
        if (d == 4 && x == 650 - v) spawns.push_back({"right", r.at("bady") - 1});
    }
    const std::vector<std::pair<std::string, long>> first_eight = {
        {"left", 20},  {"left", 200},  {"left", 200},  {"left", 340},
        {"left", 280}, {"right", 100}, {"right", 300}, {"left", 340}};
    // This must hold before the range of eight below is built.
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
    const auto first_loss =
        std::find_if(idle.begin(), idle.end(), [](const row& r) { return r.at("lives") == 2; });
    // The search gives end() if no life was lost, which must not be dereferenced.
    ASSERT_NE(first_loss, idle.end());
    EXPECT_EQ(first_loss->at("frame"), 433);
    // The count passes through 0: the game is over at -1.
    EXPECT_EQ(idle.back().at("lives"), -1);

    const auto screen = lines_of(slurp(path("g.txt")));
    ASSERT_EQ(screen.size(), 25u);
    const std::string indent(34, ' ');
    EXPECT_EQ(screen[11], indent + "GAMEOVER!");
    const std::string credits =
        std::string("Pelmak - Et oldtime spil af: ") + PELMAK_CREDITS_AUTHOR + ", 23/02-00";
    // The credits follow the score without a line break and wrap at column 80. The indent, score
    // and fixed text make 34 + 8 + 29 + 10 = 81 characters even without the author's name, so
    // there is at least one full line.
    std::string after_score = indent + "Score: 0" + credits;
    // From here on row is a line number and hides the type of that name. It moves with the length
    // of the author's name, so the lines after the credits are found by counting on from it.
    std::size_t row = 12;
    for (; after_score.size() > 80; after_score.erase(0, 80))
        EXPECT_EQ(screen[row++], after_score.substr(0, 80));
    EXPECT_EQ(screen[row++], after_score);
    EXPECT_EQ(screen[row++], "");
    EXPECT_EQ(screen[row++], std::string("Web: ") + PELMAK_CREDITS_WEB);
    EXPECT_EQ(screen[row++], std::string("Email: ") + PELMAK_CREDITS_EMAIL);
    // Standard output has the same credits unwrapped, and no newline at the end.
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
    ASSERT_GE(rows.size(), 103u);
    // The trace has one row a frame, starting at frame 1, so index 102 is frame 103, the one in
    // the screenshot.
    const row& before = rows[101];
    const row& rebuilt = rows[102];
    // One more point with the same lives means that the ball was shot and did not reach the ship.
    EXPECT_EQ(rebuilt.at("score"), before.at("score") + 1);
    EXPECT_EQ(rebuilt.at("bad"), 0);
    EXPECT_EQ(rebuilt.at("shots"), 0);
    EXPECT_EQ(rebuilt.at("lives"), before.at("lives"));
    // The rebuilt picture: ship and ground, nothing in the sky below the status line.
    const auto p = testing_png::read_png(path("103.png"));
    ASSERT_TRUE(p.ok);
    const auto at = [&](long x, long y) {
        return p.pixels[std::size_t(y) * p.width + std::size_t(x)];
    };
    EXPECT_EQ(at(rebuilt.at("x"), 445), 1u);
    // Samples every eighth pixel both ways, 48 rows of 80 points. It starts at 16 to leave out the
    // status line and stops at 400, above the ship and the ground. An object smaller than the grid
    // can slip through.
    for (long y = 16; y < 400; y += 8)
        for (long x = 0; x < 640; x += 8) ASSERT_EQ(at(x, y), 0u) << x << "," << y;
    // After Escape the credits stand at the top left of the text screen.
    const auto screen = lines_of(slurp(path("r.txt")));
    ASSERT_EQ(screen.size(), 25u);
    EXPECT_EQ(screen[0],
              std::string("Pelmak - Et oldtime spil af: ") + PELMAK_CREDITS_AUTHOR + ", 23/02-00");
    EXPECT_EQ(screen[3], std::string("Email: ") + PELMAK_CREDITS_EMAIL);
    EXPECT_EQ(screen[4], "");
}

TEST_F(Run, StopsWhereAsked) {
    // After --frames N; when the keys run out while the game waits for one.
    const std::string keys = slurp(demo("game-over.keys"));
    // Cuts the script just before the key due at frame 1004, so the game is left waiting there,
    // with 1004 frames traced.
    const std::string short_keys = write("short.keys", keys.substr(0, keys.rfind("1004 32")));
    // The limit of 1000000 lies beyond the demo, which then ends by itself after 1949 frames.
    // Running out of keys prints a message but still counts as success, status 0.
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
        EXPECT_EQ(read_csv(path("t.csv")).size(), c.rows);
    }
}

// An output that fails during or after the run is reported, with status 3;
// the others are still written.
TEST_F(Run, OutputsThatCannotBeWrittenGiveStatus3) {
    // These paths pass the checks made before the game, since /dev/full can be opened, and fail
    // only later. That is what separates status 3 from status 2. Frame 5000 is never reached in a
    // demo of 110 frames.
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
        // The tones are a second output in each run and must be complete enough to read in spite
        // of the failure.
        EXPECT_FALSE(read_csv(path("t.csv")).empty());
    }
    // A picture that was never taken must not leave an empty file behind.
    EXPECT_FALSE(fs::exists(path("late.png")));
}

TEST_F(Run, RecordingAReplayGivesTheSameGame) {
    const outcome first = pelmak({"--headless", "--replay", demo("level2.keys"), "--record",
                                  path("again.keys"), "--trace", path("a.csv")});
    ASSERT_EQ(first.status, 0) << first.err;
    // The second run gets its keys only from the recording, so equal traces show that each key was
    // stored with the right frame.
    const outcome second =
        pelmak({"--headless", "--replay", path("again.keys"), "--trace", path("b.csv")});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(slurp(path("a.csv")), slurp(path("b.csv")));

    // A recording that fails mid-game: one warning, the game goes on, and
    // the status of an output that could not be written.
    const outcome full = pelmak({"--headless", "--replay", demo("repair.keys"), "--record",
                                 "/dev/full", "--trace", path("c.csv")});
    EXPECT_EQ(full.status, 3);
    EXPECT_EQ(std::count(full.err.begin(), full.err.end(), '\n'), 1) << full.err;
    EXPECT_NE(full.err.find("--record /dev/full: write failed"), std::string::npos);
    // The demo has 110 frames, so the failed recording did not cut the game short.
    EXPECT_EQ(read_csv(path("c.csv")).size(), 110u);
}

TEST_F(Run, PicturesAndSoundAreWellFormed) {
    const outcome o = pelmak({"--headless", "--replay", demo("game-over.keys"), "--tones",
                              path("t.csv"), "--wav", path("s.wav"), "--screenshot",
                              "1:" + path("1.png"), "--screenshot", "end:" + path("end.png")});
    ASSERT_EQ(o.status, 0) << o.err;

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
        // The palette is indexed below, so its size is asserted first.
        ASSERT_EQ(p.palette.size(), 16u);
        EXPECT_EQ(p.palette[1], 0x0000AAu);
    }
    // Frame 1: the ship's inside is blue at (300, 445).
    EXPECT_EQ(testing_png::read_png(path("1.png")).pixels[445 * 640 + 300], 1u);

    // The sound lasts until the last speaker change, the silence before the credits.
    const auto tones = read_csv(path("t.csv"));
    ASSERT_FALSE(tones.empty());
    EXPECT_EQ(tones.back().at("hz"), 0);
    const std::string wav = slurp(path("s.wav"));
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(wav.substr(36, 4), "data");
    // The header takes 44 bytes and each sample two.
    const auto samples = (wav.size() - 44) / 2;
    // At 48000 samples a second a millisecond has 48, so a last change at 1000 ms would mean 48000
    // samples.
    EXPECT_EQ(samples, std::size_t(tones.back().at("time_ms")) * 48);
    // Not silence: the cues are in it.
    EXPECT_NE(wav.find_first_not_of(std::string(1, '\0'), 44), std::string::npos);
}

}  // namespace
}  // namespace pelmak
