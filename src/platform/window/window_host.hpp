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
    // with hand_over the keyboard takes over when it runs out, else the
    // program ends there.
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

    // After a run that ended on its own, with its last screen still shown:
    // shows "Enter: play again · Escape: quit" below it and waits. True for
    // Enter (another run on the same window), false for Escape, or when the
    // program is to end (a closed window, a signal, a lost display: why, in
    // ended).
    bool offer_play_again(std::optional<program_exit>& ended);
    void set_title(const std::string& title);
    // Whether the keys still come from the script (a replay not yet handed over).
    bool replaying() const;
    window_state state() const;

  private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

}  // namespace pc
