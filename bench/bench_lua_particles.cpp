// The particles package from Lua: group:UpdateObject(t) on an empty group
// 1,000 times per iteration through the package (Velko), against a plain
// lua_CFunction that checks its user value and number and calls the same
// method (Peer).
#include <benchmark/benchmark.h>

#include "ParticleSystem/VeParticleGroup.h"
#include "bench/bench_lua_loop.h"
#include "tolua/VeMath.h"
#include "tolua/VeObjects.h"
#include "tolua/VeParticles.h"

namespace
{

const int kCalls = 1000;

const char kLoop[] =
    "local group = group\n"
    "return function(n) local ok for i = 1, n do ok = group:UpdateObject(i) end return n end";

int PlainUpdateObject(lua_State* L)
{
    VeParticleGroup** group = static_cast<VeParticleGroup**>(luaL_checkudata(L, 1, "Group"));
    const double time = luaL_checknumber(L, 2);
    lua_pushboolean(L, (*group)->UpdateObject(time));
    return 1;
}

void LuaParticleCalls_Velko(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    tolua_VeMath_open(L);
    tolua_VeObjects_open(L);
    tolua_VeParticles_open(L);
    lua_settop(L, 0);
    luaL_dostring(L, "group = VeParticleGroup('g')");
    luaL_loadstring(L, kLoop);
    lua_call(L, 0, 1);
    RunLuaLoop(state, L, kCalls);
    lua_close(L);
}
BENCHMARK(LuaParticleCalls_Velko)->Name("LuaParticleCalls/Velko");

void LuaParticleCalls_Peer(benchmark::State& state)
{
    VeParticleGroup group("g");
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    SetPlainObject(L, "group", "Group", "UpdateObject", PlainUpdateObject, &group);
    luaL_loadstring(L, kLoop);
    lua_call(L, 0, 1);
    RunLuaLoop(state, L, kCalls);
    lua_close(L);
}
BENCHMARK(LuaParticleCalls_Peer)->Name("LuaParticleCalls/Peer");

}  // namespace
