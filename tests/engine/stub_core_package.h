// A core package for the engine's tests, standing in for the framework: it
// makes the tables the engine writes into and the functions it calls, each
// of which logs one line naming itself.
#pragma once

struct lua_State;

int VeTestCorePackage_open(lua_State* L);
