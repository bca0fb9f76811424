// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The window host's glue and its timing: pauses on the steady clock with
// absolute deadlines, slept in slices while SDL's events are taken, and held
// while the game is paused; the hand-over of a replay to the keyboard; waits
// for one of some keys between runs. What is shown is window_video's, what
// comes in window_input's.
#include "platform/window/window_host.hpp"

#include <SDL.h>

#include <algorithm>
#include <thread>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "platform/window/sound.hpp"
#include "platform/window/window_input.hpp"
#include "platform/window/window_video.hpp"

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

// Events taken this recently are taken again only once a wait ends.
constexpr auto fresh = 2ms;
// Events taken this recently are not taken again between two frames.
constexpr auto just_taken = 200us;

}  // namespace

struct window_host::impl {
    explicit impl(window_settings s)
        : settings(std::move(s)),
          epoch(clock::now()),
          screen(epoch),
          speaker(epoch, settings.volume, settings.mute),
          events(epoch, settings.script.has_value(), screen, speaker,
                 {settings.pause_unfocused, settings.screenshot}) {
        script = std::move(settings.script);
        // A replay from a silent pipe waits for its next key with the window
        // alive: closed, paused or redrawn meanwhile. Scripted, the window
        // types no keys, so none are lost in the keyboard of the wait.
        if (script) {
            script->call_while_waiting([this] {
                keyboard none;
                pump(none);
                screen.blink_if_due();
            });
        }
    }
    ~impl() {
        speaker.close();
        // SDL lets go of a display that went away by speaking to it: not then.
        const bool display_lost = screen.display_lost();
        events.close_gamepads();
        screen.close();
        if (!display_lost) SDL_Quit();
    }
    impl(const impl&) = delete;
    impl& operator=(const impl&) = delete;

    std::optional<std::string> open();
    void pump(keyboard& keys) {
        events.pump(keys);
        speaker.poll();
    }
    // Returns how long a pause of the game held it.
    clock::duration sleep_until(clock::time_point deadline, keyboard& keys);
    // The replay is over: the keyboard takes over.
    void hand_over() {
        script.reset();
        events.set_scripted(false);
    }

    window_settings settings;
    clock::time_point epoch;
    std::optional<key_script> script;

    window::video screen;
    window::sound speaker;
    window::input events;

    std::optional<clock::time_point> last_deadline;
    // When the picture shown just before a pause began to be shown: the pause
    // counts from there, so that showing it never makes a frame longer.
    std::optional<clock::time_point> presented_at;
};

std::optional<std::string> window_host::impl::open() {
    if (screen.window_open()) return std::nullopt;
    if (auto reason = screen.open(settings.scale, settings.fullscreen, settings.title,
                                  settings.icon.width, settings.icon.pixels))
        return reason;
    events.open_gamepads();
    speaker.open();
    screen.set_muted(speaker.muted());
#ifdef __linux__
    // The pauses are the game's clock: this thread's waits end when asked,
    // not up to 50 us later so that the kernel can wake others with them.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    return std::nullopt;
}

clock::duration window_host::impl::sleep_until(clock::time_point deadline, keyboard& keys) {
    clock::duration held{};
    // A pause that begins right after the frame took the events (and drew
    // and showed itself) need not take them again: what came meanwhile
    // ends the wait at once, and is taken then.
    bool take = clock::now() - events.pumped_at() > fresh;
    for (;;) {
        if (take) pump(keys);
        take = true;
        // A pause of the game holds the pause under way: what it had left
        // follows the pause.
        if (const auto d = events.hold_while_paused(keys); d > clock::duration{}) {
            held += d;
            deadline += d;
        }
        screen.blink_if_due();
        const auto now = clock::now();
        if (now >= deadline) return held;
        auto wake = std::min(deadline, now + slice);
        if (screen.blinking()) wake = std::min(wake, screen.next_blink(now));
        if (const auto repeat = events.next_repeat()) wake = std::max(now, std::min(wake, *repeat));
        // Wakes for input too, so that a key is taken from SDL (and stamped)
        // when it comes. The X connection is waited on to the microsecond;
        // SDL's own wait counts whole milliseconds, and its last one is
        // slept exactly.
        if (screen.waits_exactly()) {
            screen.wait_for_events(wake - now);
            continue;
        }
        const auto left = std::chrono::floor<std::chrono::milliseconds>(wake - now);
        if (screen.subsystem_up() && left > 1ms) {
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
    s.last_deadline = deadline + s.sleep_until(deadline, keys);
}

std::optional<host_time> window_host::last_deadline() const {
    if (!impl_->last_deadline) return std::nullopt;
    return *impl_->last_deadline - impl_->epoch;
}

void window_host::poll(keyboard& keys) {
    impl& s = *impl_;
    s.presented_at.reset();
    // Right after a pause, which ends by taking the events, there is
    // nothing new to take.
    if (clock::now() - s.events.pumped_at() > just_taken) s.pump(keys);
    // Paused between frames: the frames chain on after it.
    if (const auto held = s.events.hold_while_paused(keys);
        held > clock::duration{} && s.last_deadline) {
        *s.last_deadline += held;
    }
    if (s.script) {
        s.script->deliver_due(keys);
        // Once the game has read the replay's last key: the keys it reads
        // until then are the replay's (a replay watched to its end is no
        // game of the player's).
        if (s.settings.hand_over && s.script->left() == 0 && keys.empty()) s.hand_over();
    }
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
        s.events.hold_while_paused(keys);
        if (s.script->deliver_next(keys)) return;
        if (!s.settings.hand_over) {
            throw program_exit{end_cause::finished,
                               "the key file ran out while the game waited for a key"};
        }
        s.hand_over();
    }
    s.events.set_waiting_for_key(true);
    // The game waits for a key over its picture only before it starts: the
    // player is told what it waits for, until the key.
    if (view.graphics) s.screen.set_hint("Press a key to start");
    struct done_waiting {
        window::input& events;
        window::video& screen;
        ~done_waiting() {
            events.set_waiting_for_key(false);
            screen.set_hint("");
        }
    } done{s.events, s.screen};
    for (;;) {
        s.pump(keys);
        if (!keys.empty()) return;
        s.screen.blink_if_due();
        // A window is open here: wait for its events, the next blink or a
        // gamepad's repeat.
        s.events.wait_for_events();
    }
}

void window_host::speaker(const speaker_change& change) {
    impl_->speaker.change(change.at, change.divisor);
}

void window_host::report(stats_sink& stats) const {
    SDL_RendererInfo info{};
    SDL_Renderer* r = impl_->screen.renderer();
    if (r == nullptr || SDL_GetRendererInfo(r, &info) != 0) info.name = "none";
    stats.host_fact("renderer", info.name);
    if (const auto figures = impl_->speaker.figures())
        stats.host_fact("audio", figures->describe());
}

void window_host::show_caption(std::string_view text) {
    impl_->screen.set_caption(text);
}

std::optional<std::uint8_t> window_host::wait_for_one_of(std::span<const std::uint8_t> codes) {
    impl& s = *impl_;
    if (!s.screen.window_open()) return std::nullopt;
    s.hand_over();
    s.events.set_choosing(true);
    struct done_choosing {
        window::input& events;
        ~done_choosing() { events.set_choosing(false); }
    } done{s.events};
    keyboard keys;
    for (;;) {
        s.pump(keys);
        while (!keys.empty()) {
            const int code = keys.read();
            // An extended key is a 0 and its scan code, which is no character.
            if (code == 0) {
                if (!keys.empty()) keys.read();
                continue;
            }
            if (std::find(codes.begin(), codes.end(), code) != codes.end())
                return static_cast<std::uint8_t>(code);
        }
        s.screen.blink_if_due();
        s.events.wait_for_events();
    }
}

void window_host::set_title(const std::string& title) {
    impl_->settings.title = title;
    impl_->screen.set_title(title);
}

bool window_host::replaying() const {
    return impl_->script.has_value();
}

window_state window_host::state() const {
    const impl& s = *impl_;
    window_state st;
    st.fullscreen = s.screen.window_open() ? s.screen.fullscreen() : s.settings.fullscreen;
    st.mute = s.speaker.muted();
    st.scale = s.screen.player_scale();
    return st;
}

}  // namespace pc
