// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "app/desktop.hpp"

#include "app/exit_status.hpp"
#include "app/kept_games.hpp"
#include "app/play_again.hpp"
#include "app/run.hpp"
#include "app/settings.hpp"
#include "app/warn.hpp"

namespace pelmak {
namespace {

// Carries a desktop session from its options to its exit status. Scale and volume override the
// settings file's values only if they were given, and the joined result sets up the window. The
// games are played in that window, and its final state is then passed on with the starting
// settings to be kept.
settings_given given_settings(const options& o) {
    settings_given g;
    if (o.given.scale) g.scale = o.scale;
    if (o.given.volume) g.volume = o.volume;
    g.fullscreen = o.given.fullscreen;
    g.mute = o.given.mute;
    g.no_pause_unfocused = o.no_pause_unfocused;
    return g;
}

}  // namespace

int play_desktop(const options& o, std::optional<pc::key_script> keys,
                 const desktop_window_maker& make_window) {
    run_recorder recorder(o.outputs);
    // Checked before any window is made, so a bad output ends the run with nothing started.
    if (!recorder.error().empty()) {
        warn(recorder.error());
        return exit_usage;
    }
    const auto path = settings_path();
    const settings_file file = path ? read_settings(*path) : settings_file{};
    if (file.malformed())
        warn(file.warning + "; the defaults are used, and the file is left as it is");

    desktop_window_settings ws;
    ws.run = for_this_run(file.values, given_settings(o));
    // A copy, as ws is moved into the window below and the starting settings are needed again
    // after the games.
    const settings run = ws.run;

    // Without a home the games are not kept, and the player is not told so
    // at every start.
    std::optional<game_store> store = open_game_store(false);
    desktop_games games;
    games.once = o.once || !o.outputs.record.empty();
    games.stats = o.outputs.stats;
    games.store = store ? &*store : nullptr;

    ws.title = window_title(games.store);
    if (keys) {
        ws.keys = std::move(keys);
        // A replay with --record sets once, so the keyboard does not take over when its keys run
        // out.
        ws.hand_over = !games.once;
    }
    const std::unique_ptr<desktop_window> window = make_window(std::move(ws));
    const int status = play_games(*window, recorder, games);

    if (path)
        if (auto e = keep_window_changes(*path, file, run, window->at_end()); !e.empty())
            warn("the settings are not kept: " + e);
    return status;
}

}  // namespace pelmak
