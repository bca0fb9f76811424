// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The machine's life: pc::run_on_machine makes one current for the body;
// the rules that join its devices and the host; and the present policy (show
// the picture only where the program yields, only when changed).
#include "platform/machine.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/warning_sink.hpp"

namespace pc {

namespace {

// Runs a program body on an emulated machine and carries its service calls between the devices and
// the host. run_on_machine publishes the machine through a thread-local pointer that current
// reads, and a program_exit thrown by the body or the host unwinds to it and becomes the outcome.
// The picture reaches the host from pause and read_key, and only if the version has moved.
// Observers, where set, receive the keys, tones and timings along the way.
thread_local machine* current_machine = nullptr;

// Makes a machine current for the length of a scope.
class current_scope {
  public:
    // Remembers the outer machine, so a run nested in another on the same thread gives it back
    // when it ends.
    explicit current_scope(machine& m) : previous_(current_machine) { current_machine = &m; }
    ~current_scope() { current_machine = previous_; }
    current_scope(const current_scope&) = delete;
    current_scope& operator=(const current_scope&) = delete;

  private:
    machine* previous_;
};

void write_stdout(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

run_outcome run_on_machine(host& h, const std::function<int(machine&)>& body, output_sink out,
                           machine_observers observers) {
    if (!out) out = write_stdout;
    auto m = std::make_unique<machine>(h, std::move(out), std::move(observers));
    // Declared after m and so destroyed first: the pointer is restored before the machine it names
    // is freed, also when another kind of exception passes through.
    current_scope scope(*m);
    try {
        return run_outcome{body(*m), std::nullopt};
    } catch (const program_exit& e) {
        if (!e.reason.empty()) warn(e.reason);
        return run_outcome{0, e};
    }
}

machine& current() {
    if (!current_machine) {
        warn("a PC service was called outside pc::run_on_machine");
        std::abort();
    }
    return *current_machine;
}

machine::machine(pc::host& h, output_sink out, machine_observers observers)
    : host_(h), out_(std::move(out)), observers_(std::move(observers)) {}

display_view machine::view() const {
    display_view v;
    v.graphics = graphics_.on();
    v.pixels = graphics_.pixels();
    v.palette = graphics_.palette();
    v.text = console_.cells();
    v.cursor_column = console_.cursor_column();
    v.cursor_row = console_.cursor_row();
    v.version = version();
    v.drawn = graphics_.drawn_rows();
    return v;
}

std::uint64_t machine::version() const {
    // The 1 makes the first yield show a picture: with both devices at version 0 the sum is 1,
    // which differs from the initial presented_version_ of 0.
    return 1 + graphics_.version() + console_.version();
}

void machine::present_if_changed() {
    if (version() == presented_version_) return;
    presented_version_ = version();
    if (!observers_.stats) {
        host_.present(view());
    } else {
        const host_time begin = host_.now();
        host_.present(view());
        observers_.stats->present(begin, host_.now() - begin);
    }
    // The next present tells what was drawn after this one.
    graphics_.forget_drawn_rows();
}

void machine::start_graphics(std::int16_t* driver, std::int16_t* mode) {
    // A null driver pointer counts as 0, autodetection.
    const std::int16_t requested = driver ? *driver : 0;
    if (requested != 0 && requested != detected_driver) {
        graphics_.refuse("graphics driver " + std::to_string(requested) +
                         " is not supported (only 0, autodetect, or 9, VGA)");
        if (driver) *driver = driver_not_found;
        return;
    }
    // With graphics already on, the display is not opened again, but the surface is still started
    // anew below.
    if (!graphics_.on()) {
        if (auto refusal = host_.open_display()) {
            graphics_.refuse(std::move(*refusal));
            if (driver) *driver = driver_not_found;
            return;
        }
    }
    graphics_.start();
    if (driver) *driver = detected_driver;
    if (mode) *mode = detected_mode;
}

void machine::stop_graphics() {
    // Without this test, a call in text mode would reset the console and lose its text.
    if (!graphics_.on()) return;
    graphics_.stop();
    console_.reset();
}

void machine::graphics_not_initialized() {
    out_(graphics_error_text);
    std::string reason = graphics_.off_reason();
    // The reason travels in the exception and is printed by run_on_machine once the stack has
    // unwound.
    throw program_exit{end_cause::no_graphics, std::move(reason)};
}

bool machine::key_waiting() {
    host_.poll(keys_);
    if (!observers_.stats) return keys_.hit();
    const host_time now = host_.now();
    // Stamps keys the host pushed without a time, using the same reading that marks the frame
    // start if no key is waiting.
    keys_.stamp(now);
    if (keys_.hit()) return true;
    observers_.stats->frame_start(now);
    return false;
}

int machine::read_key() {
    // A scan code still owed by an extended key counts as not empty, so the second half is
    // returned without asking the host.
    if (keys_.empty()) host_.poll(keys_);
    while (keys_.empty()) {
        present_if_changed();
        host_.wait_for_key(keys_, view());
    }
    if (observers_.stats) keys_.stamp(host_.now());
    // The size drops only when a key leaves the buffer. A lone extended key takes it from 1 to 0
    // on the first read and leaves it at 0 on the second, so the statistics count one key, while
    // the key_read observer gets both codes.
    const std::size_t before = keys_.size();
    const int code = keys_.read();
    // An extended key's scan code is the same key as its 0.
    if (observers_.stats && keys_.size() < before) {
        observers_.stats->key_read(keys_.last_arrival());
    }
    if (observers_.key_read) observers_.key_read(keys_.idle_polls(), code);
    return code;
}

void machine::speaker(int hz) {
    // Built once, so the host, the observer and the statistics all get the same time stamp.
    const speaker_change change{host_.now(), hz, tone_divisor(hz)};
    host_.speaker(change);
    if (observers_.speaker) observers_.speaker(change);
    if (observers_.stats) observers_.stats->speaker(change);
}

void machine::pause(int milliseconds) {
    present_if_changed();
    // A negative pause becomes 0 but still reaches the host, whose wait may do more than pass
    // time, such as noticing a requested stop.
    const std::chrono::milliseconds ms(milliseconds < 0 ? 0 : milliseconds);
    if (!observers_.stats) {
        host_.wait(ms, keys_);
        return;
    }
    const host_time begin = host_.now();
    host_.wait(ms, keys_);
    const host_time end = host_.now();
    // A host without absolute deadlines is measured from the start: begun at 100 ms, a 20 ms pause
    // was due at 120, and an end at 123 is 3 ms late.
    observers_.stats->pause(ms, host_.last_deadline().value_or(begin + ms), end);
}

}  // namespace pc
