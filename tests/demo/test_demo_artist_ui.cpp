// The sample demo's artist interface, used as an artist would under a private
// X server: velko -debug behind its loading screen, the demo paused, CTRL+A,
// the sun's glow slider dragged to the right with the mouse, CTRL+A again;
// screenshots taken with import between the steps. Skipped when the tools
// are missing.
#include "tests/engine/program/program_support.h"
#include "tests/fixtures/XvfbServer.h"
#include "tests/foundation/file_test_support.h"
#include "tests/framework/frame_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

// Added to the scratch copy's draw script: every movie the framework makes
// and every value the slider sets is printed; Q ends the run.
const char* kProbe = "\n"
                     "local create = VeFlashMovie.CreateFromFile\n"
                     "rawset(VeFlashMovie, 'CreateFromFile', function(self, name)\n"
                     "  print('movie ' .. name)\n"
                     "  return create(self, name)\n"
                     "end)\n"
                     "local set = SetSunGlowStrength\n"
                     "function SetSunGlowStrength(value)\n"
                     "  print('glow ' .. value)\n"
                     "  set(value)\n"
                     "end\n"
                     "Velko.BindKey(VeKeyEvent.KEY_Q, function() os.exit(0) end, 'Quit', true)\n";

// The window is 480 x 270, showing the interface's 640 x 360 stage at 3/4:
// the glow slider's knob starts at the middle of its track, (90, 231), whose
// right end is at x = 165.
const char* kDriver = "id=$(timeout 30 xdotool search --sync --onlyvisible --name '^Orrery$' | head -1)\n"
                      "xdotool windowfocus --sync $id sleep 1.5 key p sleep 0.5\n"
                      "import -window $id shot0.png\n"
                      "xdotool key ctrl+a sleep 0.5\n"
                      "import -window $id shot1.png\n"
                      "xdotool mousemove --window $id 90 231 sleep 0.3 mousedown 1 sleep 0.3 "
                      "mousemove --window $id 110 231 sleep 0.2 mousemove --window $id 130 231 sleep 0.2 "
                      "mousemove --window $id 150 231 sleep 0.2 mousemove --window $id 165 231 sleep 0.3 "
                      "mouseup 1 sleep 0.5\n"
                      "import -window $id shot2.png\n"
                      "xdotool key ctrl+a sleep 0.5\n"
                      "import -window $id shot3.png\n"
                      "xdotool key q\n";

using velko_test::Image;

// Whether a point lies in the interface's corner (the heading, the slider
// and the button).
bool InInterface(int x, int y)
{
    return x < 260 && y >= 180;
}

// Pixels of the corner that differ clearly between two shots.
int CornerChanges(const Image& a, const Image& b)
{
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
        {
            if (!InInterface(x, y))
                continue;
            int d = 0;
            for (int c = 0; c < 3; ++c)
                d += std::abs(a.At(x, y)[c] - b.At(x, y)[c]);
            n += d > 60 ? 1 : 0;
        }
    return n;
}

// The values the slider set, in order.
std::vector<double> GlowValues(const velko_test::ProgramRun& run)
{
    std::vector<double> values;
    for (const std::string& value : run.After("glow "))
        values.push_back(std::atof(value.c_str()));
    return values;
}

TEST(DemoArtistUI, TheGlowSliderUnderX)
{
    for (const char* tool : {"Xvfb", "xdotool", "import"})
        if (!OnPath(tool))
            GTEST_SKIP() << tool << " is not installed";
    Xvfb server;
    ASSERT_TRUE(server.Start("640x480x24")) << "Xvfb did not start";
    server.MakeCurrent();

    velko_test::TempDir dir;
    velko_test::CopyDemoRun(VELKO_DEMO_DIR, dir.Path());
    {
        std::ofstream script(dir / "Scripts/Orrery.lua", std::ios::app);
        script << kProbe;
    }
    velko_test::WriteBytes(dir / "driver.sh", std::string("cd '") + dir.Path() + "'\n" + kDriver);

    // The X events come from a driver outside the engine, timed by the clock:
    // a run in which a slow build missed a step is tried again.
    velko_test::ProgramRun run;
    Image shots[4];
    std::vector<double> values;
    for (int attempt = 1; attempt <= 3; ++attempt)
    {
        for (int i = 0; i < 4; ++i)
            std::filesystem::remove(dir / ("shot" + std::to_string(i) + ".png"));
        pid_t driver = Spawn({"sh", (dir / "driver.sh").c_str()});
        ASSERT_GT(driver, 0);
        run = velko_test::RunProgram(VELKO_PROGRAM, dir.Path(), {"-debug"}, {{"VELKO_LOG_VIEWER", ""}});
        waitpid(driver, nullptr, 0);
        bool all = run.exitCode == 0;
        for (int i = 0; i < 4; ++i)
        {
            shots[i] = velko_test::ReadFrame(dir / ("shot" + std::to_string(i) + ".png"));
            all = all && !shots[i].rgba.empty();
        }
        values = GlowValues(run);
        if (all && values.size() >= 2)
            break;
    }
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.Errors(), "");
    EXPECT_TRUE(run.Has("movie UI/ArtistUI.vmov")) << run.out;
    EXPECT_TRUE(run.Has("movie UI/LoadingScreen.vmov")) << run.out;

    // The slider's values grow within its range, up to its end.
    ASSERT_GE(values.size(), 2u) << run.out;
    for (size_t i = 0; i < values.size(); ++i)
    {
        EXPECT_GE(values[i], 0.0) << i;
        EXPECT_LE(values[i], 2.0) << i;
        if (i > 0)
        {
            EXPECT_GT(values[i], values[i - 1]) << i;
        }
    }
    EXPECT_GT(values.front(), 1.0);
    EXPECT_NEAR(values.back(), 2.0, 0.05);

    for (const Image& s : shots)
    {
        ASSERT_EQ(s.width, 480);
        ASSERT_EQ(s.height, 270);
    }
    // CTRL+A shows the interface in its corner and hides it again.
    EXPECT_GT(CornerChanges(shots[0], shots[1]), 100);
    EXPECT_LT(CornerChanges(shots[0], shots[3]), 20);

    // The sun: its orange pixels of the paused scene before the drag, which
    // are brighter after it.
    long before = 0, after = 0;
    int count = 0;
    for (int y = 0; y < 270; ++y)
        for (int x = 0; x < 480; ++x)
        {
            const unsigned char* p = shots[1].At(x, y);
            if (InInterface(x, y) || p[0] < 200 || p[2] > 60 || p[1] > 200)
                continue;
            before += p[1];
            after += shots[2].At(x, y)[1];
            ++count;
        }
    ASSERT_GT(count, 50) << "the sun is in view";
    EXPECT_GT(after, before + 40L * count) << "mean green " << before / count << " before, " << after / count
                                            << " after";
}

}  // namespace
