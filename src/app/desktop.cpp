#include "app/desktop.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/exit_status.hpp"
#include "app/kept_games.hpp"
#include "app/run.hpp"
#include "app/settings.hpp"
#include "app/user_files.hpp"
#include "app/warn.hpp"
#include "files/key_file.hpp"
#include "files/png.hpp"
#include "game/game.hpp"
#include "platform/display.hpp"
#include "platform/window/window_host.hpp"

namespace pelmak {

// The window's icon, drawn at build time (window_icon.cpp in the build tree).
extern const int window_icon_size;
extern const std::uint32_t window_icon_pixels[];

namespace {

// The settings of this run: the remembered ones, and what the command line gives.
settings for_this_run(const settings& remembered, const options& o) {
    settings s = remembered;
    if (o.given.scale) s.scale = o.scale;
    if (o.given.fullscreen) s.fullscreen = true;
    if (o.given.volume) s.volume = o.volume;
    if (o.given.mute) s.mute = true;
    if (o.no_pause_unfocused) s.pause_unfocused = false;
    return s;
}

// F12: the picture (or the text screen) as a PNG in the pictures folder.
void take_screenshot(const pc::display_view& view) {
    const auto pictures = pictures_dir();
    if (!pictures) {
        warn("no screenshot: HOME is not set");
        return;
    }
    const auto dir = *pictures / "pelmak";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        warn("no screenshot: " + dir.string() + ": " + ec.message());
        return;
    }
    const std::string stamp = time_stamp(std::chrono::system_clock::now());
    // Never over a file that is there.
    std::filesystem::path path;
    for (int n = 1;; ++n) {
        // Appended piece by piece: GCC 12 takes a chain of + for an
        // overlapping copy in release builds (-Wrestrict).
        std::string name = "pelmak-";
        name += stamp;
        if (n > 1) {
            name += '-';
            name += std::to_string(n);
        }
        name += ".png";
        path = dir / name;
        if (!std::filesystem::exists(path, ec)) break;
    }
    std::string problem;
    if (view.graphics) {
        problem = write_png(path.string(), pc::screen_width, pc::screen_height, view.pixels,
                            view.palette);
    } else {
        std::vector<std::uint8_t> text(std::size_t(pc::text_pixel_width) * pc::text_pixel_height);
        pc::render_text_screen(view, text, false);
        problem = write_png(path.string(), pc::text_pixel_width, pc::text_pixel_height, text,
                            pc::ega_palette);
    }
    if (!problem.empty()) {
        std::filesystem::remove(path, ec);
        warn("no screenshot: " + problem);
        return;
    }
    warn("screenshot " + path.string());
}

// One game's key file in the store, made at its first key and written as
// the game reads its keys. A replay's game is the player's once the keyboard
// has taken over: until then its keys are only held, and a replay watched to
// its end is not kept.
class kept_game_recording {
  public:
    kept_game_recording(game_store& store, const pc::window_host& host, bool& warned)
        : store_(store), host_(host), warned_(warned) {}

    run_watch watch() {
        run_watch w;
        w.after_frame = [this](const game_state& s, bool) {
            ++summary_.frames;
            summary_.score = s.score;
            summary_.level = s.level;
        };
        w.key_read = [this](std::uint64_t frames, int code) {
            if (!opened_ && !host_.replaying()) open();
            if (!opened_) {
                held_.push_back({frames, static_cast<std::uint8_t>(code)});
            } else if (keys_) {
                keys_->record(frames, code);
            }
        };
        return w;
    }

    // The game is over: named by what it scored.
    void finish() {
        if (!opened_ && !host_.replaying() && !held_.empty()) open();
        if (!game_) return;
        keys_.reset();
        if (auto e = store_.finish(std::move(*game_), summary_); !e.empty()) warn(e);
        game_.reset();
    }

  private:
    void open() {
        opened_ = true;
        std::string error;
        game_ = store_.start(std::chrono::system_clock::now(), error);
        if (game_) {
            keys_.emplace(game_->path().string(), "keeping the game: ", warn);
            error = keys_->error();
        }
        if (!error.empty()) {
            if (!warned_) warn(error + "; the game is not kept");
            warned_ = true;
            keys_.reset();
            game_.reset();
            return;
        }
        for (const pc::scripted_key& k : held_) keys_->record(k.frames, k.code);
        held_.clear();
    }

    game_store& store_;
    const pc::window_host& host_;
    bool& warned_;
    bool opened_ = false;
    std::vector<pc::scripted_key> held_;
    std::optional<game_in_progress> game_;
    std::optional<key_recorder> keys_;
    game_summary summary_;
};

}  // namespace

int play_desktop(const options& o, std::optional<pc::key_script> keys) {
    run_recorder recorder(o.outputs);
    if (!recorder.error().empty()) {
        warn(recorder.error());
        return exit_usage;
    }
    const auto path = settings_path();
    const settings_file file = path ? read_settings(*path) : settings_file{};
    if (file.malformed())
        warn(file.warning + "; the defaults are used, and the file is left as it is");
    const settings run = for_this_run(file.values, o);

    // Without a home the games are not kept, and the player is not told so
    // at every start.
    std::optional<game_store> store = open_game_store(false);
    bool warned = false;

    const bool once = o.once || !o.outputs.record.empty();
    pc::window_settings ws;
    ws.scale = run.scale;
    ws.fullscreen = run.fullscreen;
    ws.volume = run.volume;
    ws.mute = run.mute;
    ws.pause_unfocused = run.pause_unfocused;
    ws.title = window_title(store ? &*store : nullptr);
    ws.screenshot = take_screenshot;
    ws.icon = {window_icon_size, window_icon_size,
               std::span(window_icon_pixels, std::size_t(window_icon_size) * window_icon_size)};
    if (keys) {
        ws.script = std::move(keys);
        ws.hand_over = !once;
    }
    pc::window_host host{std::move(ws)};
    const requested_outputs nothing;  // a game after the first writes only its kept key file
    int status = exit_ok;
    for (bool first = true;; first = false) {
        std::optional<kept_game_recording> kept;
        if (store) kept.emplace(*store, host, warned);
        std::optional<run_recorder> later;
        run_recorder& outputs = first ? recorder : later.emplace(nothing);
        std::optional<pc::run_outcome> played;
        try {
            played =
                play_recorded(host, outputs, o.outputs.stats, kept ? kept->watch() : run_watch{});
        } catch (const key_file_fault& fault) {
            warn(fault.what());
            if (kept) kept->finish();
            status = exit_usage;
            break;
        }
        const pc::run_outcome& end = *played;
        if (kept) kept->finish();
        status = exit_status(end);
        // A --record file that could not be written in full.
        if (first && status == exit_ok && recorder.keys_failed()) status = exit_output;
        if (!end.returned() || once) break;
        host.set_title(window_title(store ? &*store : nullptr));
        std::optional<pc::program_exit> ended;
        if (!host.offer_play_again(ended)) {
            if (ended) {
                if (!ended->reason.empty()) warn(ended->reason);
                status = exit_status(*ended);
            }
            break;
        }
    }

    // What the player changed in the window is remembered.
    const pc::window_state now = host.state();
    settings remembered = file.values;
    if (now.fullscreen != run.fullscreen) remembered.fullscreen = now.fullscreen;
    if (now.mute != run.mute) remembered.mute = now.mute;
    if (now.scale) remembered.scale = *now.scale;
    if (path && !file.malformed() && remembered != file.values) {
        if (auto e = save_settings(*path, remembered); !e.empty())
            warn("the settings are not kept: " + e);
    }
    return status;
}

}  // namespace pelmak
