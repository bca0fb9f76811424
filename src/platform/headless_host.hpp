// The headless host: no window and no sound device. Time is virtual and a
// pause advances it at once; keys come from a script; every speaker change is
// logged with its virtual time. Used by the tests, replays and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host.hpp"
#include "key_script.hpp"

namespace pc {

class headless_host final : public host {
  public:
    explicit headless_host(std::vector<scripted_key> script = {});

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

    const std::vector<speaker_change>& speaker_log() const { return speaker_log_; }
    std::size_t presents() const { return presents_; }
    // Keys of the script not yet delivered.
    std::size_t keys_left() const { return script_.left(); }

  private:
    key_script script_;
    host_time now_{};
    std::optional<std::string> refusal_;
    std::vector<speaker_change> speaker_log_;
    std::size_t presents_ = 0;
};

}  // namespace pc
