// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
#include "hall/replay.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "files/key_file.hpp"
#include "platform/headless_host.hpp"
#include "platform/machine.hpp"

namespace pelmak::hall {
namespace {

// The headless host with its speaker log off, which ends the run quietly
// (no line on standard error) when the game waits for a key and none is
// left, and tells whether the game was still on its play screen then.
class replay_host final : public pc::host {
  public:
    explicit replay_host(std::vector<pc::scripted_key> keys)
        : inner_(pc::key_script(std::move(keys)),
                 pc::headless_options{.keep_speaker_log = false, .out_of_keys = ""}) {}

    std::optional<std::string> open_display() override { return inner_.open_display(); }
    void present(const pc::display_view&) override {}
    pc::host_time now() override { return inner_.now(); }
    bool virtual_clock() const override { return true; }
    void wait(std::chrono::milliseconds ms, pc::keyboard& keys) override { inner_.wait(ms, keys); }
    void poll(pc::keyboard& keys) override { inner_.poll(keys); }
    void wait_for_key(pc::keyboard& keys, const pc::display_view& view) override {
        if (inner_.keys_left() == 0) {
            ran_out_playing_ = view.graphics;
            ran_out_ = true;
            throw pc::program_exit{pc::end_cause::finished, ""};
        }
        inner_.wait_for_key(keys, view);
    }
    void speaker(const pc::speaker_change&) override {}

    bool ran_out() const { return ran_out_; }
    // The keys ran out while the play screen was still up: before the
    // first key, as the game only waits there while it is on.
    bool ran_out_playing() const { return ran_out_playing_; }

  private:
    pc::headless_host inner_;
    bool ran_out_ = false;
    bool ran_out_playing_ = false;
};

std::string frames_text(std::uint64_t n) {
    return std::to_string(n) + (n == 1 ? " frame" : " frames");
}

}  // namespace

std::variant<std::vector<pc::scripted_key>, refusal> read_keys(std::string_view body) {
    if (body.size() > most_key_file_bytes)
        return refusal{
            413, "the key file is larger than " + std::to_string(most_key_file_bytes) + " bytes"};
    if (body.empty()) return refusal{400, "the key file is empty"};
    if (const void* nul = std::memchr(body.data(), '\0', body.size())) {
        const auto at = static_cast<std::size_t>(static_cast<const char*>(nul) - body.data());
        const auto line = 1 + std::count(body.begin(), body.begin() + at, '\n');
        return refusal{400, "key file:" + std::to_string(line) + ": a NUL byte"};
    }
    key_file file = parse_key_file(body, "key file");
    if (!file.ok()) return refusal{400, std::move(file.error)};
    return std::move(file.keys);
}

std::variant<game_result, refusal> replay(std::vector<pc::scripted_key> keys,
                                          const replay_limits& limits, const replay_watch& watch) {
    replay_host host(std::move(keys));
    game_result result;
    bool ended = false, too_long = false, too_slow = false;
    const auto deadline = std::chrono::steady_clock::now() + limits.time;
    const frame_hook after_frame = [&](const game_state& s, bool ending) {
        ++result.frames;
        result.score = s.score;
        result.level = s.level;
        if (ending) ended = true;
        if (watch) watch(s, host.now());
        if (ending) return;
        if (result.frames >= limits.frames) {
            too_long = true;
            throw pc::program_exit{pc::end_cause::finished, ""};
        }
        // The clock is read now and then: a frame takes microseconds.
        if (result.frames % 256 == 0 && std::chrono::steady_clock::now() > deadline) {
            too_slow = true;
            throw pc::program_exit{pc::end_cause::finished, ""};
        }
    };
    const pc::run_outcome end = pc::run_on_machine(
        host, [&](pc::machine&) { return run_game(after_frame); }, [](std::string_view) {});
    if (too_long) return refusal{422, "the game had not ended after " + frames_text(result.frames)};
    if (too_slow)
        return refusal{422, "the game had not ended after " + std::to_string(limits.time.count()) +
                                " ms of replay (" + frames_text(result.frames) + ")"};
    if (end.returned() || ended) return result;
    if (end.exit && end.exit->cause == pc::end_cause::finished && host.ran_out() &&
        !host.ran_out_playing())
        return result;  // left by Escape: the credits waited for a key
    if (host.ran_out()) return refusal{422, "the game never started: the key file has no keys"};
    return refusal{422, "the game did not end"};
}

std::variant<game_result, refusal> verify(std::string_view body, const replay_limits& limits) {
    auto keys = read_keys(body);
    if (auto* r = std::get_if<refusal>(&keys)) return std::move(*r);
    return replay(std::move(std::get<std::vector<pc::scripted_key>>(keys)), limits);
}

}  // namespace pelmak::hall
