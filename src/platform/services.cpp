// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The services the game calls by their names (line, getch, sound, delay,
// ...), each forwarded to the current machine: its devices, or the rules of
// the machine where a call joins several devices or the host. The one place
// that reaches the current machine for them.
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/graphics.hpp"
#include "platform/keyboard.hpp"
#include "platform/machine.hpp"
#include "platform/random.hpp"
#include "platform/speaker.hpp"

namespace pc {

// The graphics surface.
void initgraph(std::int16_t* driver, std::int16_t* mode, const char*) {
    current().start_graphics(driver, mode);
}
void closegraph() {
    current().stop_graphics();
}
void setbkcolor(int color) {
    current().require_graphics().setbkcolor(color);
}
void setcolor(int color) {
    current().require_graphics().setcolor(color);
}
void setfillstyle(int pattern, int color) {
    current().require_graphics().setfillstyle(pattern, color);
}
void line(int x1, int y1, int x2, int y2) {
    current().require_graphics().line(x1, y1, x2, y2);
}
void circle(int x, int y, int radius) {
    current().require_graphics().circle(x, y, radius);
}
void floodfill(int x, int y, int border) {
    current().require_graphics().floodfill(x, y, border);
}
int getpixel(int x, int y) {
    return current().require_graphics().getpixel(x, y);
}
void cleardevice() {
    current().require_graphics().cleardevice();
}

// The text console.
void clrscr() {
    machine& m = current();
    m.console().clrscr(m.graphics());
}
void gotoxy(int column, int row) {
    machine& m = current();
    m.console().gotoxy(column, row, m.graphics());
}
void textcolor(int color) {
    current().console().textcolor(color);
}
void print_formatted(const char* format, std::span<const int> args) {
    machine& m = current();
    m.standard_output(m.console().print(format, args, false, m.graphics()));
}
void print_formatted_colored(const char* format, std::span<const int> args) {
    machine& m = current();
    m.standard_output(m.console().print(format, args, true, m.graphics()));
}

// The keyboard.
int getch() {
    return current().read_key();
}
int kbhit() {
    return current().key_waiting() ? 1 : 0;
}

// The speaker.
void sound(int hz) {
    current().speaker(hz);
}
void nosound() {
    current().speaker(0);
}

// Random numbers.
int rand() {
    return current().rng().next();
}
int random(int n) {
    return current().rng().below(n);
}

// The pause.
void delay(int milliseconds) {
    current().pause(milliseconds);
}

}  // namespace pc
