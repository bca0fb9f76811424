// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The headless host: no window and no sound device. Time is virtual and a
// pause advances it at once. Keys come from a script (a replay, a test's
// list) or from a typist that chooses them as the game goes (a simulated
// player); every speaker change is logged with its virtual time, unless the
// log is turned off (a long replay takes the changes from the machine's
// observers as they come instead). Used by replays and by everything that
// plays the game on a virtual clock: the tests, the scoring of kept games,
// the soak, the fuzzers and the benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.hpp"
#include "platform/key_script.hpp"

namespace pc {

// Types keys into the buffer: at every key poll (waiting false), and when the
// game waits for a key (waiting true), where typing nothing ends the run as
// a script that has run out does.
using typist = std::function<void(keyboard& keys, bool waiting)>;

struct headless_options {
    // Every speaker change kept for speaker_log().
    bool keep_speaker_log = true;
    // The line the run ends with when the keys run out while the game waits
    // for one; empty: it ends quietly.
    std::string out_of_keys = "the key script ran out while the game waited for a key";
};

class headless_host final : public host {
  public:
    explicit headless_host(std::vector<scripted_key> script = {});
    headless_host(key_script script, headless_options options);
    headless_host(typist keys, headless_options options);

    // Makes open_display fail with this reason (to exercise the graphics failure path).
    void refuse_display(std::string reason);

    std::optional<std::string> open_display() override;
    void present(const display_view& view) override;
    host_time now() override { return now_; }
    bool virtual_clock() const override { return true; }
    void wait(std::chrono::milliseconds ms, keyboard& keys) override;
    void poll(keyboard& keys) override;
    void wait_for_key(keyboard& keys, const display_view& view) override;
    void speaker(const speaker_change& change) override;

    // Every speaker change so far (empty when the log is off).
    const std::vector<speaker_change>& speaker_log() const { return speaker_log_; }
    std::size_t presents() const { return presents_; }
    // Keys of the script not yet delivered (see key_script::left); 0 for a typist.
    std::size_t keys_left() { return script_.left(); }

  private:
    [[noreturn]] void out_of_keys();

    key_script script_;
    typist typist_;
    headless_options options_;
    host_time now_{};
    std::optional<std::string> refusal_;
    std::vector<speaker_change> speaker_log_;
    std::size_t presents_ = 0;
};

}  // namespace pc
