// The engine program end to end, one process per case in a directory of its
// own: start-up, frames, frame dumps, "-once", the exit paths and shut-down.
// The test program is the engine with the tests' core package; velko runs
// the framework (its own tests are in tests/framework/).

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/program/program_support.h"
#include "tests/fixtures/FontArchiveBuilder.h"
#include "tests/fixtures/WavWriter.h"
#include "tests/foundation/file_test_support.h"

namespace {

using velko_test::TempDir;
using velko_test::ProgramRun;
using velko_test::ReadAll;
using velko_test::RunProgram;

// Probes the ten names Frame0000.png to Frame0009.png one by one and returns those that exist, in
// frame order. A gap does not end the search, and no dumps give an empty list. Frame 10 and later
// are not seen, so a case that compares this list has to draw ten frames at most.
std::vector<std::string> FrameFiles(const std::string& dir)
{
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i)
    {
        char name[32];
        snprintf(name, sizeof(name), "Frame%04d.png", i);
        if (access((dir + "/" + name).c_str(), F_OK) == 0)
            names.push_back(name);
    }
    return names;
}

// The colour the test framework clears frame to, in 8-bit channels.
void FrameColor(int frame, int rgb[3])
{
    // The formula fits 8-bit channels only for the first frames: frame 2 gives 100, 150, 100 and
    // frame 3 gives 140, 220, 50, but frame 4 would put green at 290. A case that checks colours
    // must stay below that.
    rgb[0] = 20 + 40 * frame;
    rgb[1] = 10 + 70 * frame;
    rgb[2] = 200 - 50 * frame;
}

// The default effect: the sampler and the pass that every other effect's
// samplers and passes start from.
const char kDefaultEffect[] = R"(
Texture2D defaultTexture <>

Sampler DEFAULT_SAMPLER
{
    Texture = defaultTexture
    Filter = MIN_MAG_MIP_LINEAR
    AddressU = WRAP
    AddressV = WRAP
}

Technique DEFAULT_TECHNIQUE
{
    Pass DEFAULT_PASS
    {
        CullMode = BACK
        ZEnable = true
    }
}
)";

// The override techniques that every other effect gets passes for.
const char kOverrideEffect[] = R"(
Technique Wire
{
    Pass P
    {
        FillMode = WIREFRAME
        PixelShader(HLSL)
            float4 main() : SV_Target { return float4(0, 0, 1, 1); }
        EndPixelShader
    }
}
)";

// An effect a frame loads: a stream map, a constant, a texture slot with
// its sampler, and shaders that are compiled.
const char kFrameEffect[] = R"(
Stream Positions { float4 position POSITION }
StreamMap Vertices { Positions }

Vector tint(1, 0.5, 0.25, 1)
Texture2D diffuse <>

Sampler diffuseSampler
{
    Texture = diffuse
    Filter = MIN_MAG_MIP_POINT
}

Technique T
{
    Pass P
    {
        CullMode = NONE
        StreamMap = Vertices
        VertexShader(HLSL)
            float4 main(float4 position : POSITION) : SV_Position { return position; }
        EndVertexShader
        PixelShader(HLSL)
            float4 tint;
            float4 main() : SV_Target { return tint; }
        EndPixelShader
    }
}
)";

// Each case gets a directory of its own, fills it with WriteIni, starts the program through Test
// and then looks at the output and the files left behind. A case may repeat these steps in the
// same directory, so files of an earlier run stay until they are overwritten or unlinked.
class EngineProgramTest : public ::testing::Test
{
protected:
    // A "Velko.ini" of a 64 by 48 window, vertical sync off, with extra
    // lines, and the default and override effects.
    void WriteIni(const std::string& extra = "", bool font = true)
    {
        // The results are ignored because cases that call WriteIni in a loop find both directories
        // already there. The parent has to come first, as mkdir makes one level only.
        mkdir((dir / "Effects").c_str(), 0755);
        mkdir((dir / "Effects/Global").c_str(), 0755);
        // The internal font: a fixture archive and the demo's font effect.
        velko_test::WriteBytes(dir / "Effects/Global/gCustomFont.vefx", ReadAll(VELKO_FONT_EFFECT));
        velko_test::WriteBytes(dir / "Effects/Global/gTextureVis.vefx", ReadAll(VELKO_TEXTURE_VIS_EFFECT));
        if (font)
            velko_test::FontArchive().WriteZip(dir / "defaultfont.vef2");
        velko_test::WriteBytes(dir / "Effects/Global/gDefault.vefx", kDefaultEffect);
        velko_test::WriteBytes(dir / "Effects/Global/gOverrides.vefx", kOverrideEffect);
        velko_test::WriteBytes(dir / "Effects/Frame.vefx", kFrameEffect);
        // The file is written anew on each call, so settings of an earlier round do not leak into
        // the next. The extra text follows the window settings and may be any statement the
        // configuration can run, such as os.exit(5); it brings its own line ends.
        velko_test::WriteBytes(dir / "Velko.ini", "display.windowWidth = 64\n"
                                                  "display.windowHeight = 48\n"
                                                  "display.waitForVSync = false\n" +
                                                      extra);
    }
    // Runs the test program, not velko, in the case's directory. The exit code is left to the
    // caller, since several cases expect one other than 0.
    ProgramRun Test(const std::vector<std::string>& options,
             const std::vector<std::pair<std::string, std::string>>& extraEnv = {})
    {
        ProgramRun run = RunProgram(VELKO_TEST_PROGRAM, dir.Path(), options, extraEnv);
        // A sanitizer's report goes to standard error, and this check applies it to every run made
        // here. It does not stop the case, so the caller's own checks still add their output.
        EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
        return run;
    }
    // The shut-down lines, once each, in their order.
    static void ExpectShutDownOnce(const ProgramRun& run)
    {
        // The counts come first because At finds only the first occurrence: the order below says
        // something about the whole run only when each line is there exactly once.
        EXPECT_EQ(run.Count("Peak memory usage: "), 1u) << run.out;
        EXPECT_EQ(run.Count("Current memory usage: "), 1u) << run.out;
        EXPECT_LT(run.At("Peak memory usage: "), run.At("Current memory usage: "));
    }

    TempDir dir;
};

TEST_F(EngineProgramTest, VelkoWithoutConfigurationStopsAndShutsDown)
{
    // Calls RunProgram directly, as this case needs velko itself, and writes no configuration at
    // all. A missing Velko.ini is logged as an error, yet the exit code stays 0.
    ProgramRun run = RunProgram(VELKO_PROGRAM, dir.Path(), {});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // Searching backwards from position 0 can match only at the very start, so the banner has to
    // be the first output. The text stops before the compile date, which changes with each build.
    EXPECT_EQ(run.out.rfind("=== Velko 3.0 Build 98 (Compiled on ", 0), 0u) << run.out;
    size_t error = run.At("ERROR: Error file \"Velko.ini\"");
    ASSERT_NE(error, std::string::npos) << run.out;
    EXPECT_LT(error, run.At("Peak memory usage: "));
    ExpectShutDownOnce(run);
    EXPECT_LT(run.At("Current memory usage: "), run.At("Normal application exit"));
    // The error log was on: the file ends before the last line.
    std::string log = ReadAll(dir / "VelkoLog.txt");
    EXPECT_NE(log.find("Current memory usage: "), std::string::npos);
    EXPECT_EQ(log.find("Normal application exit"), std::string::npos);
}

TEST_F(EngineProgramTest, DumpedFramesShowEachFramesClear)
{
    WriteIni();
    ProgramRun run = Test({"-numFrames", "3", "-dumpFrames", "-noErrorLog"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    // Comparing the whole list also shows that no fourth frame was dumped.
    EXPECT_EQ(FrameFiles(dir.Path()), (std::vector<std::string>{"Frame0000.png", "Frame0001.png", "Frame0002.png"}));
    for (int frame = 0; frame < 3; ++frame)
    {
        char name[32];
        snprintf(name, sizeof(name), "Frame%04d.png", frame);
        png_image png = {};
        // libpng's simplified reader wants the structure zeroed and the version set before the
        // read begins; otherwise it refuses the image.
        png.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&png, (dir / name).c_str())) << png.message;
        EXPECT_EQ(png.width, 64u);
        EXPECT_EQ(png.height, 48u);
        // Has to be set between the two read calls: it makes libpng convert to four 8-bit
        // channels, and PNG_IMAGE_SIZE depends on it. Here that is 64 * 48 * 4 = 12288 bytes.
        png.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
        ASSERT_TRUE(png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) << png.message;
        int rgb[3];
        FrameColor(frame, rgb);
        // Samples the first pixel, one at the start of the middle row and the last one: byte
        // offsets 0, 6144 and 12284. The clear fills the window, so three places are enough to
        // notice a frame that is only partly filled or shifted.
        for (size_t at : {size_t(0), pixels.size() / 2, pixels.size() - 4})
        {
            // Rounds down to the start of a pixel, so that at + c is channel c whatever the image
            // size.
            at -= at % 4;
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(pixels[at + c], rgb[c], 1) << name << " channel " << c;
            EXPECT_EQ(pixels[at + 3], 255);
        }
    }
    // First positions of the lines in the order the run should print them: the framework starts,
    // finishes loading and draws, and the peak memory line comes before the framework's own
    // shut-down line.
    std::vector<size_t> order = {run.At("InitEngine"),  run.At("OnFinishedLoading"), run.At("DrawFrame 0"),
                                 run.At("DrawFrame 1"), run.At("DrawFrame 2"),       run.At("Peak memory usage: "),
                                 run.At("ShutDown")};
    for (size_t i = 0; i < order.size(); ++i)
    {
        // A missing line has position npos, the largest size_t, which would pass the comparison
        // below as coming after its predecessor. Hence the check that ends the case first.
        ASSERT_NE(order[i], std::string::npos) << i << "\n" << run.out;
        if (i > 0)
        {
            EXPECT_LT(order[i - 1], order[i]) << i;
        }
    }
    EXPECT_FALSE(run.Has("DrawFrame 3"));
    EXPECT_TRUE(run.Has("Classes VeBox=table VeCameraManager=table VeKeyframeCurve=table")) << run.out;
    EXPECT_EQ(run.Errors(), "") << run.out;
    // The default effect is found through the search path "Effects/".
    EXPECT_FALSE(run.Has("Error opening effect file")) << run.out;
    EXPECT_TRUE(run.Has("Normal application exit"));
    // No error log: the log file keeps the last line too.
    EXPECT_NE(ReadAll(dir / "VelkoLog.txt").find("Normal application exit"), std::string::npos);
}

TEST_F(EngineProgramTest, ZeroFramesDrawNothing)
{
    WriteIni();
    // A limit of 0 means no frames at all, not a run without limit. Loading and shut-down still
    // take place.
    ProgramRun run = Test({"-numFrames", "0", "-dumpFrames", "-noErrorLog"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.Has("OnFinishedLoading")) << run.out;
    EXPECT_FALSE(run.Has("DrawFrame"));
    EXPECT_TRUE(FrameFiles(dir.Path()).empty());
    EXPECT_TRUE(run.Has("ShutDown"));
    ExpectShutDownOnce(run);
}

TEST_F(EngineProgramTest, OnceQuitsWhenTheDemoRestarts)
{
    // The restart happens in frame 3, and that frame is still finished: frames 0 to 3 are drawn
    // and frame 4 is not.
    WriteIni("resetDemoTimerAtFrame = 3\n");
    // The frame limit only stops a run that "-once" fails to end.
    ProgramRun run = Test({"-once", "-fixedUpdateInterval", "0.1", "-numFrames", "10", "-noErrorLog"});
    EXPECT_EQ(run.exitCode, 0);
    for (int frame = 0; frame < 4; ++frame)
        EXPECT_TRUE(run.Has("DrawFrame " + std::to_string(frame))) << run.out;
    EXPECT_FALSE(run.Has("DrawFrame 4")) << run.out;
    EXPECT_TRUE(run.Has("ShutDown"));
}

TEST_F(EngineProgramTest, MissingConfigurationStopsBeforeTheFramework)
{
    ProgramRun run = Test({"-noErrorLog"});
    EXPECT_EQ(run.exitCode, 0);
    size_t error = run.At("Error file \"Velko.ini\"");
    ASSERT_NE(error, std::string::npos) << run.out;
    // Neither the framework's start-up nor a frame may be reached, though the shut-down lines
    // checked below still have to appear.
    EXPECT_FALSE(run.Has("InitEngine"));
    EXPECT_FALSE(run.Has("DrawFrame"));
    EXPECT_LT(error, run.At("Peak memory usage: "));
    ExpectShutDownOnce(run);
    EXPECT_LT(run.At("Current memory usage: "), run.At("Normal application exit"));
}

TEST_F(EngineProgramTest, ExitFromAScriptShutsDownOnce)
{
    struct Case
    {
        const char* where;  // the configuration line
        const char* args;   // of os.exit
        int exitCode;
        // Includes the frame that calls os.exit: an exit in frame 1 gives 2, for frames 0 and 1.
        // An exit in shut-down comes after all five frames of the run.
        int framesDrawn;
    };
    // The true second argument of os.exit asks Lua to close its state before the process ends, so
    // both ways out are covered. No argument has to give exit code 0, and false has to give 1.
    const Case cases[] = {
        {"exitAtFrame = 1", "0", 0, 2},
        {"exitAtFrame = 1", "0, true", 0, 2},
        // In a frame that has just loaded an effect.
        {"exitAtFrame = 1\nloadEffectAtFrame = 1", "0", 0, 2},
        {"exitAtFrame = 1\nloadEffectAtFrame = 1", "0, true", 0, 2},
        {"exitInShutDown = true\nloadEffectAtFrame = 3", "0, true", 0, 5},
        // In a frame in which a script took a parameter's block first.
        {"exitAtFrame = 1\ntakeBlockAtFrame = 1", "0", 0, 2},
        {"exitAtFrame = 0", "", 0, 1},
        {"exitAtFrame = 2", "7, true", 7, 3},
        {"exitAtFrame = 0", "false, true", 1, 1},
        {"exitInShutDown = true", "0", 0, 5},
        {"exitInShutDown = true", "5, true", 5, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.where) + ", os.exit(" + c.args + ")");
        // The arguments travel as a quoted string, for example exitArgs = "7, true", so that one
        // setting can hold none, one or two of them.
        WriteIni(std::string(c.where) + "\nexitArgs = \"" + c.args + "\"\n");
        // An exit inside shut-down ends the process with the managers that
        // are still up, so there is nothing to look for leaks in.
        bool inShutDown = std::string(c.where).find("ShutDown") != std::string::npos;
        // The child's variable is replaced, not extended, so options already set for the test run
        // are joined in front. The colon separates the options, and the one placed last wins over
        // an earlier detect_leaks.
        std::vector<std::pair<std::string, std::string>> env;
        if (inShutDown)
            env.push_back({"ASAN_OPTIONS", std::string(getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "") +
                                               ":detect_leaks=0"});
        ProgramRun run = Test({"-numFrames", "5", "-noErrorLog"}, env);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        // The last frame expected must be there and the next one must not. With five frames at
        // most the numbers have one digit, so no number can match as the start of a longer one.
        EXPECT_TRUE(run.Has("DrawFrame " + std::to_string(c.framesDrawn - 1))) << run.out;
        EXPECT_FALSE(run.Has("DrawFrame " + std::to_string(c.framesDrawn))) << run.out;
        // Guards against a second shut-down: the exit may come while one is already under way, and
        // the exit handlers must not start it over.
        EXPECT_EQ(run.Count("ShutDown"), 1u) << run.out;
        if (std::string(c.where).find("loadEffect") != std::string::npos)
        {
            // Proves that the frame really loaded the effect. Without it the case could pass while
            // testing no more than a plain exit.
            EXPECT_TRUE(run.Has("LoadEffect done")) << run.out;
        }
        if (std::string(c.where).find("takeBlock") != std::string::npos)
        {
            // Shows that the script did get hold of the block as a userdata, so that the exit
            // happens with that object alive in Lua.
            EXPECT_TRUE(run.Has("TakeBlock userdata")) << run.out;
        }
        ExpectShutDownOnce(run);
        EXPECT_LT(run.At("Peak memory usage: "), run.At("ShutDown"));
        // An exit from inside shut-down ends the process before the engine can log its last line;
        // every other exit has to reach it.
        EXPECT_EQ(run.Count("Normal application exit"), inShutDown ? 0u : 1u) << run.out;
        EXPECT_EQ(run.Errors(), "") << run.out;
    }
}

// An exit before the frames begin (in the configuration file, or when the
// framework has finished loading) still shuts the engine down, once.
TEST_F(EngineProgramTest, ExitDuringStartUpShutsDownOnce)
{
    struct Case
    {
        const char* ini;
        int exitCode;
        bool framework;  // whether the framework's start-up ran
    };
    // The first case leaves while the configuration file is still being run, before the framework
    // exists; the second leaves from the framework's callback after loading.
    const Case cases[] = {
        {"os.exit(5)\n", 5, false},
        {"exitOnFinishedLoading = true\nexitArgs = \"6\"\n", 6, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ini);
        WriteIni(c.ini);
        // Removes the log of the previous case, so that the checks at the end read only what this
        // run wrote. In the first case there is nothing to remove, which does no harm.
        unlink((dir / "VelkoLog.txt").c_str());
        ProgramRun run = Test({"-numFrames", "3", "-noErrorLog"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        EXPECT_EQ(run.Has("OnFinishedLoading"), c.framework) << run.out;
        EXPECT_FALSE(run.Has("DrawFrame")) << run.out;
        EXPECT_EQ(run.Count("ShutDown"), 1u) << run.out;
        ExpectShutDownOnce(run);
        EXPECT_EQ(run.Count("Normal application exit"), 1u) << run.out;
        EXPECT_LT(run.At("Current memory usage: "), run.At("Normal application exit"));
        EXPECT_EQ(run.Errors(), "") << run.out;
        // The log file was closed with everything in it.
        std::string log = ReadAll(dir / "VelkoLog.txt");
        EXPECT_NE(log.find("Peak memory usage: "), std::string::npos) << log;
        EXPECT_NE(log.find("Normal application exit"), std::string::npos) << log;
    }
}

// A fixed interval makes every frame one interval long from the first on,
// and two runs the same frames.
TEST_F(EngineProgramTest, FixedIntervalFramesLastOneInterval)
{
    WriteIni();
    std::vector<std::string> frames[2];
    for (int pass = 0; pass < 2; ++pass)
    {
        ProgramRun run = Test({"-fixedUpdateInterval", "0.25", "-numFrames", "8", "-dumpFrames", "-noErrorLog"});
        EXPECT_EQ(run.exitCode, 0) << run.out;
        std::vector<double> times;
        std::istringstream lines(run.out);
        // The marker with its bracket and both spaces is 11 characters long, so atof starts right
        // at the number. Looking for the bracket ties the match to a logged line's prefix.
        for (std::string line; std::getline(lines, line);)
            if (line.find("] DemoTime ") != std::string::npos)
                times.push_back(atof(line.c_str() + line.find("] DemoTime ") + 11));
        ASSERT_EQ(times.size(), 8u) << run.out;
        // Frame k begins at 0.25 * k: the first at 0, the eighth at 1.75.
        for (size_t k = 0; k < times.size(); ++k)
            EXPECT_NEAR(times[k], 0.25 * k, 1e-6) << k;
        for (const std::string& name : FrameFiles(dir.Path()))
        {
            // Keeps the file's bytes, then deletes it, so that the second pass cannot pick up a
            // dump left by the first.
            frames[pass].push_back(ReadAll(dir / name));
            unlink((dir / name).c_str());
        }
    }
    // Without this count, two runs that dumped nothing would compare as equal below.
    EXPECT_EQ(frames[0].size(), 8u);
    // Compared inside EXPECT_TRUE so that a failure does not print the PNG bytes.
    EXPECT_TRUE(frames[0] == frames[1]);
}

TEST_F(EngineProgramTest, FrameworkSeesTheStartUpFlags)
{
    struct Case
    {
        std::vector<std::string> options;
        const char* flags;
        std::vector<std::string> lines;  // in this order, before InitEngine
    };
    // With both options given, debug wins and launch becomes false, which differs from the nil of
    // an option not given. The case with -fileAccessLog has to stay last, because the access log
    // is read after the loop.
    const Case cases[] = {
        {{}, "debug=nil launch=nil fileAccessLog=nil benchmark=nil", {}},
        {{"-launch", "-debug"},
         "debug=true launch=false fileAccessLog=nil benchmark=nil",
         {"ERROR: Cannot specify both -launch and -debug.  Pick one!!!", "Engine is now in debug mode..."}},
        {{"-launch"}, "debug=nil launch=true fileAccessLog=nil benchmark=nil", {}},
        {{"-benchmark", "-fileAccessLog"}, "debug=nil launch=nil fileAccessLog=true benchmark=true", {}},
    };
    WriteIni();
    for (const Case& c : cases)
    {
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"-numFrames", "0", "-noErrorLog"});
        ProgramRun run = Test(options);
        SCOPED_TRACE(run.out);
        EXPECT_EQ(run.exitCode, 0);
        // Moves on to each line found, so the lines are held to their order and the last of them
        // to a place before InitEngine. With no lines it stays 0, which any position satisfies.
        size_t previous = 0;
        for (const std::string& line : c.lines)
        {
            size_t at = run.At(line);
            ASSERT_NE(at, std::string::npos) << line;
            EXPECT_LE(previous, at) << line;
            previous = at;
        }
        size_t init = run.At(std::string("InitEngine ") + c.flags);
        ASSERT_NE(init, std::string::npos);
        EXPECT_LE(previous, init);
    }
    // The access log of the last run starts with the program itself.
    char program[PATH_MAX];
    // The log holds the resolved absolute path, so the program's path has its links and relative
    // parts resolved before the comparison.
    ASSERT_NE(realpath(VELKO_TEST_PROGRAM, program), nullptr);
    std::string accessLog = ReadAll(dir / "VelkoFileAccessLog.txt");
    EXPECT_EQ(accessLog.substr(0, accessLog.find('\n')), std::string("r ") + program) << accessLog;
}

TEST_F(EngineProgramTest, ObjectListRunsBeforeTheAssetsLoad)
{
    WriteIni("objectListFileName = \"Objects.ini\"\n");
    // The mark is a value only this list sets. Its appearance in the LoadAssets line shows that
    // the list had run by then.
    velko_test::WriteBytes(dir / "Objects.ini", "objectMark = 'objects'\n");
    ProgramRun run = Test({"-numFrames", "0", "-noErrorLog"});
    size_t assets = run.At("LoadAssets objects");
    ASSERT_NE(assets, std::string::npos) << run.out;
    EXPECT_LT(run.At("InitEngine"), assets);
    EXPECT_LT(assets, run.At("OnFinishedLoading"));
}

TEST_F(EngineProgramTest, SoundTrackHeldByLuaAtExitIsHarmless)
{
    // The clip outlives the audio manager: the Lua state closes after it.
    WriteIni("holdSoundTrack = \"track.wav\"\n");
    velko_test::WavSpec spec;
    spec.frames = 2 * 44100;
    spec.content = velko_test::WavContent::TONE;
    velko_test::WriteBytes(dir / "track.wav", velko_test::MakeWav(spec));
    ProgramRun run = Test({"-numFrames", "3", "-noErrorLog"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Shows that the script got as far as playing the track; otherwise a clean exit would say
    // nothing about a clip still held.
    EXPECT_TRUE(run.Has("PlayTrack done")) << run.out;
    EXPECT_EQ(run.Errors(), "");
    ExpectShutDownOnce(run);
}

TEST_F(EngineProgramTest, InternalFontFallsBackToTheSystemFont)
{
    const char* warning = "WARNING: Unable to load internal use only font.  Attempting fallback to D3DX fonts...";
    const char* error = "ERROR: Unable to create \"Internal Use Only\" font!";
    WriteIni();
    // The run with the archive comes first as the control. The archive is then removed and stays
    // away for both later runs.
    ProgramRun withFont = Test({"-numFrames", "1", "-noErrorLog"});
    EXPECT_EQ(withFont.exitCode, 0);
    EXPECT_FALSE(withFont.Has(warning)) << withFont.out;
    EXPECT_EQ(withFont.Errors(), "");

    unlink((dir / "defaultfont.vef2").c_str());
    ProgramRun without = Test({"-numFrames", "1", "-noErrorLog"});
    EXPECT_EQ(without.exitCode, 0);
    EXPECT_TRUE(without.Has(warning)) << without.out;
    // The warning without this error means that the fallback font was created.
    EXPECT_FALSE(without.Has(error));
    // The only errors are the custom font's own lookups (the texture
    // visualizer's caption font, then the internal font) and the
    // visualizer's fallback line.
    EXPECT_NE(without.Errors().find("ERROR: Font file: defaultfont.vef2 not found in search path."), std::string::npos)
        << without.Errors();
    // One line for each of the two lookups; with the visualizer's own line that makes the three
    // errors counted below.
    EXPECT_EQ(without.Count("ERROR: Font file: defaultfont.vef2 not found in search path."), 2u);
    EXPECT_TRUE(without.Has("ERROR: Couldn't load default font for texture visualizer.  Falling back to D3DX fonts."));
    EXPECT_EQ(without.Count("ERROR: "), 3u) << without.Errors();
    ExpectShutDownOnce(without);

    // The first failure is the texture visualizer's caption font, the second
    // the internal font's.
    ProgramRun neither = Test({"-numFrames", "1", "-noErrorLog"}, {{"VELKO_TEST_FAIL_CALLS", "D3DX10CreateFont,D3DX10CreateFont"}});
    // The function is named twice because each entry fails one call. A single entry would be used
    // up by the visualizer's font, and the internal font would still be created. Even with neither
    // font, start-up goes on and the exit code is 0.
    EXPECT_EQ(neither.exitCode, 0);
    EXPECT_TRUE(neither.Has(error)) << neither.out;
    EXPECT_TRUE(neither.Has("OnFinishedLoading"));
    ExpectShutDownOnce(neither);
}

TEST_F(EngineProgramTest, TextureVisualizerIsHandedToTheFrameworkOnlyWhenItInitialises)
{
    const char* error =
        "ERROR: Errors occurred while initializing texture visualization module.  Texture visualization will not be "
        "available.";
    WriteIni();
    ProgramRun with = Test({"-numFrames", "1", "-noErrorLog"});
    EXPECT_EQ(with.exitCode, 0);
    EXPECT_TRUE(with.Has("TextureVisualizer true")) << with.out;
    EXPECT_EQ(with.Errors(), "");

    // Takes away only the visualizer's effect, so the two errors expected below, the module's own
    // and the engine's, have this one cause.
    unlink((dir / "Effects/Global/gTextureVis.vefx").c_str());
    ProgramRun without = Test({"-numFrames", "1", "-noErrorLog"});
    EXPECT_EQ(without.exitCode, 0);
    EXPECT_TRUE(without.Has("TextureVisualizer false")) << without.out;
    EXPECT_TRUE(without.Has(error)) << without.out;
    EXPECT_TRUE(without.Has("ERROR: Couldn't load effect file for texture visualization mode."));
    EXPECT_LT(without.At(error), without.At("OnFinishedLoading"));
    ExpectShutDownOnce(without);
}

TEST_F(EngineProgramTest, MissingOverrideTechniquesAreLoggedAndStartUpGoesOn)
{
    struct Case
    {
        const char* setting;
        const char* file;
    };
    // The first case relies on the default file name, the second on a configured one that WriteIni
    // does not create. Both check that the message names the file that was asked for.
    for (const Case& c : {Case{"", "Global/gOverrides.vefx"},
                          Case{"overrideTechniqueEffectFile = 'Global/Other.vefx'\n", "Global/Other.vefx"}})
    {
        WriteIni(c.setting);
        // Done in both cases, after WriteIni has put the file back, so that no override techniques
        // are available from the default file either.
        unlink((dir / "Effects/Global/gOverrides.vefx").c_str());
        ProgramRun run = Test({"-numFrames", "1", "-noErrorLog"});
        size_t error = run.At(std::string("ERROR: Error loading override shader techniques from ") + c.file);
        ASSERT_NE(error, std::string::npos) << run.out;
        EXPECT_LT(error, run.At("InitEngine"));
        EXPECT_TRUE(run.Has("DrawFrame 0"));
    }
}

TEST_F(EngineProgramTest, ErrorsOpenTheLogViewerUnlessTheErrorLogIsOff)
{
    const std::string viewer = dir / "viewer.sh";
    // Stands in for the log viewer: it writes its first argument, the log's path, into the file
    // "viewed", whose presence shows that it was started.
    velko_test::WriteBytes(viewer, "#!/bin/sh\necho \"$1\" > \"" + (dir / "viewed") + "\"\n");
    chmod(viewer.c_str(), 0755);
    WriteIni("failAtFrame = 0\n");

    // The run that must not open the viewer goes first; after the other one, the mark would
    // already be there.
    ProgramRun quiet = Test({"-numFrames", "1", "-noErrorLog"}, {{"VELKO_LOG_VIEWER", viewer}});
    EXPECT_TRUE(quiet.Has("frame failed")) << quiet.out;
    // The viewer would start detached at once: give it time to leave its mark.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_NE(access((dir / "viewed").c_str(), F_OK), 0);

    ProgramRun logged = Test({"-numFrames", "1"}, {{"VELKO_LOG_VIEWER", viewer}});
    EXPECT_TRUE(logged.Has("frame failed"));
    // The viewer runs detached and may finish after the program, so this waits up to 200 * 50 ms =
    // 10 s and stops as soon as there is text. It tests for content, not existence, because the
    // shell creates the file before echo writes to it.
    for (int i = 0; i < 200 && ReadAll(dir / "viewed").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(ReadAll(dir / "viewed").find("VelkoLog.txt"), std::string::npos);
}

}  // namespace
