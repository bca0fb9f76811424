// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The run-time library's linear congruential generator.
#include "platform/random.hpp"

namespace pc {

int random_generator::next() {
    state_ = state_ * 22695477u + 1u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
}

int random_generator::below(int n) {
    // (rand() * n) / 32768 in 32-bit signed arithmetic; the product wraps as it did.
    const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(next()) *
                                                   static_cast<std::uint32_t>(n));
    return product / 32768;
}

}  // namespace pc
