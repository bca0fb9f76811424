// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// A headless PC for the game's tests: a key script, the captured standard
// output, the speaker log on the virtual clock, and readers of the picture.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/run.hpp"
#include "game/game.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/display.hpp"
#include "platform/graphics.hpp"
#include "platform/headless_host.hpp"
#include "platform/machine.hpp"

namespace pelmak::test {

// A key that is waiting after `frames` frames (of the game) have run.
inline pc::scripted_key key_at(std::uint64_t frames, char code) {
    return {frames, static_cast<std::uint8_t>(code)};
}
inline constexpr char escape = 27;

// A speaker change as (milliseconds on the virtual clock, hz; 0 silent).
struct tone {
    long ms;
    int hz;
    bool operator==(const tone&) const = default;
};
inline void PrintTo(const tone& t, std::ostream* os) {
    *os << "(" << t.ms << " ms, " << t.hz << " Hz)";
}

// What the speaker does while each cue plays: (ms from the cue's start, hz).
inline const std::vector<tone> life_lost_melody = {{0, 220}, {100, 200}, {250, 180}};
inline const std::vector<tone> extra_life_melody = {
    {0, 330}, {100, 440}, {200, 550}, {300, 0}, {400, 770}, {500, 880}, {600, 990}, {700, 1200}};
inline const std::vector<tone> new_level_melody = {{0, 770},   {100, 660}, {200, 550}, {300, 0},
                                                   {400, 770}, {500, 660}, {600, 990}, {700, 1200}};
inline const std::vector<tone> game_over_melody = {
    {0, 0},      {500, 440},  {600, 550},  {700, 660},  {800, 880},
    {1100, 440}, {1400, 220}, {1900, 210}, {2250, 220}, {2750, 0}};

class game_pc {
  public:
    explicit game_pc(std::vector<pc::scripted_key> keys = {}) : host_(std::move(keys)) {}

    // Runs body on a new machine; returns the program's status.
    int run(const std::function<void()>& body) {
        pc::machine_observers observers;
        observers.speaker = [this](const pc::speaker_change&) {
            graphics_at_tone_.push_back(graphics_on());
            if (on_tone) on_tone();
        };
        return pelmak::exit_status(pc::run_on_machine(
            host_,
            [&](pc::machine&) {
                body();
                return 0;
            },
            [this](std::string_view bytes) { output_.append(bytes); }, std::move(observers)));
    }

    // Runs body with graphics mode on and a black screen, as at start-up.
    int in_graphics(const std::function<void()>& body) {
        return run([&] {
            std::int16_t driver = 0, mode = 0;
            pc::initgraph(&driver, &mode, "C:\\TC\\BGI");
            pc::setbkcolor(0);
            body();
        });
    }

    // Inside run: plays the game until `frames` frames have run, the key script
    // runs out or the game returns. Gives the record after every frame.
    std::vector<game_state> play(std::size_t frames = std::numeric_limits<std::size_t>::max()) {
        struct enough {};
        std::vector<game_state> after;
        status_.reset();
        try {
            status_ = run_game([&](const game_state& s, bool) {
                after.push_back(s);
                if (after.size() == frames) throw enough{};
            });
        } catch (const enough&) {
        } catch (const pc::program_exit&) {
        }
        return after;
    }
    // What run_game returned, if it returned.
    std::optional<int> status() const { return status_; }

    const std::string& output() const { return output_; }

    // Every speaker change since the machine started, times relative to `from`.
    std::vector<tone> tones(pc::host_time from = {}) const {
        std::vector<tone> out;
        for (const auto& c : host_.speaker_log()) {
            out.push_back(
                {static_cast<long>(
                     std::chrono::duration_cast<std::chrono::milliseconds>(c.at - from).count()),
                 c.requested_hz});
        }
        return out;
    }
    // Whether graphics mode was on at each speaker change.
    const std::vector<bool>& graphics_at_tone() const { return graphics_at_tone_; }

    pc::headless_host& host() { return host_; }
    pc::host_time now() { return host_.now(); }

    static bool graphics_on() { return pc::current().graphics().on(); }

    // Called at every speaker change, inside the sound or nosound call.
    std::function<void()> on_tone;

  private:
    pc::headless_host host_;
    std::string output_;
    std::vector<bool> graphics_at_tone_;
    std::optional<int> status_;
};

// The start-up picture of s: the ship, the ground and the status line.
inline void draw_start_picture(const game_state& s) {
    draw_ship(s);
    draw_ground(s);
    print_status(s);
}

// Puts the enemy in play at (x, y), heading in direction, and draws it.
inline void place_enemy(game_state& s, int x, int y, int direction = 6) {
    s.bad = 1;
    s.badx = static_cast<std::int16_t>(x);
    s.bady = static_cast<std::int16_t>(y);
    s.baddirection = static_cast<std::int16_t>(direction);
    draw_enemy(s);
}

// The fields of shot slot 1, 2 or 3.
struct shot_fields {
    std::int16_t& flag;
    std::int16_t& x;
    std::int16_t& y;
};
inline shot_fields shot_slot(game_state& s, int slot) {
    if (slot == 1) return {s.shot1, s.shotx, s.shoty};
    if (slot == 2) return {s.shot2, s.shot2x, s.shot2y};
    return {s.shot3, s.shot3x, s.shot3y};
}

// Puts a shot in flight in the slot at (x, y), counts it and draws it.
inline void shot_in(game_state& s, int slot, int x, int y) {
    const shot_fields f = shot_slot(s, slot);
    f.x = static_cast<std::int16_t>(x);
    f.y = static_cast<std::int16_t>(y);
    f.flag = 1;
    s.shots = static_cast<std::int16_t>(s.shots + 1);
    draw_shot(s, x, y);
}

// Whether the cell's pixels form the glyph of ch: lit where it has a dot,
// black elsewhere.
inline bool cell_shows(int column, int row, std::uint8_t ch) {
    const auto g = pc::glyph(ch);
    for (int dy = 0; dy < pc::cell_height; ++dy)
        for (int dx = 0; dx < pc::cell_width; ++dx) {
            const bool dot = (g[dy] >> (7 - dx)) & 1;
            const bool lit = pc::getpixel((column - 1) * pc::cell_width + dx,
                                          (row - 1) * pc::cell_height + dy) != 0;
            if (dot != lit) return false;
        }
    return true;
}

// The text the picture shows in the cells from (column, row), read against
// the expected text: a cell showing the expected byte gives it, any other the
// first byte whose glyph it shows, or '?'.
inline std::string text_in_picture(int column, int row, std::string_view expected) {
    std::string s;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const int c = column + static_cast<int>(i);
        char shown = '?';
        if (cell_shows(c, row, static_cast<std::uint8_t>(expected[i]))) {
            shown = expected[i];
        } else {
            for (int ch = 32; ch < 256 + 32; ++ch)
                if (cell_shows(c, row, static_cast<std::uint8_t>(ch % 256))) {
                    shown = static_cast<char>(ch % 256);
                    break;
                }
        }
        s += shown;
    }
    return s;
}

// The text of `length` cells of the text screen from (column, row).
inline std::string text_on_screen(int column, int row, int length) {
    const auto view = pc::current().view();
    std::string s;
    for (int c = column; c < column + length; ++c)
        s += static_cast<char>(view.text[(row - 1) * pc::text_columns + (c - 1)].ch);
    return s;
}

// The whole picture, row by row.
inline std::vector<std::uint8_t> picture() {
    const auto p = pc::current().graphics().pixels();
    return {p.begin(), p.end()};
}

// How many pixels of the rectangle [x0, x1] x [y0, y1] have colour c.
inline int count_colour(int x0, int y0, int x1, int y1, int c) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) n += pc::getpixel(x, y) == c;
    return n;
}

}  // namespace pelmak::test
