// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
#include "app/play_again.hpp"

#include <optional>

#include "app/exit_status.hpp"
#include "app/game_recorder.hpp"
#include "app/kept_games.hpp"
#include "app/warn.hpp"
#include "files/key_file.hpp"

namespace pelmak {
namespace {

constexpr std::uint8_t enter = '\r', escape = 27;

// After a game: true for Enter. False for Escape, or without a window to ask
// in, or when the program is to end (why, in ended).
bool another_game(desktop_window& window, std::optional<pc::program_exit>& ended) {
    window.show_caption("Enter: play again \u00b7 Escape: quit");
    try {
        constexpr std::uint8_t answers[] = {enter, escape};
        const auto answer = window.wait_for_one_of(answers);
        if (!answer) return false;
        window.show_caption("");
        return *answer == enter;
    } catch (const pc::program_exit& e) {
        ended = e;
        return false;
    }
}

}  // namespace

int play_games(desktop_window& window, run_recorder& first_outputs, const desktop_games& games) {
    const requested_outputs nothing;
    bool warned = false;  // that the games cannot be kept
    for (bool first = true;; first = false) {
        std::optional<game_recorder> kept;
        if (games.store)
            kept.emplace(
                *games.store, [&window] { return window.replaying(); }, warned);
        std::optional<run_recorder> later;
        run_recorder& outputs = first ? first_outputs : later.emplace(nothing);
        std::optional<pc::run_outcome> played;
        try {
            played = play_recorded(window.host(), outputs, games.stats,
                                   kept ? kept->watch() : run_watch{});
        } catch (const key_file_fault& fault) {
            warn(fault.what());
            if (kept) kept->finish();
            return exit_usage;
        }
        const pc::run_outcome& end = *played;
        if (kept) kept->finish();
        int status = exit_status(end);
        // A --record file that could not be written in full.
        if (first && status == exit_ok && first_outputs.keys_failed()) status = exit_output;
        if (!end.returned() || games.once) return status;
        window.set_title(window_title(games.store));
        std::optional<pc::program_exit> ended;
        if (!another_game(window, ended)) {
            if (!ended) return status;
            if (!ended->reason.empty()) warn(ended->reason);
            return exit_status(*ended);
        }
    }
}

}  // namespace pelmak
