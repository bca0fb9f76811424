// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "platform/window/shrink.hpp"

#include <algorithm>

namespace pc::window {
namespace {

// The first of the picture's columns (or rows) that belongs to the window's
// i-th of n: every one of the picture's belongs to exactly one.
int first_of(int i, int size, int n) {
    return int(std::int64_t(i) * size / n);
}

}  // namespace

std::vector<std::uint32_t> shrink(std::span<const std::uint8_t> indices, int width, int height,
                                  const std::array<std::uint32_t, 16>& palette, int to_width,
                                  int to_height) {
    to_width = std::clamp(to_width, 1, std::max(1, width));
    to_height = std::clamp(to_height, 1, std::max(1, height));
    std::vector<std::uint32_t> out(std::size_t(to_width) * std::size_t(to_height));
    if (width <= 0 || height <= 0 || indices.size() < std::size_t(width) * std::size_t(height))
        return out;
    // Sums of red, green and blue over a band of the picture's rows, column by column.
    std::vector<std::array<std::uint32_t, 3>> columns(static_cast<std::size_t>(width));
    std::uint64_t inverse_of = 0, inverse = 0;  // 2^32 / inverse_of, rounded up
    for (int oy = 0; oy < to_height; ++oy) {
        const int y0 = first_of(oy, height, to_height), y1 = first_of(oy + 1, height, to_height);
        std::fill(columns.begin(), columns.end(), std::array<std::uint32_t, 3>{});
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* row = indices.data() + std::size_t(y) * std::size_t(width);
            for (int x = 0; x < width; ++x) {
                const std::uint32_t rgb = palette[row[x] & 15u];
                auto& c = columns[std::size_t(x)];
                c[0] += (rgb >> 16) & 0xFFu;
                c[1] += (rgb >> 8) & 0xFFu;
                c[2] += rgb & 0xFFu;
            }
        }
        for (int ox = 0; ox < to_width; ++ox) {
            const int x0 = first_of(ox, width, to_width), x1 = first_of(ox + 1, width, to_width);
            std::array<std::uint32_t, 3> sum{};
            for (int x = x0; x < x1; ++x)
                for (int k = 0; k < 3; ++k)
                    sum[std::size_t(k)] += columns[std::size_t(x)][std::size_t(k)];
            // The mean, rounded, by a multiplication: exact for a sum of at
            // most 255 n (and a division each would cost more than the rest).
            const std::uint64_t n = std::uint64_t(x1 - x0) * std::uint64_t(y1 - y0);
            if (n != inverse_of) {
                inverse_of = n;
                inverse = ((std::uint64_t{1} << 32) + n - 1) / n;
            }
            const auto mean = [&](int k) {
                return std::uint32_t(((sum[std::size_t(k)] + n / 2) * inverse) >> 32);
            };
            out[std::size_t(oy) * std::size_t(to_width) + std::size_t(ox)] =
                mean(0) << 16 | mean(1) << 8 | mean(2);
        }
    }
    return out;
}

}  // namespace pc::window
