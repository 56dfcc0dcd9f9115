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
