// The window host: the PC in a real SDL2 window. The picture at an integer
// scale with black bars, the keyboard, the speaker through the sound device,
// and pauses on the steady clock with absolute deadlines.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host.hpp"
#include "key_script.hpp"

namespace pc {

struct window_settings {
    int scale = 0;  // 0: the largest integer scale that fits the desktop
    bool fullscreen = false;
    int volume = 30;  // 0-100; 0 = mute (no sound device is opened)
    // Keys from this script instead of the keyboard (replays in the window).
    std::optional<std::vector<scripted_key>> script;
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

  private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

}  // namespace pc
