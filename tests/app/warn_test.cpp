// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers
//
// The warning lines: one "pelmak: " line each on standard error, the
// platform's among them, and all of them taken by a capture.
#include <gtest/gtest.h>

#include "app/exit_status.hpp"
#include "app/run.hpp"
#include "app/warn.hpp"
#include "platform/warning_sink.hpp"

namespace pelmak {
namespace {

TEST(Warnings, OneLineEachOnStandardError) {
    connect_platform_warnings();
    testing::internal::CaptureStderr();
    warn("--scale 0: must be a whole number from 1 to 16");
    pc::warn("no sound: the sound server went away");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "pelmak: --scale 0: must be a whole number from 1 to 16\n"
              "pelmak: no sound: the sound server went away\n");
}

// A run's warnings while it plays: the key file of --record that cannot be
// written, and the machine's line for how the run ended.
TEST(Warnings, ACaptureTakesTheRunsAndThePlatformsLines) {
    warning_capture capture;
    testing::internal::CaptureStderr();
    requested_outputs o;
    o.record = "/dev/full";
    EXPECT_EQ(replay_headless(o, pc::key_script({{0, '4'}})), exit_output);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"--record /dev/full: write failed: No space left on "
                                        "device; the game goes on without recording",
                                        "the key script ran out while the game waited for a key"}));
}

}  // namespace
}  // namespace pelmak
