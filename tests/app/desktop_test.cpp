// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The desktop game on a window without a display: games one after another
// on a fresh PC for Enter and the end for Escape, a closed window, a signal
// or a lost display at the question, the games kept (a replay's once the
// player has taken over), and the settings merged with the command line and
// what the player changed in the window written back.
#include "app/desktop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <variant>

#include "app/exit_status.hpp"
#include "app/game_store.hpp"
#include "app/warn.hpp"
#include "files/key_file.hpp"
#include "platform/key_script.hpp"
#include "support/files.hpp"

namespace pelmak {
namespace {

using keys = std::vector<pc::scripted_key>;

// Space starts the game, Escape after five frames ends it, and the key after
// the credits.
const keys short_game = {{0, ' '}, {5, 27}, {5, ' '}};

keys demo(const char* name) {
    const key_file f = read_key_file(std::string(PELMAK_DEMOS) + "/" + name);
    EXPECT_TRUE(f.ok()) << f.error;
    return f.keys;
}

// The keys as the lines of a key file, to compare.
std::string lines(const keys& k) {
    std::string out;
    for (const auto& key : k)
        out += std::to_string(key.frames) + " " + std::to_string(key.code) + "\n";
    return out;
}

std::string kept_keys(const kept_game& g) {
    return lines(read_key_file(g.path.string()).keys);
}

constexpr std::uint8_t enter = '\r', escape = 27;
const std::string question = "Enter: play again \u00b7 Escape: quit";

// The player at the question, one answer at a time: a code typed, or how the
// program ends there. When they are used up there is no window to ask in.
using answer = std::variant<std::uint8_t, pc::program_exit>;

// What the desktop game did with its window.
struct window_log {
    // What it was made with.
    settings run;
    std::string title;
    bool replay_given = false;
    bool hand_over = false;
    std::vector<std::string> titles;  // after the first
    std::vector<std::string> captions;
    std::vector<std::vector<std::uint8_t>> asked;
};

// A window on virtual time, with the keys of a replay and then, once they
// have all been read, the player's, handed over as the window host does: the
// keys the player types in each game, the next game's after each question.
class fake_window final : public desktop_window, public pc::host {
  public:
    fake_window(pc::key_script replay, std::deque<pc::key_script> games, std::deque<answer> answers,
                window_at_end end, window_log& log)
        : replay_(std::move(replay)),
          games_(std::move(games)),
          answers_(std::move(answers)),
          end_(end),
          log_(log) {
        replaying_ = replay_.left() > 0;
    }
    fake_window(const keys& replay, const std::vector<keys>& games, std::deque<answer> answers,
                window_at_end end, window_log& log)
        : fake_window(pc::key_script(replay), scripts(games), std::move(answers), end, log) {}

    // The desktop window.
    pc::host& host() override { return *this; }
    bool replaying() const override { return replaying_; }
    void set_title(const std::string& title) override { log_.titles.push_back(title); }
    void show_caption(std::string_view text) override { log_.captions.emplace_back(text); }
    std::optional<std::uint8_t> wait_for_one_of(std::span<const std::uint8_t> codes) override {
        log_.asked.emplace_back(codes.begin(), codes.end());
        replaying_ = false;
        if (!games_.empty()) games_.pop_front();
        while (!answers_.empty()) {
            const answer a = answers_.front();
            answers_.pop_front();
            if (const auto* end = std::get_if<pc::program_exit>(&a)) throw *end;
            const std::uint8_t code = std::get<std::uint8_t>(a);
            if (std::find(codes.begin(), codes.end(), code) != codes.end()) return code;
        }
        return std::nullopt;
    }
    window_at_end at_end() const override { return end_; }

    // The host.
    std::optional<std::string> open_display() override { return std::nullopt; }
    void present(const pc::display_view&) override {}
    pc::host_time now() override { return now_; }
    bool virtual_clock() const override { return true; }
    void wait(std::chrono::milliseconds ms, pc::keyboard&) override { now_ += ms; }
    void poll(pc::keyboard& keys) override {
        if (!replaying_) {
            if (!games_.empty()) games_.front().deliver_due(keys);
            return;
        }
        replay_.deliver_due(keys);
        if (replay_.left() == 0 && keys.empty()) replaying_ = false;
    }
    void wait_for_key(pc::keyboard& keys, const pc::display_view&) override {
        if (replaying_ && replay_.deliver_next(keys)) return;
        replaying_ = false;
        if (games_.empty() || !games_.front().deliver_next(keys))
            throw pc::program_exit{pc::end_cause::finished, "the player typed no more"};
    }
    void speaker(const pc::speaker_change&) override {}

  private:
    static std::deque<pc::key_script> scripts(const std::vector<keys>& games) {
        std::deque<pc::key_script> out;
        for (const keys& k : games) out.emplace_back(k);
        return out;
    }

    pc::key_script replay_;
    std::deque<pc::key_script> games_;
    bool replaying_ = false;
    pc::host_time now_{};
    std::deque<answer> answers_;
    window_at_end end_;
    window_log& log_;
};

struct session {
    int status = -1;
    std::string out;
    std::vector<std::string> warnings;
    window_log window;
};

std::size_t credits(const std::string& out) {
    std::size_t n = 0;
    for (auto at = out.find("Pelmak - Et oldtime spil"); at != std::string::npos;
         at = out.find("Pelmak - Et oldtime spil", at + 1))
        ++n;
    return n;
}

class Desktop : public scratch_test {
  protected:
    void SetUp() override {
        scratch_test::SetUp();
        env("HOME", dir().c_str());
        env("XDG_CONFIG_HOME", (dir() / "config").c_str());
        env("XDG_STATE_HOME", (dir() / "state").c_str());
    }

    std::filesystem::path settings_file() const { return dir() / "config/pelmak/settings.ini"; }
    std::vector<kept_game> kept() const { return game_store(dir() / "state/pelmak/games").games(); }

    // The desktop game with these options on a fake window.
    static session play(const options& o, const keys& replay, const std::vector<keys>& games,
                        std::deque<answer> answers, window_at_end end = {}) {
        session s;
        std::optional<pc::key_script> replay_keys;
        if (!replay.empty()) replay_keys.emplace(replay);
        const warning_capture warnings;
        testing::internal::CaptureStdout();
        s.status = play_desktop(o, std::move(replay_keys), [&](const desktop_window_settings& ws) {
            s.window.run = ws.run;
            s.window.title = ws.title;
            s.window.replay_given = ws.keys.has_value();
            s.window.hand_over = ws.hand_over;
            return std::make_unique<fake_window>(replay, games, std::move(answers), end, s.window);
        });
        s.warnings = warnings.lines();
        s.out = testing::internal::GetCapturedStdout();
        return s;
    }
};

TEST_F(Desktop, EnterPlaysAgainOnAFreshPcAndEscapeEnds) {
    const keys game = demo("repair.keys");
    // A key that answers nothing is passed over.
    const session s = play({}, {}, {game, game}, {std::uint8_t('x'), enter, escape});
    EXPECT_EQ(s.status, exit_ok);
    EXPECT_TRUE(s.warnings.empty());
    EXPECT_EQ(credits(s.out), 2u);
    // Asked after each game, the question taken away when answered.
    EXPECT_EQ(s.window.captions, (std::vector<std::string>{question, "", question, ""}));
    EXPECT_EQ(s.window.asked, (std::vector<std::vector<std::uint8_t>>(2, {enter, escape})));
    // Both games kept and the same: the second began as a new start does.
    const auto games = kept();
    ASSERT_EQ(games.size(), 2u);
    ASSERT_TRUE(games[0].summary && games[1].summary);
    EXPECT_EQ(*games[0].summary, *games[1].summary);
    EXPECT_GE(games[0].summary->score, 4);
    EXPECT_EQ(slurp(games[0].path), slurp(games[1].path));
    EXPECT_EQ(kept_keys(games[0]), lines(game));
    // The title names the best kept so far, from the first game on.
    EXPECT_EQ(s.window.title, "Pelmak");
    const std::string best = "Pelmak \u00b7 best " + std::to_string(games[0].summary->score);
    EXPECT_EQ(s.window.titles, (std::vector<std::string>{best, best}));
}

TEST_F(Desktop, TheProgramEndsAtTheQuestionAsItIsEnded) {
    const struct {
        const char* name;
        std::deque<answer> answers;
        int status;
        std::vector<std::string> warnings;
    } cases[] = {
        {"Escape", {escape}, exit_ok, {}},
        {"no window to ask in", {}, exit_ok, {}},
        {"the window closed", {pc::program_exit{pc::end_cause::closed, ""}}, exit_ok, {}},
        {"SIGTERM", {pc::program_exit{pc::end_cause::signal, "", 15}}, 143, {}},
        {"the display lost",
         {pc::program_exit{pc::end_cause::display_lost, "the display went away"}},
         exit_display_lost,
         {"the display went away"}},
    };
    for (const auto& c : cases) {
        const session s = play({}, {}, {short_game, short_game}, c.answers);
        EXPECT_EQ(s.status, c.status) << c.name;
        EXPECT_EQ(s.warnings, c.warnings) << c.name;
        EXPECT_EQ(credits(s.out), 1u) << c.name;
        EXPECT_EQ(s.window.asked.size(), 1u) << c.name;
    }
    EXPECT_EQ(kept().size(), std::size(cases));
}

TEST_F(Desktop, NoQuestionAfterOneGameOrAGameCutShort) {
    options once;
    once.once = true;
    options recording;
    recording.outputs.record = (dir() / "record.keys").string();
    const struct {
        const char* name;
        const options& o;
        std::vector<keys> games;
    } cases[] = {
        {"--once", once, {short_game, short_game}},
        {"--record", recording, {short_game, short_game}},
        {"the keys ran out in the game", {}, {{{0, ' '}, {5, '4'}}}},
    };
    for (const auto& c : cases) {
        const session s = play(c.o, {}, c.games, {enter, enter});
        EXPECT_EQ(s.status, exit_ok) << c.name;
        EXPECT_TRUE(s.window.asked.empty()) << c.name;
        EXPECT_LE(credits(s.out), 1u) << c.name;
    }
    EXPECT_EQ(lines(read_key_file((dir() / "record.keys").string()).keys), lines(short_game));
    EXPECT_EQ(kept().size(), std::size(cases));
}

TEST_F(Desktop, AReplaysGameIsKeptOnceThePlayerHasTakenOver) {
    const keys game = demo("repair.keys");
    const keys first_part(game.begin(), game.begin() + 3);
    const keys rest(game.begin() + 3, game.end());
    {
        // Taken over in the game: kept whole, the replay's keys first.
        const session s = play({}, first_part, {rest}, {escape});
        EXPECT_EQ(s.status, exit_ok);
        EXPECT_TRUE(s.window.replay_given);
        EXPECT_TRUE(s.window.hand_over);
        const auto games = kept();
        ASSERT_EQ(games.size(), 1u);
        EXPECT_EQ(kept_keys(games[0]), lines(game));
        std::filesystem::remove(games[0].path);
    }
    {
        // Watched to its end: not kept; the game played after it is.
        const session s = play({}, game, {{}, short_game}, {enter, escape});
        EXPECT_EQ(credits(s.out), 2u);
        const auto games = kept();
        ASSERT_EQ(games.size(), 1u);
        EXPECT_EQ(kept_keys(games[0]), lines(short_game));
    }
    {
        // With --once the window is made to end where the replay runs out.
        options once;
        once.once = true;
        const session s = play(once, first_part, {}, {});
        EXPECT_FALSE(s.window.hand_over);
    }
}

TEST_F(Desktop, GamesThatCannotBeKeptAreSaidSoOnce) {
    // The state folder is a file.
    spit(dir() / "state", "");
    const session s = play({}, {}, {short_game, short_game}, {enter, escape});
    EXPECT_EQ(s.status, exit_ok);
    EXPECT_EQ(credits(s.out), 2u);
    ASSERT_EQ(s.warnings.size(), 1u);
    EXPECT_TRUE(s.warnings[0].ends_with("; the game is not kept")) << s.warnings[0];
}

TEST_F(Desktop, AKeyFileFoundBrokenInTheGameEndsItWithItsLine) {
    // A stream of keys that breaks after its first.
    class breaking final : public pc::key_source {
      public:
        std::optional<pc::scripted_key> next() override {
            if (given_++ == 0) return pc::scripted_key{0, ' '};
            throw key_file_fault("keys.fifo:2: expected FRAMES CODE, got 'x'");
        }

      private:
        int given_ = 0;
    };
    window_log log;
    const warning_capture warnings;
    testing::internal::CaptureStdout();
    const int status = play_desktop({}, std::nullopt, [&](const desktop_window_settings&) {
        std::deque<pc::key_script> games;
        games.emplace_back(std::make_unique<breaking>());
        return std::make_unique<fake_window>(pc::key_script(), std::move(games),
                                             std::deque<answer>{enter}, window_at_end{}, log);
    });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, exit_usage);
    EXPECT_EQ(warnings.lines(),
              std::vector<std::string>{"keys.fifo:2: expected FRAMES CODE, got 'x'"});
    EXPECT_TRUE(log.asked.empty());
}

TEST_F(Desktop, TheSettingsAreTheFilesWithTheCommandLineAndKeepWhatThePlayerChanged) {
    std::filesystem::create_directories(settings_file().parent_path());
    spit(settings_file(), "scale = 3\nvolume = 40\n");
    options o;
    o.fullscreen = true;
    o.given.fullscreen = true;
    o.volume = 70;
    o.given.volume = true;
    o.no_pause_unfocused = true;
    // The player muted the sound and resized the window; fullscreen stayed.
    const session s =
        play(o, {}, {short_game}, {}, window_at_end{.fullscreen = true, .mute = true, .scale = 2});
    EXPECT_EQ(s.status, exit_ok);
    EXPECT_EQ(s.window.run, (settings{.scale = 3,
                                      .fullscreen = true,
                                      .volume = 70,
                                      .mute = false,
                                      .pause_unfocused = false}));
    // What the command line gave is for its run only.
    EXPECT_EQ(read_settings(settings_file()).values,
              (settings{.scale = 2, .fullscreen = false, .volume = 40, .mute = true}));
}

TEST_F(Desktop, SettingsUnchangedOrMalformedAreLeftAsTheyAre) {
    {
        // Nothing changed and no file: none is made.
        const session s = play({}, {}, {short_game}, {});
        EXPECT_TRUE(s.warnings.empty());
        EXPECT_FALSE(std::filesystem::exists(settings_file()));
    }
    std::filesystem::create_directories(settings_file().parent_path());
    spit(settings_file(), "scale = 3\nvolume = loud\n");
    const session s = play({}, {}, {short_game}, {},
                           window_at_end{.fullscreen = true, .mute = false, .scale = {}});
    EXPECT_EQ(s.window.run, settings{});
    EXPECT_EQ(s.warnings, std::vector<std::string>{
                              settings_file().string() +
                              ":2: volume is 'loud', expected a whole number from 0 to 100; the "
                              "defaults are used, and the file is left as it is"});
    EXPECT_EQ(slurp(settings_file()), "scale = 3\nvolume = loud\n");
}

}  // namespace
}  // namespace pelmak
