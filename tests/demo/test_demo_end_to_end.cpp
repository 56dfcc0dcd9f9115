// The sample demo end to end: velko plays a scratch copy of the run
// directory once, headless, at a fixed step, writing every frame; then the
// frame checker reads the frames and the log.
#include "tests/framework/frame_image.h"
#include "tests/engine/program/program_support.h"
#include "tests/foundation/file_test_support.h"
#include "tools/OrreryScene.h"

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

namespace
{

// scripts/run without a display and without arguments, as the README runs
// it, in a scratch tree of its own: the script itself, setup and build as
// stubs (the build is the one this test comes from), velko linked in and the
// demo as built. It plays the demo once as a benchmark.
TEST(DemoEndToEnd, ScriptsRunHeadlessPlaysTheDemoAsABenchmark)
{
    velko_test::TempDir root;
    namespace fs = std::filesystem;
    fs::create_directories(root / "scripts");
    fs::create_directories(root / "build/demo");
    fs::copy_file(VELKO_SCRIPTS_RUN, root / "scripts/run");
    velko_test::WriteBytes(root / "scripts/setup", "true\n");
    velko_test::WriteBytes(root / "scripts/build", "true\n");
    fs::create_symlink(VELKO_PROGRAM, root / "build/velko");
    for (const auto& entry : fs::directory_iterator(VELKO_DEMO_DIR))
    {
        const std::string name = entry.path().filename().string();
        if (name.rfind("Frame", 0) != 0 && name != "VelkoLog.txt" && name.rfind("benchmark", 0) != 0)
            fs::copy(entry.path(), root / ("build/demo/" + name), fs::copy_options::recursive);
    }
    // Left by an earlier play: the script removes them first.
    velko_test::WriteBytes(root / "build/demo/benchmark.csv", "earlier\n");
    velko_test::WriteBytes(root / "build/demo/Frame9999.png", "earlier");

    const velko_test::ProgramRun run = velko_test::RunProgram(
        "/usr/bin/env", root.Path(), {"-u", "DISPLAY", "bash", root / "scripts/run"}, {{"VELKO_LOG_VIEWER", ""}});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(run.out.find("The benchmark's results are in " + root / "build/demo/benchmark.csv"), std::string::npos)
        << run.out;
    EXPECT_FALSE(fs::exists(root / "build/demo/Frame9999.png"));
    EXPECT_FALSE(fs::exists(root / "build/demo/benchmark0.csv"));
    EXPECT_EQ(run.Errors(), "");
    EXPECT_EQ(velko_test::ReadAll(root / "build/demo/VelkoLog.txt").find("ERROR"), std::string::npos);

    // One line per recorded frame: the running sum of 1/30 below the demo's
    // length less the ten skipped, after the header.
    std::string csv = velko_test::ReadAll(root / "build/demo/benchmark.csv");
    const std::string header =
        "Frame, Points, Lines, Tris, DrawIndexed, DrawNonIndexed, Clears, Locks_VB, Locks_IB, Locks_CB, FPS\n";
    size_t at = csv.find(header);
    ASSERT_NE(at, std::string::npos) << csv;
    size_t lines = std::count(csv.begin() + at + header.size(), csv.end(), '\n');
    int frames = 0;
    for (const auto& entry : fs::directory_iterator(root / "build/demo"))
        frames += entry.path().filename().string().rfind("Frame", 0) == 0 ? 1 : 0;
    // The demo lasts as long as its fly-path.
    int gathered = 0;
    for (double t = -1.0 / 30; (t += 1.0 / 30) < (double)orrery::kDemoLength;)
        ++gathered;
    EXPECT_EQ(lines, (size_t)(gathered - 10));
    EXPECT_GE(frames, gathered) << "the frames written";
}

}  // namespace
