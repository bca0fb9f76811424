// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "app/kept_games.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/exit_status.hpp"
#include "app/replay_summary.hpp"
#include "app/warn.hpp"

namespace pelmak {

// Opens the store of kept games and turns what it holds into warnings, a table of scores or a
// window title. open_game_store settles the store before handing it out, so list_scores reads its
// best games only afterwards and lets the problems found decide the message and the exit status.
// window_title settles and warns of nothing; it reads whatever store its caller passes.
std::optional<game_store> open_game_store(bool tell_if_none, bool* problems_told) {
    const auto dir = game_store::default_dir();
    if (!dir) {
        if (tell_if_none) warn("no games are kept: neither XDG_STATE_HOME nor HOME is set");
        return std::nullopt;
    }
    game_store store(*dir);
    const std::string problems = store.settle(replay_summary);
    // Left untouched by the return above, so a caller gives its flag a starting value, as
    // list_scores does.
    if (problems_told) *problems_told = !problems.empty();
    if (!problems.empty()) {
        // One warning for each line. For "a\nb", start 0 gives "a", start 2 gives "b" up to the
        // end at 3, and start 4 ends the loop.
        std::size_t start = 0;
        while (start <= problems.size()) {
            const auto nl = std::min(problems.find('\n', start), problems.size());
            warn(std::string_view(problems).substr(start, nl - start));
            start = nl + 1;
        }
    }
    return store;
}

int list_scores() {
    bool problems = false;
    const auto store = open_game_store(true, &problems);
    if (!store) return exit_usage;
    if (const auto e = store->folder_problem(); !e.empty()) {
        warn(e);
        return exit_kept_games;
    }
    const auto best = store->best();
    // With problems, no games read is not "no games kept".
    std::string text;
    if (!best.empty())
        text = format_scores(best);
    else if (!problems)
        text = "No games kept yet (they are kept in " + store->dir().string() + ").\n";
    // Cleared first, so that a failure that sets no errno is not reported with the text of an
    // older one.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        // Copied before the strings below are built, as their allocations may change errno.
        const int error = errno;
        warn("cannot write the scores to standard output: " +
             std::string(error != 0 ? std::strerror(error) : "write failed"));
        return exit_output;
    }
    return problems ? exit_kept_games : exit_ok;
}

std::string window_title(const game_store* store) {
    if (store != nullptr) {
        const auto best = store->best(1);
        if (!best.empty())
            return "Pelmak \u00b7 best " + std::to_string(best.front().summary->score);
    }
    return "Pelmak";
}

}  // namespace pelmak
