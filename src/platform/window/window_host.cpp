// The window host's glue and its timing: pauses on the steady clock with
// absolute deadlines, slept in slices while SDL's events are taken; what is
// shown is window_video's, what comes in window_input's.
#include "window_host.hpp"

#include <SDL.h>

#include <algorithm>
#include <thread>

#include "speaker_audio.hpp"
#include "window_input.hpp"
#include "window_video.hpp"

namespace pc {
namespace {

using clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A pause that begins within this time after the previous pause's deadline
// counts from that deadline, so that drawing time and wake-up lateness do
// not add up over the frames; one that begins later counts from now.
constexpr auto recent = 10ms;

// Long pauses and waits for a key sleep in slices, so that a closed window,
// a blink or a signal is handled at once.
constexpr auto slice = 20ms;

}  // namespace

struct window_host::impl {
    explicit impl(window_settings s)
        : settings(std::move(s)),
          epoch(clock::now()),
          screen(epoch),
          events(epoch, settings.script.has_value(), screen, audio) {
        if (settings.script) script.emplace(*settings.script);
    }
    ~impl() {
        audio.reset();
        // SDL lets go of a display that went away by speaking to it: not then.
        const bool display_lost = screen.display_lost();
        screen.close();
        if (!display_lost) SDL_Quit();
    }
    impl(const impl&) = delete;
    impl& operator=(const impl&) = delete;

    std::optional<std::string> open();
    void pump(keyboard& keys) { events.pump(keys); }
    void sleep_until(clock::time_point deadline, keyboard& keys);

    window_settings settings;
    clock::time_point epoch;
    std::optional<key_script> script;

    window::video screen;
    std::unique_ptr<window::speaker_audio> audio;
    window::input events;

    std::optional<clock::time_point> last_deadline;
    // When the picture shown just before a pause began to be shown: the pause
    // counts from there, so that showing it never makes a frame longer.
    std::optional<clock::time_point> presented_at;
};

std::optional<std::string> window_host::impl::open() {
    if (screen.window_open()) return std::nullopt;
    if (auto reason = screen.open(settings.scale, settings.fullscreen)) return reason;
    if (settings.volume > 0)
        audio = std::make_unique<window::speaker_audio>(epoch, settings.volume);
    return std::nullopt;
}

void window_host::impl::sleep_until(clock::time_point deadline, keyboard& keys) {
    for (;;) {
        pump(keys);
        screen.blink_if_due();
        const auto now = clock::now();
        if (now >= deadline) return;
        auto wake = std::min(deadline, now + slice);
        if (screen.blinking()) wake = std::min(wake, screen.next_blink(now));
        // Wakes for input too, so that a key is taken from SDL (and stamped)
        // when it comes; the last millisecond is slept exactly.
        const auto left = std::chrono::floor<std::chrono::milliseconds>(wake - now);
        if (screen.events() && left > 1ms) {
            screen.wait_for_events(left - 1ms);
        } else {
            std::this_thread::sleep_until(wake);
        }
    }
}

window_host::window_host(window_settings settings)
    : impl_(std::make_unique<impl>(std::move(settings))) {}

window_host::~window_host() = default;

std::optional<std::string> window_host::open_display() {
    return impl_->open();
}

void window_host::present(const display_view& view) {
    impl_->presented_at = clock::now();
    impl_->screen.show(view);
}

host_time window_host::now() {
    return clock::now() - impl_->epoch;
}

void window_host::wait(std::chrono::milliseconds ms, keyboard& keys) {
    impl& s = *impl_;
    const auto start = s.presented_at.value_or(clock::now());
    s.presented_at.reset();
    const bool chained = s.last_deadline && start - *s.last_deadline <= recent;
    const auto deadline = (chained ? *s.last_deadline : start) + ms;
    // The sleep takes SDL's events up to the moment it returns.
    s.sleep_until(deadline, keys);
    s.last_deadline = deadline;
}

std::optional<host_time> window_host::last_deadline() const {
    if (!impl_->last_deadline) return std::nullopt;
    return *impl_->last_deadline - impl_->epoch;
}

void window_host::poll(keyboard& keys) {
    impl_->presented_at.reset();
    impl_->pump(keys);
    if (impl_->script) impl_->script->deliver_due(keys);
}

void window_host::wait_for_key(keyboard& keys, const display_view& view) {
    impl& s = *impl_;
    s.presented_at.reset();
    if (!s.screen.window_open() && !s.script) {
        // Nothing to type into without a window: open one now. (Otherwise
        // the machine has just shown what changed.)
        if (auto reason = s.open()) throw program_exit{end_cause::no_graphics, *reason};
        s.screen.show(view);
    }
    if (s.script) {
        s.pump(keys);
        if (!s.script->deliver_next(keys)) {
            throw program_exit{end_cause::finished,
                               "the key file ran out while the game waited for a key"};
        }
        return;
    }
    for (;;) {
        s.pump(keys);
        if (!keys.empty()) return;
        s.screen.blink_if_due();
        // A window is open here: wait for its events, or for the next blink,
        // a slice at most (a signal is looked at between them).
        const auto now = clock::now();
        auto wake = now + slice;
        if (s.screen.blinking()) wake = std::min(wake, s.screen.next_blink(now));
        const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
        s.screen.wait_for_events(std::max(1ms, timeout));
    }
}

void window_host::speaker(const speaker_change& change) {
    impl& s = *impl_;
    if (s.audio) s.audio->change(change.at, change.divisor);
}

void window_host::report(stats_sink& stats) const {
    SDL_RendererInfo info{};
    SDL_Renderer* r = impl_->screen.renderer();
    if (r == nullptr || SDL_GetRendererInfo(r, &info) != 0) info.name = "none";
    stats.host_fact("renderer", info.name);
}

}  // namespace pc
