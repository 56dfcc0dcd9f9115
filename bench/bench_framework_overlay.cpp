// The debug overlay and the launch screen on the sample demo's run directory,
// the engine started at 640 by 360 without vertical sync and a few frames
// played first (so that the fly-path camera is active).
//   DebugOverlay/Velko: one frame's overlay (the main block with both
//     statistics texts, and the camera block) in the debug font.
//   DebugOverlay/Peer: a plain Lua function formatting the same strings with
//     string.format from the same stats objects and making the same
//     RenderText calls on the same font.
//   Both with draws blocked at the render manager, so that what is timed is
//   the text's making and the font calls, not the software rasterizer's
//   queue.
//   LaunchFrame/Velko: one launch screen (target, clear, launch model,
//     title and prompt), reported alone.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_scratch_demo.h"
#include "engine/VeEngine.h"
#include "engine/VeScriptManager.h"
#include "graphics/VeRenderManager.h"
#include "lua.hpp"
#include "tests/framework/frame_image.h"
#include "tolua/VeCore.h"

namespace {

const char kVelko[] =
    "return function(n)\n"
    "  local draw = Velko.Internal.DrawDebugOverlay\n"
    "  for i = 1, n do draw() end\n"
    "  return n\n"
    "end\n";

const char kPeer[] =
    "local font, red = Velko.Internal.debugFont, VeVector4(1, 0, 0, 1)\n"
    "local rm, grm, cm, timer, C = Velko.RM, Velko.GRM, Velko.CM, Velko.demoTimer, Velko.Config\n"
    "local counter, shots, fpsShots = Velko.Internal.FPSCounter, Velko.Internal.ShotTable, Velko.Internal.ShotIniEnv\n"
    "local function size(b)\n"
    "  if b > 1048576 then return string.format('%d MB', b / 1048576) end\n"
    "  if b > 1024 then return string.format('%d KB', b / 1024) end\n"
    "  return string.format('%d Bytes', b)\n"
    "end\n"
    "local function line(label, count, bytes) return string.format('%s%d   (%s)\\n', label, count, size(bytes)) end\n"
    "return function(n)\n"
    "  for i = 1, n do\n"
    "    local fps, time = counter.fps, timer:GetTime()\n"
    "    local frame = 1 + fpsShots.FPS * time\n"
    "    local shotText = '\\n\\n\\n'\n"
    "    for _, shot in ipairs(shots) do\n"
    "      if shot.StartFrame <= frame and frame < shot.EndFrame then\n"
    "        shotText = string.format('\\nCurrent shot: %s\\n%s\\nLocal frame: %.2f', shot.Name, shot.MayaFile,\n"
    "                                 shot.LocalStartFrame + frame - shot.StartFrame)\n"
    "        break\n"
    "      end\n"
    "    end\n"
    "    local f = rm:GetFrameStats()\n"
    "    local frameText = string.format('Primitives:\\n\\tPoints:    %d\\n\\tLines:     %d\\n\\tTriangles: %d\\n'\n"
    "      .. 'Calls:\\n\\tDraw Indexed:     %d\\n\\tDraw Non-Indexed: %d\\n\\tClear:            %d\\n'\n"
    "      .. 'Locks(VB/IB/CB):        %d/%d/%d\\n', f:GetValue(VE_STAT_POINT_COUNT), f:GetValue(VE_STAT_LINE_COUNT),\n"
    "      f:GetValue(VE_STAT_TRIANGLE_COUNT), f:GetValue(VE_STAT_DRAWINDEXED_CALLS),\n"
    "      f:GetValue(VE_STAT_DRAWNONINDEXED_CALLS), f:GetValue(VE_STAT_CLEAR_CALLS), f:GetValue(VE_STAT_VB_LOCKS),\n"
    "      f:GetValue(VE_STAT_IB_LOCKS), f:GetValue(VE_STAT_CB_LOCKS))\n"
    "    local r = grm:GetResourceStats()\n"
    "    local cbC, cbS = r:GetValue(VE_STAT_CBCOUNT), r:GetValue(VE_STAT_CBSIZE)\n"
    "    local vbC, vbS = r:GetValue(VE_STAT_VBCOUNT), r:GetValue(VE_STAT_VBSIZE)\n"
    "    local ibC, ibS = r:GetValue(VE_STAT_IBCOUNT), r:GetValue(VE_STAT_IBSIZE)\n"
    "    local t2C, t2S = r:GetValue(VE_STAT_TEX2DCOUNT), r:GetValue(VE_STAT_TEX2DSIZE)\n"
    "    local t3C, t3S = r:GetValue(VE_STAT_TEX3DCOUNT), r:GetValue(VE_STAT_TEX3DSIZE)\n"
    "    local tcC, tcS = r:GetValue(VE_STAT_TEXCUBECOUNT), r:GetValue(VE_STAT_TEXCUBESIZE)\n"
    "    local rC, rS = r:GetValue(VE_STAT_RENDERABLECOUNT), r:GetValue(VE_STAT_RENDERABLESIZE)\n"
    "    local dC, dS = r:GetValue(VE_STAT_DEPTHCOUNT), r:GetValue(VE_STAT_DEPTHSIZE)\n"
    "    local count = cbC + vbC + ibC + t2C + t3C + tcC\n"
    "    local bytes = cbS + vbS + ibS + t2S + t3S + tcS\n"
    "    local resourceText = 'Resource Stats:\\n' .. line('  Total:        ', count, bytes) .. '  BY USAGE:\\n'\n"
    "      .. line('    \\tRenderable: ', rC, rS) .. line('    \\tDepth:      ', dC, dS)\n"
    "      .. line('    \\tOther:      ', count - rC - dC, bytes - rS - dS) .. '  BY TYPE:\\n'\n"
    "      .. line('    \\tConstant buffers: ', cbC, cbS) .. line('    \\tVertex buffers:   ', vbC, vbS)\n"
    "      .. line('    \\tIndex buffers:    ', ibC, ibS) .. '    \\tTextures: \\n'\n"
    "      .. line('     \\t\\t2D:   ', t2C, t2S) .. line('     \\t\\t3D:   ', t3C, t3S) .. line('     \\t\\tCube: ', tcC, tcS)\n"
    "    font:RenderText(0, 50, 200, 65, string.format('FPS: %.2f (%.2f ms)\\nFrame: %.2f (Time: %.2f)%s\\n%s\\n%s\\n'\n"
    "      .. 'GPU: %s\\nVendor: %s\\nDriver: %s', fps, 1000 / fps, frame, time, shotText, frameText, resourceText,\n"
    "      C.GPUDescription, C.GPUVendor, C.GPUDriverVersion), red)\n"
    "    local camera = cm:GetActiveCamera()\n"
    "    if camera then\n"
    "      local p, d, u = camera:GetPosition(), camera:GetDirection(), camera:GetUpVector()\n"
    "      font:RenderText(500, 0, 500, 500, string.format('Camera: %.2f %.2f %.2f\\nViewDir:  %.2f %.2f %.2f\\n'\n"
    "        .. 'Up vector: %.2f %.2f %.2f\\nFOV %.2f Near: %.1f Far: %.1f', p.x, p.y, p.z, d.x, d.y, d.z, u.x, u.y,\n"
    "        u.z, camera:GetFOV(), camera:GetNearPlaneDistance(), camera:GetFarPlaneDistance()), red)\n"
    "    end\n"
    "  end\n"
    "  return n\n"
    "end\n";

const char kLaunch[] =
    "return function(n)\n"
    "  local draw = Velko.Internal.DrawLaunchModeFrame\n"
    "  for i = 1, n do draw() end\n"
    "  return n\n"
    "end\n";

// The demo's run directory as built.
struct DemoRun : ScratchDemo
{
    DemoRun() : ScratchDemo([](const std::string& dir) { velko_test::CopyDemoRun(VELKO_DEMO_DIR, dir); }) {}
};

// The engine on the demo with the option given, a few frames played, then
// the loop of body timed between a begin and an end of scene, the draws
// blocked at the render manager when asked.
void Run(benchmark::State& state, const char* option, const char* body, bool blockDraws)
{
    DemoRun run;
    VeStringList arguments;
    arguments.PushBack("velko");
    arguments.PushBack("-noErrorLog");
    if (option)
        arguments.PushBack(option);
    VeEngine* engine = run.ok ? new VeEngine(&arguments) : nullptr;
    if (engine)
        engine->SetCorePackage(tolua_VeCore_open);
    if (!engine || !engine->Initialize())
        state.SkipWithError("the engine did not start");
    else
    {
        for (int i = 0; i < 5; ++i)
            engine->OnRender();
        lua_State* L = VeScriptManager::GetRef()->GetLuaState();
        if (luaL_loadstring(L, body) != 0 || lua_pcall(L, 0, 1, 0) != 0)
        {
            state.SkipWithError(lua_tostring(L, -1));
            lua_settop(L, 0);
        }
        else
        {
            VeRenderManager* render = VeRenderManager::GetRef();
            render->BeginScene();
            render->SetDrawBlocking(blockDraws);
            for (auto _ : state)
            {
                lua_pushvalue(L, -1);
                lua_pushinteger(L, 1);
                if (lua_pcall(L, 1, 1, 0) != 0)
                {
                    state.SkipWithError(lua_tostring(L, -1));
                    lua_pop(L, 1);
                    break;
                }
                lua_pop(L, 1);
            }
            render->SetDrawBlocking(false);
            render->EndScene();
            lua_settop(L, 0);
        }
    }
    if (engine)
    {
        engine->ShutDown();
        delete engine;
    }
}

void DebugOverlayVelko(benchmark::State& state) { Run(state, nullptr, kVelko, true); }
void DebugOverlayPeer(benchmark::State& state) { Run(state, nullptr, kPeer, true); }
void LaunchFrameVelko(benchmark::State& state) { Run(state, "-launch", kLaunch, false); }

}  // namespace

BENCHMARK(DebugOverlayVelko)->Name("DebugOverlay/Velko");
BENCHMARK(DebugOverlayPeer)->Name("DebugOverlay/Peer");
BENCHMARK(LaunchFrameVelko)->Name("LaunchFrame/Velko");
