// The core package on the engine's Lua state: the script profiler hooks the
// script manager's state, and the engine places its object-light table in
// Lua when the core package is open (and leaves it out, silently, when not).
// Then the sample demo played in this process, keys sent between frames: the
// launch screen and SPACE, the debug overlay and S.
#include "engine/VeEngine.h"
#include "engine/VeScriptManager.h"
#include "engine/VeScriptProfiler.h"
#include "lua.hpp"
#include "scene/VeLightManager.h"
#include "scene/VeObjectLightTable.h"
#include "tests/engine/stub_core_package.h"
#include "tests/foundation/file_test_support.h"
#include "tests/framework/frame_image.h"
#include "tests/graphics/log_capture.h"
#include "tolua/VeCore.h"

#include <d3d10_hooks.h>
#include <gtest/gtest.h>

#include "velko_win32/native.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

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

namespace
{

// The sample demo played by the engine in this process with the real core
// package, keys sent through the window layer between frames.
class DemoInProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VeWin32Reset();
        velko_test::CopyDemoRun(VELKO_DEMO_DIR, dir.Path());
    }
    void TearDown() override
    {
        if (engine)
        {
            engine->ShutDown();
            delete engine;
        }
        VeWin32Reset();
    }
    bool Start(std::vector<const char*> options)
    {
        arguments.PushBack("velko");
        arguments.PushBack("-noErrorLog");
        arguments.PushBack("-fixedUpdateInterval");
        arguments.PushBack("0.1");
        arguments.PushBack("-dumpFrames");
        for (const char* option : options)
            arguments.PushBack(option);
        engine = new VeEngine(&arguments);
        engine->SetCorePackage(tolua_VeCore_open);
        return engine->Initialize();
    }
    // A press and release of the key, delivered as the message loop would.
    void Tap(UINT virtualKey)
    {
        VeWin32InjectKey(virtualKey, true);
        VeWin32InjectKey(virtualKey, false);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    velko_test::Image Frame(int n)
    {
        char name[32];
        snprintf(name, sizeof(name), "Frame%04d.png", n);
        return velko_test::ReadFrame(dir / name);
    }
    double Number(const char* expression) { return atof(Eval((std::string("return ") + expression).c_str()).c_str()); }

    velko_test::TempDir dir{true};
    VeStringList arguments;
    VeEngine* engine = nullptr;
};

// The red of the title: the sum of the red channel over the band at the top.
long TitleRed(const velko_test::Image& image)
{
    long sum = 0;
    for (int y = 0; y < image.height / 4; ++y)
        for (int x = 0; x < image.width; ++x)
            sum += image.At(x, y)[0];
    return sum;
}

const int kOrreryClear[3] = {15, 20, 41};

int OrreryPixels(const velko_test::Image& image)
{
    return velko_test::CountPixels(image, 0, 0, image.width, image.height,
                                   [](const unsigned char* p) { return velko_test::Near(p, kOrreryClear, 4); });
}

TEST_F(DemoInProcessTest, SpaceFadesTheLaunchScreenOutAndTheDemoPlaysUntilItShowsAgain)
{
    LogCapture log;
    ASSERT_TRUE(Start({"-launch"}));
    int frame = 0;
    for (; frame < 5; ++frame)
        engine->OnRender();
    EXPECT_EQ(Eval("return tostring(Velko.Internal.showLaunchModeScreen)"), "true");
    Tap(VK_SPACE);
    EXPECT_EQ(Eval("return tostring(Velko.Internal.inputBlocked)"), "false");
    // Ten frames of text fading in steps of 0.1; in the last the demo starts
    // from time 0.
    std::vector<double> fades;
    while (Eval("return tostring(Velko.Internal.showLaunchModeScreen)") == "true" && frame < 30)
    {
        engine->OnRender();
        fades.push_back(Number("Velko.Internal.fLaunchScreenFade"));
        ++frame;
    }
    ASSERT_EQ(fades.size(), 10u);
    for (size_t i = 0; i < fades.size(); ++i)
        EXPECT_NEAR(fades[i], 0.9 - 0.1 * i, 1e-6) << i;
    EXPECT_EQ(Number("Velko.demoTimer:GetTime()"), 0.0);
    long before = TitleRed(Frame(4));
    for (int i = 5; i < frame; ++i)
    {
        long red = TitleRed(Frame(i));
        EXPECT_LT(red, before) << "frame " << i << " fades";
        before = red;
    }
    EXPECT_EQ(OrreryPixels(Frame(frame - 1)), 0);
    engine->OnRender();
    ++frame;
    EXPECT_GT(OrreryPixels(Frame(frame - 1)), 1000) << "the orrery";

    // At the demo's end the screen is back, input blocked until SPACE.
    double length = Number("Velko.GetDemoLength()");
    ASSERT_GT(length, 1.0);
    while (Eval("return tostring(Velko.Internal.showLaunchModeScreen)") != "true" && frame < 400)
    {
        engine->OnRender();
        ++frame;
    }
    ASSERT_LT(frame, 400);
    EXPECT_EQ(Eval("return tostring(Velko.Internal.inputBlocked)"), "true");
    engine->OnRender();
    ++frame;
    velko_test::Image again = Frame(frame - 1);
    EXPECT_EQ(OrreryPixels(again), 0);
    EXPECT_GT(TitleRed(again), TitleRed(Frame(2)) / 2) << "the title again";
    EXPECT_EQ(log.Count("ERROR"), 0u);
}

// Red ink in the overlay's main block.
int OverlayRed(const velko_test::Image& image)
{
    return velko_test::CountPixels(image, 0, 50, 200, 115,
                                   [](const unsigned char* p) { return p[0] > 150 && p[1] < 90 && p[2] < 90; });
}

TEST_F(DemoInProcessTest, SShowsTheDebugOverlayAndASecondSHidesIt)
{
    LogCapture log;
    ASSERT_TRUE(Start({"-debug"}));
    for (int frame = 0; frame < 6; ++frame)
    {
        if (frame == 2 || frame == 4)
            Tap('S');
        engine->OnRender();
    }
    EXPECT_EQ(OverlayRed(Frame(1)), 0);
    EXPECT_GT(OverlayRed(Frame(2)), 100);
    EXPECT_GT(OverlayRed(Frame(3)), 100);
    EXPECT_EQ(OverlayRed(Frame(4)), 0);
    EXPECT_EQ(OverlayRed(Frame(5)), 0);
    EXPECT_EQ(log.Count("ERROR"), 0u);
}

}  // namespace

namespace
{

// The default key bindings through the window layer's key injection, the
// demo played in this process at 0.1 s a frame.
class DemoKeysInProcessTest : public DemoInProcessTest
{
protected:
    // The active camera's name and the distance between it and the
    // fly-path camera.
    std::string ActiveCamera() { return Eval("return Velko.CM:GetCameraName(Velko.CM:GetActiveCamera())"); }
    double FromFlypath()
    {
        return Number("(Velko.CM:GetActiveCamera():GetPosition() - "
                      "Velko.CM:GetCameraByName('Flypath'):GetPosition()):Length()");
    }
    void Render(int frames)
    {
        for (int i = 0; i < frames; ++i)
            engine->OnRender();
    }
    // Delivers what was injected, as the message loop would.
    static void Pump()
    {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
    }
};

// The lit pixels: the brass base and the bodies, not the sky.
int LitPixels(const velko_test::Image& image)
{
    return velko_test::CountPixels(image, 0, 0, image.width, image.height,
                                   [](const unsigned char* p) { return p[0] + p[1] + p[2] > 200; });
}

TEST_F(DemoKeysInProcessTest, DebugKeysReachTheirBindings)
{
    LogCapture log;
    ASSERT_TRUE(Start({"-debug"}));
    Render(2);

    // Print: a screenshot of the window's size showing the frame.
    Tap(VK_SNAPSHOT);
    velko_test::Image shot = velko_test::ReadFrame(dir / "VelkoScreenshot0000.png");
    ASSERT_EQ(shot.width, 480);
    ASSERT_EQ(shot.height, 270);
    EXPECT_GT(LitPixels(shot), 1000);

    // F: free flight from the scene camera's view; held arrows move it away
    // from the fly-path; F again gives the fly-path's view back.
    ASSERT_EQ(ActiveCamera(), "Flypath");
    Tap('F');
    Render(1);
    EXPECT_EQ(ActiveCamera(), "_ManualCamera");
    VeWin32InjectKey(VK_UP, true);
    VeWin32InjectKey(VK_LEFT, true);
    Pump();
    Render(5);
    VeWin32InjectKey(VK_UP, false);
    VeWin32InjectKey(VK_LEFT, false);
    Pump();
    EXPECT_GT(FromFlypath(), 1.0);
    Tap('F');
    Render(1);
    EXPECT_EQ(ActiveCamera(), "Flypath");
    EXPECT_EQ(FromFlypath(), 0.0);

    // G: arc-ball hides the pointer, a second G shows it again.
    const int shown = VeWin32CursorCount();
    ASSERT_GE(shown, 0);
    Tap('G');
    EXPECT_LT(VeWin32CursorCount(), 0);
    EXPECT_EQ(ActiveCamera(), "_ArcBallCamera");
    Tap('G');
    EXPECT_GE(VeWin32CursorCount(), 0);
    EXPECT_EQ(ActiveCamera(), "Flypath");

    // F4 reloads the draw scripts.
    Tap(VK_F4);
    EXPECT_TRUE(log.Has("Started draw-script reload...")) << "F4";
    Render(1);

    // P pauses the demo and stops its track; a second P plays the track on
    // from the demo time.
    const char* track = "Velko.Config.demoModes[1].soundTrack";
    ASSERT_EQ(Eval((std::string("return tostring(") + track + ":IsPlaying())").c_str()), "true");
    Tap('P');
    EXPECT_EQ(Eval("return tostring(Velko.demoTimer:IsPaused())"), "true");
    EXPECT_EQ(Eval((std::string("return tostring(") + track + ":IsPlaying())").c_str()), "false");
    Render(3);
    Tap('P');
    EXPECT_EQ(Eval("return tostring(Velko.demoTimer:IsPaused())"), "false");
    EXPECT_EQ(Eval((std::string("return tostring(") + track + ":IsPlaying())").c_str()), "true");
    EXPECT_NEAR(Number((std::string(track) + ":GetCurrentPosition() - Velko.demoTimer:GetTime()").c_str()), 0.0,
                0.1);
    Render(1);
    EXPECT_EQ(log.Count("ERROR"), 0u);
}

// The pixels that differ between two frames below the log's lines at the top.
int Differing(const velko_test::Image& a, const velko_test::Image& b)
{
    int n = 0;
    for (int y = 40; y < a.height && y < b.height; ++y)
        for (int x = 0; x < a.width && x < b.width; ++x)
            n += std::memcmp(a.At(x, y), b.At(x, y), 3) != 0;
    return n;
}

// Each frame shows demo time 1.0 again, so that only the keys change it: W
// draws the wireframe pass over every pass, a second W takes it away, and F2
// (bound in debug mode only) changes nothing. The sun's sparks, which go on
// with their own simulation, are left out.
TEST_F(DemoKeysInProcessTest, WithoutDebugModeWIsWireframeAndF2DoesNothing)
{
    LogCapture log;
    ASSERT_TRUE(Start({}));
    Eval("local draw = Velko.DrawObjects\n"
         "Velko.DrawObjects = function(a) if a.DrawProperty ~= 'Sparks' then draw(a) end end\n"
         "return 0");
    Render(2);
    const auto at1 = [this]() {
        Eval("Velko.demoTimer:SetTime(1.0) return 0");
        Render(1);
    };
    at1();  // frame 2
    Tap('W');
    EXPECT_EQ(Eval("return Velko.EM:GetActiveOverrideTechniqueName()"), "Wireframe");
    at1();  // frame 3
    Tap('W');
    EXPECT_EQ(Eval("return Velko.EM:GetActiveOverrideTechniqueName()"), "");
    at1();  // frame 4
    Tap(VK_F2);
    Tap(VK_SNAPSHOT);
    at1();  // frame 5
    EXPECT_GT(Differing(Frame(2), Frame(3)), 500) << "the wireframe over the scene";
    EXPECT_EQ(Differing(Frame(2), Frame(4)), 0);
    EXPECT_EQ(Differing(Frame(2), Frame(5)), 0);
    EXPECT_FALSE(log.Has("Starting effect re-load")) << "F2 is bound in debug mode only";
    EXPECT_FALSE(std::ifstream(dir / "VelkoScreenshot0000.png").good()) << "so is Print";
    EXPECT_EQ(log.Count("ERROR"), 0u);
}

}  // namespace
