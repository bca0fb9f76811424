// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The window's sound in one place: the speaker on the sound device, the
// player's mute, the silence of a pause and the tone that sounds now, so that
// the tone sounds again after a pause or a mute. The device is opened with
// the window and let go of when muted or when it goes away; opening it never
// waits for the sound server.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/window/speaker_audio.hpp"

namespace pc::window {

class sound {
  public:
    using clock = std::chrono::steady_clock;

    // Changes are stamped since epoch; at volume 0 no device is ever opened.
    sound(clock::time_point epoch, int volume, bool muted)
        : epoch_(epoch), volume_(volume), muted_(muted) {}
    sound(const sound&) = delete;
    sound& operator=(const sound&) = delete;

    // Opens the device, unless muted (once the window is open).
    void open();
    // Lets go of the device.
    void close() { device_.reset(); }

    // The speaker's change at host time at (since epoch).
    void change(std::chrono::nanoseconds at, std::uint16_t divisor);
    // Silent at once, with nothing left to play (the program ends).
    void silence();
    // Silent while the game is paused; the tone again after it.
    void pause();
    void resume();
    // Ctrl+M: the device let go of, or opened again with the tone of now.
    void toggle_mute();
    // Now and then, on the window's thread: the device's opening carried on.
    void poll() {
        if (device_) device_->poll();
    }
    // The sound device went away: one warning, and silence (until unmuted again).
    void device_removed();

    bool muted() const { return muted_; }
    std::optional<audio_figures> figures() const;

  private:
    std::chrono::nanoseconds now() const { return clock::now() - epoch_; }
    void open_device();

    clock::time_point epoch_;
    int volume_;
    bool muted_;
    bool paused_ = false;
    bool told_no_device_ = false;  // the last opening found no device, and said so
    std::uint16_t divisor_ = 0;    // the speaker's tone now (0: silent)
    std::unique_ptr<speaker_audio> device_;
};

}  // namespace pc::window
