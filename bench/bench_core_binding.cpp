// Calls of the core package's light members from a Lua loop against plain
// lua_CFunctions doing the same work: SetIntensity (a user value and a number
// checked, a float written) and GetColor (the light's colour pushed as a user
// value of the math package's VeVector4 type).
#include <benchmark/benchmark.h>

#include "foundation/VeToluaSupport.h"
#include "bench/bench_lua_loop.h"
#include "lua.hpp"
#include "scene/VeLight.h"
#include "tolua/VeCore.h"
#include "tolua/VeMath.h"

namespace {

const int kCalls = 1000;

VeLight* PlainLight(lua_State* L)
{
    return *static_cast<VeLight**>(luaL_checkudata(L, 1, "Light"));
}

int PlainSetIntensity(lua_State* L)
{
    VeLight* light = PlainLight(L);
    light->SetIntensity((float)luaL_checknumber(L, 2));
    return 0;
}

int PlainGetColor(lua_State* L)
{
    VeLight* light = PlainLight(L);
    tolua_pushusertype(L, (void*)&light->GetColor(), "const VeVector4");
    return 1;
}

// The math package and the core package (Velko), or the math package and a
// light behind a plain user value (Peer); then the loop compiled from body,
// which sees the light as `light` and runs kCalls times per call.
lua_State* MakeState(bool bound, VePointLight* plain, const char* body)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    tolua_VeMath_open(L);
    lua_settop(L, 0);
    if (bound)
    {
        tolua_VeCore_open(L);
        lua_settop(L, 0);
        luaL_dostring(L, "light = VePointLight('bench')");
    }
    else
    {
        luaL_newmetatable(L, "Light");
        lua_newtable(L);
        lua_pushcfunction(L, PlainSetIntensity);
        lua_setfield(L, -2, "SetIntensity");
        lua_pushcfunction(L, PlainGetColor);
        lua_setfield(L, -2, "GetColor");
        lua_setfield(L, -2, "__index");
        lua_pop(L, 1);
        *static_cast<VeLight**>(lua_newuserdata(L, sizeof(VeLight*))) = plain;
        luaL_getmetatable(L, "Light");
        lua_setmetatable(L, -2);
        lua_setglobal(L, "light");
    }
    luaL_loadstring(L, body);
    lua_call(L, 0, 1);
    return L;
}

void Run(benchmark::State& state, bool bound, const char* body)
{
    VePointLight plain("peer");
    lua_State* L = MakeState(bound, &plain, body);
    RunLuaLoop(state, L, kCalls);
    lua_close(L);
}

const char kSetIntensity[] =
    "local light = light\n"
    "return function(n) for i = 1, n do light:SetIntensity(i) end return n end";

const char kGetColor[] =
    "local light = light\n"
    "return function(n) local c for i = 1, n do c = light:GetColor() end return n end";

void SetIntensityVelko(benchmark::State& state) { Run(state, true, kSetIntensity); }
void SetIntensityPeer(benchmark::State& state) { Run(state, false, kSetIntensity); }
void GetColorVelko(benchmark::State& state) { Run(state, true, kGetColor); }
void GetColorPeer(benchmark::State& state) { Run(state, false, kGetColor); }

}  // namespace

BENCHMARK(SetIntensityVelko)->Name("LuaLightSetIntensity/Velko");
BENCHMARK(SetIntensityPeer)->Name("LuaLightSetIntensity/Peer");
BENCHMARK(GetColorVelko)->Name("LuaLightGetColor/Velko");
BENCHMARK(GetColorPeer)->Name("LuaLightGetColor/Peer");
