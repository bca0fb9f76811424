// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
#include "app/replay_summary.hpp"

#include "files/key_file.hpp"
#include "game/game.hpp"
#include "platform/headless_host.hpp"
#include "platform/machine.hpp"

namespace pelmak {

std::optional<game_summary> replay_summary(const std::filesystem::path& key_file) {
    auto keys = open_replay(key_file.string(), {}, key_input::own_file);
    if (!keys.error.empty()) return std::nullopt;
    // As the replay plays it, quietly, until the keys are used up: where the
    // game waits for a key the run then ends, and in play it is stopped.
    pc::headless_host host(std::move(keys.script), {.keep_speaker_log = false, .out_of_keys = ""});
    game_summary summary;
    std::optional<pc::run_outcome> end;
    try {
        end = pc::run_on_machine(
            host,
            [&](pc::machine& m) {
                return run_game([&](const game_state& s, bool ending) {
                    ++summary.frames;
                    summary.score = s.score;
                    summary.level = s.level;
                    if (!ending && host.keys_left() == 0 && m.keys().empty())
                        throw pc::program_exit{pc::end_cause::finished, ""};
                });
            },
            [](std::string_view) {});
    } catch (const key_file_fault&) {
        return std::nullopt;  // changed while it was played
    }
    // A signal ends the program, not the score: the game is left to be
    // scored another time.
    if (end->exit && end->exit->cause == pc::end_cause::signal) throw *end->exit;
    return summary;
}

}  // namespace pelmak
