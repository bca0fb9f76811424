// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The headless host: virtual time, scripted or typed keys, a log of the speaker.
#include "platform/headless_host.hpp"

#include "platform/interrupt.hpp"

namespace pc {

// Feeds the keyboard from one of two sources, the typist if one was given and otherwise the
// script, and keeps time as a counter that moves only in wait. The calls wait, poll and
// wait_for_key first look for a requested stop, so a signal ends the run by a throw before time
// advances or a key is delivered.
headless_host::headless_host(std::vector<scripted_key> script)
    : headless_host(key_script(std::move(script)), headless_options{}) {}

headless_host::headless_host(key_script script, headless_options options)
    : script_(std::move(script)), options_(std::move(options)) {}

headless_host::headless_host(typist keys, headless_options options)
    : typist_(std::move(keys)), options_(std::move(options)) {}

void headless_host::refuse_display(std::string reason) {
    refusal_ = std::move(reason);
}

std::optional<std::string> headless_host::open_display() {
    return refusal_;
}

void headless_host::present(const display_view&) {
    ++presents_;
}

void headless_host::wait(std::chrono::milliseconds ms, keyboard&) {
    end_if_stop_requested();
    now_ += ms;
}

void headless_host::poll(keyboard& keys) {
    end_if_stop_requested();
    if (typist_)
        typist_(keys, false);
    else
        script_.deliver_due(keys);
}

void headless_host::wait_for_key(keyboard& keys, const display_view&) {
    end_if_stop_requested();
    if (typist_) {
        typist_(keys, true);
        // The typist gets one chance per wait; returning with the buffer still empty would leave
        // read_key looping forever.
        if (keys.empty()) out_of_keys();
    } else if (!script_.deliver_next(keys)) {
        // False can only mean an exhausted script here, because read_key waits only while the
        // buffer is empty, never full.
        out_of_keys();
    }
}

void headless_host::out_of_keys() {
    throw program_exit{end_cause::finished, options_.out_of_keys};
}

void headless_host::speaker(const speaker_change& change) {
    if (options_.keep_speaker_log) speaker_log_.push_back(change);
}

}  // namespace pc
