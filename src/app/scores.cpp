/*
 * Replays key files through the game on a host that has no picture, sound or real waiting, and
 * turns the kept games into a score table and a window title. The game hook in replay_summary
 * copies score and level out of the running game, because the run itself hands back no score.
 * open_game_store gives that function to the store for settling, and list_scores gets its store
 * the same way. window_title works on a store its caller already holds.
 */
#include "app/scores.hpp"

#include <iostream>

#include "app/exit_status.hpp"
#include "app/warn.hpp"
#include "files/key_file.hpp"
#include "game/game.hpp"
#include "platform/key_script.hpp"
#include "platform/machine.hpp"

namespace pelmak {
namespace {

// A host for scoring a key file: virtual time, the keys of the file, no
// picture or sound; it ends quietly when the keys run out at a wait for a key.
class scoring_host final : public pc::host {
  public:
    explicit scoring_host(std::vector<pc::scripted_key> keys) : script_(std::move(keys)) {}
    std::optional<std::string> open_display() override { return std::nullopt; }
    void present(const pc::display_view&) override {}
    pc::host_time now() override { return now_; }
    bool virtual_clock() const override { return true; }
    void wait(std::chrono::milliseconds ms, pc::keyboard& keys) override {
        // The clock moves only here, by the length asked, so a replayed pause takes no real time.
        now_ += ms;
        script_.deliver_due(keys);
    }
    void poll(pc::keyboard& keys) override { script_.deliver_due(keys); }
    void wait_for_key(pc::keyboard& keys, const pc::display_view&) override {
        // The wait has no return value to say that the keys ran out, so the exception leaves the
        // game from inside it.
        if (!script_.deliver_next(keys)) throw pc::program_exit{pc::end_cause::finished, ""};
    }
    void speaker(const pc::speaker_change&) override {}

  private:
    pc::key_script script_;
    pc::host_time now_{};
};

}  // namespace

std::optional<game_summary> replay_summary(const std::filesystem::path& key_file) {
    const auto file = read_key_file(key_file.string());
    if (!file.ok()) return std::nullopt;
    scoring_host host(file.keys);
    game_summary summary;
    // Score and level are overwritten at each call, so the summary ends with those of the last
    // call, while frames counts the calls.
    const frame_hook count = [&summary](const game_state& s, bool) {
        ++summary.frames;
        summary.score = s.score;
        summary.level = s.level;
    };
    pc::run(
        host, [&](pc::machine&) { return run_game(count); }, [](std::string_view) {});
    return summary;
}

std::optional<game_store> open_game_store(bool tell_if_none) {
    const auto dir = game_store::default_dir();
    if (!dir) {
        if (tell_if_none) warn("no games are kept: neither XDG_STATE_HOME nor HOME is set");
        return std::nullopt;
    }
    game_store store(*dir);
    if (auto problems = store.settle(replay_summary); !problems.empty()) {
        std::size_t start = 0;
        // One warning for each line: "a\nb" has size 3, so "a" is told with start 0, "b" with
        // start 2, and start 4 ends the loop.
        while (start <= problems.size()) {
            const auto nl = std::min(problems.find('\n', start), problems.size());
            warn(std::string_view(problems).substr(start, nl - start));
            start = nl + 1;
        }
    }
    return store;
}

int list_scores() {
    const auto store = open_game_store(true);
    if (!store) return exit_usage;
    const auto best = store->best();
    if (best.empty()) {
        std::cout << "No games kept yet (they are kept in " << store->dir().string() << ").\n";
        return exit_ok;
    }
    std::cout << format_scores(best);
    return exit_ok;
}

std::string window_title(const game_store* store) {
    // Null stands for no store and gives the plain name, as a store without games does.
    if (store != nullptr) {
        const auto best = store->best(1);
        if (!best.empty())
            return "Pelmak \u00b7 best " + std::to_string(best.front().summary->score);
    }
    return "Pelmak";
}

}  // namespace pelmak
