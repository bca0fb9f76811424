// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The copy of the picture that a host showed last, and which of its rows a
// new picture changes: a host hands on only those, in bands of rows, and of
// each band only the columns that changed.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/graphics.hpp"

namespace pc {

// Rows first to first + count - 1, and of them columns left to
// left + columns - 1: every pixel that changed in those rows lies there.
struct row_band {
    int first = 0;
    int count = 0;
    int left = 0;
    int columns = 0;
    bool operator==(const row_band&) const = default;
};

class shown_picture {
  public:
    // Changed rows closer than this are one band: the rows between them are
    // handed on too, which costs less than another band.
    static constexpr int band_join = 8;

    // Takes the picture now shown (rows of width pixels): returns the bands
    // of rows that differ from the copy, top to bottom, and keeps the
    // picture as the copy. A first picture, one of another size, or the first
    // after forget() is one band of all its rows and columns.
    std::span<const row_band> show(std::span<const std::uint8_t> pixels, int width);
    // The same, where only the rows in drawn can differ from the copy (the
    // picture's rows drawn on since the copy was taken); the others are not
    // compared. Only for a picture of the surface's size.
    std::span<const row_band> show(std::span<const std::uint8_t> pixels, int width,
                                   const row_set& drawn);
    // The next picture is handed on whole.
    void forget();
    // The copy: the picture as last shown.
    std::span<const std::uint8_t> pixels() const { return copy_; }

  private:
    std::span<const row_band> compare(std::span<const std::uint8_t> pixels, int width,
                                      const row_set* drawn);

    std::vector<std::uint8_t> copy_;
    int width_ = 0;
    bool whole_ = true;
    std::vector<row_band> bands_;
};

}  // namespace pc
