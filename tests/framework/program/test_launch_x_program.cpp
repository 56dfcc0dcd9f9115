// velko -launch under a private X server: SPACE pressed with xdotool ends
// the launch screen and the demo plays, as a person would start it. Skipped
// when the tools are missing.
#include "tests/engine/program/program_support.h"
#include "tests/fixtures/XvfbServer.h"
#include "tests/foundation/file_test_support.h"
#include "tests/framework/frame_image.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// SPACE once the window shows; a screenshot once the fade is over; ALT+F4.
const char* kDriver = "id=$(timeout 30 xdotool search --sync --onlyvisible --name '^Orrery$' | head -1)\n"
                      "xdotool windowfocus --sync $id sleep 0.5\n"
                      "import -window $id before.png\n"
                      "xdotool key space sleep 2.5\n"
                      "import -window $id after.png\n"
                      "xdotool key alt+F4\n";

TEST(LaunchProgram, SpaceUnderXStartsTheDemo)
{
    for (const char* tool : {"Xvfb", "xdotool", "import"})
        if (!OnPath(tool))
            GTEST_SKIP() << tool << " is not installed";
    Xvfb server;
    ASSERT_TRUE(server.Start("640x480x24")) << "Xvfb did not start";
    server.MakeCurrent();

    velko_test::TempDir dir;
    velko_test::CopyDemoRun(VELKO_DEMO_DIR, dir.Path());
    velko_test::WriteBytes(dir / "driver.sh", std::string("cd '") + dir.Path() + "'\n" + kDriver);
    const int orreryClear[3] = {15, 20, 41};
    auto orrery = [&](const unsigned char* p) { return velko_test::Near(p, orreryClear, 4); };
    // The driver is timed by the clock: a run that a slow machine made miss
    // its moment is tried again.
    velko_test::ProgramRun run;
    int before = -1, after = -1;
    for (int attempt = 1; attempt <= 3; ++attempt)
    {
        std::remove((dir / "before.png").c_str());
        std::remove((dir / "after.png").c_str());
        pid_t driver = Spawn({"sh", (dir / "driver.sh").c_str()});
        ASSERT_GT(driver, 0);
        run = velko_test::RunProgram(VELKO_PROGRAM, dir.Path(), {"-launch", "-numFrames", "100000"},
                                     {{"VELKO_LOG_VIEWER", ""}});
        waitpid(driver, nullptr, 0);
        velko_test::Image shotBefore = velko_test::ReadFrame(dir / "before.png");
        velko_test::Image shotAfter = velko_test::ReadFrame(dir / "after.png");
        before = velko_test::CountPixels(shotBefore, 0, 0, shotBefore.width, shotBefore.height, orrery);
        after = velko_test::CountPixels(shotAfter, 0, 0, shotAfter.width, shotAfter.height, orrery);
        if (run.exitCode == 0 && shotBefore.width == 480 && shotAfter.width == 480 && before == 0 && after > 1000)
            break;
    }
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(before, 0) << "the launch screen covers the demo";
    EXPECT_GT(after, 1000) << "the orrery plays";
    EXPECT_EQ(run.Errors(), "") << run.out;
}

}  // namespace
