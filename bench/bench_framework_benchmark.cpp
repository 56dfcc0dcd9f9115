// The benchmark chunk's own work on the engine's packages (the core one runs
// the framework), a run started on a demo length no frame reaches, the
// render manager's real frame statistics.
//   BenchmarkGather/Velko: Velko.GatherBenchmarkStats for 1,000 frames.
//   BenchmarkGather/Peer: a plain Lua function reading the same nine
//     statistics into a new table per frame, appending it and updating the
//     same minima, maxima and sums inline.
//   BenchmarkCsv/Velko: Velko.WriteBenchmarkLog of 10,000 recorded frames.
//   BenchmarkCsv/Peer: Lua building the same text with table.concat and
//     writing it with one call.
// Both sides of a pair start each timed call from an empty record or array
// and remove the file they wrote.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/bench_engine_packages.h"
#include "bench/bench_lua_loop.h"
#include "bench/bench_scratch_demo.h"
#include "lua.hpp"

namespace {

// A run in progress on a demo length no frame reaches; the tools it turns
// off have nothing to turn off here.
const char kSetUp[] =
    "print = function() end\n"
    "for _, name in ipairs({ 'DisableManualCamera', 'DisableTextureVisualization', 'DisableLightVisualization',\n"
    "                        'DisableBoundingVolumeVisualization', 'HideArtistUI' }) do\n"
    "  Velko[name] = function() end\n"
    "end\n"
    "Velko.SetDemoLength(1e9)\n"
    "Velko.RunBenchmark()\n"
    "local run = Velko.Internal.benchmark\n"
    "function FreshRun()\n"
    "  run.frameCount, run.frameStats = 0, {}\n"
    "  run.minFPS, run.maxFPS, run.sumFPS, run.minFPSFrame = math.huge, 0, 0, 0\n"
    "  for _, stem in ipairs({ 'PointCount', 'LineCount', 'TriCount', 'Clears', 'DrawIndexed', 'DrawNonIndexed' }) do\n"
    "    run['min' .. stem], run['max' .. stem], run['sum' .. stem] = math.huge, 0, 0\n"
    "  end\n"
    "end\n";

const char kGatherVelko[] =
    "local counter = Velko.Internal.FPSCounter\n"
    "return function(n)\n"
    "  FreshRun()\n"
    "  for i = 1, n do\n"
    "    counter.fps = 50 + i % 7\n"
    "    Velko.GatherBenchmarkStats()\n"
    "  end\n"
    "  return n\n"
    "end\n";

const char kGatherPeer[] =
    "local counter, rm = Velko.Internal.FPSCounter, Velko.RM\n"
    "return function(n)\n"
    "  local frames, count = {}, 0\n"
    "  local minFPS, maxFPS, sumFPS, minFPSFrame = math.huge, 0, 0, 0\n"
    "  local minP, maxP, sumP, minL, maxL, sumL, minT, maxT, sumT = math.huge, 0, 0, math.huge, 0, 0, math.huge, 0, 0\n"
    "  local minC, maxC, sumC, minDI, maxDI, sumDI, minDN, maxDN, sumDN = math.huge, 0, 0, math.huge, 0, 0, math.huge, 0, 0\n"
    "  for i = 1, n do\n"
    "    counter.fps = 50 + i % 7\n"
    "    local s = rm:GetFrameStats()\n"
    "    local f = { frame = count, fps = counter.fps, points = s:GetValue(VE_STAT_POINT_COUNT),\n"
    "      lines = s:GetValue(VE_STAT_LINE_COUNT), tris = s:GetValue(VE_STAT_TRIANGLE_COUNT),\n"
    "      dicalls = s:GetValue(VE_STAT_DRAWINDEXED_CALLS), dncalls = s:GetValue(VE_STAT_DRAWNONINDEXED_CALLS),\n"
    "      clears = s:GetValue(VE_STAT_CLEAR_CALLS), vbLocks = s:GetValue(VE_STAT_VB_LOCKS),\n"
    "      ibLocks = s:GetValue(VE_STAT_IB_LOCKS), cbLocks = s:GetValue(VE_STAT_CB_LOCKS) }\n"
    "    count = count + 1\n"
    "    if count > 10 then\n"
    "      frames[#frames + 1] = f\n"
    "      local fps = f.fps\n"
    "      if fps < minFPS then minFPSFrame = f.frame end\n"
    "      minFPS = math.min(minFPS, fps) maxFPS = math.max(maxFPS, fps) sumFPS = sumFPS + fps\n"
    "      if minFPS == 0 then minFPS = fps end\n"
    "      minP = math.min(minP, f.points) maxP = math.max(maxP, f.points) sumP = sumP + f.points\n"
    "      minL = math.min(minL, f.lines) maxL = math.max(maxL, f.lines) sumL = sumL + f.lines\n"
    "      minT = math.min(minT, f.tris) maxT = math.max(maxT, f.tris) sumT = sumT + f.tris\n"
    "      minC = math.min(minC, f.clears) maxC = math.max(maxC, f.clears) sumC = sumC + f.clears\n"
    "      minDI = math.min(minDI, f.dicalls) maxDI = math.max(maxDI, f.dicalls) sumDI = sumDI + f.dicalls\n"
    "      minDN = math.min(minDN, f.dncalls) maxDN = math.max(maxDN, f.dncalls) sumDN = sumDN + f.dncalls\n"
    "    end\n"
    "  end\n"
    "  Result = { frames, minFPS, maxFPS, sumFPS, minFPSFrame, minP, maxP, sumP, minL, maxL, sumL, minT, maxT, sumT,\n"
    "             minC, maxC, sumC, minDI, maxDI, sumDI, minDN, maxDN, sumDN }\n"
    "  return n\n"
    "end\n";

// 10,000 recorded frames in the run record, with frame rates of fourteen
// significant digits.
const char kCsvSetUp[] =
    "FreshRun()\n"
    "local counter = Velko.Internal.FPSCounter\n"
    "for i = 1, 10010 do\n"
    "  counter.fps = 50 + i / 3\n"
    "  Velko.GatherBenchmarkStats()\n"
    "end\n";

const char kCsvVelko[] =
    "return function(n)\n"
    "  for i = 1, n do\n"
    "    Velko.WriteBenchmarkLog()\n"
    "    os.remove('benchmark.csv')\n"
    "  end\n"
    "  return n\n"
    "end\n";

const char kCsvPeer[] =
    "local run = Velko.Internal.benchmark\n"
    "return function(n)\n"
    "  for i = 1, n do\n"
    "    local c = run.frameCount\n"
    "    local parts = { ' , Min, Max, Avg\\n',\n"
    "      string.format('FPS, %f, %f, %f\\n', run.minFPS, run.maxFPS, run.sumFPS / c),\n"
    "      string.format('Points, %f, %f, %f\\n', run.minPointCount, run.maxPointCount, run.sumPointCount / c),\n"
    "      string.format('Lines, %f, %f, %f\\n', run.minLineCount, run.maxLineCount, run.sumLineCount / c),\n"
    "      string.format('Tris, %f, %f, %f\\n', run.minTriCount, run.maxTriCount, run.sumTriCount / c),\n"
    "      string.format('Clears, %f, %f, %f\\n', run.minClears, run.maxClears, run.sumClears / c),\n"
    "      string.format('DIPs, %f, %f, %f\\n', run.minDrawIndexed, run.maxDrawIndexed, run.sumDrawIndexed / c),\n"
    "      string.format('DPs, %f, %f, %f\\n', run.minDrawNonIndexed, run.maxDrawNonIndexed,\n"
    "                    run.sumDrawNonIndexed / c),\n"
    "      string.format('Slowest frame, %f\\n\\n', run.minFPSFrame),\n"
    "      'Frame, Points, Lines, Tris, DrawIndexed, DrawNonIndexed, Clears, Locks_VB, Locks_IB, Locks_CB, FPS\\n' }\n"
    "    for _, f in ipairs(run.frameStats) do\n"
    "      parts[#parts + 1] = table.concat({ f.frame + 11, f.points, f.lines, f.tris, f.dicalls, f.dncalls, f.clears,\n"
    "                                         f.vbLocks, f.ibLocks, f.cbLocks, f.fps }, ',') .. '\\n'\n"
    "    end\n"
    "    local file = io.open('benchmark.csv', 'w')\n"
    "    file:write(table.concat(parts))\n"
    "    file:close()\n"
    "    os.remove('benchmark.csv')\n"
    "  end\n"
    "  return n\n"
    "end\n";

// The state with the run set up, extra run, then the loop of body on top.
lua_State* MakeState(const char* extra, const char* body)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    OpenEnginePackages(L);
    if (luaL_dostring(L, kSetUp) != 0 || (extra && luaL_dostring(L, extra) != 0) || luaL_loadstring(L, body) != 0 ||
        lua_pcall(L, 0, 1, 0) != 0)
    {
        fprintf(stderr, "%s\n", lua_tostring(L, -1));
        exit(1);
    }
    return L;
}

void Run(benchmark::State& state, const char* extra, const char* body, int calls)
{
    // The working directory for the CSV files.
    ScratchDirectory scratch("velko_bench_csv");
    lua_State* L = MakeState(extra, body);
    RunLuaLoop(state, L, calls);
    lua_close(L);
}

void GatherVelko(benchmark::State& state) { Run(state, nullptr, kGatherVelko, 1000); }
void GatherPeer(benchmark::State& state) { Run(state, nullptr, kGatherPeer, 1000); }
void CsvVelko(benchmark::State& state) { Run(state, kCsvSetUp, kCsvVelko, 1); }
void CsvPeer(benchmark::State& state) { Run(state, kCsvSetUp, kCsvPeer, 1); }

}  // namespace

BENCHMARK(GatherVelko)->Name("BenchmarkGather/Velko");
BENCHMARK(GatherPeer)->Name("BenchmarkGather/Peer");
BENCHMARK(CsvVelko)->Name("BenchmarkCsv/Velko");
BENCHMARK(CsvPeer)->Name("BenchmarkCsv/Peer");
