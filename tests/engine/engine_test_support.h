// Helpers of the engine tests: a window manager and a render manager that
// only record what the engine asks of them, and a fixture with the script
// manager (window package open), the framework's tables made in Lua, and one
// engine.
#pragma once

#include "EffectManager/VeEffectManager.h"
#include "engine/VeEngine.h"
#include "engine/VeScriptManager.h"
#include "graphics/VeRenderManager.h"
#include "graphics/VeWindowManager.h"
#include "lua.hpp"
#include "overlays/VeAudioManager.h"
#include "tests/graphics/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

int tolua_VeWindow_open(lua_State* L);

// Runs plain Lua (untranslated) on L and returns its first result as text,
// or "error: " and the message; the stack is left as it was.
inline std::string LuaEval(lua_State* L, const std::string& code)
{
    int top = lua_gettop(L);
    std::string out;
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
        out = std::string("error: ") + lua_tostring(L, -1);
    else
    {
        lua_getglobal(L, "tostring");
        lua_insert(L, -2);
        lua_call(L, 1, 1);
        out = lua_tostring(L, -1);
    }
    lua_settop(L, top);
    return out;
}

// A logged message without the indentation of its continuation lines.
inline std::string Unindent(std::string text)
{
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        text.erase(at + 1, text.find_first_not_of(' ', at + 1) - at - 1);
    return text;
}

// Counts Exit calls and records ShowMouse; a window of 640 by 480.
class RecordingWindowManager : public VeWindowManager
{
public:
    static RecordingWindowManager* Install()
    {
        VeWindowManager::ShutDown();
        RecordingWindowManager* manager = new RecordingWindowManager();
        SetInstance(manager);
        return manager;
    }

    bool IsAPIAvailable() override { return true; }
    bool CreateMainWindow(const VeDisplaySettings&, bool, bool) override { return true; }
    void PresentWindow() override {}
    bool RunMessageLoop() override { return true; }
    void Exit() override { ++exits; }
    void ShowMouse(bool show) override { mouseShown.push_back(show); }
    void GetMousePosition(int32_t* x, int32_t* y) override { *x = *y = 0; }
    void GetMousePositionRelative(float* x, float* y) override { *x = *y = 0.0f; }
    void SetMousePosition(int32_t, int32_t) override {}
    void SetMousePositionRelative(float, float) override {}
    uint32_t GetWindowID() const override { return 1; }
    uint32_t GetWindowWidth() const override { return 640; }
    uint32_t GetWindowHeight() const override { return 480; }
    const VeString& GetGPUDescription() const override { return text; }
    const VeString& GetGPUVendor() const override { return text; }
    const VeString& GetGPUDriverVersion() const override { return text; }

    int exits = 0;
    std::vector<bool> mouseShown;
    VeString text;
};

// Keeps the viewport it is given.
class RecordingRenderManager : public VeRenderManager
{
public:
    static RecordingRenderManager* Install()
    {
        VeRenderManager::ShutDown();
        RecordingRenderManager* manager = new RecordingRenderManager();
        SetInstance(manager);
        return manager;
    }
    void Viewport(uint32_t x, uint32_t y, uint32_t width, uint32_t height) override
    {
        viewport[0] = x;
        viewport[1] = y;
        viewport[2] = width;
        viewport[3] = height;
    }
    void GetViewport(uint32_t& x, uint32_t& y, uint32_t& width, uint32_t& height) override
    {
        x = viewport[0];
        y = viewport[1];
        width = viewport[2];
        height = viewport[3];
    }
    uint32_t viewport[4] = {0, 0, 0, 0};
};

class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = RecordingWindowManager::Install();
        scripts = VeScriptManager::GetPtr();
        scripts->RegisterPackage(tolua_VeWindow_open);
        // The framework's tables as the engine expects them.
        ASSERT_TRUE(scripts->ExecuteString("Velko = {Config = setmetatable({}, {__index = _G}), "
                                           "Internal = {ShotIniEnv = {}}, ObjectIniEnv = {}, DrawFrame = function() end}"));
        engine = new VeEngine(&arguments);
        // Each frame updates the audio manager: made here, so that what it
        // logs about the machine's sound device stays out of the cases.
        VeAudioManager::GetRef();
        log.Clear();
    }
    void TearDown() override
    {
        // Registered factories must outlive the effect manager's registry.
        VeEffectManager::ShutDown();
        delete engine;
        VeScriptManager::ShutDown();
        VeWindowManager::ShutDown();
        VeRenderManager::ShutDown();
        VeAudioManager::ShutDown();
    }

    std::string Eval(const std::string& code) { return LuaEval(scripts->GetLuaState(), code); }

    // The messages logged since the last Clear, without their continuation indents.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> out = log.Messages();
        for (std::string& text : out)
            text = Unindent(text);
        return out;
    }

    LogCapture log;
    VeStringList arguments;
    RecordingWindowManager* window = nullptr;
    VeScriptManager* scripts = nullptr;
    VeEngine* engine = nullptr;
};
