// A bound call from Lua against the same work done by a plain lua_CFunction:
// the difference per call is what the generated binding costs (argument
// tests, the class's index event, the new object for a value result).
#include <benchmark/benchmark.h>

#include <cmath>

#include "lua.hpp"
#include "tolua/VeMath.h"

namespace {

const int kCalls = 1000;

struct Vec3
{
    float x, y, z;
};

int PlainLength(lua_State* L)
{
    const Vec3* v = static_cast<const Vec3*>(luaL_checkudata(L, 1, "Vec3"));
    lua_pushnumber(L, std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z));
    return 1;
}

int PlainNew(lua_State* L, float x, float y, float z)
{
    Vec3* v = static_cast<Vec3*>(lua_newuserdata(L, sizeof(Vec3)));
    *v = Vec3{x, y, z};
    luaL_getmetatable(L, "Vec3");
    lua_setmetatable(L, -2);
    return 1;
}

int PlainAdd(lua_State* L)
{
    const Vec3* a = static_cast<const Vec3*>(luaL_checkudata(L, 1, "Vec3"));
    const Vec3* b = static_cast<const Vec3*>(luaL_checkudata(L, 2, "Vec3"));
    return PlainNew(L, a->x + b->x, a->y + b->y, a->z + b->z);
}

int PlainVector(lua_State* L)
{
    return PlainNew(L, (float)luaL_checknumber(L, 1), (float)luaL_checknumber(L, 2), (float)luaL_checknumber(L, 3));
}

// A state with the math package (Velko) or the plain functions (Peer), and the
// benchmark loop compiled from `body`, which runs kCalls times per call.
lua_State* MakeState(bool bound, const char* body)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (bound)
    {
        tolua_VeMath_open(L);
        lua_settop(L, 0);
    }
    else
    {
        luaL_newmetatable(L, "Vec3");
        lua_newtable(L);
        lua_pushcfunction(L, PlainLength);
        lua_setfield(L, -2, "Length");
        lua_setfield(L, -2, "__index");
        lua_pushcfunction(L, PlainAdd);
        lua_setfield(L, -2, "__add");
        lua_pop(L, 1);
        lua_register(L, "VeVector3", PlainVector);
    }
    luaL_loadstring(L, body);
    lua_call(L, 0, 1);
    return L;
}

void Run(benchmark::State& state, bool bound, const char* body)
{
    lua_State* L = MakeState(bound, body);
    for (auto _ : state)
    {
        lua_pushvalue(L, -1);
        lua_pushinteger(L, kCalls);
        lua_call(L, 1, 1);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
    lua_close(L);
}

const char kLength[] =
    "local v = VeVector3(1, 2, 3)\n"
    "return function(n) local s = 0 for i = 1, n do s = s + v:Length() end return s end";

const char kAdd[] =
    "local a, b = VeVector3(1, 2, 3), VeVector3(4, 5, 6)\n"
    "return function(n) local c for i = 1, n do c = a + b end return n end";

void LengthVelko(benchmark::State& state) { Run(state, true, kLength); }
void LengthPeer(benchmark::State& state) { Run(state, false, kLength); }
void AddVelko(benchmark::State& state) { Run(state, true, kAdd); }
void AddPeer(benchmark::State& state) { Run(state, false, kAdd); }

}  // namespace

BENCHMARK(LengthVelko)->Name("LuaCallLength/Velko");
BENCHMARK(LengthPeer)->Name("LuaCallLength/Peer");
BENCHMARK(AddVelko)->Name("LuaCallAdd/Velko");
BENCHMARK(AddPeer)->Name("LuaCallAdd/Peer");
