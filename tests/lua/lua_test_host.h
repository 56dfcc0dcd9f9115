// The Lua test host: the packages a test opens, in order. The build writes
// the table kVeLuaTestPackages for each test program.
#pragma once

struct lua_State;

struct VeLuaTestPackage
{
    const char* name;
    int (*open)(lua_State* L);
};

extern const VeLuaTestPackage kVeLuaTestPackages[];
