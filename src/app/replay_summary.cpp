// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
#include "app/replay_summary.hpp"

#include "files/key_file.hpp"
#include "game/game.hpp"
#include "platform/headless_host.hpp"
#include "platform/machine.hpp"

namespace pelmak {

std::optional<game_summary> replay_summary(const std::filesystem::path& key_file) {
    auto keys = open_replay(key_file.string());
    if (!keys.error.empty()) return std::nullopt;
    // As the replay plays it, quietly to its end.
    pc::headless_host host(std::move(keys.script), {.keep_speaker_log = false, .out_of_keys = ""});
    game_summary summary;
    const frame_hook count = [&summary](const game_state& s, bool) {
        ++summary.frames;
        summary.score = s.score;
        summary.level = s.level;
    };
    std::optional<pc::run_outcome> end;
    try {
        end = pc::run_on_machine(
            host, [&](pc::machine&) { return run_game(count); }, [](std::string_view) {});
    } catch (const key_file_fault&) {
        return std::nullopt;  // changed while it was played
    }
    // A signal ends the program, not the score: the game is left to be
    // scored another time.
    if (end->exit && end->exit->cause == pc::end_cause::signal) throw *end->exit;
    return summary;
}

}  // namespace pelmak
