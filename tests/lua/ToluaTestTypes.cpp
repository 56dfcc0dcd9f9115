/*
 * Gives the binding tests static C++ objects and a second Lua state. That state is created on
 * first use and kept until CloseSecondState, so globals set by one RunInSecondState call are seen
 * by the next.
 */
#include "tests/lua/ToluaTestTypes.h"

#include "lua.hpp"

int tolua_ToluaTest_open(lua_State* L);

namespace
{
lua_State* g_second = nullptr;
}

int ToluaProbe::s_live = 0;
const ToluaItem ToluaItem::ONE(1.0f);

ToluaProbe* ToluaProbe::Engine()
{
    static ToluaProbe engine;
    return &engine;
}

ToluaPair* ToluaProbe::EnginePair()
{
    static ToluaPair pair;
    return &pair;
}

VeString ToluaProbe::RunInSecondState(const char* code)
{
    if (!g_second)
    {
        g_second = luaL_newstate();
        luaL_openlibs(g_second);
        tolua_ToluaTest_open(g_second);
        lua_settop(g_second, 0);
    }
    VeString result;
    if (luaL_loadstring(g_second, code ? code : "") != 0 || lua_pcall(g_second, 0, 1, 0) != 0)
        result = VeString("error: ") + lua_tostring(g_second, -1);
    else
        {
        // Lua's own tostring turns nil into "nil", where lua_tostring alone would return a null
        // pointer.
        lua_getglobal(g_second, "tostring");
        lua_insert(g_second, -2);
        lua_call(g_second, 1, 1);
        result = lua_tostring(g_second, -1);
    }
    lua_settop(g_second, 0);
    return result;
}

void ToluaProbe::CloseSecondState()
{
    if (g_second)
        lua_close(g_second);
    g_second = nullptr;
}
