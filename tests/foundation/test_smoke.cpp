/*
 * Opens a Lua state with the standard libraries and checks that its version string marks it as
 * LuaJIT 2.1.
 */
#include <gtest/gtest.h>
extern "C" {
#include <lua.h>
#include <lauxlib.h>
#include <lualib.h>
}

// The one Lua run time is LuaJIT.
TEST(Build, LinksLuaJIT) {
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    ASSERT_EQ(luaL_dostring(L, "return jit and jit.version or 'none'"), 0);
    EXPECT_EQ(std::string(lua_tostring(L, -1)).rfind("LuaJIT 2.1", 0), 0u);
    lua_close(L);
}
