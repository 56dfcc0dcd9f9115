// velko with the framework end to end, one process per case in a directory of
// its own: draw scripts that look at the framework's shut-down, shots,
// restarts and tables, a demo of an object list (a model, a fly-path camera
// and a light set) drawn by property, and the text drawn with the demo's
// font.
#include "tests/engine/program/program_support.h"
#include "tests/foundation/file_test_support.h"
#include "tests/framework/frame_image.h"
#include "tests/framework/scene_fixture.h"
#include "tests/fixtures/ZipBuilder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using velko_test::ProgramRun;
using velko_test::ReadAll;
using velko_test::RunProgram;
using velko_test::TempDir;
using velko_test::Image;
using velko_test::ReadFrame;
using velko_test::Near;

// Runs velko as a separate process and judges it from outside: by its exit code, its printed text
// or log, the files it leaves and the pixels of its dumped frames. A case writes its inputs (the
// ini file, a draw script and, where needed, models, fly paths or the font) before the run and
// reads the results back from the same directory. VelkoProgramTest holds that path and the
// benchmark fixture builds on it, while the launch case copies the demo's run instead. Many checks
// tie a time in the draw script to the update interval on the command line and to a frame number,
// so these three have to change together.
const std::vector<std::pair<std::string, std::string>> kEnv = {{"VELKO_LOG_VIEWER", ""}};

// The ERROR and CRITICAL lines of a log text, but for the font fallbacks
// (the internal font's and the texture visualizer's) of runs without a font
// archive.
std::string Errors(const std::string& log)
{
    // An empty result means that no line counted as an error, which is why callers compare it with
    // "" and a failure prints the offending lines. The two font messages are dropped by their
    // exact text: if their wording changes in velko, the cases that run without the font archive
    // begin to fail here.
    std::string errors;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if ((line.find("ERROR: ") != std::string::npos || line.find("CRITICAL: ") != std::string::npos) &&
            line.find("Font file: defaultfont.vef2 not found") == std::string::npos &&
            line.find("Couldn't load default font for texture visualizer.") == std::string::npos)
            errors += line + "\n";
    return errors;
}

// The names of the frame dumps in dir, in order.
std::vector<std::string> FrameFiles(const std::string& dir)
{
    // directory_iterator gives its entries in no set order, so the names are sorted before anyone
    // takes the first or the last. Plain string order equals frame order because the numbers are
    // padded with zeros: Frame0009.png comes before Frame0010.png. The rfind from position 0
    // accepts a name that begins with "Frame", not one that merely contains it.
    std::vector<std::string> frames;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().rfind("Frame", 0) == 0)
            frames.push_back(entry.path().filename().string());
    std::sort(frames.begin(), frames.end());
    return frames;
}

// googletest builds a new fixture object for each test, and with it a new directory, so files
// written or dumped by one case cannot be seen by another.
class VelkoProgramTest : public ::testing::Test
{
protected:
    // A demo of one mode whose draw script is script (its command: "Draw()").
    void WriteDemo(const std::string& script, const std::string& moreIni = "")
    {
        // Without an overwrite option this copy throws when a file is already there, so WriteDemo
        // is to be called once per test. The copy also gives the test an Effects directory of its
        // own, to which it can add effects afterwards.
        std::filesystem::copy(VELKO_DEMO_EFFECTS, dir / "Effects", std::filesystem::copy_options::recursive);
        // moreIni comes after the default window size, so a case can set the size again and its
        // later assignment holds: the cases that add 320 by 240 do get frames of that size. It
        // also comes before the DemoMode entry. Each added setting needs its own line end, or it
        // runs into the text that follows.
        velko_test::WriteBytes(dir / "Velko.ini", "display.windowWidth = 64\ndisplay.windowHeight = 48\n"
                                                      "logoQuad = false\nlaunchModeQuad = false\n" + moreIni +
                                                      "DemoMode { name = 'Test', scriptFileName = 'Test.lua', "
                                                      "command = 'Draw()' }\n");
        velko_test::WriteBytes(dir / "Test.lua", script);
    }
    ProgramRun Run(const std::vector<std::string>& options)
    {
        // velko runs inside the test's directory, so the relative file names in the ini file, the
        // scripts and the options resolve there, and frame dumps and logs land where the test
        // looks for them.
        return RunProgram(VELKO_PROGRAM, dir.Path(), options, kEnv);
    }

    TempDir dir;
};

TEST_F(VelkoProgramTest, AtExitCallbacksRunOnceInOrderAtShutDown)
{
    // The comment line that begins with two slashes is a syntax error in plain Lua, so this script
    // loads only if draw scripts go through velko's own dialect.
    WriteDemo("function Initialize()\n"
              "  Velko.AtExit(function() print('AtExit one') end)\n"
              "  Velko.AtExit(function() print('AtExit two') end)\n"
              "end\n"
              "// The script dialect holds in draw scripts.\n"
              "function Draw() end\n");
    ProgramRun run = Run({"-numFrames", "1", "-noErrorLog"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.Count("AtExit one"), 1u) << run.out;
    EXPECT_EQ(run.Count("AtExit two"), 1u) << run.out;
    // The three comparisons chain the output into one order: the memory report, the first
    // callback, the second, then the exit message. A callback that ran too early, too late or out
    // of turn breaks one link of it.
    EXPECT_LT(run.At("Current memory usage: "), run.At("AtExit one"));
    EXPECT_LT(run.At("AtExit one"), run.At("AtExit two"));
    EXPECT_LT(run.At("AtExit two"), run.At("Normal application exit"));
    EXPECT_EQ(Errors(run.out), "");
}

TEST_F(VelkoProgramTest, TheShotListIsSeenByTheDrawScript)
{
    // The script prints 'none' when there is no current shot, so a missing shot shows up as a
    // wrong name in the comparison below and not as a script error.
    WriteDemo("function Draw()\n"
              "  local shot = Velko.GetCurrentShot()\n"
              "  print(string.format('Shot %.2f %s %d', Velko.demoTimer:GetTime(), shot and shot.Name or 'none',\n"
              "                      Velko.GetAnimationFPS()))\n"
              "end\n",
              "shotListFileName = 'Shots.lua'\n");
    velko_test::WriteBytes(dir / "Shots.lua", "FPS = 24\n"
                                              "Shot { Name = 'Opening', StartFrame = 1, EndFrame = 25 }\n"
                                              "Shot { Name = 'Second', StartFrame = 25, EndFrame = 100 }\n");
    // Four frames 0.5 s apart fall at 0, 0.5, 1 and 1.5 s, which are animation frames 1, 13, 25
    // and 37. Frame 25 is both the end of 'Opening' and the start of 'Second', so the third line
    // settles which shot owns a shared boundary: the later one.
    ProgramRun run = Run({"-numFrames", "4", "-fixedUpdateInterval", "0.5", "-noErrorLog"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(Errors(run.out), "");
    int lines = 0;
    // Searching on from at + 1 finds the next line without finding the same one again. Any other
    // output holding "Shot " would be parsed too and would stop the test at the assertion on
    // sscanf.
    for (size_t at = run.out.find("Shot "); at != std::string::npos; at = run.out.find("Shot ", at + 1))
    {
        double time = 0;
        char name[32] = {};
        int fps = 0;
        // The width 31 leaves room for the terminating zero in the 32 bytes of name. %s also stops
        // at white space, so the shot names in the list have to be single words.
        ASSERT_EQ(sscanf(run.out.c_str() + at, "Shot %lf %31s %d", &time, name, &fps), 3);
        EXPECT_EQ(fps, 24);
        // Frame 1 + 24 t: the second shot from 1 second on.
        EXPECT_STREQ(name, time < 1.0 ? "Opening" : "Second") << time;
        ++lines;
    }
    EXPECT_EQ(lines, 4) << run.out;
    // The loop alone would also pass if the timer stood still and all four lines said 'Opening';
    // this makes sure the run got as far as the second shot.
    EXPECT_NE(run.out.find("Second"), std::string::npos) << run.out;
}

TEST_F(VelkoProgramTest, ARestartUnderOnceQuitsAtTheNextFrame)
{
    // Frame 2 (counted from 0) runs at 0.2 s; the next one, at 0.1 s after the
    // restart, is earlier: "-once" ends there.
    WriteDemo("function OnDemoRestart() print('OnDemoRestart ran') end\n"
              "function Draw()\n"
              "  print('Drawing frame ' .. Velko.demoTimer:GetTime())\n"
              "  if Velko.demoTimer:GetTime() > 0.15 then Velko.RestartDemo() end\n"
              "end\n");
    // The limit of ten frames ends the run even if "-once" fails to, and the count of drawn frames
    // then gives it away.
    ProgramRun run = Run({"-once", "-fixedUpdateInterval", "0.1", "-numFrames", "10", "-noErrorLog"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.Count("OnDemoRestart ran"), 1u) << run.out;
    // The frames at 0, 0.1 and 0.2 s are drawn and the third asks for the restart. The script's
    // threshold of 0.15 lies midway between two frame times, so rounding in the timer cannot move
    // the restart to another frame.
    EXPECT_EQ(run.Count("Drawing frame "), 3u) << run.out;
    EXPECT_EQ(Errors(run.out), "");
}

TEST_F(VelkoProgramTest, DrawScriptsSeeTheEnginesObjectLightTable)
{
    // The type is printed from Initialize, so the table has to exist before the first Draw.
    // tolua.type gives the name of the bound type, which tells the engine's table from a plain Lua
    // one or nil.
    WriteDemo("function Initialize() print('objToLightMapping ' .. tolua.type(Velko.objToLightMapping)) end\n"
              "function Draw() end\n");
    ProgramRun run = Run({"-numFrames", "1", "-noErrorLog"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(run.Has("objToLightMapping VeObjectLightTable")) << run.out;
    EXPECT_EQ(Errors(run.out), "");
}

TEST_F(VelkoProgramTest, ADrawScriptDrawsIntoItsOwnTargetsAndReloadsWithoutRemakingThem)
{
    // Frame 1 reloads the draw scripts as F4 does; Initialize asks for the
    // same target and depth buffer again.
    WriteDemo("function Initialize()\n"
              "  local w, h = Velko.WM:GetWindowWidth(), Velko.WM:GetWindowHeight()\n"
              "  target = Velko.CreateRenderTarget({ Name = 'Offscreen', Width = w, Height = h })\n"
              "  depth = Velko.CreateDepthBuffer({ Name = 'OffscreenDepth', Width = w, Height = h })\n"
              "  targetView = Velko.CreateRenderableView({ Resource = target })\n"
              "  depthView = Velko.CreateDepthStencilView({ Resource = depth })\n"
              "  local camera = Velko.CM:CreateCamera('Offscreen')\n"
              "  Velko.CM:SetActiveCamera(camera)\n"
              "  camera:SetPosition(VePoint3(0, 0, 5))\n"
              "  camera:SetLookAt(VePoint3(0, 0, 0), VeVector3(0, 1, 0))\n"
              "  camera:SetFrustum(45, w / h, 0.1, 100)\n"
              "  box = VeBox()\n"
              "  box:SetColor(VeVector3(1, 1, 0))\n"
              "  print(string.format('Resources %d %d', Velko.GRM:GetTextureCount(),\n"
              "                      #Velko.Internal.ResourceCountedPointers))\n"
              "end\n"
              "function Draw()\n"
              "  local time = Velko.demoTimer:GetTime()\n"
              "  if time > 0.05 and time < 0.15 then Velko.ReloadDrawScripts() end\n"
              "  local rm, grm = Velko.RM, Velko.GRM\n"
              "  rm:SetRenderTargets(1, { targetView }, depthView)\n"
              "  rm:SetClearColor(VeVector4(0.2, 0.6, 0.4, 1))\n"
              "  rm:Clear(true, true, false)\n"
              "  box:Draw()\n"
              "  rm:SetRenderTargets(1, { grm:GetBackBufferView() }, grm:GetDefaultZBufferView())\n"
              "  if not target:Blit(grm:GetBackBuffer()) then print('Blit refused') end\n"
              "end\n",
              "display.windowWidth = 320\ndisplay.windowHeight = 240\n");
    // With frames at 0, 0.1 and 0.2 s, the script's window from 0.05 to 0.15 holds just the middle
    // one, so the scripts are reloaded a single time and the dumps show a frame before, at and
    // after the reload.
    ProgramRun run = Run({"-numFrames", "3", "-dumpFrames", "-fixedUpdateInterval", "0.1", "-noErrorLog"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(Errors(run.out), "") << run.out;
    EXPECT_TRUE(run.Has("Reloaded all draw scripts")) << run.out;
    EXPECT_FALSE(run.Has("Blit refused")) << run.out;
    std::vector<std::string> counts;
    // Initialize prints its "Resources" line at the start and again at the reload, so two lines
    // are expected. They are compared as whole text: one more texture or one more counted pointer
    // makes them differ.
    for (size_t at = run.out.find("Resources "); at != std::string::npos; at = run.out.find("Resources ", at + 1))
        counts.push_back(run.out.substr(at, run.out.find('\n', at) - at));
    ASSERT_EQ(counts.size(), 2u) << run.out;
    EXPECT_EQ(counts[0], counts[1]) << "the reload made nothing";

    // The target's clear colour at the bottom (the on-screen log writes at
    // the top) and the box's yellow squares around the centre.
    const int clear[3] = {51, 153, 102};
    // Both colours are the script's values times 255: the clear colour 0.2, 0.6, 0.4 gives 51,
    // 153, 102, and the box's 1, 1, 0 gives 255, 255, 0.
    const int yellow[3] = {255, 255, 0};
    for (const char* name : {"Frame0000.png", "Frame0001.png", "Frame0002.png"})
    {
        Image image = ReadFrame(dir / name);
        ASSERT_EQ(image.width, 320) << name;
        ASSERT_EQ(image.height, 240) << name;
        EXPECT_TRUE(Near(image.At(0, 239), clear)) << name << ": the target's clear colour";
        EXPECT_TRUE(Near(image.At(319, 239), clear)) << name;
        EXPECT_TRUE(Near(image.At(160, 200), clear)) << name;
        int boxPixels = 0;
        // The block is 40 by 40 pixels around the centre (160, 120) of the frame, 1600 in all, so
        // more than a quarter of it has to be near yellow. The box need not fill the block.
        for (int y = 100; y < 140; ++y)
            for (int x = 140; x < 180; ++x)
                boxPixels += Near(image.At(x, y), yellow, 40) ? 1 : 0;
        EXPECT_GT(boxPixels, 400) << name << ": the box";
    }
}

// Draws with the active camera's view and projection in the colour of the
// object's first light, black without one.
const char* kLitEffect =
    "Stream Geometry { float3 POSITION }\n"
    "StreamMap Input { Geometry }\n"
    "Matrix mViewProj <AppUpdate = \"ViewProjMatrix\">\n"
    "Vector cLights[2] <AppUpdate = \"LightColor\">\n"
    "Int nLights <AppUpdate = \"NumLights\">\n"
    "Technique Main { Pass P {\n"
    "  StreamMap = Input\n"
    "  CullMode = NONE\n"
    "  VertexShader(HLSL)\n"
    "    cbuffer Camera { float4x4 mViewProj; };\n"
    "    float4 main(float3 p : POSITION) : SV_Position { return mul(mViewProj, float4(p, 1.0f)); }\n"
    "  EndVertexShader\n"
    "  PixelShader(HLSL)\n"
    "    cbuffer Lights { float4 cLights[2]; int nLights; };\n"
    "    float4 main() : SV_Target { return nLights > 0 ? float4(cLights[0].rgb, 1) : float4(0, 0, 0, 1); }\n"
    "  EndPixelShader\n"
    "} }\n";

TEST_F(VelkoProgramTest, AnObjectListsModelFlownByItsCameraInItsLight)
{
    // The script picks objects by the property "Lit", which the object list below gives to the
    // square; the two strings have to match or nothing is drawn. The demo length of 2 is the
    // duration written into the fly path.
    WriteDemo("// Draws what carries \"Lit\" in the light set's light.\n"
              "function Draw()\n"
              "  local rm = Velko.RM\n"
              "  rm:SetClearColor(VeVector4(0, 0, 0, 1))\n"
              "  rm:Clear(true, true, true)\n"
              "  if Velko.GetDemoLength() != 2 then\n"
              "    print('Unexpected demo length ' .. Velko.GetDemoLength())\n"
              "  end\n"
              "  Velko.DrawObjects({ DrawProperty = \"Lit\" })\n"
              "end\n",
              "objectListFileName = 'Objects.ini'\n");
    velko_test::WriteBytes(dir / "Objects.ini", "// The square, the camera that flies past it and its light.\n"
                                                "Object { Name = 'Square', Object = 'Square.veo2', "
                                                "Properties = { 'Lit' } }\n"
                                                "Camera { Name = 'Flyby', Flypath = 'Flyby.vea' }\n"
                                                "LightSet { FileName = 'Lights.vea' }\n");
    // The effect is added to the test's copy of the effects, so it has to follow WriteDemo. The
    // model written next refers to it by file name and to its technique "Main".
    velko_test::WriteBytes(dir / "Effects/Lit.vefx", kLitEffect);
    ASSERT_TRUE(velko_test::WriteSquareModel(dir / "Square.veo2", "Lit.vefx", "Main", 0, 0));
    // From x = 0 to 2 at z = 6 in two seconds, looking down -z at the square.
    ASSERT_TRUE(velko_test::WriteFlypath(dir / "Flyby.vea", 2, {0, 0, 6}, {2, 0, 6}));
    ASSERT_TRUE(velko_test::WriteLightSet(dir / "Lights.vea", "Lamp", {0, 1, 0, 1}, {0, 0, 1}));

    ProgramRun run = Run({"-once", "-fixedUpdateInterval", "0.1", "-dumpFrames", "-numFrames", "100"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    std::vector<std::string> frames = FrameFiles(dir.Path());
    // The demo restarts once its time passes the fly-path's 2 s, and "-once"
    // ends the run there.
    ASSERT_GE(frames.size(), 20u);
    // Steps of 0.1 s from 0 to 2 s make 21 frames. The range from 20 to 23 leaves room for
    // rounding in the summed time and for the frame at which the restart is noticed, yet lies far
    // below the limit of 100 that would end a run without a restart.
    EXPECT_LE(frames.size(), 23u);

    // The lamp is written with the colour 0, 1, 0, 1 and the pixel shader returns the first
    // light's colour without shading, so the square comes out as 0, 255, 0. Without a light the
    // shader gives black, which the checks on the square would catch.
    const int green[3] = {0, 255, 0};
    Image first = ReadFrame(dir / frames.front());
    // The next to last frame stands for the end of the flight, so the check does not depend on
    // what the frame at the restart shows.
    Image last = ReadFrame(dir / frames[frames.size() - 2]);
    ASSERT_EQ(first.width, 64);
    ASSERT_EQ(last.width, 64);
    // At first the camera looks straight at the square; at the end it has
    // moved right, and the square stands left of the centre.
    EXPECT_TRUE(Near(first.At(32, 24), green, 8)) << "the square in the lamp's colour";
    const int black[3] = {0, 0, 0};
    EXPECT_TRUE(Near(first.At(2, 2), black)) << "cleared around it";
    EXPECT_TRUE(Near(last.At(32, 24), black)) << "the camera moved on";
    EXPECT_TRUE(Near(last.At(20, 24), green, 8)) << "the square left of the centre";

    std::string log = ReadAll(dir / "VelkoLog.txt");
    EXPECT_EQ(Errors(log), "") << log;
    // The script prints this message only when the length is not 2, so its absence shows that the
    // fly path's duration had become the demo length in each frame drawn.
    EXPECT_EQ(log.find("Unexpected demo length"), std::string::npos) << log;
}

// The number of bright pixels (every channel above 128) in the rectangle.
int BrightPixels(const Image& image, int x0, int y0, int x1, int y1)
{
    // All three channels have to be bright, so saturated colours such as pure red or yellow do not
    // count as text, while white and light grey do.
    return velko_test::CountPixels(image, x0, y0, x1, y1,
                                   [](const unsigned char* p) { return p[0] > 128 && p[1] > 128 && p[2] > 128; });
}

TEST_F(VelkoProgramTest, TheLatestLogLineShowsThenGoes)
{
    // Lines of the start fade within the short duration; the line printed at
    // frame 10 shows in white from that frame and is gone 0.2 s later.
    WriteDemo("frame = -1\n"
              "function Initialize() Velko.Internal._gLogDisplayer:SetDisplayDuration(0.2) end\n"
              "function Draw()\n"
              "  frame = frame + 1\n"
              "  Velko.RM:SetClearColor(VeVector4(0, 0, 0, 1))\n"
              "  Velko.RM:Clear(true, true, false)\n"
              "  if frame == 10 then print('A line for the screen') end\n"
              "end\n");
    // WriteDemo does not copy the font. Without it the log displayer would use its fallback font,
    // and the checks for font messages and warnings below would fail.
    std::filesystem::copy(std::string(VELKO_DEMO_DIR) + "/defaultfont.vef2", dir / "defaultfont.vef2");
    // The display duration of 0.2 s is about six frames of 1/30 s, so the line printed at frame 10
    // goes at around frame 16. The checks stay clear of that edge: frames 10 and 12 must show it,
    // 18 and 19 must not. Frame 9, at 0.3 s, is late enough for the start-up lines to have gone.
    ProgramRun run = Run({"-numFrames", "20", "-dumpFrames", "-fixedUpdateInterval", "0.0333333", "-noErrorLog"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_FALSE(run.Has("Unable to load default font")) << run.out;
    EXPECT_FALSE(run.Has("WARNING")) << run.out;
    // Counts the bright pixels in the top 20 rows of a dumped frame. The script counts its frames
    // from 0 as the dump names do, since it starts at -1 and adds one before use, so frame 10 here
    // is the one that printed the line.
    auto ink = [&](int frame) {
        char name[32];
        snprintf(name, sizeof(name), "Frame%04d.png", frame);
        Image image = ReadFrame(dir / name);
        EXPECT_EQ(image.width, 64) << name;
        return BrightPixels(image, 0, 0, 64, 20);
    };
    EXPECT_EQ(ink(9), 0);
    EXPECT_GT(ink(10), 10);
    EXPECT_GT(ink(12), 10);
    EXPECT_EQ(ink(18), 0);
    EXPECT_EQ(ink(19), 0);
}

TEST_F(VelkoProgramTest, WithoutTheFontArchiveTheSystemFontDraws)
{
    WriteDemo("function Draw()\n"
              "  Velko.RM:SetClearColor(VeVector4(0, 0, 0, 1))\n"
              "  Velko.RM:Clear(true, true, false)\n"
              "  print('A line for the screen')\n"
              "end\n");
    // The script prints in each Draw, so a fresh line is on the screen in the second frame
    // whatever the display duration. The font messages are expected here and are checked one by
    // one.
    ProgramRun run = Run({"-numFrames", "2", "-dumpFrames", "-noErrorLog"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.Count("Unable to load default font.  Falling back to D3DX fonts"), 1u) << run.out;
    EXPECT_TRUE(run.Has("Unable to load font for log displayer.  Attempting fallback to D3DX fonts.")) << run.out;
    EXPECT_GT(BrightPixels(ReadFrame(dir / "Frame0001.png"), 0, 0, 64, 20), 10);
}

TEST_F(VelkoProgramTest, AScreenShotHoldsTheBackBufferWithAlpha)
{
    WriteDemo("function Draw()\n"
              "  Velko.RM:SetClearColor(VeVector4(1, 0.5, 0, 1))\n"
              "  Velko.RM:Clear(true, true, false)\n"
              "  if Velko.demoTimer:GetTime() > 0.15 and not shot then\n"
              "    shot = true\n"
              "    Velko.SaveScreenShot()\n"
              "  end\n"
              "end\n");
    // The frames fall at 0, 0.1 and 0.2 s, so the script's test for more than 0.15 s first holds
    // in the last one. The global shot keeps the picture to a single one if more frames are run.
    ProgramRun run = Run({"-numFrames", "3", "-fixedUpdateInterval", "0.1", "-noErrorLog"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(run.Has("Screenshot saved to file VelkoScreenshot0000.png")) << run.out;
    EXPECT_EQ(Errors(run.out), "");
    // libpng's simplified interface needs the structure zeroed and its version set before the
    // first call; otherwise the call fails.
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    // This reads just the header, whose format flags tell whether the file itself has an alpha
    // channel. The pixels are read separately below.
    ASSERT_TRUE(png_image_begin_read_from_file(&png, (dir / "VelkoScreenshot0000.png").c_str()));
    EXPECT_EQ(png.width, 64u);
    EXPECT_EQ(png.height, 48u);
    EXPECT_TRUE(png.format & PNG_FORMAT_FLAG_ALPHA) << "saved with alpha";
    // The read was begun but not finished, so libpng still holds its state for this image, and
    // this releases it. The checks before it are of the EXPECT kind, so a failure there does not
    // skip it.
    png_image_free(&png);
    Image image = ReadFrame(dir / "VelkoScreenshot0000.png");
    // The clear colour 1, 0.5, 0 times 255 is 255, 127.5, 0, and the middle value is taken as 128.
    const int orange[3] = {255, 128, 0};
    EXPECT_TRUE(Near(image.At(32, 24), orange)) << (int)image.At(32, 24)[0] << " " << (int)image.At(32, 24)[1];
    EXPECT_EQ(image.At(32, 24)[3], 255);
}

}  // namespace

namespace
{

// Red ink needs a strong red channel with weak green and blue, so white or orange pixels do not
// count: the launch model's orange has a green value of 130, above the limit of 90.
bool RedInk(const unsigned char* p) { return p[0] > 150 && p[1] < 90 && p[2] < 90; }
// Looks at the red channel alone, so it accepts white, red and orange alike. That makes it a wide
// net where a region has to be empty, but it cannot tell the title from the prompt.
bool LightInk(const unsigned char* p) { return p[0] > 150; }

TEST(VelkoLaunchProgram, TheLaunchScreenShowsTheTitleThePromptAndTheLaunchModel)
{
    TempDir dir;
    velko_test::CopyDemoRun(VELKO_DEMO_DIR, dir.Path());
    ProgramRun run = RunProgram(VELKO_PROGRAM, dir.Path(),
                                {"-launch", "-numFrames", "4", "-fixedUpdateInterval", "0.1", "-dumpFrames"}, kEnv);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    std::string log = ReadAll(dir / "VelkoLog.txt");
    EXPECT_EQ(Errors(log), "") << log;
    const int blue[3] = {25, 38, 150};
    const int orange[3] = {250, 130, 10};
    const int orreryClear[3] = {15, 20, 41};
    for (const char* name : {"Frame0000.png", "Frame0001.png", "Frame0003.png"})
    {
        Image image = ReadFrame(dir / name);
        ASSERT_EQ(image.width, 480) << name;
        ASSERT_EQ(image.height, 270) << name;
        // The title in red in the band around 0.1 of the height, the prompt
        // around 0.85, neither elsewhere.
        EXPECT_GT(velko_test::CountPixels(image, 0, 0, 480, 70, RedInk), 100) << name;
        // With a height of 270 the title's 0.1 is row 27, inside the band from 0 to 70, and the
        // prompt's 0.85 is about row 230, inside the band from 200 to 270.
        EXPECT_GT(velko_test::CountPixels(image, 0, 200, 480, 270, LightInk), 100) << name;
        // The left 100 columns above the prompt have to be free of light, red and orange pixels,
        // so neither the title nor the model's orange may reach that far left.
        EXPECT_EQ(velko_test::CountPixels(image, 0, 0, 100, 200, LightInk), 0) << name;
        // The launch model's texels in the middle.
        EXPECT_TRUE(Near(image.At(150, 100), blue, 8)) << name;
        EXPECT_TRUE(Near(image.At(116, 130), orange, 8)) << name;
        // No trace of the orrery: its clear colour nowhere.
        auto orrery = [&](const unsigned char* p) { return Near(p, orreryClear, 4); };
        EXPECT_EQ(velko_test::CountPixels(image, 0, 0, 480, 270, orrery), 0) << name;
    }
}

}  // namespace

namespace
{

// A fixture demo for the benchmark: a fly-path camera of 1 s (which sets the
// demo length) over a cleared frame, at 320 by 240 with the demo's font.
class VelkoBenchmarkProgramTest : public VelkoProgramTest
{
protected:
    // Objects.ini and the fly path are written in both cases; flypath decides only whether the ini
    // file names the object list. An ASSERT that fails in this helper returns from the helper, not
    // from the test that called it.
    void WriteBenchmarkDemo(bool flypath)
    {
        WriteDemo("function Draw()\n"
                  "  Velko.RM:SetClearColor(VeVector4(0, 0, 0.5, 1))\n"
                  "  Velko.RM:Clear(true, true, false)\n"
                  "end\n",
                  "display.windowWidth = 320\ndisplay.windowHeight = 240\n" +
                      std::string(flypath ? "objectListFileName = 'Objects.ini'\n" : ""));
        std::filesystem::copy(std::string(VELKO_DEMO_DIR) + "/defaultfont.vef2", dir / "defaultfont.vef2");
        velko_test::WriteBytes(dir / "Objects.ini", "Camera { Name = 'Fly', Flypath = 'Fly.vea' }\n");
        ASSERT_TRUE(velko_test::WriteFlypath(dir / "Fly.vea", 1, {0, 0, 6}, {1, 0, 6}));
    }
};

// The frames a run of a demo of that length gathers: the running sum of
// 1/30 from 0 while it stays below the length.
int GatheredFrames(double length)
{
    // Starting one step below zero makes the first tested time 0, so a length of 0.05 gives two
    // frames, at 0 and 1/30. The sum is repeated, not replaced by length times 30, because
    // rounding decides whether the step that lands next to the length still counts: for 1.0 the
    // result is 30 or 31 accordingly.
    int frames = 0;
    for (double t = -1.0 / 30; (t += 1.0 / 30) < length;)
        ++frames;
    return frames;
}

TEST_F(VelkoBenchmarkProgramTest, BenchmarkOnceWritesTheCsvAndShowsTheOverlay)
{
    WriteBenchmarkDemo(true);
    // No update interval is given here; the expected number of lines comes from GatheredFrames and
    // its steps of 1/30 s. "-once" ends the run after the fly path's one second.
    ProgramRun run = Run({"-benchmark", "-once", "-dumpFrames"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(Errors(run.out), "") << run.out;
    EXPECT_LT(run.At("Benchmark started."), run.At("Benchmark complete.")) << run.out;
    EXPECT_EQ(run.Count("Benchmark complete."), 1u);
    std::istringstream csv(ReadAll(dir / "benchmark.csv"));
    std::string line;
    int summary = 0;
    // The loop consumes the empty line as it stops, so the next getline reads the table's header.
    while (std::getline(csv, line) && !line.empty())
        ++summary;
    EXPECT_EQ(summary, 9) << "the summary lines before the empty line";
    ASSERT_TRUE(std::getline(csv, line));
    EXPECT_EQ(line, "Frame, Points, Lines, Tris, DrawIndexed, DrawNonIndexed, Clears, Locks_VB, Locks_IB, Locks_CB, FPS");
    // The first recorded line has to carry the number 21, and the numbers have to run on without a
    // gap. Comparing text up to the first comma also rejects padding or a fraction in that column.
    int expected = 21;
    while (std::getline(csv, line))
    {
        EXPECT_EQ(line.substr(0, line.find(',')), std::to_string(expected)) << line;
        // Ten commas make eleven fields, as many as the header names.
        EXPECT_EQ(std::count(line.begin(), line.end(), ','), 10) << line;
        ++expected;
    }
    // expected has moved on by one for each line read, so the difference is the number of lines.
    // It has to be ten less than the gathered frames: 30 gathered frames leave 20 lines, numbered
    // 21 to 40.
    EXPECT_EQ(expected - 21, GatheredFrames(1.0) - 10) << "one line per recorded frame";

    // The overlay's white benchmark line around 0.38 of the height, in the
    // frames of the run.
    auto white = [](const unsigned char* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; };
    Image image = ReadFrame(dir / "Frame0005.png");
    ASSERT_EQ(image.height, 240);
    // 0.38 of the height of 240 is about row 91, inside the band from 80 to 105. The clear colour
    // is a dark blue, so the background cannot count as white.
    EXPECT_GT(velko_test::CountPixels(image, 0, 80, 320, 105, white), 50);
}

TEST_F(VelkoBenchmarkProgramTest, ABenchmarkCsvInTheGlobalArchiveCountsAsTaken)
{
    WriteBenchmarkDemo(true);
    // The name is taken only inside the archive and no such file lies in the directory, so a check
    // of the directory alone would let the run write benchmark.csv. The results are expected in
    // benchmark0.csv instead.
    velko_test::ZipBuilder().Add("benchmark.csv", "in the archive").Write(dir / "Velko.karvo");
    ProgramRun run = Run({"-benchmark", "-once"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "benchmark.csv"));
    // The rfind at position 0 asks that the file begin with this summary heading, so an empty or
    // unrelated file does not pass.
    EXPECT_EQ(ReadAll(dir / "benchmark0.csv").rfind(" , Min, Max, Avg\n", 0), 0u);
}

TEST_F(VelkoBenchmarkProgramTest, WithoutAFlypathTheDemoPlaysWithoutABenchmark)
{
    WriteBenchmarkDemo(false);
    // Without a fly path there is no demo length at which the run could end, so the frame limit
    // ends it.
    ProgramRun run = Run({"-benchmark", "-numFrames", "3"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.Count("Undefined demo length (no camera flypaths loaded).  Cannot benchmark."), 1u) << run.out;
    EXPECT_FALSE(run.Has("Benchmark started.")) << run.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "benchmark.csv"));
    // The refusal to benchmark is expected as a plain message: logged as an error it would appear
    // here, and the exit code above has to stay 0.
    EXPECT_EQ(Errors(run.out), "") << run.out;
}

}  // namespace
