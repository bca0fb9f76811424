// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
#include "app/game_window.hpp"

#include <cstdint>
#include <span>

#include "app/screenshot.hpp"
#include "platform/window/window_host.hpp"

namespace pelmak {

// The window's icon, drawn at build time (window_icon.cpp in the build tree).
extern const int window_icon_size;
// The array's length is not part of this declaration, so whoever reads the pixels must work it out
// from window_icon_size.
extern const std::uint32_t window_icon_pixels[];

namespace {

// Fits the window host to the interface the desktop game works with. The host does the work: each
// method passes straight on to host_, and the same object is what host() lends out, valid only
// while this window lives.
class game_window final : public desktop_window {
  public:
    explicit game_window(pc::window_settings s) : host_(std::move(s)) {}

    pc::host& host() override { return host_; }
    bool replaying() const override { return host_.replaying(); }
    void set_title(const std::string& title) override { host_.set_title(title); }
    void show_caption(std::string_view text) override { host_.show_caption(text); }
    std::optional<std::uint8_t> wait_for_one_of(std::span<const std::uint8_t> codes) override {
        return host_.wait_for_one_of(codes);
    }
    // The host's state is fetched once, so the three values belong to the same moment.
    window_at_end at_end() const override {
        const pc::window_state now = host_.state();
        return {now.fullscreen, now.mute, now.scale};
    }

  private:
    pc::window_host host_;
};

}  // namespace

// The settings come by value, so the title and the keys can be moved out of them; neither may be
// read from s afterwards.
std::unique_ptr<desktop_window> make_game_window(desktop_window_settings s) {
    pc::window_settings ws;
    ws.scale = s.run.scale;
    ws.fullscreen = s.run.fullscreen;
    ws.volume = s.run.volume;
    ws.mute = s.run.mute;
    ws.pause_unfocused = s.run.pause_unfocused;
    ws.title = std::move(s.title);
    ws.screenshot = take_screenshot;
    // The icon is square, so its side squared is the pixel count. The span only points at the
    // built-in array, which lasts as long as the program.
    ws.icon = {window_icon_size, window_icon_size,
               std::span(window_icon_pixels, std::size_t(window_icon_size) * window_icon_size)};
    ws.script = std::move(s.keys);
    ws.hand_over = s.hand_over;
    return std::make_unique<game_window>(std::move(ws));
}

}  // namespace pelmak
