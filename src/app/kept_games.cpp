#include "app/kept_games.hpp"

#include <iostream>

#include "app/exit_status.hpp"
#include "app/replay_summary.hpp"
#include "app/warn.hpp"

namespace pelmak {

std::optional<game_store> open_game_store(bool tell_if_none) {
    const auto dir = game_store::default_dir();
    if (!dir) {
        if (tell_if_none) warn("no games are kept: neither XDG_STATE_HOME nor HOME is set");
        return std::nullopt;
    }
    game_store store(*dir);
    if (auto problems = store.settle(replay_summary); !problems.empty()) {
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
    if (store != nullptr) {
        const auto best = store->best(1);
        if (!best.empty())
            return "Pelmak \u00b7 best " + std::to_string(best.front().summary->score);
    }
    return "Pelmak";
}

}  // namespace pelmak
