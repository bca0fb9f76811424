// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
#include "platform/shown_picture.hpp"

#include <algorithm>
#include <cstring>

namespace pc {
namespace {

// The first and one past the last column where two rows that differ differ.
struct column_span {
    std::size_t begin, end;
};

// The rows must differ somewhere: the two byte loops have no bound of their own and stop only at a
// differing byte. compare calls this only once memcmp has found a difference.
column_span differing(const std::uint8_t* a, const std::uint8_t* b, std::size_t width) {
    constexpr std::size_t word = sizeof(std::uint64_t);
    // Whole words are skipped first and single bytes finish the search. With width 640 and only
    // column 100 changed, begin goes to 96 by words and then to 100, while end comes down to 104
    // by words and then to 101.
    std::size_t begin = 0;
    while (begin + word <= width && std::memcmp(a + begin, b + begin, word) == 0) begin += word;
    while (a[begin] == b[begin]) ++begin;
    std::size_t end = width;
    while (end >= begin + word && std::memcmp(a + end - word, b + end - word, word) == 0)
        end -= word;
    while (a[end - 1] == b[end - 1]) --end;
    return {begin, end};
}

}  // namespace

std::span<const row_band> shown_picture::show(std::span<const std::uint8_t> pixels, int width) {
    return compare(pixels, width, nullptr);
}

std::span<const row_band> shown_picture::show(std::span<const std::uint8_t> pixels, int width,
                                              const row_set& drawn) {
    // The rows in drawn are those of the surface, so for a picture of another size they are set
    // aside and every row is compared.
    const bool surface =
        width == screen_width && pixels.size() == std::size_t(screen_width) * screen_height;
    return compare(pixels, width, surface ? &drawn : nullptr);
}

std::span<const row_band> shown_picture::compare(std::span<const std::uint8_t> pixels, int width,
                                                 const row_set* drawn) {
    // The returned span views bands_, so it holds only until the next call of show.
    bands_.clear();
    if (width <= 0) return bands_;
    const auto w = std::size_t(width);
    // Rounds down: bytes after the last full row are dropped.
    const int height = int(pixels.size() / w);
    pixels = pixels.first(w * std::size_t(height));
    // Without a copy of the same shape there is nothing to compare with, so the picture is taken
    // whole, whatever drawn says.
    if (whole_ || width != width_ || copy_.size() != pixels.size()) {
        copy_.assign(pixels.begin(), pixels.end());
        width_ = width;
        whole_ = false;
        if (height > 0) bands_.push_back({0, height, 0, width});
        return bands_;
    }
    int band_end = 0;  // one past the band's last column
    for (int y = 0; y < height; ++y) {
        // A row left out here keeps its old pixels in the copy, so drawn must hold every row that
        // changed.
        if (drawn != nullptr && !drawn->has(y)) continue;
        const std::uint8_t* now = pixels.data() + std::size_t(y) * w;
        std::uint8_t* was = copy_.data() + std::size_t(y) * w;
        if (std::memcmp(now, was, w) == 0) continue;
        const column_span span = differing(now, was, w);
        // Outside the span the rows are equal already, so this alone brings the copy's row up to
        // date.
        std::memcpy(was + span.begin, now + span.begin, span.end - span.begin);
        const int left = int(span.begin), end = int(span.end);
        // Measured from the band's last row: after row 10, row 18 still joins and row 19 starts a
        // new band.
        if (!bands_.empty() && y - (bands_.back().first + bands_.back().count - 1) <= band_join) {
            row_band& band = bands_.back();
            band.count = y + 1 - band.first;
            band.left = std::min(band.left, left);
            // The right edge is kept apart because columns counts from left, which may move. A
            // band of columns 100 to 109 joined by a row that changed in 50 to 59 gets left 50 and
            // 60 columns.
            band_end = std::max(band_end, end);
            band.columns = band_end - band.left;
        } else {
            bands_.push_back({y, 1, left, end - left});
            band_end = end;
        }
    }
    return bands_;
}

// The copy itself stays, so pixels() gives the old picture until the next show replaces it.
void shown_picture::forget() {
    whole_ = true;
}

}  // namespace pc
