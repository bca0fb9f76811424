// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// pelmak_stack: puts PNG pictures of one width one above the other.
//
//   pelmak_stack OUT.png IN.png...
//
// The web app's narrow screenshot is two of the game's 640 x 480 pictures
// stacked into an upright one, as a phone held upright shows.
#include <png.h>

#include <array>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "files/png.hpp"

namespace {

struct picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBBAA
};

// The picture of a PNG file, or an empty one with the reason on standard error.
picture read(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        std::cerr << "pelmak_stack: " << path << ": " << image.message << '\n';
        return {};
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
        std::cerr << "pelmak_stack: " << path << ": " << image.message << '\n';
        png_image_free(&image);
        return {};
    }
    picture p{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    p.pixels.reserve(bytes.size() / 4);
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4)
        p.pixels.push_back(std::uint32_t(bytes[i]) << 24 | std::uint32_t(bytes[i + 1]) << 16 |
                           std::uint32_t(bytes[i + 2]) << 8 | bytes[i + 3]);
    return p;
}

// Writes a picture of at most 16 opaque colours (the game's) with a palette,
// as the game's screenshots are, any other as true colour.
std::string write(const std::string& path, const picture& p) {
    std::array<std::uint32_t, 16> palette{};
    std::size_t colours = 0;
    std::vector<std::uint8_t> indices;
    indices.reserve(p.pixels.size());
    for (const std::uint32_t pixel : p.pixels) {
        const std::uint32_t rgb = pixel >> 8;
        std::size_t i = 0;
        while (i < colours && palette[i] != rgb) ++i;
        if ((pixel & 255u) != 255u || (i == colours && colours == palette.size()))
            return pelmak::write_png_rgba(path, p.width, p.height, p.pixels);
        if (i == colours) palette[colours++] = rgb;
        indices.push_back(static_cast<std::uint8_t>(i));
    }
    return pelmak::write_png(path, p.width, p.height, indices, palette);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: pelmak_stack OUT.png IN.png...\n";
        return 2;
    }
    picture out;
    for (int i = 2; i < argc; ++i) {
        picture in = read(argv[i]);
        if (in.pixels.empty()) return 1;
        if (out.width != 0 && in.width != out.width) {
            std::cerr << "pelmak_stack: " << argv[i] << " is " << in.width << " pixels wide, not "
                      << out.width << '\n';
            return 1;
        }
        out.width = in.width;
        out.height += in.height;
        out.pixels.insert(out.pixels.end(), in.pixels.begin(), in.pixels.end());
    }
    if (const std::string error = write(argv[1], out); !error.empty()) {
        std::cerr << "pelmak_stack: " << error << '\n';
        return 1;
    }
    return 0;
}
