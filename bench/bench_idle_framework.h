// A core package for the engine benchmarks: the framework's tables that the
// engine writes into, DemoMode accepted and ignored, and entry points that do
// nothing.
#pragma once

#include "lua.hpp"

inline int IdleFramework(lua_State* L)
{
    luaL_dostring(L, "Velko = {Config = setmetatable({}, {__index = _G}), Internal = {ShotIniEnv = {}}}\n"
                     "DrawScriptEnv = {}\n"
                     "function Velko.Config.DemoMode() end\n"
                     "function Velko.InitEngine() Velko.ObjectIniEnv = {} end\n"
                     "function Velko.OnFinishedLoading() end\n"
                     "function Velko.DrawFrame() end\n"
                     "function Velko.ShutDown() end\n"
                     "function Velko.KeyPressed() end\n"
                     "function Velko.KeyReleased() end\n"
                     "function Velko.MouseMoved() end\n");
    return 0;
}
