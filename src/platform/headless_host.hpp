// The headless host: no window and no sound device. Time is virtual and a
// pause advances it at once; keys come from a script; every speaker change is
// logged with its virtual time, unless the log is turned off (a long replay
// takes the changes from the machine's observers as they come instead). Used
// by the tests, replays and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.hpp"
#include "platform/key_script.hpp"

namespace pc {

class headless_host final : public host {
  public:
    enum class speaker_logging { kept, off };

    explicit headless_host(std::vector<scripted_key> script = {});
    explicit headless_host(key_script script, speaker_logging log = speaker_logging::kept);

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
    // Keys of the script not yet delivered (see key_script::left).
    std::size_t keys_left() { return script_.left(); }

  private:
    key_script script_;
    host_time now_{};
    std::optional<std::string> refusal_;
    bool log_speaker_ = true;
    std::vector<speaker_change> speaker_log_;
    std::size_t presents_ = 0;
};

}  // namespace pc
