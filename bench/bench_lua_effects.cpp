// p:SetFloat(x) on a script-made FLOAT effect parameter from a Lua loop
// against a plain lua_CFunction that checks the same kind of user datum and
// number and writes the same 4 bytes.
#include <benchmark/benchmark.h>

#include "lua.hpp"
#include "tolua/VeEffects.h"
#include "tolua/VeMath.h"

namespace {

// The loop over kCalls runs inside the Lua function, so the cost of one lua_call from C++ is
// spread over 1,000 SetFloat calls.
const int kCalls = 1000;

struct Param
{
    float value;
};

int PlainSetFloat(lua_State* L)
{
    // luaL_checkudata raises a Lua error unless argument 1 carries the metatable registered as
    // "Param", so p is never null here.
    Param* p = static_cast<Param*>(luaL_checkudata(L, 1, "Param"));
    p->value = (float)luaL_checknumber(L, 2);
    return 0;
}

int PlainNew(lua_State* L)
{
    Param* p = static_cast<Param*>(lua_newuserdata(L, sizeof(Param)));
    // lua_newuserdata returns raw memory, so the field is set before a script can see the object.
    p->value = 0;
    luaL_getmetatable(L, "Param");
    lua_setmetatable(L, -2);
    return 1;
}

const char kBody[] =
    "local p = VeEffectParameter(0.0, 1)\n"
    "return function(n) for i = 1, n do p:SetFloat(i) end return n end";

const char kPlainBody[] =
    "local p = VeEffectParameter()\n"
    "return function(n) for i = 1, n do p:SetFloat(i) end return n end";

void Run(benchmark::State& state, bool bound)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (bound)
    {
        tolua_VeMath_open(L);
        tolua_VeEffects_open(L);
        lua_settop(L, 0);
    }
    else
    {
        luaL_newmetatable(L, "Param");
        lua_newtable(L);
        lua_pushcfunction(L, PlainSetFloat);
        lua_setfield(L, -2, "SetFloat");
        // The method table becomes the metatable's __index, so p:SetFloat is found by a table
        // lookup with no C call.
        lua_setfield(L, -2, "__index");
        lua_pop(L, 1);
        lua_register(L, "VeEffectParameter", PlainNew);
    }
    luaL_loadstring(L, bound ? kBody : kPlainBody);
    // Runs the chunk once, which makes p and leaves the returned function on top of the stack.
    // Each timed pass calls a copy, because lua_call consumes the function it calls.
    lua_call(L, 0, 1);
    for (auto _ : state)
    {
        lua_pushvalue(L, -1);
        lua_pushinteger(L, kCalls);
        lua_call(L, 1, 1);
        lua_pop(L, 1);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
    lua_close(L);
}

void SetFloatVelko(benchmark::State& state) { Run(state, true); }
void SetFloatPeer(benchmark::State& state) { Run(state, false); }

}  // namespace

BENCHMARK(SetFloatVelko)->Name("LuaSetFloat/Velko");
BENCHMARK(SetFloatPeer)->Name("LuaSetFloat/Peer");
