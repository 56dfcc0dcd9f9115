// A bound call from Lua against the same work done by a plain lua_CFunction:
// the difference per call is what the generated binding costs (argument
// tests, the class's index event, the new object for a value result). Last, a
// frame of a draw script: 2,000 objects, ten bound calls each; and the
// binding told that an object died.
#include <benchmark/benchmark.h>

#include <cmath>

#include "foundation/VeMatrix4.h"
#include "foundation/VeToluaObjects.h"
#include "foundation/VeToluaSupport.h"
#include "bench/bench_lua_loop.h"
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

struct Mat4
{
    float m[16];
};

int PlainMakeTranslation(lua_State* L)
{
    Mat4* m = static_cast<Mat4*>(luaL_checkudata(L, 1, "Mat4"));
    float x = (float)luaL_checknumber(L, 2), y = (float)luaL_checknumber(L, 3), z = (float)luaL_checknumber(L, 4);
    for (int i = 0; i < 16; ++i)
        m->m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    m->m[3] = x;
    m->m[7] = y;
    m->m[11] = z;
    return 0;
}

int PlainMatrix(lua_State* L)
{
    Mat4* m = static_cast<Mat4*>(lua_newuserdata(L, sizeof(Mat4)));
    *m = Mat4{};
    luaL_getmetatable(L, "Mat4");
    lua_setmetatable(L, -2);
    return 1;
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
        luaL_newmetatable(L, "Mat4");
        lua_newtable(L);
        lua_pushcfunction(L, PlainMakeTranslation);
        lua_setfield(L, -2, "MakeTranslation");
        lua_setfield(L, -2, "__index");
        lua_pop(L, 1);
        lua_register(L, "VeMatrix4", PlainMatrix);
    }
    luaL_loadstring(L, body);
    lua_call(L, 0, 1);
    return L;
}

void Run(benchmark::State& state, bool bound, const char* body)
{
    lua_State* L = MakeState(bound, body);
    RunLuaLoop(state, L, kCalls);
    lua_close(L);
}

const char kLength[] =
    "local v = VeVector3(1, 2, 3)\n"
    "return function(n) local s = 0 for i = 1, n do s = s + v:Length() end return s end";

const char kAdd[] =
    "local a, b = VeVector3(1, 2, 3), VeVector3(4, 5, 6)\n"
    "return function(n) local c for i = 1, n do c = a + b end return n end";

const char kSet[] =
    "local m = VeMatrix4()\n"
    "return function(n) for i = 1, n do m:MakeTranslation(i, 2, 3) end return n end";

// One frame: every object moves, measures itself and rebuilds its matrix.
// Bound calls per object: *, +, Length, x, y, z, MakeTranslation, Dot,
// SquaredLength, Cross.
const char kFrame[] =
    "local objects = {}\n"
    "for i = 1, 2000 do\n"
    "  objects[i] = { pos = VeVector3(i, 0, 0), vel = VeVector3(0, 1, 0.5), m = VeMatrix4() }\n"
    "end\n"
    "return function(n)\n"
    "  local s = 0\n"
    "  for f = 1, n do\n"
    "    for i = 1, #objects do\n"
    "      local o = objects[i]\n"
    "      local p = o.pos + o.vel * 0.016\n"
    "      o.pos = p\n"
    "      s = s + p:Length()\n"
    "      o.m:MakeTranslation(p.x, p.y, p.z)\n"
    "      s = s + p:Dot(o.vel) + o.vel:SquaredLength()\n"
    "      o.axis = p:Cross(o.vel)\n"
    "    end\n"
    "  end\n"
    "  return s\n"
    "end";

void RunFrames(benchmark::State& state)
{
    lua_State* L = MakeState(true, kFrame);
    for (auto _ : state)
    {
        lua_pushvalue(L, -1);
        lua_pushinteger(L, 1);
        lua_call(L, 1, 1);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    state.SetItemsProcessed(state.iterations() * 2000 * 10);
    lua_close(L);
}

// An engine object lent to a Lua function for the call only, as the engine
// passes its events: after each call the binding is told the object is gone
// (Velko), against the same call with the object's Lua value kept (Peer).
void LentObject(benchmark::State& state, bool dies)
{
    lua_State* L = MakeState(true, "return function(m) return m:IsIdentity() end");
    VeMatrix4 matrix;
    matrix.MakeIdentity();
    for (auto _ : state)
    {
        lua_pushvalue(L, -1);
        tolua_pushusertype(L, &matrix, "VeMatrix4");
        lua_call(L, 1, 1);
        if (!lua_toboolean(L, -1))
            state.SkipWithError("the object was not read");
        lua_pop(L, 1);
        if (dies)
            VeToluaObjectDied(&matrix);
    }
    lua_close(L);
}

// The death of an object that Lua never saw (GPU resources, views and
// cameras tell the binding from their destructors), with a state open.
void UnseenObjectDies(benchmark::State& state)
{
    lua_State* L = MakeState(true, "return 0");
    VeMatrix4 matrix;
    for (auto _ : state)
    {
        VeToluaObjectDied(&matrix);
        benchmark::ClobberMemory();
    }
    lua_close(L);
}

void LengthVelko(benchmark::State& state) { Run(state, true, kLength); }
void LengthPeer(benchmark::State& state) { Run(state, false, kLength); }
void AddVelko(benchmark::State& state) { Run(state, true, kAdd); }
void AddPeer(benchmark::State& state) { Run(state, false, kAdd); }
void SetVelko(benchmark::State& state) { Run(state, true, kSet); }
void SetPeer(benchmark::State& state) { Run(state, false, kSet); }

}  // namespace

BENCHMARK(LengthVelko)->Name("LuaCallLength/Velko");
BENCHMARK(LengthPeer)->Name("LuaCallLength/Peer");
BENCHMARK(AddVelko)->Name("LuaCallAdd/Velko");
BENCHMARK(AddPeer)->Name("LuaCallAdd/Peer");
BENCHMARK(SetVelko)->Name("LuaCallThreeNumbers/Velko");
BENCHMARK(SetPeer)->Name("LuaCallThreeNumbers/Peer");
BENCHMARK_CAPTURE(LentObject, Velko, true)->Name("LuaLentObjectDies/Velko");
BENCHMARK_CAPTURE(LentObject, Peer, false)->Name("LuaLentObjectDies/Peer");
BENCHMARK(UnseenObjectDies)->Name("LuaUnseenObjectDies");
BENCHMARK(RunFrames)->Name("LuaFrame2000Objects")->Unit(benchmark::kMicrosecond);
