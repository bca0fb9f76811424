// The graphics surface: a 640 x 480 picture of 16-colour palette indices,
// drawn through the classic DOS graphics calls. Everything is clipped to the
// screen; the rules for lines, circles and fills are fixed to the pixel.
//
// Colours are taken modulo 16. Only solid fills exist: fill pattern 0 fills
// with colour 0 (the empty fill), every other pattern fills solid with the
// colour given. While graphics mode is off (never started, failed to start,
// or closed), every call but initgraph and closegraph writes the library's
// "Graphics not initialized" message to standard output and ends the program
// with status 255; closegraph then does nothing.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace pc {

inline constexpr int screen_width = 640;
inline constexpr int screen_height = 480;

// The standard 16-colour palette as 0xRRGGBB.
inline constexpr std::array<std::uint32_t, 16> ega_palette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// Driver and mode numbers that autodetection writes back.
inline constexpr std::int16_t detected_driver = 9;  // VGA
inline constexpr std::int16_t detected_mode = 2;    // 640 x 480, 16 colours
inline constexpr std::int16_t driver_not_found = -2;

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

}  // namespace pc
