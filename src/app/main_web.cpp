// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// pelmak in a browser page: the game on the web host, with the keys of a key
// file when the page was opened with ?replay=URL or a shared game's address
// (read as the game asks for keys, as the desktop reads one); every key read
// goes to the page for the game's key file, and with ?stats the run's
// figures go to the page at the end.
#include <emscripten.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/run.hpp"
#include "app/run_stats.hpp"
#include "app/warn.hpp"
#include "files/key_file.hpp"
#include "game/game.hpp"
#include "platform/machine.hpp"
#include "platform/web/web_host.hpp"

namespace {

// clang-format off
EM_JS(char*, pelmak_page_string, (int which), {
    const text = Module.page.startup(which);
    if (text === null || text === undefined) return 0;
    const size = lengthBytesUTF8(text) + 1;
    const copy = _malloc(size);
    stringToUTF8(text, copy, size);
    return copy;
});
EM_JS(void, pelmak_page_output, (const char* bytes, int size), {
    Module.page.output(UTF8ToString(bytes, size));
});
EM_JS(void, pelmak_page_ended, (int status), { Module.page.ended(status); });
// Every key the game reads, for the page's key file of the game.
EM_JS(void, pelmak_page_key_read, (double frames, int code), {
    Module.page.keyRead(frames, code);
});
// Whether the page was opened with ?stats, and where the table goes at the end.
EM_JS(int, pelmak_page_wants_stats, (), { return Module.page.wantsStats() ? 1 : 0; });
EM_JS(void, pelmak_page_stats, (const char* text), { Module.page.stats(UTF8ToString(text)); });
// After every frame: how many have run, the score, a digest of the whole
// record and whether the game is over with it.
EM_JS(void, pelmak_page_frame, (double frames, int score, double digest, int last), {
    Module.page.frame(frames, score, digest, last !== 0);
});
// The replay's key file, as the page unpacks or fetches it: at most size of
// its next bytes into into; how many, 0 at its end, -1 when they cannot be
// read (the page's string replay_failure tells why).
EM_JS(int, pelmak_page_key_bytes, (char* into, int size), {
    return Asyncify.handleAsync(async () => {
        const bytes = await Module.page.keyBytes(size);
        if (bytes === null) return -1;
        HEAPU8.set(bytes, into);
        return bytes.length;
    });
});
// Back to the start of the replay's key file, for the next read.
EM_JS(void, pelmak_page_key_rewind, (), { Module.page.keyRewind(); });
// clang-format on

// What the page tells of the replay: its name (its URL, or the shared game),
// why it cannot be played at all (found before the program started), and
// why its last read failed.
enum startup_string { replay_name = 0, replay_error = 1, replay_failure = 2 };

// FNV-1a over the record's fields in record order: a replay that is not the
// game played shows in the first frame whose digest differs.
std::uint32_t record_digest(const pelmak::game_state& s) {
    std::uint32_t h = 2166136261u;
    for (int i = 0; i < int(std::size(pelmak::game_state_fields)); ++i) {
        const auto v = std::uint16_t(pelmak::field(s, i));
        for (const unsigned byte : {v & 0xffu, unsigned(v) >> 8}) h = (h ^ byte) * 16777619u;
    }
    return h;
}

struct free_deleter {
    void operator()(char* p) const { std::free(p); }
};

std::optional<std::string> page_string(startup_string which) {
    const std::unique_ptr<char, free_deleter> text{pelmak_page_string(which)};
    if (!text) return std::nullopt;
    return std::string(text.get());
}

// The bytes of the replay's key file, handed over by the page a piece at a
// time, each with its length (so a NUL byte is a byte like any other, and
// refused as the desktop refuses it). They can be read again: the page
// unpacks the address again, or reads again the blob it keeps of the URL's.
class page_bytes final : public pelmak::key_bytes {
  public:
    std::optional<std::size_t> read(std::span<char> into, std::string& why) override {
        const int n =
            pelmak_page_key_bytes(into.data(), int(std::min<std::size_t>(into.size(), INT_MAX)));
        if (n >= 0) return std::size_t(n);
        why = page_string(replay_failure).value_or("cannot be read");
        return std::nullopt;
    }
    bool rereadable() const override { return true; }
    bool rewind(std::string&) override {
        pelmak_page_key_rewind();
        return true;
    }
};

int play() {
    pc::web_settings settings;
    if (const auto name = page_string(replay_name)) {
        if (const auto error = page_string(replay_error)) {
            pelmak::warn(*name + ": " + *error);
            return pelmak::exit_usage;
        }
        // Checked whole before the game, then read again as it goes.
        pelmak::replay_keys replay = pelmak::open_replay(
            std::make_unique<pelmak::key_file_reader>(*name, std::make_unique<page_bytes>()));
        if (!replay.error.empty()) {
            pelmak::warn(replay.error);
            return pelmak::exit_usage;
        }
        settings.script = std::move(replay.script);
    }
    pc::web_host host{std::move(settings)};
    std::optional<pelmak::run_stats> stats;
    if (pelmak_page_wants_stats() != 0) stats.emplace();
    // The page goes on showing what the program left on the screen.
    const auto game = [&host, &stats](pc::machine& m) {
        std::uint64_t frames = 0;
        const int status = pelmak::run_game([&](const pelmak::game_state& s, bool last) {
            if (stats) stats->frame_shots(s.shots);
            pelmak_page_frame(double(++frames), s.score, double(record_digest(s)), last ? 1 : 0);
        });
        host.present(m.view());
        return status;
    };
    pc::machine_observers observers;
    observers.key_read = [](std::uint64_t frames, int code) {
        pelmak_page_key_read(double(frames), code);
    };
    observers.stats = stats ? &*stats : nullptr;
    int status = pelmak::exit_ok;
    try {
        status = pelmak::exit_status(pc::run_on_machine(
            host, game,
            [](std::string_view bytes) { pelmak_page_output(bytes.data(), int(bytes.size())); },
            std::move(observers)));
    } catch (const pelmak::key_file_fault& fault) {
        // Read again for the game, the key file could not be read back (the
        // browser failed to give the blob it kept of it).
        pelmak::warn(fault.what());
        return pelmak::exit_usage;
    }
    if (stats) {
        host.report(*stats);
        pelmak_page_stats(stats->report(host.now(), false).c_str());
    }
    return status;
}

}  // namespace

int main() {
    pelmak::connect_platform_warnings();
    const int status = play();
    pelmak_page_ended(status);
    return status;
}
