// The default keys of the sample demo pressed as a person would, under a
// private X server with xdotool: velko -debug on a scratch copy of the demo
// with a probe added to its draw script, which prints every frame the active
// camera, its distance from the fly-path camera, whether the demo timer is
// paused, the sound track's state and position and the demo time, and the
// override technique. Then without -debug: W and F2. Skipped when the tools
// are missing. (The pointer's hidden state under G is checked in process,
// where the window layer's cursor count can be read.)
#include "tests/engine/program/program_support.h"
#include "tests/fixtures/XvfbServer.h"
#include "tests/foundation/file_test_support.h"
#include "tests/framework/frame_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

const char* kProbe =
    "\n"
    "local draw = DrawOrrery\n"
    "function DrawOrrery()\n"
    "  draw()\n"
    "  local cm = Velko.CM\n"
    "  local active, fly = cm:GetActiveCamera(), cm:GetCameraByName('Flypath')\n"
    "  local track = Velko.Config.demoModes[1].soundTrack\n"
    "  print(string.format('probe %s %.3f %s %s %.3f %.3f %s', cm:GetCameraName(active),\n"
    "    (active:GetPosition() - fly:GetPosition()):Length(), tostring(Velko.demoTimer:IsPaused()),\n"
    "    tostring(track:IsPlaying()), track:GetCurrentPosition(), Velko.demoTimer:GetTime(),\n"
    "    '[' .. Velko.EM:GetActiveOverrideTechniqueName() .. ']'))\n"
    "end\n";

struct Probe
{
    std::string camera, paused, playing, override;
    double fromFlypath = 0, position = 0, demoTime = 0;
};

std::vector<Probe> Probes(const velko_test::ProgramRun& run)
{
    std::vector<Probe> probes;
    for (const std::string& line : run.After("probe "))
    {
        char camera[64] = {}, paused[8] = {}, playing[8] = {}, override[64] = {};
        Probe p;
        if (std::sscanf(line.c_str(), "%63s %lf %7s %7s %lf %lf %63s", camera, &p.fromFlypath, paused, playing,
                        &p.position, &p.demoTime, override) == 7)
        {
            p.camera = camera;
            p.paused = paused;
            p.playing = playing;
            p.override = override;
            probes.push_back(p);
        }
    }
    return probes;
}

// The index of the first probe from start on for which is holds, or the
// number of probes.
template <typename Test>
size_t Find(const std::vector<Probe>& probes, size_t start, Test is)
{
    while (start < probes.size() && !is(probes[start]))
        ++start;
    return start;
}

class DemoKeysUnderX : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool"})
            if (!OnPath(tool))
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(server.Start("640x480x24")) << "Xvfb did not start";
        server.MakeCurrent();
        velko_test::CopyDemoRun(VELKO_DEMO_DIR, dir.Path());
        std::ofstream script(dir / "Scripts/Orrery.lua", std::ios::app);
        script << kProbe;
    }
    // velko with the options while the driver's keys go to its window (after
    // the loading screen); Alt+F4 ends the run. Tried again when a slow run
    // missed a step (done says whether it did not).
    template <typename Done>
    velko_test::ProgramRun Play(const std::vector<std::string>& options, const std::string& keys, Done done)
    {
        velko_test::WriteBytes(dir / "driver.sh",
                               "cd '" + dir.Path() +
                                   "'\n"
                                   "id=$(timeout 30 xdotool search --sync --onlyvisible --name '^Orrery$' | head -1)\n"
                                   "xdotool windowfocus --sync $id sleep 2\n" +
                                   keys + "\nxdotool key --window $id alt+F4\n");
        velko_test::ProgramRun run;
        for (int attempt = 1; attempt <= 3; ++attempt)
        {
            pid_t driver = Spawn({"sh", (dir / "driver.sh").c_str()});
            EXPECT_GT(driver, 0);
            run = velko_test::RunProgram(VELKO_PROGRAM, dir.Path(), options, {{"VELKO_LOG_VIEWER", ""}});
            waitpid(driver, nullptr, 0);
            if (run.exitCode == 0 && done(run))
                break;
        }
        return run;
    }

    Xvfb server;
    velko_test::TempDir dir;
};

TEST_F(DemoKeysUnderX, DebugKeysReachTheirBindings)
{
    const std::string keys = "xdotool key Print sleep 0.5\n"
                             "xdotool key f sleep 0.4 keydown Up sleep 0.8 keyup Up sleep 0.4 key f sleep 0.5\n"
                             "xdotool key g sleep 0.5 key g sleep 0.5\n"
                             "xdotool key F4 sleep 0.5\n"
                             "xdotool key p sleep 0.8 key p sleep 0.8";
    const velko_test::ProgramRun run = Play({"-debug"}, keys, [](const velko_test::ProgramRun& r) {
        return r.Has("Manual Camera Disabled") && r.Has("ArcBall Camera Disabled") &&
               r.Has("Started draw-script reload...") && r.Has("probe Flypath 0.000 true");
    });
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.Errors(), "");
    const std::vector<Probe> probes = Probes(run);
    ASSERT_FALSE(probes.empty()) << run.out;

    // Print: the frame of the window's size.
    const velko_test::Image shot = velko_test::ReadFrame(dir / "VelkoScreenshot0000.png");
    ASSERT_EQ(shot.width, 480);
    ASSERT_EQ(shot.height, 270);
    EXPECT_GT(velko_test::CountPixels(shot, 0, 0, 480, 270,
                                      [](const unsigned char* p) { return p[0] + p[1] + p[2] > 200; }),
              1000);

    // F, Up held: the free-flight camera away from the fly-path; F again:
    // the fly-path's camera.
    size_t at = Find(probes, 0, [](const Probe& p) { return p.camera == "_ManualCamera"; });
    ASSERT_LT(at, probes.size()) << run.out;
    at = Find(probes, at, [](const Probe& p) { return p.camera == "_ManualCamera" && p.fromFlypath > 1.0; });
    EXPECT_LT(at, probes.size()) << "the camera moved";
    at = Find(probes, at, [](const Probe& p) { return p.camera == "Flypath"; });
    ASSERT_LT(at, probes.size());
    EXPECT_EQ(probes[at].fromFlypath, 0.0);

    // G: arc-ball, then the fly-path again.
    at = Find(probes, at, [](const Probe& p) { return p.camera == "_ArcBallCamera"; });
    ASSERT_LT(at, probes.size()) << run.out;
    at = Find(probes, at, [](const Probe& p) { return p.camera == "Flypath"; });
    ASSERT_LT(at, probes.size());

    // F4 reloads the draw scripts, the probe with them.
    EXPECT_TRUE(run.Has("Started draw-script reload...")) << run.out;

    // P: paused with the track stopped; P again: the track plays on from
    // the demo time.
    at = Find(probes, at, [](const Probe& p) { return p.paused == "true"; });
    ASSERT_LT(at, probes.size()) << run.out;
    EXPECT_EQ(probes[at].playing, "false");
    at = Find(probes, at, [](const Probe& p) { return p.paused == "false"; });
    ASSERT_LT(at, probes.size()) << run.out;
    EXPECT_EQ(probes[at].playing, "true");
    EXPECT_NEAR(probes[at].position, probes[at].demoTime, 0.1);
}

TEST_F(DemoKeysUnderX, WithoutDebugModeWIsWireframeAndF2DoesNothing)
{
    const velko_test::ProgramRun run =
        Play({}, "xdotool key w sleep 0.5 key F2 sleep 0.5 key Print sleep 0.5 key w sleep 0.5",
             [](const velko_test::ProgramRun& r) { return r.Has("[Wireframe]") && r.Has("[]"); });
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.Errors(), "");
    const std::vector<Probe> probes = Probes(run);
    size_t at = Find(probes, 0, [](const Probe& p) { return p.override == "[Wireframe]"; });
    ASSERT_LT(at, probes.size()) << run.out;
    at = Find(probes, at, [](const Probe& p) { return p.override == "[]"; });
    EXPECT_LT(at, probes.size()) << "a second W";
    EXPECT_FALSE(run.Has("Starting effect re-load")) << "F2 is bound in debug mode only";
    EXPECT_FALSE(std::ifstream(dir / "VelkoScreenshot0000.png").good()) << "so is Print";
}

} // namespace
