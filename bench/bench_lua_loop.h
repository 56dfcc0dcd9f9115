// The timing loop of the Lua call benchmarks: the function on top of L's stack
// is called with `calls` per iteration, and its number result kept.
#pragma once

#include <benchmark/benchmark.h>

#include "lua.hpp"

inline void RunLuaLoop(benchmark::State& state, lua_State* L, int calls)
{
    for (auto _ : state)
    {
        lua_pushvalue(L, -1);
        lua_pushinteger(L, calls);
        lua_call(L, 1, 1);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    state.SetItemsProcessed(state.iterations() * calls);
}

// The peers' object: a global of the given name, a user value holding the
// pointer, whose metatable (of that type name) has one method.
inline void SetPlainObject(lua_State* L, const char* global, const char* type, const char* method, lua_CFunction fn,
                           void* object)
{
    luaL_newmetatable(L, type);
    lua_newtable(L);
    lua_pushcfunction(L, fn);
    lua_setfield(L, -2, method);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = object;
    luaL_getmetatable(L, type);
    lua_setmetatable(L, -2);
    lua_setglobal(L, global);
}
