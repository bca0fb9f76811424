// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// Pictures as PNG files, each written beside its target and put in its place
// when complete.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/display.hpp"

namespace pelmak {

class output_batch;

// A paletted PNG of width x height palette indices with the given 16 colours
// (0xRRGGBB). Returns an empty string, or the reason why the file could not be
// written. With a batch, the file complete waits for the batch to place it.
std::string write_png(const std::string& path, int width, int height,
                      std::span<const std::uint8_t> indices,
                      const std::array<std::uint32_t, 16>& palette, output_batch* batch = nullptr);

// What the PC shows: the 640 x 480 picture in its palette, or the 640 x 400
// text screen (without the cursor) in the standard colours. Every screenshot,
// --screenshot's and F12's, is written by it; with a batch as write_png.
std::string write_screen_png(const std::string& path, const pc::display_view& view,
                             output_batch* batch = nullptr);

// A true-colour PNG with transparency: pixels as 0xRRGGBBAA.
std::string write_png_rgba(const std::string& path, int width, int height,
                           std::span<const std::uint32_t> pixels);

}  // namespace pelmak
