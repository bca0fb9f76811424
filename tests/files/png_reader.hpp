// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// Reads a PNG back with libpng for the tests: size, colour type, palette and
// the pixels expanded to 8-bit indices (paletted) or 0xRRGGBBAA (RGBA).
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pelmak::testing_png {

// A failed read leaves every field at its default, so ok must be checked before anything else is
// used; color_type -1 matches no PNG colour type.
struct picture {
    bool ok = false;
    std::uint32_t width = 0, height = 0;
    int color_type = -1;
    int bit_depth = 0;
    std::vector<std::uint32_t> palette;  // 0xRRGGBB
    std::vector<std::uint32_t> pixels;   // indices, or 0xRRGGBBAA
};

inline picture read_png(const std::string& path) {
    picture p;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return p;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<std::vector<png_byte>> rows;
    std::vector<png_bytep> pointers;
    // libpng reports an error in the calls below by jumping back here. rows and pointers are
    // declared above this point so that such a jump skips no constructor or destructor of theirs,
    // and a fresh picture goes back instead of a half-filled one.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return picture{};
    }
    png_init_io(png, f);
    png_read_info(png, info);
    p.width = png_get_image_width(png, info);
    p.height = png_get_image_height(png, info);
    p.color_type = png_get_color_type(png, info);
    p.bit_depth = png_get_bit_depth(png, info);
    if (p.color_type == PNG_COLOR_TYPE_PALETTE) {
        png_colorp colors = nullptr;
        int n = 0;
        png_get_PLTE(png, info, &colors, &n);
        for (int i = 0; i < n; ++i)
            p.palette.push_back(std::uint32_t(colors[i].red) << 16 |
                                std::uint32_t(colors[i].green) << 8 | colors[i].blue);
        // Without this a row packs several indices into a byte, and r[x] below would be wrong. It
        // has to come before png_read_update_info, so that the stride counts the unpacked bytes:
        // 10 pixels of 4 bits take 10 bytes, not 5. bit_depth keeps the file's own depth.
        if (p.bit_depth < 8) png_set_packing(png);
    }
    png_read_update_info(png, info);
    const std::size_t stride = png_get_rowbytes(png, info);
    rows.assign(p.height, std::vector<png_byte>(stride));
    // These point into rows, which must not be resized until the image is read.
    for (auto& r : rows) pointers.push_back(r.data());
    png_read_image(png, pointers.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    for (const auto& r : rows)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            if (p.color_type == PNG_COLOR_TYPE_PALETTE) {
                p.pixels.push_back(r[x]);
            } else {
                // Every other colour type is taken as four bytes a pixel, red first: 12 34 56 FF
                // becomes 0x123456FF.
                const png_byte* px = &r[x * 4];
                p.pixels.push_back(std::uint32_t(px[0]) << 24 | std::uint32_t(px[1]) << 16 |
                                   std::uint32_t(px[2]) << 8 | px[3]);
            }
        }
    p.ok = true;
    return p;
}

}  // namespace pelmak::testing_png
