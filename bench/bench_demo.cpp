// The whole sample demo, frame by frame, against LÖVE drawing the same scene
// from the same generated data (bench/demo_peer/). Both run as child
// processes at one window size, vertical sync off, a fixed step of 1/30 s a
// frame, no frame dumps, on the same display. The cost of a frame is the
// difference of a 1,100-frame and a 100-frame run over 1,000, after one
// warm-up run (Velko's shader cache filled), so start-up and shut-down
// cancel; each run length is the median of three. Each side reports its GL
// renderer; a pair on different renderers is an error.
#include "OrreryScene.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

struct Run
{
    bool ok = false;
    double seconds = 0;
    std::string out;
};

// Runs program with args in dir, standard output kept, standard error
// dropped; the wall time of the whole process.
Run RunChild(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
             const std::vector<std::pair<std::string, std::string>>& env)
{
    Run run;
    const std::string outPath = dir + "/.bench_stdout";
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0)
    {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        if (!freopen(outPath.c_str(), "w", stdout) || !freopen("/dev/null", "w", stderr))
            _exit(126);
        for (const auto& e : env)
            setenv(e.first.c_str(), e.second.c_str(), 1);
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::ifstream in(outPath);
    std::stringstream text;
    text << in.rdbuf();
    run.out = text.str();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The text after "RENDERER " on its line, or empty.
std::string Renderer(const std::string& out)
{
    const size_t at = out.find("RENDERER ");
    if (at == std::string::npos)
        return "";
    const size_t end = out.find('\n', at);
    return out.substr(at + 9, end == std::string::npos ? std::string::npos : end - at - 9);
}

// Both sides use the display there is, or SDL's offscreen driver without one.
std::vector<std::pair<std::string, std::string>> Environment()
{
    std::vector<std::pair<std::string, std::string>> env = {{"VELKO_LOG_VIEWER", ""}};
    const char* display = getenv("DISPLAY");
    if (!display || !*display)
        env.emplace_back("SDL_VIDEODRIVER", "offscreen");
    return env;
}

// A side: how to run n frames in its directory.
struct Side
{
    std::string program;
    std::string dir;
    std::vector<std::string> (*args)(int frames, int width, int height);
};

std::vector<std::string> VelkoArgs(int frames, int, int)
{
    return {"-numFrames", std::to_string(frames), "-fixedUpdateInterval", "0.0333333333"};
}

std::vector<std::string> PeerArgs(int frames, int width, int height)
{
    return {VELKO_DEMO_PEER, VELKO_DEMO_PEER_DATA, std::to_string(frames), std::to_string(width),
            std::to_string(height)};
}

std::string g_velkoRenderer;

// Times the side's frames: returns false (after skipping the state) when a
// run fails.
bool FrameCost(benchmark::State& state, const Side& side, int width, int height, double& cost, std::string& renderer)
{
    const auto env = Environment();
    const Run warm = RunChild(side.program, side.args(100, width, height), side.dir, env);
    if (!warm.ok)
    {
        state.SkipWithError(("the warm-up run failed: " + warm.out.substr(0, 400)).c_str());
        return false;
    }
    renderer = Renderer(warm.out);
    std::vector<double> shortRuns, longRuns;
    for (int i = 0; i < 3; ++i)
        for (int frames : {100, 1100})
        {
            const Run run = RunChild(side.program, side.args(frames, width, height), side.dir, env);
            if (!run.ok)
            {
                state.SkipWithError("a timed run failed");
                return false;
            }
            (frames == 100 ? shortRuns : longRuns).push_back(run.seconds);
        }
    std::sort(shortRuns.begin(), shortRuns.end());
    std::sort(longRuns.begin(), longRuns.end());
    cost = (longRuns[1] - shortRuns[1]) / 1000.0;
    return cost > 0;
}

void Report(benchmark::State& state, double cost)
{
    for (auto _ : state)
        state.SetIterationTime(cost);
    state.counters["fps"] = cost > 0 ? 1.0 / cost : 0;
    state.counters["done"] = 1;
}

// A scratch copy of the demo's run directory with the window size and no
// vertical sync in "Velko2.ini", which also reports the renderer; without
// particles its object list lacks the ParticleSystem record.
std::string VelkoDirectory(int width, int height, bool particles)
{
    char pattern[] = "/tmp/velko_bench_demo_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made)
        return "";
    const fs::path dir = made;
    for (const auto& entry : fs::directory_iterator(VELKO_DEMO_DIR))
    {
        const std::string name = entry.path().filename().string();
        if (name.rfind("Frame", 0) == 0 || name == "VelkoLog.txt" || name == "ShaderCache" || name[0] == '.')
            continue;
        fs::copy(entry.path(), dir / name, fs::copy_options::recursive);
    }
    if (!particles)
    {
        std::ifstream in(dir / "Objects.lua");
        std::stringstream text;
        text << in.rdbuf();
        std::string objects = text.str();
        const size_t start = objects.find("ParticleSystem {");
        const size_t end = start == std::string::npos ? start : objects.find("\n}\n", start);
        if (end != std::string::npos)
            objects.erase(start, end + 3 - start);
        std::ofstream(dir / "Objects.lua") << objects;
    }
    std::ofstream ini(dir / "Velko2.ini");
    ini << "display.windowWidth = " << width << "\ndisplay.windowHeight = " << height
        << "\ndisplay.waitForVSync = false\nprint(\"RENDERER \" .. Velko.WM:GetGPUDescription())\n";
    return dir.string();
}

void DemoVelko(benchmark::State& state, int width, int height, bool particles = true)
{
    const std::string dir = VelkoDirectory(width, height, particles);
    if (dir.empty())
    {
        state.SkipWithError("no scratch directory");
        return;
    }
    double cost = 0;
    std::string renderer;
    if (FrameCost(state, {VELKO_PROGRAM, dir, VelkoArgs}, width, height, cost, renderer))
    {
        g_velkoRenderer = renderer;
        state.SetLabel(renderer);
        Report(state, cost);
    }
    std::error_code error;
    fs::remove_all(dir, error);
}

void DemoPeer(benchmark::State& state, int width, int height)
{
    const Run probe = RunChild("love", {"--version"}, "/tmp", Environment());
    if (!probe.ok)
    {
        state.SkipWithError("love is not installed (scripts/setup --bench installs it)");
        return;
    }
    double cost = 0;
    std::string renderer;
    if (!FrameCost(state, {"love", "/tmp", PeerArgs}, width, height, cost, renderer))
        return;
    if (!g_velkoRenderer.empty() && renderer != g_velkoRenderer)
    {
        state.SkipWithError(("the renderers differ: Velko \"" + g_velkoRenderer + "\", peer \"" + renderer + "\"")
                                .c_str());
        return;
    }
    state.SetLabel(renderer);
    Report(state, cost);
}

// The demo played once as a benchmark ("-once -benchmark": the demo time
// stepped by 1/30 s a frame, the statistics gathered, the running results
// on the overlay, the CSV file at the end), against the same frames played
// at the same step ("-once -fixedUpdateInterval 0.0333333") with the debug
// overlay shown from the first frame by a line added to the draw script.
// Both in the same scratch copy as DemoFrame, no frame dumps; each side's
// wall time per frame, the median of three runs after a warm-up run.
void DemoBenchmark(benchmark::State& state, bool velko)
{
    const std::string dir = VelkoDirectory(orrery::kWindowWidth, orrery::kWindowHeight, true);
    if (dir.empty())
    {
        state.SkipWithError("no scratch directory");
        return;
    }
    if (!velko)
        std::ofstream(dir + "/Scripts/Orrery.lua", std::ios::app)
            << "\nfunction OnFinishedLoading() Velko.ShowDebugStats() end\n";
    const std::vector<std::string> args = velko ? std::vector<std::string>{"-once", "-benchmark"}
                                                : std::vector<std::string>{"-once", "-fixedUpdateInterval", "0.0333333"};
    const auto env = Environment();
    std::vector<double> seconds;
    for (int i = 0; i < 4; ++i)
    {
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().filename().string().rfind("benchmark", 0) == 0)
                fs::remove(entry.path());
        const Run run = RunChild(VELKO_PROGRAM, args, dir, env);
        if (!run.ok)
        {
            state.SkipWithError(("a run failed: " + run.out.substr(0, 400)).c_str());
            return;
        }
        if (i > 0)
            seconds.push_back(run.seconds);
    }
    std::sort(seconds.begin(), seconds.end());
    // Both play the demo's length at 1/30 s a frame and the frame of the
    // restart.
    const double frames = orrery::kDemoLength * 30 + 1;
    const double cost = seconds[1] / frames;
    if (velko)
    {
        // The demo's average frame rate from the last run's results.
        std::ifstream csv(dir + "/benchmark.csv");
        std::string line;
        double minFps = 0, maxFps = 0, avgFps = 0;
        while (std::getline(csv, line))
            if (sscanf(line.c_str(), "FPS, %lf, %lf, %lf", &minFps, &maxFps, &avgFps) == 3)
                break;
        state.counters["csvAvgFps"] = avgFps;
    }
    Report(state, cost);
    std::error_code error;
    fs::remove_all(dir, error);
}

} // namespace

BENCHMARK_CAPTURE(DemoBenchmark, Velko, true)->Name("DemoBenchmark/Velko")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DemoBenchmark, Peer, false)->Name("DemoBenchmark/Peer")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DemoVelko, DemoFrame, orrery::kWindowWidth, orrery::kWindowHeight)->Name("DemoFrame/Velko")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
// The demo without its sparks and glow, Velko alone: what the particles cost.
BENCHMARK_CAPTURE(DemoVelko, DemoFrameNoParticles, orrery::kWindowWidth, orrery::kWindowHeight, false)->Name("DemoFrameNoParticles/Velko")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DemoPeer, DemoFrame, orrery::kWindowWidth, orrery::kWindowHeight)->Name("DemoFrame/Peer")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DemoVelko, DemoFrameSmall, 160, 90)->Name("DemoFrameSmall/Velko")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DemoPeer, DemoFrameSmall, 160, 90)->Name("DemoFrameSmall/Peer")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
