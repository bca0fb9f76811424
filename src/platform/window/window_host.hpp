// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The window host: the PC in a real SDL2 window. The picture at an integer
// scale with black bars, the keyboard, the speaker through the sound device,
// and pauses on the steady clock with absolute deadlines.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.hpp"
#include "platform/key_script.hpp"

namespace pc {

// A picture for the window's icon: width x height pixels, 0xAARRGGBB, row by row.
struct window_icon {
    int width = 0, height = 0;
    std::span<const std::uint32_t> pixels;
};

struct window_settings {
    int scale = 0;  // 0: the largest integer scale that fits the desktop
    bool fullscreen = false;
    int volume = 30;    // 0-100; 0 = no sound device is opened
    bool mute = false;  // silent until the mute key (Ctrl+M) is pressed
    // Losing the focus pauses the game, as the Pause key does.
    bool pause_unfocused = true;
    // Keys from this script instead of the keyboard (replays in the window);
    // with hand_over the keyboard takes over once the game has read them
    // all, else the program ends where they run out.
    std::optional<key_script> script;
    bool hand_over = false;
    std::string title = "Pelmak";
    window_icon icon;
    // F12: what is shown (the picture, or the text screen), to be kept.
    std::function<void(const display_view&)> screenshot;
};

// What the player changed in the window, for the settings that are remembered.
struct window_state {
    bool fullscreen = false;
    bool mute = false;
    std::optional<int> scale;  // set once the player gave the window another scale
};

class window_host final : public host {
  public:
    explicit window_host(window_settings settings);
    ~window_host() override;
    window_host(const window_host&) = delete;
    window_host& operator=(const window_host&) = delete;

    std::optional<std::string> open_display() override;
    void present(const display_view& view) override;
    host_time now() override;
    void wait(std::chrono::milliseconds ms, keyboard& keys) override;
    std::optional<host_time> last_deadline() const override;
    void poll(keyboard& keys) override;
    void wait_for_key(keyboard& keys, const display_view& view) override;
    void speaker(const speaker_change& change) override;
    void report(stats_sink& stats) const override;

    // Between runs, with the last screen still shown. A line of text (UTF-8)
    // over the foot of the picture, in the bar under the text screen, in the
    // PC's font at the picture's scale; empty: none.
    void show_caption(std::string_view text);
    // Waits for the player to type one of these key codes, other keys
    // dropped, and returns it; none when no window is open to type in. A
    // replay still under way is over (the keys are the player's from now
    // on). Nothing pauses meanwhile, and a gamepad answers with Enter (A, X,
    // Start) or Escape (Back). Ends the program as a run's waits do
    // (program_exit: a closed window, a signal, a lost display).
    std::optional<std::uint8_t> wait_for_one_of(std::span<const std::uint8_t> codes);
    void set_title(const std::string& title);
    // Whether the keys still come from the script (a replay not yet handed over).
    bool replaying() const;
    window_state state() const;

  private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

}  // namespace pc
