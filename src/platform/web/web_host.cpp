// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "platform/web/web_host.hpp"

#include <emscripten.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/cp865.hpp"
#include "platform/graphics.hpp"
#include "platform/pc_keys.hpp"

// The page's side of the host lives in web/page/ (main.js makes it Module.page).
// clang-format off
EM_JS(int, pelmak_page_open, (), { return Module.page.open() ? 1 : 0; });
// The page keeps a copy of the picture's palette indices and colours what
// changed when it next paints: first the picture's size and palette, then the
// rows that changed, count rows from row first, whose changes all lie in
// columns left to left + columns - 1.
EM_JS(void, pelmak_page_picture, (int width, int height, const std::uint32_t* palette), {
    Module.page.picture(width, height, HEAPU32.subarray(palette >> 2, (palette >> 2) + 16));
});
EM_JS(void, pelmak_page_rows,
      (const std::uint8_t* indices, int width, int first, int count, int left, int columns), {
    Module.page.rows(HEAPU8.subarray(indices, indices + width * count), first, count, left,
                     columns);
});
// The page's next key: a character's Unicode code point, page_named_key plus
// a pc::named_key, or -1 for none.
EM_JS(int, pelmak_page_next_key, (), { return Module.page.nextKey(); });
// When the key that pelmak_page_next_key gave last came, on the page's clock.
EM_JS(double, pelmak_page_key_time, (), { return Module.page.keyTime(); });
// The characters (UTF-8) that the PC's keyboard types; the page takes no others.
EM_JS(void, pelmak_page_typeable, (const char* utf8), {
    Module.page.typeable(UTF8ToString(utf8));
});
EM_JS(void, pelmak_page_speaker, (double at_ms, int requested_hz, double hz), {
    Module.page.speaker(at_ms, requested_hz, hz);
});
EM_JS(void, pelmak_page_replay_over, (), { Module.page.replayOver(); });
// The page's own figures for --stats, one a line: a name, a tab, the figure.
EM_JS(char*, pelmak_page_stats_facts, (), {
    const text = Module.page.statsFacts();
    const size = lengthBytesUTF8(text) + 1;
    const copy = _malloc(size);
    stringToUTF8(text, copy, size);
    return copy;
});
// Sleeps until the page's clock (performance.now()) reaches the deadline, or
// (when on_key is set) a key arrives; returns page_paused, early, when the page
// pauses the game.
EM_JS(int, pelmak_page_sleep_until, (double deadline_ms, int on_key), {
    return Asyncify.handleSleep(
        (wake_up) => Module.page.sleepUntil(deadline_ms, wake_up, on_key !== 0));
});
// Sleeps until the page's pause ends.
EM_JS(void, pelmak_page_wait_resumed, (), {
    Asyncify.handleSleep((wake_up) => Module.page.waitResumed(wake_up));
});
// clang-format on

namespace pc {
namespace {

// A pause that starts this long after the previous one ended restarts the
// deadlines from now (a wait for a key, a page in the background).
constexpr double late_limit_ms = 50;
// The browser paints and delivers events only while the program sleeps.
constexpr double max_busy_ms = 50;

constexpr int page_named_key = 0x110000;
constexpr int page_paused = 1;

std::optional<key> page_key(int from_page) {
    if (from_page >= page_named_key) {
        const auto index = std::size_t(from_page - page_named_key);
        if (index >= named_key_count) return std::nullopt;
        return key_for(static_cast<named_key>(index));
    }
    if (auto b = cp865_from_unicode(static_cast<char32_t>(from_page))) return key::plain(*b);
    return std::nullopt;
}

std::string typeable_utf8() {
    std::string bytes;
    for (std::size_t b = 0; b < cp865_unicode.size(); ++b) {
        if (cp865_from_unicode(cp865_unicode[b]) == b) bytes.push_back(static_cast<char>(b));
    }
    return utf8_from_cp865(bytes);
}

}  // namespace

web_host::web_host(web_settings settings)
    : script_(std::move(settings.script)), start_ms_(emscripten_get_now()), last_yield_ms_(0) {
    pelmak_page_typeable(typeable_utf8().c_str());
}

double web_host::now_ms() const {
    return emscripten_get_now() - start_ms_ - paused_ms_;
}

host_time web_host::now() {
    return std::chrono::duration_cast<host_time>(
        std::chrono::duration<double, std::milli>(now_ms()));
}

std::optional<host_time> web_host::last_deadline() const {
    if (!deadline_ms_) return std::nullopt;
    return std::chrono::duration_cast<host_time>(
        std::chrono::duration<double, std::milli>(*deadline_ms_));
}

std::optional<std::string> web_host::open_display() {
    if (pelmak_page_open() == 0) return "the page has no canvas to draw on";
    return std::nullopt;
}

void web_host::show(const display_view& view, bool cursor_on) {
    if (view.graphics) {
        if (view.pixels.size() < std::size_t(screen_width) * screen_height) return;
        hand_over(view.pixels.first(std::size_t(screen_width) * screen_height), screen_width,
                  view.palette);
        return;
    }
    text_pixels_.resize(std::size_t(text_pixel_width) * text_pixel_height);
    render_text_screen(view, text_pixels_, cursor_on);
    hand_over(text_pixels_, text_pixel_width, view.palette);
}

void web_host::hand_over(std::span<const std::uint8_t> pixels, int width,
                         const std::array<std::uint32_t, 16>& palette) {
    const auto w = std::size_t(width);
    const int height = int(pixels.size() / w);
    pelmak_page_picture(width, height, palette.data());
    for (const row_band& band : handed_.show(pixels, width))
        pelmak_page_rows(pixels.data() + std::size_t(band.first) * w, width, band.first, band.count,
                         band.left, band.columns);
}

void web_host::present(const display_view& view) {
    cursor_shown_ = !view.graphics && cursor_shown_at(now());
    show(view, cursor_shown_);
}

void web_host::sleep_until(double deadline_ms, bool until_key) {
    // The page's clock runs on through a pause; the host's stands still.
    while (pelmak_page_sleep_until(start_ms_ + paused_ms_ + deadline_ms, until_key ? 1 : 0) ==
           page_paused) {
        const double from = emscripten_get_now();
        pelmak_page_wait_resumed();
        paused_ms_ += emscripten_get_now() - from;
    }
    last_yield_ms_ = now_ms();
}

void web_host::wait(std::chrono::milliseconds ms, keyboard& keys) {
    const double start = now_ms();
    if (!deadline_ms_ || start - *deadline_ms_ > late_limit_ms) deadline_ms_ = start;
    *deadline_ms_ += double(ms.count());
    if (*deadline_ms_ > start || start - last_yield_ms_ > max_busy_ms) {
        sleep_until(*deadline_ms_);
    }
    take_keys(keys);
}

void web_host::take_keys(keyboard& keys) {
    // Over once the game has read the script's last keys too: until then the
    // page's keys are not the game's.
    if (script_ && script_->left() == 0 && keys.empty()) {
        script_.reset();
        pelmak_page_replay_over();
    }
    for (int from_page = pelmak_page_next_key(); from_page >= 0;
         from_page = pelmak_page_next_key()) {
        const auto k = page_key(from_page);
        const double came_ms = pelmak_page_key_time() - start_ms_ - paused_ms_;
        if (k && !script_)
            keys.push(*k, std::chrono::duration_cast<host_time>(
                              std::chrono::duration<double, std::milli>(came_ms)));
    }
    if (script_) script_->deliver_due(keys);
}

void web_host::poll(keyboard& keys) {
    take_keys(keys);
}

void web_host::wait_for_key(keyboard& keys, const display_view& view) {
    deadline_ms_.reset();
    for (;;) {
        if (script_ && script_->deliver_next(keys)) return;
        take_keys(keys);
        if (!keys.empty()) return;
        const double at_ms = now_ms();
        const host_time at = now();
        if (!view.graphics) {
            const bool on = cursor_shown_at(at);
            if (on != cursor_shown_) show(view, on);
            cursor_shown_ = on;
        }
        // Until the cursor's next change, or a key.
        sleep_until(
            at_ms + std::chrono::duration<double, std::milli>(next_cursor_change(at) - at).count(),
            true);
    }
}

void web_host::report(stats_sink& stats) const {
    const std::unique_ptr<char, decltype(&std::free)> facts{pelmak_page_stats_facts(), std::free};
    std::string_view text = facts ? std::string_view(facts.get()) : std::string_view{};
    while (!text.empty()) {
        const std::string_view line = text.substr(0, text.find('\n'));
        text.remove_prefix(std::min(text.size(), line.size() + 1));
        if (const std::size_t tab = line.find('\t'); tab != std::string_view::npos)
            stats.host_fact(std::string(line.substr(0, tab)), std::string(line.substr(tab + 1)));
    }
}

void web_host::speaker(const speaker_change& change) {
    const double at_ms = std::chrono::duration<double, std::milli>(change.at).count();
    pelmak_page_speaker(start_ms_ + paused_ms_ + at_ms, change.requested_hz, change.hz());
}

}  // namespace pc
