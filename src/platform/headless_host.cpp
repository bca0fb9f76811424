// The headless host: virtual time, scripted keys, a log of the speaker.
#include "platform/headless_host.hpp"

#include "platform/interrupt.hpp"

namespace pc {

headless_host::headless_host(std::vector<scripted_key> script)
    : headless_host(key_script(std::move(script))) {}

headless_host::headless_host(key_script script, speaker_logging log)
    : script_(std::move(script)), log_speaker_(log == speaker_logging::kept) {}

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
    script_.deliver_due(keys);
}

void headless_host::wait_for_key(keyboard& keys, const display_view&) {
    end_if_stop_requested();
    if (!script_.deliver_next(keys))
        throw program_exit{end_cause::finished,
                           "the key script ran out while the game waited for a key"};
}

void headless_host::speaker(const speaker_change& change) {
    if (log_speaker_) speaker_log_.push_back(change);
}

}  // namespace pc
