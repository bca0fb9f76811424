// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The web host: the emulated PC in a browser page. The picture goes into a
// <canvas> through the page's script, keys come from the page's keyboard
// events (or from a key file), pauses sleep on the browser's timers and every
// speaker change is scheduled on the page's audio clock. While the page pauses
// the game (a hidden page), the host's clock stands still: the pause the game
// is in goes on where it stopped.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/host.hpp"
#include "platform/key_script.hpp"
#include "platform/shown_picture.hpp"

namespace pc {

struct web_settings {
    // Replay: keys from this script (a key file read as the game asks for
    // keys); the real keyboard is ignored until it runs out and the game
    // has read its last keys.
    std::optional<key_script> script;
};

class web_host final : public host {
  public:
    explicit web_host(web_settings settings = {});

    std::optional<std::string> open_display() override;
    void present(const display_view& view) override;
    host_time now() override;
    std::optional<host_time> last_deadline() const override;
    void wait(std::chrono::milliseconds ms, keyboard& keys) override;
    void poll(keyboard& keys) override;
    void wait_for_key(keyboard& keys, const display_view& view) override;
    void speaker(const speaker_change& change) override;
    // The page's figures: from a present to its paint, and the sound's scheduling.
    void report(stats_sink& stats) const override;

  private:
    // The host's clock: milliseconds since the start, the page's pauses left out.
    double now_ms() const;
    // Lets the page paint and deliver events; a key ends the sleep early when until_key is set.
    void sleep_until(double deadline_ms, bool until_key = false);
    void show(const display_view& view, bool cursor_on);
    // Hands the page the picture's palette and the rows that differ from what
    // it was handed last (all of them when the picture's size changed).
    void hand_over(std::span<const std::uint8_t> pixels, int width,
                   const std::array<std::uint32_t, 16>& palette);
    void take_keys(keyboard& keys);

    std::optional<key_script> script_;
    double start_ms_ = 0;   // on the page's clock
    double paused_ms_ = 0;  // how long the page has paused the game
    double last_yield_ms_ = 0;
    std::optional<double> deadline_ms_;
    std::vector<std::uint8_t> text_pixels_;
    shown_picture handed_;       // the picture as the page has it
    bool cursor_shown_ = false;  // as the text screen was last drawn
};

}  // namespace pc
