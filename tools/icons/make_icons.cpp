// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// pelmak_icons: draws the ship and a ball with the game's own drawing code on
// the headless host and writes them as the desktop icons of the game.
//
//   pelmak_icons DIR SIZE...
//
//   pelmak_icons --maskable DIR SIZE...
//
//   pelmak_icons --source FILE SIZE
//
// writes DIR/<SIZE>x<SIZE>/apps/pelmak.png for every size (or, with --source,
// a C++ source of one size's pixels, for the window's icon): the picture's
// black background becomes transparent, and the 64 x 64 piece of the picture
// around the ship and the ball is scaled to the size by area averaging (whole
// multiples of 64 stay sharp pixel art). A --maskable icon keeps the black
// background, opaque, and draws the ship and the ball smaller in its middle,
// inside the circle of 40 % of the size that survives any crop to a shape.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "files/decimal.hpp"
#include "files/png.hpp"
#include "game/game.hpp"
#include "platform/graphics.hpp"
#include "platform/headless_host.hpp"
#include "platform/machine.hpp"

namespace {

// The piece of the 640 x 480 picture that becomes the icon: the ship at its
// starting place, the ball above its right wing, both centred in the square.
constexpr int art_size = 64;
constexpr int art_left = 272;
constexpr int art_top = 395;
constexpr std::int16_t ball_x = 314;
constexpr std::int16_t ball_y = 410;

struct rgba {
    double r = 0, g = 0, b = 0, a = 0;  // colour premultiplied by alpha, all 0-1
};

// Draws the scene and returns the piece as premultiplied colours.
std::vector<rgba> render_art() {
    std::vector<std::uint8_t> indices(art_size * art_size);
    pc::headless_host host;
    const pc::run_outcome end = pc::run_on_machine(host, [&](pc::machine&) {
        std::int16_t driver = 0;
        std::int16_t mode = 0;
        pc::initgraph(&driver, &mode, "");
        pc::setbkcolor(0);
        pelmak::game_state s;
        s.badx = ball_x;
        s.bady = ball_y;
        pelmak::draw_ship(s);
        pelmak::draw_enemy(s);
        for (int y = 0; y < art_size; ++y)
            for (int x = 0; x < art_size; ++x)
                indices[y * art_size + x] =
                    static_cast<std::uint8_t>(pc::getpixel(art_left + x, art_top + y));
        pc::closegraph();
        return 0;
    });
    if (!end.returned()) return {};

    std::vector<rgba> art;
    art.reserve(indices.size());
    for (const std::uint8_t i : indices) {
        if (i == 0) {
            art.push_back({});
            continue;
        }
        const std::uint32_t c = pc::ega_palette[i & 15];
        art.push_back({((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0, 1});
    }
    return art;
}

// Length of the overlap of [a0, a1) and [b0, b1).
double overlap(double a0, double a1, double b0, double b1) {
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

std::uint32_t to_byte(double v) {
    return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

// Every icon pixel averages the art pixels it covers, weighted by area.
std::vector<std::uint32_t> scale(const std::vector<rgba>& art, int size) {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(size) * size);
    const double step = static_cast<double>(art_size) / size;
    for (int y = 0; y < size; ++y) {
        const double top = y * step, bottom = (y + 1) * step;
        for (int x = 0; x < size; ++x) {
            const double left = x * step, right = (x + 1) * step;
            rgba sum;
            for (int sy = static_cast<int>(top); sy < art_size && sy < bottom; ++sy) {
                const double wy = overlap(top, bottom, sy, sy + 1);
                for (int sx = static_cast<int>(left); sx < art_size && sx < right; ++sx) {
                    const double w = wy * overlap(left, right, sx, sx + 1);
                    const rgba& p = art[sy * art_size + sx];
                    sum.r += w * p.r;
                    sum.g += w * p.g;
                    sum.b += w * p.b;
                    sum.a += w * p.a;
                }
            }
            const double area = step * step;
            const double a = sum.a / area;
            std::uint32_t pixel = 0;
            if (a > 0)
                pixel = to_byte(sum.r / sum.a) << 24 | to_byte(sum.g / sum.a) << 16 |
                        to_byte(sum.b / sum.a) << 8 | to_byte(a);
            out[static_cast<std::size_t>(y) * size + x] = pixel;
        }
    }
    return out;
}

// The distance from the art's centre to the farthest corner of any pixel the
// ship or the ball covers, in art pixels.
double art_radius(const std::vector<rgba>& art) {
    double radius = 0;
    const double centre = art_size / 2.0;
    for (int y = 0; y < art_size; ++y)
        for (int x = 0; x < art_size; ++x) {
            if (art[y * art_size + x].a == 0) continue;
            const double dx = std::max(std::abs(x - centre), std::abs(x + 1 - centre));
            const double dy = std::max(std::abs(y - centre), std::abs(y + 1 - centre));
            radius = std::max(radius, std::hypot(dx, dy));
        }
    return radius;
}

// A maskable icon: the art on opaque black, as large as the safe circle
// allows, at a whole multiple of 64 where one fits (sharp pixel art).
std::vector<std::uint32_t> maskable(const std::vector<rgba>& art, int size) {
    const double fit = 0.4 * size / art_radius(art);
    const int drawn =
        fit >= 1 ? art_size * static_cast<int>(fit) : std::max(1, static_cast<int>(art_size * fit));
    const std::vector<std::uint32_t> piece = scale(art, drawn);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(size) * size, 0x000000ffu);
    const int at = (size - drawn) / 2;
    for (int y = 0; y < drawn; ++y)
        for (int x = 0; x < drawn; ++x) {
            const std::uint32_t p = piece[static_cast<std::size_t>(y) * drawn + x];
            const std::uint32_t a = p & 255u;
            const auto over = [&](int shift) {
                return ((p >> shift & 255u) * a + 127) / 255 << shift;
            };
            out[static_cast<std::size_t>(y + at) * size + x + at] =
                over(24) | over(16) | over(8) | 255u;
        }
    return out;
}

// pelmak::window_icon_size and pelmak::window_icon_pixels (0xAARRGGBB, row
// by row, as SDL's ARGB8888 surfaces hold them).
bool write_source(const std::string& file, int size, const std::vector<std::uint32_t>& rgba) {
    std::ofstream out(file);
    out << "// Made by pelmak_icons: the " << size << " x " << size
        << " icon of the window, 0xAARRGGBB row by row.\n"
           "#include <cstdint>\n\nnamespace pelmak {\n\nextern const int window_icon_size = "
        << size << ";\nextern const std::uint32_t window_icon_pixels[" << rgba.size() << "] = {";
    char word[16];
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        const std::uint32_t p = rgba[i];
        std::snprintf(word, sizeof word, "0x%08x,", (p & 255u) << 24 | p >> 8);
        out << (i % 8 == 0 ? "\n    " : " ") << word;
    }
    out << "\n};\n\n}  // namespace pelmak\n";
    out.close();
    return !out.fail();
}

std::optional<int> parse_size(std::string_view text) {
    const auto size = pelmak::whole_number(text, 1, 1024);
    if (!size) {
        std::cerr << "pelmak_icons: not an icon size from 1 to 1024: '" << text << "'\n";
        return std::nullopt;
    }
    return static_cast<int>(*size);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    const bool source = mode == "--source", masked = mode == "--maskable";
    if (argc < (source || masked ? 4 : 3) || (source && argc != 4)) {
        std::cerr
            << "usage: pelmak_icons [--maskable] DIR SIZE... | pelmak_icons --source FILE SIZE\n";
        return 2;
    }
    const std::filesystem::path dir = argv[source || masked ? 2 : 1];
    std::vector<int> sizes;
    for (int i = source || masked ? 3 : 2; i < argc; ++i) {
        const auto size = parse_size(argv[i]);
        if (!size) return 2;
        sizes.push_back(*size);
    }

    const std::vector<rgba> art = render_art();
    if (art.empty()) {
        std::cerr << "pelmak_icons: the headless host could not draw the picture\n";
        return 1;
    }
    if (source) {
        if (write_source(dir.string(), sizes[0], scale(art, sizes[0]))) return 0;
        std::cerr << "pelmak_icons: cannot write " << dir.string() << '\n';
        return 1;
    }
    for (const int size : sizes) {
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        const std::filesystem::path apps = dir / name / "apps";
        std::error_code ec;
        std::filesystem::create_directories(apps, ec);
        if (ec) {
            std::cerr << "pelmak_icons: cannot create " << apps.string() << ": " << ec.message()
                      << '\n';
            return 1;
        }
        const std::string file = (apps / "pelmak.png").string();
        if (const std::string error = pelmak::write_png_rgba(
                file, size, size, masked ? maskable(art, size) : scale(art, size));
            !error.empty()) {
            std::cerr << "pelmak_icons: " << error << '\n';  // the error names the file
            return 1;
        }
    }
    return 0;
}
