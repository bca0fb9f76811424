// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// The run-time library's pseudo-random numbers, never seeded: every run draws
// the same sequence.
#pragma once

#include <cstdint>

namespace pc {

class random_generator {
  public:
    int next();        // rand(): 0 to 32767
    int below(int n);  // random(n): 0 to n - 1
    std::uint32_t state() const { return state_; }

  private:
    std::uint32_t state_ = 1;
};

int rand();
int random(int n);

}  // namespace pc
