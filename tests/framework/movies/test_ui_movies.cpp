// The demo's loading screen and artist interface movies with the real movie
// kit, driven by the framework on the engine's Lua state (the engine's
// packages, then the core package with its chunks) on the windowless device:
// the loading screen through LoadAssets, and a slider made through the
// framework, dragged with mouse events given to the framework's input entry
// points as the window manager gives them.
#include <gtest/gtest.h>

#include <string>

#include "engine/VeEngine.h"
#include "engine/VeScriptManager.h"
#include "lua.hpp"
#include "scene/VeLightManager.h"
#include "tests/EffectManager/d3d10_effect_fixture.h"
#include "tests/EffectManager/effect_start_support.h"
#include "tests/foundation/file_test_support.h"
#include "tests/graphics/fake_window_manager.h"
#include "tests/scene/light_test_support.h"
#include "tolua/VeCore.h"

namespace
{

// A 640 x 360 window whose cursor stands where the test puts it.
class UIWindowManager : public TestWindowManager
{
public:
    static UIWindowManager* Install()
    {
        VeWindowManager::ShutDown();
        UIWindowManager* m = new UIWindowManager();
        SetInstance(m);
        return m;
    }
    void GetMousePosition(int32_t* x, int32_t* y) override
    {
        if (x)
            *x = mouseX;
        if (y)
            *y = mouseY;
    }
    uint32_t GetWindowWidth() const override { return 640; }
    uint32_t GetWindowHeight() const override { return 360; }
    int32_t mouseX = 0, mouseY = 0;
};

class UIMoviesTest : public D3D10EffectTest
{
protected:
    void SetUp() override
    {
        D3D10EffectTest::SetUp();
        velko_test::WriteGlobalEffects(dir, velko_test::kFlatOverrideEffect);
        velko_test::StartEffectManager(dir, {VELKO_DEMO_EFFECTS});
        windows = UIWindowManager::Install();
        VeScriptManager* scripts = VeScriptManager::GetRef();
        for (const VeLuaPackageOpen* open = VeEngine::GetBindingPackages(); *open; ++open)
            scripts->RegisterPackage(*open);
        scripts->RegisterPackage(tolua_VeCore_open);
        L = scripts->GetLuaState();
        Run("local t = 0\n"
            "Velko.engineTimer = {GetTime = function() t = t + 0.01 return t end}\n"
            "Velko.demoTimer = Velko.engineTimer\n"
            "Velko.Internal.engineVersion = '3.0 (Build 98)'\n"
            "Velko.Config.display.screenAspectRatio = 16 / 9\n");
    }
    void TearDown() override
    {
        // The scripts' movies go before the device.
        VeScriptManager::ShutDown();
        VeLightManager::ShutDown();
        VeWindowManager::ShutDown();
        D3D10EffectTest::TearDown();
    }
    void Run(const std::string& code)
    {
        ASSERT_EQ(0, luaL_dostring(L, code.c_str())) << lua_tostring(L, -1);
    }
    std::string Eval(const std::string& expression)
    {
        const std::string code = "return tostring(" + expression + ")";
        if (luaL_dostring(L, code.c_str()) != 0)
            return std::string("error: ") + lua_tostring(L, -1);
        std::string value = lua_tostring(L, -1);
        lua_pop(L, 1);
        return value;
    }

    velko_test::TempDir dir;
    UIWindowManager* windows = nullptr;
    lua_State* L = nullptr;
};

TEST_F(UIMoviesTest, LoadingScreenShowsTheVersionsAndTheProgress)
{
    // The test keeps the movie that the framework drops after loading.
    Run("local create = VeFlashMovie.CreateFromFile\n"
        "rawset(VeFlashMovie, 'CreateFromFile', function(self, name) kept = create(self, name) return kept end)\n"
        "Velko.Config.loadingScreenUI = '" VELKO_DEMO_UI "LoadingScreen.vmov'\n"
        "Velko.Config.demoVersion = '1.0'\n"
        "loaded = ''\n"
        "Velko.Internal.AssetLoadFunctions = {function() loaded = loaded .. 'a' end,\n"
        "                                     function() loaded = loaded .. 'b' end}\n"
        "Velko.Internal.LoadAssets()");
    EXPECT_EQ(Eval("loaded"), "ab");
    EXPECT_EQ(Eval("kept:CallFunction('history')"), "Demo version: 1.0, Engine version: 3.0 (Build 98),0,50,100");
    EXPECT_FALSE(log.Has("", VE_LOG_ERROR)) << "the movie drew without an error";
}

TEST_F(UIMoviesTest, ASliderDraggedWithTheMouse)
{
    Run("Velko.CreateArtistUI('" VELKO_DEMO_UI "ArtistUI.vmov')\n"
        "got = {}\n"
        "Velko.CreateUISlider({Name = 's1', Left = 100, Top = 50, MinValue = 10, MaxValue = 20,\n"
        "  DragCallback = function(v) got[#got + 1] = 'drag ' .. v end,\n"
        "  ReleaseCallback = function(v) got[#got + 1] = 'release ' .. v end})\n"
        "Velko.ShowArtistUI()\n"
        "Velko.Internal.UpdateArtistUI()\n"
        "Velko.Internal.DrawArtistUI()\n");
    ASSERT_EQ(Eval("Velko.GetFocusObject() == Velko.Internal.UIMovie"), "true");
    // The knob (10 x 16) starts centred on the track's left end, (100, 70):
    // pressed on it, moved a quarter and then past the end of the track, and
    // released there.
    windows->mouseX = 100;
    windows->mouseY = 78;
    Run("Velko.KeyPressed(VeKeyEvent(VeKeyEvent.KEY_MOUSE_LEFT, -1, 0))\n"
        "Velko.MouseMoved(VeMouseMoveEvent(150, 78))\n"
        "Velko.MouseMoved(VeMouseMoveEvent(400, 80))\n");
    windows->mouseX = 400;
    windows->mouseY = 80;
    Run("Velko.KeyReleased(VeKeyEvent(VeKeyEvent.KEY_MOUSE_LEFT, -1, 0))\n"
        "Velko.MouseMoved(VeMouseMoveEvent(200, 80))\n");
    EXPECT_EQ(Eval("table.concat(got, ', ')"), "drag 12.5, drag 20, release 100");
    // Hidden, the interface hears the mouse no more: a press on the knob,
    // now at the track's right end, and a move drag nothing.
    windows->mouseX = 300;
    windows->mouseY = 78;
    Run("Velko.HideArtistUI()\n"
        "Velko.KeyPressed(VeKeyEvent(VeKeyEvent.KEY_MOUSE_LEFT, -1, 0))\n"
        "Velko.MouseMoved(VeMouseMoveEvent(150, 78))\n");
    EXPECT_EQ(Eval("#got"), "3");
    EXPECT_FALSE(log.Has("", VE_LOG_ERROR));
}

} // namespace
