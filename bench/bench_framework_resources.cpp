// Velko.CreateRenderTarget from Lua on a windowless device, with the packages
// opened in the engine's order:
// - CreateRenderTargetReuse: the parameters of an existing target, as a
//   reloaded draw script asks again, against a plain Lua function that looks
//   the name up and compares the same fields directly;
// - CreateRenderTargetNew: 200 fresh 64 by 64 targets under new names in a
//   fresh state per iteration, against the GPU package's CreateTexture2DArray
//   called directly with the same arguments and names, its handles kept too.
#include <benchmark/benchmark.h>

#include "bench/bench_engine_packages.h"
#include "bench/bench_lua_loop.h"
#include "lua.hpp"
#include "tests/lua/GPUTestTypes.h"

namespace {

const int kCalls = 1000;
const int kTargets = 200;

// A state with the engine's packages, the core package last, and the
// function that body returns on top of its stack.
lua_State* MakeState(benchmark::State& state, const char* body)
{
    if (!GPUTestOpenDevice())
    {
        state.SkipWithError("no device");
        return nullptr;
    }
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    OpenEnginePackages(L);
    if (luaL_loadstring(L, body) != 0 || lua_pcall(L, 0, 1, 0) != 0)
    {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return nullptr;
    }
    return L;
}

const char kReuseVelko[] =
    "Velko.CreateRenderTarget({ Name = 'Reuse', Width = 64, Height = 64 })\n"
    "return function(n)\n"
    "  local t\n"
    "  for i = 1, n do t = Velko.CreateRenderTarget({ Name = 'Reuse', Width = 64, Height = 64 }) end\n"
    "  return t and n or 0\n"
    "end";

const char kReusePeer[] =
    "local R, T = VeGPUResource, VeGPUTexture\n"
    "local TEX2D, DYNAMIC, RT = R.GPU_RESOURCE_TEXTURE_2D_ARRAY, R.GPU_RESOURCE_DYNAMIC, R.BIND_RENDER_TARGET\n"
    "local RGBA8, NONE = VE_FORMAT_R8G8B8A8_UNORM, T.MIP_NONE\n"
    "local kept = Velko.GRM:CreateTexture2DArray(DYNAMIC, RT, 0, RGBA8, NONE, 1, 64, 64, 1, 1, 0,\n"
    "                                            VeCountedPtr_VeMemoryBuffer_:Null(), 'Reuse')\n"
    "local function Find(p)\n"
    "  local r = Velko.GRM:GetNamedResource(p.Name):get()\n"
    "  if r and r:GetType() == TEX2D then\n"
    "    local t = tolua.cast(r, 'VeGPUTexture2DArray')\n"
    "    if t:GetBehavior() == DYNAMIC and t:GetBindFlags() == RT and t:GetCPUAccessFlags() == 0 and\n"
    "       t:GetFormat() == RGBA8 and t:GetMipType() == NONE and t:GetNumMipLevels() == 1 and\n"
    "       t:GetSampleCount() == 1 and t:GetQualityLevel() == 0 and t:GetWidth() == p.Width and\n"
    "       t:GetHeight() == p.Height and t:GetArraySize() == 1 then\n"
    "      return t\n"
    "    end\n"
    "  end\n"
    "end\n"
    "return function(n)\n"
    "  local t\n"
    "  for i = 1, n do t = Find({ Name = 'Reuse', Width = 64, Height = 64 }) end\n"
    "  return t and n or 0\n"
    "end";

void Reuse(benchmark::State& state, const char* body)
{
    lua_State* L = MakeState(state, body);
    if (!L)
        return;
    lua_pushvalue(L, -1);
    lua_pushinteger(L, 1);
    lua_call(L, 1, 1);
    state.counters["done"] = lua_tonumber(L, -1) == 1 ? 1 : 0;
    lua_pop(L, 1);
    RunLuaLoop(state, L, kCalls);
    lua_close(L);
}

const char kNewVelko[] =
    "local names = {}\n"
    "for i = 1, 200 do names[i] = 'New ' .. i end\n"
    "return function(n)\n"
    "  local made = 0\n"
    "  for i = 1, n do\n"
    "    if Velko.CreateRenderTarget({ Name = names[i], Width = 64, Height = 64 }) then made = made + 1 end\n"
    "  end\n"
    "  return made\n"
    "end";

const char kNewPeer[] =
    "local R, T = VeGPUResource, VeGPUTexture\n"
    "local DYNAMIC, RT, RGBA8, NONE = R.GPU_RESOURCE_DYNAMIC, R.BIND_RENDER_TARGET, VE_FORMAT_R8G8B8A8_UNORM,\n"
    "                                 T.MIP_NONE\n"
    "local noData = VeCountedPtr_VeMemoryBuffer_:Null()\n"
    "local kept = {}\n"
    "local names = {}\n"
    "for i = 1, 200 do names[i] = 'New ' .. i end\n"
    "return function(n)\n"
    "  local made = 0\n"
    "  for i = 1, n do\n"
    "    local h = Velko.GRM:CreateTexture2DArray(DYNAMIC, RT, 0, RGBA8, NONE, 1, 64, 64, 1, 1, 0, noData, names[i])\n"
    "    if h:get() then kept[#kept + 1] = h made = made + 1 end\n"
    "  end\n"
    "  return made\n"
    "end";

void New(benchmark::State& state, const char* body)
{
    bool done = true;
    for (auto _ : state)
    {
        state.PauseTiming();
        lua_State* L = MakeState(state, body);
        if (!L)
            return;
        state.ResumeTiming();
        lua_pushinteger(L, kTargets);
        lua_call(L, 1, 1);
        done = done && lua_tonumber(L, -1) == kTargets;
        state.PauseTiming();
        lua_close(L);
        state.ResumeTiming();
    }
    state.counters["done"] = done ? 1 : 0;
    state.SetItemsProcessed(state.iterations() * kTargets);
}

void ReuseVelko(benchmark::State& state) { Reuse(state, kReuseVelko); }
void ReusePeer(benchmark::State& state) { Reuse(state, kReusePeer); }
void NewVelko(benchmark::State& state) { New(state, kNewVelko); }
void NewPeer(benchmark::State& state) { New(state, kNewPeer); }

}  // namespace

BENCHMARK(ReuseVelko)->Name("CreateRenderTargetReuse/Velko");
BENCHMARK(ReusePeer)->Name("CreateRenderTargetReuse/Peer");
BENCHMARK(NewVelko)->Name("CreateRenderTargetNew/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(NewPeer)->Name("CreateRenderTargetNew/Peer")->Unit(benchmark::kMillisecond);
