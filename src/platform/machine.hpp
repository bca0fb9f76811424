// The one current machine: the state of the emulated PC (picture, text screen,
// keyboard, speaker, random numbers) on its host. The service calls (line,
// getch, delay, ...) act on the machine made current by pc::run.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "display.hpp"
#include "flood_fill.hpp"
#include "host.hpp"
#include "keyboard.hpp"
#include "random.hpp"
#include "speaker.hpp"
#include "stats.hpp"

namespace pc {

class machine;

// Where the program's standard output goes (the credits and the graphics error).
using output_sink = std::function<void(std::string_view bytes)>;

// Observers for recording and measuring; the game never sees them.
struct machine_observers {
    std::function<void(std::uint64_t idle_polls, int code)> key_read;  // every getch result
    std::function<void(const speaker_change&)> speaker;                // every sound / nosound
    run_stats* stats = nullptr;  // frames, pauses, presents and keys for --stats
};

// Runs body with a new machine on the given host made current; returns the
// body's result, or the status of a program_exit thrown inside it (its reason,
// if any, is written to standard error as one line).
int run(host& h, const std::function<int()>& body, output_sink out = {},
        machine_observers observers = {});

// The current machine; only valid inside pc::run.
machine& current();

// The exact bytes written to standard output when a graphics call finds
// graphics mode off.
inline constexpr std::string_view graphics_error_text =
    "\r\nBGI Error: Graphics not initialized (use 'initgraph')\r\n\r\n";

// The emulated PC. The free service functions forward to the current machine;
// recorders and tests read its state through the const accessors.
class machine {
  public:
    machine(pc::host& h, output_sink out, machine_observers observers);
    machine(const machine&) = delete;
    machine& operator=(const machine&) = delete;

    // What a host shows now; its version grows with every visible change.
    display_view view() const;
    keyboard& keys() { return keys_; }
    const keyboard& keys() const { return keys_; }
    pc::host& host() { return host_; }
    bool graphics_mode() const { return graphics_; }
    std::span<const std::uint8_t> pixels() const { return pixels_; }
    std::span<const text_cell> text() const { return text_; }
    std::array<std::uint32_t, 16> palette() const;
    const random_generator& rng() const { return rng_; }
    int cursor_column() const { return cursor_column_; }
    int cursor_row() const { return cursor_row_; }

    // Graphics surface.
    void initgraph(std::int16_t* driver, std::int16_t* mode, const char* path);
    void closegraph();
    void setbkcolor(int color);
    void setcolor(int color);
    void setfillstyle(int pattern, int color);
    void line(int x1, int y1, int x2, int y2);
    void circle(int x, int y, int radius);
    void floodfill(int x, int y, int border);
    int getpixel(int x, int y);
    void cleardevice();

    // Console.
    void clrscr();
    void gotoxy(int column, int row);
    void textcolor(int color);
    void print(const char* format, std::span<const int> args, bool colored);

    // Keyboard, speaker, time, random numbers.
    int getch();
    int kbhit();
    void sound(int hz);
    void nosound();
    void delay(int milliseconds);
    int rand() { return rng_.next(); }
    int random(int n) { return rng_.below(n); }

  private:
    void require_graphics();
    void changed() { ++version_; }
    void present_if_changed();
    void plot(int x, int y) {
        if (x >= 0 && x < screen_width && y >= 0 && y < screen_height) {
            pixels_[static_cast<std::size_t>(y) * screen_width + static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(color_);
            drawn_ = true;
        }
    }
    void put_char(std::uint8_t ch, std::uint8_t attr);
    void next_line();
    void paint_cell(int column, int row, std::uint8_t ch);
    void clear_text();
    void send_speaker(int hz, std::uint16_t divisor);

    pc::host& host_;
    output_sink out_;
    machine_observers observers_;
    keyboard keys_;
    random_generator rng_;

    // Graphics.
    bool graphics_ = false;
    bool graphics_started_ = false;
    std::optional<std::string> graphics_failure_;
    int color_ = 15;
    int fill_color_ = 15;
    int background_ = 0;
    bool drawn_ = false;
    std::vector<std::uint8_t> pixels_;
    // What the flood fill works in, allocated once.
    fill_scratch fill_scratch_;

    // Text.
    std::vector<text_cell> text_;
    int cursor_column_ = 1;
    int cursor_row_ = 1;
    std::uint8_t text_attr_ = 0x07;

    std::uint64_t version_ = 1;
    std::uint64_t presented_version_ = 0;
};

}  // namespace pc
