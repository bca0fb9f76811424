// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// What the tests share for files: reading and writing one whole, a scratch
// folder of the test process, and a test fixture with a fresh folder of its
// own that also puts back the environment variables it sets.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace pelmak {

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void spit(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// A scratch folder of this test process, so that test runs of several builds
// at once never share a file.
inline std::filesystem::path scratch_dir() {
    const auto dir =
        std::filesystem::path(testing::TempDir()) / ("pelmak-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// A fresh folder for each test, removed at its end.
class scratch_test : public testing::Test {
  protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = scratch_dir() / (std::string(info->test_suite_name()) + "-" + info->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        std::filesystem::remove_all(dir_);
        // And the process's scratch folder, once nothing else is in it
        // (every test is a process of its own under ctest).
        std::error_code ec;
        std::filesystem::remove(dir_.parent_path(), ec);
    }

    const std::filesystem::path& dir() const { return dir_; }

    // Sets (or with nullptr unsets) an environment variable for this test.
    void env(const std::string& name, const char* value) {
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name.c_str(), value, 1);
        else
            ::unsetenv(name.c_str());
    }

  private:
    std::filesystem::path dir_;
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace pelmak
