// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// Graphics calls without graphics mode end the program: run in a child
// process, whose standard output, standard error and status are checked.
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "pc_rig.hpp"
#include "platform/graphics.hpp"
#include "support/files.hpp"

namespace pc::test {
namespace {

using pelmak::slurp;

// The word in how serves three times: as the child's argument, in the names of its output files
// and as the name of the test.
struct failure_case {
    const char* how;
    const char* stderr_line;
};

class GraphicsFailure : public ::testing::TestWithParam<failure_case> {};

TEST_P(GraphicsFailure, WritesTheErrorAndEndsWithStatus255) {
    const std::string dir = ::testing::TempDir();
    // With the case in the file names, cases that run at the same time don't write over each
    // other's output.
    const std::string out = dir + "pelmak_failure_" + GetParam().how + ".out";
    const std::string err = dir + "pelmak_failure_" + GetParam().how + ".err";
    // The quotes keep a path with spaces in one piece for the shell; the two streams go to
    // separate files because each is compared whole.
    const std::string command = std::string("'") + GRAPHICS_FAILURE_CHILD + "' " + GetParam().how +
                                " >'" + out + "' 2>'" + err + "'";
    // What comes back is a wait status and not the exit code, so it must be taken apart with the
    // macros below, the first of which says whether there is an exit code at all.
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 255);
    EXPECT_EQ(slurp(out), "\r\nBGI Error: Graphics not initialized (use 'initgraph')\r\n\r\n");
    EXPECT_EQ(slurp(err), GetParam().stderr_line);
}

// Standard output is the same in all three; only the line on standard error tells them apart.
INSTANTIATE_TEST_SUITE_P(
    Ways, GraphicsFailure,
    ::testing::Values(failure_case{"refused", "pelmak: no display: the test host refuses one\n"},
                      failure_case{"never", "pelmak: graphics mode was never started\n"},
                      failure_case{"closed", "pelmak: graphics mode was closed\n"}),
    [](const auto& info) { return std::string(info.param.how); });

TEST(GraphicsOff, EveryGraphicsCallButClosegraphIsRefused) {
    // Lambdas without captures, so that they fit in an array of plain function pointers. The cast
    // drops the colour that getpixel returns.
    void (*const calls[])() = {[] { setbkcolor(0); },        [] { setcolor(1); },
                               [] { line(0, 0, 1, 1); },     [] { circle(5, 5, 3); },
                               [] { setfillstyle(1, 2); },   [] { floodfill(1, 1, 2); },
                               [] { (void)getpixel(0, 0); }, [] { cleardevice(); }};
    for (auto call : calls) {
        // A new rig for each call, as the call before has ended its program.
        pc_rig rig;
        // Caught and thrown away: this test checks the status and standard output, and the wording
        // of the reason has tests of its own.
        testing::internal::CaptureStderr();
        const int status = rig.run([&] {
            closegraph();  // harmless while off
            call();
        });
        (void)testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 255);
        EXPECT_EQ(rig.out, graphics_error_text);
    }
}

// The line on standard error names why graphics mode is off: the last
// failure to start it, until a start succeeds.
struct reason_case {
    const char* name;
    void (*before)();  // the initgraph and closegraph calls before the graphics call
    const char* stderr_line;
};

// GoogleTest finds this by its name and the type's namespace. Without it a case would be printed
// as raw bytes, among them pointers that can change from run to run.
void PrintTo(const reason_case& c, std::ostream* os) {
    *os << c.name;
}

class GraphicsOffReason : public ::testing::TestWithParam<reason_case> {};

// initgraph takes the address of both numbers and can write to them, so they have to be variables;
// the parameter is already a copy.
void start_with(std::int16_t driver) {
    std::int16_t mode = 0;
    initgraph(&driver, &mode, "");
}

TEST_P(GraphicsOffReason, IsTheLastFailureOrTheClose) {
    pc_rig rig;
    testing::internal::CaptureStderr();
    const int status = rig.run([] {
        GetParam().before();
        // The refused call: any reason left by before() is written to standard error here, as the
        // program ends.
        setcolor(1);
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), GetParam().stderr_line);
    EXPECT_EQ(status, 255);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, GraphicsOffReason,
    ::testing::Values(
        reason_case{"unsupported_driver", [] { start_with(5); },
                    "pelmak: graphics driver 5 is not supported (only 0, autodetect, or 9, VGA)\n"},
        reason_case{"failed_then_started_then_closed",
                    [] {
                        // The failure with driver 5 is forgotten once the next start succeeds, so
                        // the close is what the line names.
                        start_with(5);
                        start_with(detected_driver);
                        closegraph();
                    },
                    "pelmak: graphics mode was closed\n"},
        reason_case{
            "closed_then_failed",
            [] {
                // Here the order is turned round: the close comes first and the failed start after
                // it takes its place as the reason.
                start_with(0);
                closegraph();
                start_with(-3);
            },
            "pelmak: graphics driver -3 is not supported (only 0, autodetect, or 9, VGA)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc::test
