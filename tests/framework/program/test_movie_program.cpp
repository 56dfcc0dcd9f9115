// velko under a private X server, used as a person would: a movie overlay
// with keys, a click and the wheel sent with xdotool and a screenshot taken
// with import; the launch screen ended by SPACE. Skipped when the tools are
// missing.
#include "tests/engine/program/program_support.h"
#include "tests/fixtures/XvfbServer.h"
#include "tests/foundation/file_test_support.h"
#include "tests/framework/frame_image.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{

// A private X server made current for the test, or the test skipped.
class UnderX : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "import"})
            if (!OnPath(tool))
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(server.Start("640x480x24")) << "Xvfb did not start";
        server.MakeCurrent();
    }
    Xvfb server;
};

// The draw script: the echo movie at (50, 40), 200 x 150 (half its stage),
// an input listener printing every command it sends; the wheel ends the run.
const char* kScript = "function Initialize()\n"
                      "  movie = VeFlashMovie:CreateFromFile('echo.movie')\n"
                      "  tolua.takeownership(movie)\n"
                      "  movie:SetDimensions(50, 40, 200, 150)\n"
                      "  VeWindowManager:GetPtr():AddInputListener(movie.__VeInputListener__)\n"
                      "  movie:SetFSCommandCallback(function(command, arguments)\n"
                      "    print('movie: ' .. command .. ' ' .. arguments)\n"
                      "    if command == 'onMouseWheel' then done = true end\n"
                      "  end)\n"
                      "end\n"
                      "function Draw()\n"
                      "  movie:Update(Velko.demoTimer:GetTime())\n"
                      "  movie:Draw()\n"
                      "  if done then os.exit(0) end\n"
                      "end\n";

const char* kDriver = "id=$(timeout 20 xdotool search --sync --onlyvisible --name '^MovieTest$' | head -1)\n"
                      "xdotool windowfocus --sync $id sleep 0.3 key --delay 30 a shift+b Escape "
                      "mousemove --window $id 150 115 sleep 0.3 click 1 sleep 0.5\n"
                      "import -window $id shot.png\n"
                      "xdotool click 5\n";

TEST_F(UnderX, AMovieTakesKeysMouseAndIsInTheScreenshot)
{
    velko_test::TempDir dir;
    std::filesystem::copy(VELKO_DEMO_EFFECTS, dir / "Effects", std::filesystem::copy_options::recursive);
    std::filesystem::copy(VELKO_GFX_MOVIES "echo.movie", dir / "echo.movie");
    velko_test::WriteBytes(dir / "Velko.ini", "display.windowWidth = 400\ndisplay.windowHeight = 300\n"
                                              "display.windowTitle = 'MovieTest'\n"
                                              "DemoMode { name = 'Test', scriptFileName = 'Test.lua', "
                                              "command = 'Draw()' }\n");
    velko_test::WriteBytes(dir / "Test.lua", kScript);
    velko_test::WriteBytes(dir / "driver.sh", std::string("cd '") + dir.Path() + "'\n" + kDriver);
    // Keys with their Flash codes, the character and the Shift bit; the
    // mouse at (150, 115) is (100, 75) in the movie's rectangle, which shows
    // the 400 x 300 stage at half size: (200, 150) on the stage.
    const char* const lines[] = {"movie: onKeyDown 65,97,0", "movie: onKeyUp 65,0,0", "movie: onKeyDown 16,0,1",
                                 "movie: onKeyDown 66,66,1", "movie: onKeyDown 27,27,0", "movie: onMouseMove 200,150",
                                 "movie: onMouseDown 200,150,0", "movie: onMouseUp 200,150,0",
                                 "movie: onMouseWheel 200,150,1"};
    // The X events come from a driver outside the engine, timed by the
    // clock: a run in which a slow build missed one of them is tried again.
    velko_test::ProgramRun run;
    for (int attempt = 1; attempt <= 3; ++attempt)
    {
        pid_t driver = Spawn({"sh", (dir / "driver.sh").c_str()});
        ASSERT_GT(driver, 0);
        // -debug: the engine's own key sequence would take the B.
        run = velko_test::RunProgram(VELKO_PROGRAM, dir.Path(), {"-debug", "-numFrames", "20000"},
                                     {{"VELKO_LOG_VIEWER", ""}});
        waitpid(driver, nullptr, 0);
        bool all = run.exitCode == 0;
        for (const char* line : lines)
            all = all && run.Has(line);
        if (all)
            break;
    }
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    for (const char* line : lines)
        EXPECT_TRUE(run.Has(line)) << line << "\n" << run.out;
    EXPECT_FALSE(run.Has("Dangling effect reference")) << run.out;
    EXPECT_FALSE(run.Has("outstanding references")) << run.out;

    // The screenshot: the movie's background fills its rectangle only.
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&png, (dir / "shot.png").c_str())) << "no screenshot";
    png.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(png));
    ASSERT_TRUE(png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr));
    ASSERT_EQ(png.width, 400u);
    ASSERT_EQ(png.height, 300u);
    auto at = [&](int x, int y) { return &rgb[3 * ((size_t)y * png.width + x)]; };
    auto isMovie = [&](int x, int y) {
        const unsigned char* p = at(x, y);
        return std::abs(p[0] - 0x10) <= 2 && std::abs(p[1] - 0x20) <= 2 && std::abs(p[2] - 0x30) <= 2;
    };
    for (auto p : {std::pair<int, int>{52, 42}, {100, 80}, {247, 187}})
        EXPECT_TRUE(isMovie(p.first, p.second)) << p.first << ", " << p.second;
    for (auto p : {std::pair<int, int>{10, 10}, {47, 100}, {253, 100}, {100, 193}})
        EXPECT_FALSE(isMovie(p.first, p.second)) << p.first << ", " << p.second;
}

// SPACE once the window shows; a screenshot once the fade is over; ALT+F4.
const char* kLaunchDriver = "id=$(timeout 30 xdotool search --sync --onlyvisible --name '^Orrery$' | head -1)\n"
                      "xdotool windowfocus --sync $id sleep 0.5\n"
                      "import -window $id before.png\n"
                      "xdotool key space sleep 2.5\n"
                      "import -window $id after.png\n"
                      "xdotool key alt+F4\n";

TEST_F(UnderX, SpaceEndsTheLaunchScreenAndTheDemoPlays)
{
    velko_test::TempDir dir;
    velko_test::CopyDemoRun(VELKO_DEMO_DIR, dir.Path());
    velko_test::WriteBytes(dir / "driver.sh", std::string("cd '") + dir.Path() + "'\n" + kLaunchDriver);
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
