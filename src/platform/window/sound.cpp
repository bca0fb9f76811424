// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
#include "platform/window/sound.hpp"

#include <string_view>
#include <utility>

#include "platform/warning_sink.hpp"

namespace pc::window {

void sound::open() {
    if (!muted_) open_device();
}

void sound::open_device() {
    if (volume_ <= 0 || device_) return;
    if (told_no_device_) {
        // The player was told once that there is no sound: a mute undone
        // tries again without saying so again.
        struct quiet {
            warning_sink was = set_warning_sink([](std::string_view) {});
            // Puts the former sink back when the branch ends, even if the constructor throws, so
            // only the construction goes unheard.
            ~quiet() { set_warning_sink(std::move(was)); }
        } q;
        device_ = std::make_unique<speaker_audio>(epoch_, volume_);
    } else {
        device_ = std::make_unique<speaker_audio>(epoch_, volume_);
    }
    // The object is kept even when it did not open, so the test at the top makes further calls do
    // nothing while it is held.
    told_no_device_ = !device_->open();
    // A tone set while muted starts here, timed from now and not from when it was set.
    if (divisor_ != 0 && !paused_) device_->change(now(), divisor_);
}

void sound::change(std::chrono::nanoseconds at, std::uint16_t divisor) {
    poll();
    // Kept even when muted or paused, so that open_device() or resume() can start the latest tone.
    divisor_ = divisor;
    if (device_ && !paused_) device_->change(at, divisor);
}

void sound::silence() {
    if (device_) device_->silence();
}

void sound::pause() {
    paused_ = true;
    // Sends 0 but leaves divisor_ alone, for resume() to send again.
    if (device_) device_->change(now(), 0);
}

void sound::resume() {
    paused_ = false;
    if (device_ && divisor_ != 0) device_->change(now(), divisor_);
}

void sound::toggle_mute() {
    muted_ = !muted_;
    if (!muted_) {
        open_device();
        return;
    }
    silence();
    close();
}

void sound::device_removed() {
    poll();
    if (!device_ || !device_->open()) return;
    close();
    warn("no sound: the sound device was removed");
}

std::optional<audio_figures> sound::figures() const {
    if (!device_) return std::nullopt;
    return device_->figures();
}

}  // namespace pc::window
