// A scratch directory of this test process, so that test runs of several
// builds at once never share a file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace pelmak {

inline std::filesystem::path scratch_dir() {
    const auto dir =
        std::filesystem::path(testing::TempDir()) / ("pelmak-replay-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace pelmak
