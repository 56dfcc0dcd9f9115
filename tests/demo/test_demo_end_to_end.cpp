// The sample demo end to end: velko plays a scratch copy of the run
// directory once, headless, at a fixed step, writing every frame; then the
// frame checker reads the frames and the log.
#include "tests/framework/frame_image.h"
#include "tests/engine/program/program_support.h"
#include "tests/foundation/file_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(DemoEndToEnd, PlaysOnceAndTheFramesShowTheScene)
{
    velko_test::TempDir dir;
    velko_test::CopyDemoRun(VELKO_DEMO_DIR, dir.Path());
    // The arguments that scripts/run passes without a display, named here so
    // that a change of its defaults leaves this test as it is.
    const velko_test::ProgramRun run = velko_test::RunProgram(
        VELKO_PROGRAM, dir.Path(), {"-once", "-fixedUpdateInterval", "0.1", "-dumpFrames"}, {{"VELKO_LOG_VIEWER", ""}});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const velko_test::ProgramRun check = velko_test::RunProgram(VELKO_FRAME_CHECKER, dir.Path(), {dir.Path(), "0.1"});
    EXPECT_EQ(0, check.exitCode) << check.out << check.err;
    std::printf("%s", check.out.c_str());
}

} // namespace
