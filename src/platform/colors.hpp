// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The 16 colours of the standard palette by name: the indices that setcolor,
// setfillstyle, setbkcolor, floodfill, getpixel and textcolor take and give.
#pragma once

namespace pc {

inline constexpr int black = 0;
inline constexpr int blue = 1;
inline constexpr int green = 2;
inline constexpr int cyan = 3;
inline constexpr int red = 4;
inline constexpr int magenta = 5;
inline constexpr int brown = 6;
inline constexpr int light_grey = 7;
inline constexpr int dark_grey = 8;
inline constexpr int light_blue = 9;
inline constexpr int light_green = 10;
inline constexpr int light_cyan = 11;
inline constexpr int light_red = 12;
inline constexpr int light_magenta = 13;
inline constexpr int yellow = 14;
inline constexpr int white = 15;

}  // namespace pc
