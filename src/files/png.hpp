// Pictures as PNG files, each written beside its target and put in its place
// when complete.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace pelmak {

// A paletted PNG of width x height palette indices with the given 16 colours
// (0xRRGGBB). Returns an empty string, or the reason why the file could not be written.
std::string write_png(const std::string& path, int width, int height,
                      std::span<const std::uint8_t> indices,
                      const std::array<std::uint32_t, 16>& palette);

// A true-colour PNG with transparency: pixels as 0xRRGGBBAA.
std::string write_png_rgba(const std::string& path, int width, int height,
                           std::span<const std::uint32_t> pixels);

}  // namespace pelmak
