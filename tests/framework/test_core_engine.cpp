// The core package on the engine's Lua state: the script profiler hooks the
// script manager's state, and the engine places its object-light table in
// Lua when the core package is open (and leaves it out, silently, when not).
#include "engine/VeEngine.h"
#include "engine/VeScriptManager.h"
#include "engine/VeScriptProfiler.h"
#include "lua.hpp"
#include "scene/VeLightManager.h"
#include "scene/VeObjectLightTable.h"
#include "tests/engine/stub_core_package.h"
#include "tests/foundation/file_test_support.h"
#include "tests/graphics/log_capture.h"
#include "tolua/VeCore.h"

#include <d3d10_hooks.h>
#include <gtest/gtest.h>

#include "velko_win32/native.h"

#include <string>

namespace
{

std::string Eval(const char* code)
{
    lua_State* L = VeScriptManager::GetRef()->GetLuaState();
    int top = lua_gettop(L);
    std::string out;
    if (luaL_loadstring(L, code) != 0 || lua_pcall(L, 0, 1, 0) != 0)
        out = std::string("error: ") + lua_tostring(L, -1);
    else
        out = lua_isstring(L, -1) ? lua_tostring(L, -1) : luaL_typename(L, -1);
    lua_settop(L, top);
    return out;
}

TEST(CoreOnTheEngineState, TheProfilerReportsTheScriptManagersCalls)
{
    VeScriptManager* scripts = VeScriptManager::GetRef();
    for (const VeLuaPackageOpen* open = VeEngine::GetBindingPackages(); *open; ++open)
        scripts->RegisterPackage(*open);
    scripts->RegisterPackage(tolua_VeCore_open);
    ASSERT_TRUE(scripts->ExecuteString("function ProfiledWork() return 1 end"));
    LogCapture log;
    ASSERT_TRUE(scripts->ExecuteString("local p = VeScriptProfiler:GetRef()\n"
                                       "p:StartProfiling()\n"
                                       "profiling = p:IsProfiling()\n"
                                       "for i = 1, 3 do ProfiledWork() end\n"
                                       "p:EndProfiling()\n"
                                       "stopped = not p:IsProfiling()\n"));
    EXPECT_EQ(Eval("return tostring(profiling) .. ' ' .. tostring(stopped)"), "true true");
    bool reported = false;
    for (const auto& line : log.lines)
        reported = reported || line.first.find("ProfiledWork") != std::string::npos;
    EXPECT_TRUE(reported) << "the report names the profiled function";
    EXPECT_FALSE(VeScriptProfiler::GetRef()->IsProfiling());
    delete VeScriptProfiler::GetPtr();
    VeScriptManager::ShutDown();
}

// The core package first, then the tests' own framework tables.
int CoreThenTestTables(lua_State* L)
{
    tolua_VeCore_open(L);
    lua_settop(L, 0);
    return VeTestCorePackage_open(L);
}

class CoreEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VeWin32Reset();
        VeD3D10Hooks::ClearForcedResults();
        arguments.PushBack("velko");
        arguments.PushBack("-noErrorLog");
        velko_test::WriteBytes(dir / "Velko.ini", "display.windowWidth = 64\ndisplay.windowHeight = 48\n");
    }
    void TearDown() override
    {
        VeD3D10Hooks::ClearForcedResults();
        VeWin32Reset();
    }

    velko_test::TempDir dir{true};
    VeStringList arguments;
};

TEST_F(CoreEngineTest, TheObjectLightTableIsInLuaWithTheCorePackage)
{
    VeEngine* engine = new VeEngine(&arguments);
    engine->SetCorePackage(CoreThenTestTables);
    ASSERT_TRUE(engine->Initialize());
    EXPECT_EQ(Eval("return tolua.type(Velko.objToLightMapping)"), "VeObjectLightTable");
    ASSERT_TRUE(VeScriptManager::GetRef()->ExecuteString(
        "Velko.DrawFrame = function()\n"
        "  local lamp = VeLightManager:GetRef():GetLightByName('Lamp') or VeLightManager:GetRef():CreatePointLight('Lamp')\n"
        "  Velko.objToLightMapping:AddActiveLightToObject(nil, lamp)\n"
        "end"));
    engine->OnRender();
    engine->OnRender();
    VeObjectLightTable* table = engine->GetObjectLightTable();
    ASSERT_EQ(table->GetLights(nullptr).GetCount(), 1u) << "cleared at the frame's start, filled by the frame";
    EXPECT_EQ(*table->GetLights(nullptr).Begin(), VeLightManager::GetRef().GetLightByName("Lamp"));
    // The engine's table is not the script's to delete.
    EXPECT_NE(Eval("return select(2, pcall(Velko.objToLightMapping.delete, Velko.objToLightMapping))")
                  .find("argument #1"),
              std::string::npos);
    engine->ShutDown();
    delete engine;
}

TEST_F(CoreEngineTest, WithoutTheCorePackageTheTableStaysOutSilently)
{
    LogCapture log;
    VeEngine* engine = new VeEngine(&arguments);
    engine->SetCorePackage(VeTestCorePackage_open);
    ASSERT_TRUE(engine->Initialize());
    EXPECT_EQ(Eval("return type(Velko.objToLightMapping)"), "nil");
    EXPECT_FALSE(log.Has("Unknown user type"));
    EXPECT_EQ(lua_gettop(VeScriptManager::GetRef()->GetLuaState()), 0);
    EXPECT_TRUE(log.Has("OnFinishedLoading")) << "start-up goes on";
    engine->ShutDown();
    delete engine;
}

}  // namespace
