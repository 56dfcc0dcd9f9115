// The sample demo's sound track end to end: velko plays a scratch copy of the
// run directory headless, through a draw script that wraps the demo's and
// prints, every frame, whether the track plays, its position and the demo
// time. Without a sound device the audio manager falls back to its silent
// output, which keeps its position with the wall clock.
#include "tests/framework/frame_image.h"
#include "tests/engine/program/program_support.h"
#include "tests/foundation/file_test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace
{

const char* kProbeScript = R"(include("Scripts/Orrery.lua")
function Probe()
  DrawOrrery()
  local track = Velko.Config.demoModes[1].soundTrack
  print(string.format("probe %s %.3f %.3f", tostring(track and track:IsPlaying()),
                      track and track:GetCurrentPosition() or -1, Velko.demoTimer:GetTime()))
end
)";

struct Probe
{
    std::string playing;
    double position = 0, demoTime = 0;
};

std::vector<Probe> ProbeLines(const velko_test::ProgramRun& run)
{
    std::vector<Probe> probes;
    for (const std::string& line : run.After("probe "))
    {
        char playing[16] = {};
        Probe probe;
        if (std::sscanf(line.c_str(), "%15s %lf %lf", playing, &probe.position, &probe.demoTime) == 3)
        {
            probe.playing = playing;
            probes.push_back(probe);
        }
    }
    return probes;
}

// The demo with the probe as its draw script; extraConfig goes into the
// second configuration file after that.
velko_test::ProgramRun PlayDemo(const velko_test::TempDir& dir, const std::string& extraConfig,
                                const std::vector<std::string>& options)
{
    velko_test::CopyDemoRun(VELKO_DEMO_DIR, dir.Path());
    velko_test::WriteBytes(dir / "Scripts/Probe.lua", kProbeScript);
    velko_test::WriteBytes(dir / "Velko2.ini", "demoModes[1].scriptFileName = \"Scripts/Probe.lua\"\n"
                                               "demoModes[1].commandString = \"Probe()\"\n" +
                                                   extraConfig);
    return velko_test::RunProgram(VELKO_PROGRAM, dir.Path(), options, {{"VELKO_LOG_VIEWER", ""}});
}

// What a sanitized velko reports, if anything.
void ExpectCleanExit(const velko_test::ProgramRun& run)
{
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("Sanitizer")) << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("runtime error")) << run.err;
    EXPECT_EQ("", run.Errors());
}

TEST(DemoSoundTrack, PlaysFromTheFirstFrameAndStartsAgainWithTheDemo)
{
    velko_test::TempDir dir;
    const velko_test::ProgramRun run = PlayDemo(dir, "", {"-once", "-fixedUpdateInterval", "0.1"});
    ExpectCleanExit(run);
    EXPECT_FALSE(run.Has("Can't find audio file")) << run.out;

    const std::vector<Probe> probes = ProbeLines(run);
    // 0 to 19.9 s at 0.1 s a frame, then the frame past the demo's end,
    // which restarts it and ends the run.
    ASSERT_EQ(201u, probes.size()) << run.out;
    for (size_t i = 0; i + 1 < probes.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ("true", probes[i].playing);
        EXPECT_NEAR(i * 0.1, probes[i].demoTime, 1e-3);
        if (i > 0)
        {
            EXPECT_GE(probes[i].position, probes[i - 1].position);
        }
    }
    EXPECT_LT(probes[0].position, 5.0);
    EXPECT_GT(probes[199].position, probes[0].position);
    // The restart plays the track from its start again.
    EXPECT_EQ("true", probes[200].playing);
    EXPECT_EQ(0.0, probes[200].demoTime);
    EXPECT_LT(probes[200].position, 0.1);
    EXPECT_LT(probes[200].position, probes[199].position);
}

// Without an object list nothing is loaded, the track neither: nothing about
// sound is logged beyond the silent output's two lines, if it is used.
TEST(DemoSoundTrack, WithoutAnObjectListNoTrackIsLoaded)
{
    velko_test::TempDir dir;
    const velko_test::ProgramRun run = PlayDemo(dir, "objectListFileName = \"\"\n", {"-numFrames", "3"});
    ExpectCleanExit(run);
    const std::vector<Probe> probes = ProbeLines(run);
    ASSERT_FALSE(probes.empty()) << run.out;
    for (const Probe& probe : probes)
        EXPECT_EQ("nil", probe.playing);

    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
    {
        std::string lower = line;
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find("audio") == std::string::npos && lower.find("sound") == std::string::npos)
            continue;
        EXPECT_TRUE(line.find("Unable to init FMOD") != std::string::npos ||
                    line.find("Using dummy audio output device") != std::string::npos)
            << line;
    }
}

} // namespace
