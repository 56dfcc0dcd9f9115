// The Lua packages of the engine's start-up for the benchmarks that run the
// framework on a plain state.
#pragma once

#include "engine/VeEngine.h"
#include "lua.hpp"
#include "tolua/VeCore.h"

// The engine's binding packages on L in its order, then the core package,
// which runs the framework.
inline void OpenEnginePackages(lua_State* L)
{
    for (const VeLuaPackageOpen* open = VeEngine::GetBindingPackages(); *open; ++open)
    {
        (*open)(L);
        lua_settop(L, 0);
    }
    tolua_VeCore_open(L);
    lua_settop(L, 0);
}
