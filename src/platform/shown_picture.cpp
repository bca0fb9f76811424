// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
#include "platform/shown_picture.hpp"

#include <algorithm>
#include <cstring>

namespace pc {

std::span<const row_band> shown_picture::show(std::span<const std::uint8_t> pixels, int width) {
    bands_.clear();
    if (width <= 0) return bands_;
    const auto w = std::size_t(width);
    const int height = int(pixels.size() / w);
    pixels = pixels.first(w * std::size_t(height));
    if (whole_ || width != width_ || copy_.size() != pixels.size()) {
        copy_.assign(pixels.begin(), pixels.end());
        width_ = width;
        whole_ = false;
        if (height > 0) bands_.push_back({0, height});
        return bands_;
    }
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* now = pixels.data() + std::size_t(y) * w;
        std::uint8_t* was = copy_.data() + std::size_t(y) * w;
        if (std::memcmp(now, was, w) == 0) continue;
        std::memcpy(was, now, w);
        if (!bands_.empty() && y - (bands_.back().first + bands_.back().count - 1) <= band_join) {
            bands_.back().count = y + 1 - bands_.back().first;
        } else {
            bands_.push_back({y, 1});
        }
    }
    return bands_;
}

void shown_picture::forget() {
    whole_ = true;
}

}  // namespace pc
