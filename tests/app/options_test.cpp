// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The command line: the values each option takes, the one-line error for
// every other, --help and --version on a standard output that cannot take
// them, and --help against the manual page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "app/options.hpp"
#include "support/child.hpp"
#include "support/files.hpp"

namespace pelmak {
namespace {

namespace fs = std::filesystem;

// Where the program's standard output goes: a file of the scratch folder,
// another file (such as /dev/full), or nowhere (closed).
struct to_file {};
struct to_path {
    std::string path;
};
struct closed {};
using standard_output = std::variant<to_file, to_path, closed>;

// pelmak with these arguments, no display and nothing on standard input.
outcome pelmak(const std::vector<std::string>& args, standard_output stdout_to = to_file{}) {
    const fs::path dir = scratch_dir() / "options";
    fs::create_directories(dir);
    std::vector<std::string> argv = {PELMAK_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    child_setup setup = child_setup().with({"DISPLAY="});
    if (const auto* p = std::get_if<to_path>(&stdout_to)) setup.output_to(p->path);
    if (std::holds_alternative<closed>(stdout_to)) setup.output_shut();
    return run_child(argv, dir / "stdout", dir / "stderr", setup);
}

const std::string keys = std::string(PELMAK_DEMOS) + "/level2.keys";

std::vector<std::string> headless(std::vector<std::string> args) {
    args.insert(args.begin(), {"--headless", "--replay", keys});
    return args;
}

// Every bad value is refused before anything starts, with status 2 and one
// line naming the option, the value as typed and what it may be.
TEST(Options, BadValuesAreRefusedWithOneLineSayingWhatIsAllowed) {
    const std::string frames = "must be a whole number from 1 to 2147483647";
    const std::string shot_forms =
        "must be N:FILE.png or end:FILE.png, N a frame from 1 to 2147483647";
    const std::string shot_frame = "the frame must be a whole number from 1 to 2147483647, or end";
    struct refused {
        std::vector<std::string> args;
        std::string error;  // after "pelmak: "
    } cases[] = {
        // Numbers: digits only, inside the range; never wrapped into it.
        {headless({"--frames", "0"}), "--frames 0: " + frames},
        {headless({"--frames", "2147483648"}), "--frames 2147483648: " + frames},
        {headless({"--frames", "99999999999999999999"}),
         "--frames 99999999999999999999: " + frames},
        {headless({"--frames", "18446744073709551617"}),
         "--frames 18446744073709551617: " + frames},
        {headless({"--frames", "-1"}), "--frames -1: " + frames},
        {headless({"--frames=+5"}), "--frames +5: " + frames},
        {headless({"--frames", "1e3"}), "--frames 1e3: " + frames},
        {headless({"--frames", " 5"}), "--frames ' 5': " + frames},
        {headless({"--frames", ""}), "--frames '': " + frames},
        {{"--scale", "0"}, "--scale 0: must be a whole number from 1 to 16"},
        {{"--scale", "17"}, "--scale 17: must be a whole number from 1 to 16"},
        {{"--scale", "4294967298"}, "--scale 4294967298: must be a whole number from 1 to 16"},
        {{"--scale", "2.5"}, "--scale 2.5: must be a whole number from 1 to 16"},
        {{"--scale", "3", "--scale", "30"}, "--scale 30: must be a whole number from 1 to 16"},
        {{"--volume", "101"}, "--volume 101: must be a whole number from 0 to 100"},
        {{"--volume", "-0"}, "--volume -0: must be a whole number from 0 to 100"},
        {{"--volume", "18446744073709551616"},
         "--volume 18446744073709551616: must be a whole number from 0 to 100"},
        // A value that would break the line is shown escaped; a long one is cut.
        {{"--scale", "1\n2"}, "--scale '1\\x0a2': must be a whole number from 1 to 16"},
        {{"--volume", std::string(100, '9')},
         "--volume " + std::string(60, '9') + "...: must be a whole number from 0 to 100"},
        // Screenshots: a frame that comes, and a PNG file.
        {headless({"--screenshot", "0:a.png"}), "--screenshot 0:a.png: " + shot_frame},
        {headless({"--screenshot", "2147483648:a.png"}),
         "--screenshot 2147483648:a.png: " + shot_frame},
        {headless({"--screenshot", "18446744073709551617:a.png"}),
         "--screenshot 18446744073709551617:a.png: " + shot_frame},
        {headless({"--screenshot", "soon:a.png"}), "--screenshot soon:a.png: " + shot_frame},
        {headless({"--screenshot", "5:x.bmp"}),
         "--screenshot 5:x.bmp: the file must be a name ending in .png"},
        {headless({"--screenshot", "end:png"}),
         "--screenshot end:png: the file must be a name ending in .png"},
        {headless({"--screenshot", "5:.png"}),
         "--screenshot 5:.png: the file must be a name ending in .png"},
        {headless({"--screenshot", "end:"}), "--screenshot end:: " + shot_forms},
        {headless({"--screenshot", ":a.png"}), "--screenshot :a.png: " + shot_forms},
        {headless({"--screenshot", "a.png"}), "--screenshot a.png: " + shot_forms},
        {headless({"--screenshot", "1:a.png", "--screenshot", "2:b.gif"}),
         "--screenshot 2:b.gif: the file must be a name ending in .png"},
        // Every file option: a name, never empty, never the next option.
        {{"--record", ""}, "--record '': must name a file"},
        {{"--replay", ""}, "--replay '': must name a file"},
        {{"--headless", "--replay", ""}, "--replay '': must name a file"},
        {headless({"--trace", ""}), "--trace '': must name a file"},
        {headless({"--tones", ""}), "--tones '': must name a file"},
        {headless({"--wav", ""}), "--wav '': must name a file"},
        {headless({"--text", ""}), "--text '': must name a file"},
        {headless({"--trace", "--stats"}),
         "--trace --stats: a file name must not start with - (./--stats names such a file)"},
        {{"--record", "-"},
         "--record -: a file name must not start with - (./- names such a file)"},
        // A value left out; what is not an option at all.
        {headless({"--frames"}), "--frames: needs a value, a whole number from 1 to 2147483647"},
        {{"--volume"}, "--volume: needs a value, a whole number from 0 to 100"},
        {{"--record"}, "--record: needs a value, a file name"},
        {headless({"--screenshot"}), "--screenshot: needs a value, N:FILE.png or end:FILE.png"},
        {{"--no-such-option"}, "--no-such-option: no such option (pelmak --help lists them)"},
        {{"-x"}, "-x: no such option (pelmak --help lists them)"},
        {{"level2.keys"},
         "level2.keys: unexpected argument; pelmak takes only options (pelmak --help lists them)"},
        // Options that need another.
        {{"--frames", "5"}, "--frames: only in a headless run (--headless --replay FILE)"},
        {{"--replay", keys, "--wav", "a.wav"},
         "--wav: only in a headless run (--headless --replay FILE)"},
        {{"--headless", "--trace", "t.csv"}, "--headless needs --replay FILE"},
        // --submit sends a game and ends, under a name that a hall takes.
        {{"--submit", ""}, "--submit '': must name a file"},
        {{"--submit"}, "--submit: needs a value, a file name"},
        {{"--mute", "--submit", "g.keys"}, "--mute: not with --submit, which takes only --name"},
        {{"--submit", "g.keys", "--headless"},
         "--headless: not with --submit, which takes only --name"},
        {{"--name", "Bo"}, "--name: only with --submit FILE"},
        {{"--submit", "g.keys", "--name"}, "--name: needs a value, a name"},
        {{"--submit", "g.keys", "--name", " "},
         "--name ' ': must be 1 to 24 printable characters (UTF-8)"},
        {{"--submit", "g.keys", "--name", std::string(25, 'x')},
         "--name " + std::string(25, 'x') + ": must be 1 to 24 printable characters (UTF-8)"},
        {{"--submit", "g.keys", "--name", "a\x1b[2Jb"},
         "--name 'a\\x1b[2Jb': must be 1 to 24 printable characters (UTF-8)"},
    };
    for (const auto& c : cases) {
        const outcome o = pelmak(c.args);
        EXPECT_EQ(o.status, 2) << c.error;
        EXPECT_EQ(o.err, "pelmak: " + c.error + "\n");
        EXPECT_EQ(o.out, "") << c.error;
    }
}

// The edges of every range are taken, and an option given twice counts once,
// the last time.
TEST(Options, TakesTheEdgesOfEachRange) {
    struct taken {
        std::vector<std::string> args;
        int scale, volume;
        std::optional<std::uint64_t> frames;
        std::vector<screenshot_request> shots;
    } cases[] = {
        {{"--scale", "1", "--volume", "0"}, 1, 0, {}, {}},
        {{"--scale", "16", "--volume", "100"}, 16, 100, {}, {}},
        {{"--scale", "016", "--volume", "0030"}, 16, 30, {}, {}},
        {{"--scale", "20", "--scale", "2", "--volume=5", "--volume", "7"}, 2, 7, {}, {}},
        {headless({"--frames", "1", "--screenshot", "1:a.png"}), 0, 30, 1, {{1, "a.png"}}},
        {headless({"--frames", "2147483647", "--screenshot", "2147483647:dir/A.PNG", "--screenshot",
                   "end:x:y.Png"}),
         0,
         30,
         2147483647,
         {{2147483647, "dir/A.PNG"}, {std::nullopt, "x:y.Png"}}},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"pelmak"};
        for (const auto& a : c.args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        const auto parsed = parse_options(static_cast<int>(argv.size() - 1), argv.data());
        ASSERT_TRUE(std::holds_alternative<options>(parsed)) << c.args.front();
        const options& o = std::get<options>(parsed);
        EXPECT_EQ(o.scale, c.scale);
        EXPECT_EQ(o.volume, c.volume);
        EXPECT_EQ(o.outputs.frames, c.frames);
        ASSERT_EQ(o.outputs.screenshots.size(), c.shots.size());
        for (std::size_t i = 0; i < c.shots.size(); ++i) {
            EXPECT_EQ(o.outputs.screenshots[i].frame, c.shots[i].frame);
            EXPECT_EQ(o.outputs.screenshots[i].file, c.shots[i].file);
        }
    }
}

// --help and --version end with status 0 once their text is out, and say so
// when standard output cannot take it (a full disk, a closed output).
// --submit takes its file and the name trimmed, the longest name too.
TEST(Options, SubmitTakesAFileAndANameTrimmed) {
    std::string longest;
    for (int i = 0; i < 24; ++i) longest += "\xc3\x98";  // Ø
    const std::pair<std::string, std::string> names[] = {
        {"  Åse <b>  ", "Åse <b>"}, {longest, longest}, {"x", "x"}};
    for (const auto& [given, taken] : names) {
        const char* argv[] = {"pelmak", "--submit", "g.keys", "--name", given.c_str(), nullptr};
        const auto parsed = parse_options(5, argv);
        ASSERT_TRUE(std::holds_alternative<options>(parsed)) << given;
        EXPECT_EQ(std::get<options>(parsed).submit, "g.keys");
        EXPECT_EQ(std::get<options>(parsed).name, taken);
    }
    const char* bare[] = {"pelmak", "--submit", "g.keys", nullptr};
    const auto parsed = parse_options(3, bare);
    ASSERT_TRUE(std::holds_alternative<options>(parsed));
    EXPECT_EQ(std::get<options>(parsed).name, "");
}

TEST(Options, HelpAndVersionReportAnOutputThatFails) {
    for (const char* option : {"--help", "--version"}) {
        const std::string what = option == std::string("--help") ? "help" : "version";
        const outcome ok = pelmak({option});
        EXPECT_EQ(ok.status, 0) << option;
        EXPECT_NE(ok.out, "") << option;
        EXPECT_EQ(ok.err, "") << option;

        const outcome full = pelmak({option}, to_path{"/dev/full"});
        EXPECT_EQ(full.status, exit_output) << option;
        EXPECT_EQ(full.err, "pelmak: cannot write the " + what +
                                " to standard output: No space left on device\n");

        const outcome shut = pelmak({option}, closed{});
        EXPECT_EQ(shut.status, exit_output) << option;
        EXPECT_EQ(shut.err, "pelmak: cannot write the " + what +
                                " to standard output: Bad file descriptor\n");
    }
}

// The options --help lists and those the manual page describes (its tagged
// paragraphs that name an option) are the same.
TEST(Options, HelpAndTheManualPageNameTheSameOptions) {
    const outcome help = pelmak({"--help"});
    ASSERT_EQ(help.status, 0);
    std::set<std::string> listed;
    const std::regex help_line(R"(^  (-h,)?--([a-z-]+))");
    std::stringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, help_line)) listed.insert("--" + m[2].str());
    }

    std::set<std::string> described;
    // An option's name, its hyphens escaped or not: \-\-no\-pause\-unfocused.
    const std::regex option(R"(\\-\\-((?:[a-z-]|\\-)+))");
    std::stringstream page(slurp(PELMAK_MANUAL_PAGE));
    bool tagged = false;  // the line after .TP is the paragraph's tag
    for (std::string line; std::getline(page, line);) {
        if (tagged && line.rfind(".B", 0) == 0) {
            for (std::sregex_iterator i(line.begin(), line.end(), option), end; i != end; ++i)
                described.insert("--" +
                                 std::regex_replace((*i)[1].str(), std::regex(R"(\\-)"), "-"));
        }
        tagged = line == ".TP";
    }

    EXPECT_GE(listed.size(), 15u);
    EXPECT_EQ(listed, described);
}

// Every exit status the program can give (each constant of
// app/exit_status.hpp) is listed by --help, the README and the manual page:
// a number, or 128 + N for a signal's.
TEST(Options, HelpTheReadmeAndTheManualPageListEveryExitStatus) {
    const std::string header = slurp(PELMAK_EXIT_STATUS_HEADER);
    const std::regex constant(R"(inline constexpr int (exit_[a-z_]+) = (\d+);)");
    std::vector<std::pair<std::string, std::string>> statuses;  // name, as listed
    for (std::sregex_iterator i(header.begin(), header.end(), constant), end; i != end; ++i) {
        const std::string name = (*i)[1].str(), value = (*i)[2].str();
        statuses.emplace_back(name, name == "exit_signal_base" ? value + " + N" : value);
    }
    ASSERT_GE(statuses.size(), 10u) << "the constants of " << PELMAK_EXIT_STATUS_HEADER;

    const outcome help = pelmak({"--help"});
    ASSERT_EQ(help.status, 0);
    const std::size_t from = help.out.find("Exit status:");
    ASSERT_NE(from, std::string::npos) << help.out;
    // Its paragraph, with its lines joined.
    const std::string help_list =
        std::regex_replace(help.out.substr(from), std::regex(R"(\s+)"), " ");
    const std::string readme = slurp(PELMAK_README);
    const std::string readme_list = readme.substr(readme.find("## Exit status"));
    const std::string page = slurp(PELMAK_MANUAL_PAGE);
    const std::string page_list = page.substr(page.find(".SH EXIT STATUS"));
    for (const auto& [name, listed] : statuses) {
        const std::regex word(
            "(^|[^0-9])" + std::regex_replace(listed, std::regex(R"(\+)"), R"(\+)") + "($|[^0-9])");
        EXPECT_TRUE(std::regex_search(help_list, word)) << name << " (" << listed << ") in --help";
        EXPECT_NE(readme_list.find("| " + listed + " |"), std::string::npos)
            << name << " (" << listed << ") in the README";
        EXPECT_NE(page_list.find(".B " + listed + "\n"), std::string::npos)
            << name << " (" << listed << ") in the manual page";
    }
}

}  // namespace
}  // namespace pelmak
