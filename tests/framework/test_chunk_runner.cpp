// The chunk runner: a package's chunks run in order under their place names,
// a failing one is logged as one ERROR line and the next still runs, the
// stack stays as it was; the core package's own chunks run silently.
#include "engine/VeEngine.h"
#include "foundation/VeToluaSupport.h"
#include "tests/graphics/log_capture.h"
#include "overlays/VeAudioManager.h"
#include "tolua/ChunkTest.h"
#include "tolua/VeCore.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

std::string Global(lua_State* L, const char* name)
{
    lua_getglobal(L, name);
    std::string value = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(none)";
    lua_pop(L, 1);
    return value;
}

std::vector<std::string> Errors(const LogCapture& log)
{
    std::vector<std::string> out;
    for (const auto& line : log.lines)
        if (line.second == VE_LOG_ERROR)
            out.push_back(line.first);
    return out;
}

TEST(ChunkRunner, AFailingChunkIsLoggedAndTheNextRuns)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushinteger(L, 7);
    int top = lua_gettop(L);
    LogCapture log;
    tolua_ChunkTest_open(L);
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(Global(L, "chunkFirst"), "first") << "what it set before the error stays";
    EXPECT_EQ(Global(L, "chunkSecond"), "second");
    EXPECT_EQ(Global(L, "chunkThird"), "first+second");
    std::vector<std::string> errors = Errors(log);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("tolua: embedded Lua code 1"), std::string::npos) << errors[0];
    // The line of the chunk's own file: chunks are kept as written.
    EXPECT_NE(errors[0].find("\"]:3: the first chunk failed"), std::string::npos) << errors[0];
    EXPECT_EQ(log.lines.size(), 1u);
    lua_close(L);
}

TEST(ChunkRunner, LoadFailuresAndErrorValuesAreLoggedWithTheChunkName)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushstring(L, "kept");
    struct Case
    {
        std::string code;
        std::string logged;
    };
    const Case cases[] = {
        {"x = = 1", "Error loading Lua chunk \"broken chunk\": [string \"broken chunk\"]:1: unexpected symbol"},
        {"error({})", "Error running Lua chunk \"broken chunk\": error value of type table"},
        {"error(42, 0)", "Error running Lua chunk \"broken chunk\": 42"},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        std::string code = c.code;
        tolua_dobuffer(L, &code[0], (unsigned)code.size(), "broken chunk");
        ASSERT_EQ(log.lines.size(), 1u) << c.code;
        EXPECT_EQ(log.lines[0].second, VE_LOG_ERROR);
        EXPECT_NE(log.lines[0].first.find(c.logged), std::string::npos) << log.lines[0].first;
        EXPECT_EQ(lua_gettop(L), 1) << c.code;
        EXPECT_STREQ(lua_tostring(L, 1), "kept");
    }
    // A chunk after them still runs.
    LogCapture log;
    std::string after = "afterBroken = 'ran'";
    tolua_dobuffer(L, &after[0], (unsigned)after.size(), "after");
    EXPECT_EQ(Global(L, "afterBroken"), "ran");
    EXPECT_TRUE(log.lines.empty());
    lua_close(L);
}

TEST(ChunkRunner, TheCorePackageOpensSilentlyAfterTheOthers)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // The audio manager's lines on machines without sound come before.
    VeAudioManager::GetRef();
    LogCapture log;
    for (const VeLuaPackageOpen* open = VeEngine::GetBindingPackages(); *open; ++open)
    {
        (*open)(L);
        lua_settop(L, 0);
    }
    tolua_VeCore_open(L);
    lua_settop(L, 0);
    EXPECT_TRUE(log.lines.empty()) << log.lines[0].first;
    for (const char* name : {"VeLight", "VePointLight", "VeObjectLightTable", "VeLightManager", "VeLightVisualizer",
                             "VeScriptProfiler", "VeFont", "VeLogDisplayer", "VeTextureVisualizer"})
    {
        lua_getglobal(L, name);
        EXPECT_TRUE(lua_istable(L, -1)) << name;
        lua_pop(L, 1);
    }
    // Type names without a class are declared, and bind no class table.
    for (const char* name : {"VeLightControllerPtr"})
    {
        luaL_getmetatable(L, name);
        EXPECT_TRUE(lua_istable(L, -1)) << name;
        lua_getglobal(L, name);
        EXPECT_TRUE(lua_isnil(L, -1)) << name;
        lua_pop(L, 2);
    }
    lua_close(L);
    VeAudioManager::ShutDown();
}

}  // namespace
