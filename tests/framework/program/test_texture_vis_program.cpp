// The texture visualizer through velko with the demo's effects and font: the
// draw script makes two textures of known colours (red and blue, 64 x 64),
// and the visualizer shows them.
//   - headless: the script turns the mode on and off; without the
//     visualizer's effect file the mode is not available;
//   - under a private X server, used as a person would: T, the pointer over
//     the red tile, a screenshot with the caption, Alt+S, T again, Alt+F4.
//     Skipped when the tools are missing.
// Run from the sanitized build these are velko's start-up and shut-down with
// the visualizer alive under AddressSanitizer.
#include "tests/engine/program/program_support.h"
#include "tests/framework/frame_image.h"
#include "tests/fixtures/XvfbServer.h"
#include "tests/foundation/file_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

const char* kScript =
    "function Initialize()\n"
    "  red = Velko.CreateRenderableTexture({ Name = 'ShotRed', Width = 64, Height = 64 })\n"
    "  blue = Velko.CreateRenderableTexture({ Name = 'ShotBlue', Width = 64, Height = 64 })\n"
    "  redView = Velko.CreateRenderableView({ Resource = red })\n"
    "  blueView = Velko.CreateRenderableView({ Resource = blue })\n"
    "  depthView = Velko.CreateDepthStencilView({\n"
    "    Resource = Velko.CreateDepthBuffer({ Name = 'ShotDepth', Width = 64, Height = 64 }) })\n"
    "  frame = 0\n"
    "end\n"
    "function Fill(view, colour)\n"
    "  Velko.RM:SetRenderTargets(1, { view }, depthView)\n"
    "  Velko.RM:SetClearColor(colour)\n"
    "  Velko.RM:Clear(true, false, false)\n"
    "end\n"
    "function Draw()\n"
    "  frame = frame + 1\n"
    "  Fill(redView, VeVector4(1, 0, 0, 1))\n"
    "  Fill(blueView, VeVector4(0, 0, 1, 1))\n"
    "  local grm = Velko.GRM\n"
    "  Velko.RM:SetRenderTargets(1, { grm:GetBackBufferView() }, grm:GetDefaultZBufferView())\n"
    "  Velko.RM:SetClearColor(VeVector4(0.1, 0.3, 0.1, 1))\n"
    "  Velko.RM:Clear(true, true, false)\n"
    "  if Velko.Config.scripted and frame == 2 then\n"
    "    print('visualizer ' .. tostring(Velko.Internal.textureVisualizer ~= nil))\n"
    "    Velko.EnableTextureVisualization()\n"
    "  end\n"
    "  if Velko.Config.scripted and frame == 4 then Velko.DisableTextureVisualization() end\n"
    "end\n";

class TextureVisProgram : public ::testing::Test
{
protected:
    // The run directory: the demo's effects and font, the draw script.
    void SetUp() override
    {
        std::filesystem::copy(VELKO_DEMO_EFFECTS, dir / "Effects", std::filesystem::copy_options::recursive);
        std::filesystem::copy(VELKO_DEMO_FONT, dir / "defaultfont.vef2");
        velko_test::WriteBytes(dir / "Test.lua", kScript);
    }
    void WriteIni(const std::string& extra)
    {
        velko_test::WriteBytes(dir / "Velko.ini", "display.windowWidth = 400\ndisplay.windowHeight = 300\n"
                                                  "display.windowTitle = 'TexVisTest'\nlogoQuad = nil\nlaunchModeQuad = nil\n"
                                                  "DemoMode { name = 'Test', scriptFileName = 'Test.lua', "
                                                  "command = 'Draw()' }\n" +
                                                      extra);
    }
    static void ExpectClean(const velko_test::ProgramRun& run)
    {
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
        EXPECT_FALSE(run.Has("Dangling effect reference")) << run.out;
        EXPECT_FALSE(run.Has("outstanding references")) << run.out;
    }

    velko_test::TempDir dir;
};

TEST_F(TextureVisProgram, TheScriptTurnsTheModeOnAndOffUnlessTheEffectIsMissing)
{
    WriteIni("scripted = true\n");
    velko_test::ProgramRun run = velko_test::RunProgram(VELKO_PROGRAM, dir.Path(), {"-numFrames", "6"},
                                                        {{"VELKO_LOG_VIEWER", ""}, {"SDL_VIDEODRIVER", "offscreen"}});
    ExpectClean(run);
    EXPECT_EQ(run.Errors(), "");
    EXPECT_TRUE(run.Has("visualizer true")) << run.out;
    EXPECT_LT(run.At("visualizer true"), run.At("Texture Visualization Enabled"));
    EXPECT_LT(run.At("Texture Visualization Enabled"), run.At("Texture Visualization Disabled"));

    std::filesystem::remove(dir / "Effects/Global/gTextureVis.vefx");
    run = velko_test::RunProgram(VELKO_PROGRAM, dir.Path(), {"-numFrames", "6"},
                                 {{"VELKO_LOG_VIEWER", ""}, {"SDL_VIDEODRIVER", "offscreen"}});
    ExpectClean(run);
    EXPECT_TRUE(run.Has("ERROR: Errors occurred while initializing texture visualization module.  Texture "
                        "visualization will not be available."))
        << run.out;
    EXPECT_TRUE(run.Has("visualizer false")) << run.out;
    EXPECT_FALSE(run.Has("Texture Visualization Enabled")) << run.out;
}

bool IsRed(const unsigned char* p) { return p[0] > 200 && p[1] < 60 && p[2] < 60; }

// Runs a shell command with the test's display; true when it succeeded.
bool Sh(const std::string& command) { return std::system(command.c_str()) == 0; }

TEST_F(TextureVisProgram, KeysAndThePointerUnderX)
{
    for (const char* tool : {"Xvfb", "xdotool", "import"})
        if (!OnPath(tool))
            GTEST_SKIP() << tool << " is not installed";
    Xvfb server;
    ASSERT_TRUE(server.Start("640x480x24")) << "Xvfb did not start";
    server.MakeCurrent();
    WriteIni("");

    // velko in the background, for the keys to reach it while it runs.
    const std::string outPath = dir / ".stdout", errPath = dir / ".stderr";
    pid_t velko = fork();
    if (velko == 0)
    {
        if (chdir(dir.Path().c_str()) != 0)
            _exit(126);
        dup2(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        setenv("VELKO_LOG_VIEWER", "", 1);
        alarm(120);
        execl(VELKO_PROGRAM, VELKO_PROGRAM, "-debug", (char*)nullptr);
        _exit(127);
    }
    ASSERT_GT(velko, 0);
    const std::string id = dir / "window";
    const std::string cd = "cd '" + dir.Path() + "' && ";
    bool driven = Sh(cd + "timeout 30 xdotool search --sync --onlyvisible --name '^TexVisTest$' | head -1 > window") &&
                  Sh(cd + "xdotool windowfocus --sync $(cat window) sleep 0.5 key t sleep 0.7") &&
                  Sh(cd + "import -window $(cat window) tiles.png");

    // The red tile's middle, found in the screenshot: the column and the row
    // with the most red (the size bar's squares and the mip box's text, the
    // only other red before the pointer moves, are far smaller).
    const velko_test::Image tiles = driven ? velko_test::ReadFrame(dir / "tiles.png") : velko_test::Image();
    int x = 0, y = 0, left = 0, right = 0, top = 0, bottom = 0;
    if (tiles.width > 0)
    {
        std::vector<int> columns(tiles.width), rows(tiles.height);
        for (int j = 0; j < tiles.height; ++j)
            for (int i = 0; i < tiles.width; ++i)
                if (IsRed(tiles.At(i, j)))
                    ++columns[i], ++rows[j];
        x = int(std::max_element(columns.begin(), columns.end()) - columns.begin());
        y = int(std::max_element(rows.begin(), rows.end()) - rows.begin());
        // The run of red through (x, y) both ways.
        for (left = x; left > 0 && IsRed(tiles.At(left - 1, y));)
            --left;
        for (right = x; right + 1 < tiles.width && IsRed(tiles.At(right + 1, y));)
            ++right;
        for (top = y; top > 0 && IsRed(tiles.At(x, top - 1));)
            --top;
        for (bottom = y; bottom + 1 < tiles.height && IsRed(tiles.At(x, bottom + 1));)
            ++bottom;
        x = (left + right) / 2;
        y = (top + bottom) / 2;
    }
    const bool found = right > left + 4 && bottom > top + 4;
    if (found)
        driven = Sh(cd + "xdotool mousemove --window $(cat window) " + std::to_string(x) + " " +
                    std::to_string(y) + " sleep 0.7") &&
                 Sh(cd + "import -window $(cat window) caption.png") &&
                 Sh(cd + "xdotool key alt+s sleep 0.5 key t sleep 0.5");
    // Always end the run: Alt+F4 shuts the engine down.
    Sh(cd + "xdotool key --window $(cat window) alt+F4");
    int status = 0;
    waitpid(velko, &status, 0);
    velko_test::ProgramRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = velko_test::ReadAll(outPath);
    run.err = velko_test::ReadAll(errPath);
    ASSERT_TRUE(driven) << run.out << run.err;
    ASSERT_TRUE(found) << "no red tile in the screenshot\n" << run.out;
    if (std::getenv("VELKO_KEEP_SHOTS"))
        Sh(cd + "cp *.png .stdout .stderr /tmp/");
    ExpectClean(run);
    EXPECT_EQ(run.Errors(), "");

    // The caption's red text in its box at the bottom left, which held no
    // red before the pointer came over the tile.
    const velko_test::Image caption = velko_test::ReadFrame(dir / "caption.png");
    ASSERT_EQ(caption.width, 400);
    const auto redInBox = [](const velko_test::Image& image) {
        return velko_test::CountPixels(image, 0, image.height * 85 / 100, image.width / 2, image.height, IsRed);
    };
    EXPECT_EQ(redInBox(tiles), 0);
    EXPECT_GT(redInBox(caption), 100);

    // Alt+S saved the texture under the pointer in the working directory.
    EXPECT_TRUE(run.Has("Resource saved successfully to file: ShotRed.dds")) << run.out;
    const std::string dds = velko_test::ReadBytes(dir / "ShotRed.dds");
    ASSERT_GE(dds.size(), 128u);
    EXPECT_EQ(dds.substr(0, 4), "DDS ");
    uint32_t height = 0, width = 0;
    std::memcpy(&height, dds.data() + 12, 4);
    std::memcpy(&width, dds.data() + 16, 4);
    EXPECT_EQ(width, 64u);
    EXPECT_EQ(height, 64u);
    EXPECT_LT(run.At("Texture Visualization Enabled"), run.At("Resource saved successfully"));
    EXPECT_LT(run.At("Resource saved successfully"), run.At("Texture Visualization Disabled"));
}

} // namespace
