// The engine playing a scratch copy of the built sample demo headless at 640
// by 360 with the real core package, for the benchmarks of the framework's
// work on the engine.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "engine/VeEngine.h"
#include "engine/VeScriptManager.h"
#include "foundation/VeToluaSupport.h"
#include "graphics/VeWin32WindowManager.h"
#include "lua.hpp"
#include "tolua/VeCore.h"

#include <benchmark/benchmark.h>

// The engine in the scratch copy's directory, without vertical sync;
// VELKO_DEMO_DIR names the built demo.
struct DemoEngine
{
    DemoEngine()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        char pattern[] = "/tmp/velko_demo_bench_XXXXXX";
        dir = mkdtemp(pattern);
        std::filesystem::copy(VELKO_DEMO_DIR, dir, std::filesystem::copy_options::recursive);
        std::ofstream(dir + "/Velko.ini", std::ios::app)
            << "\ndisplay.windowWidth = 640\ndisplay.windowHeight = 360\ndisplay.waitForVSync = false\n";
        char here[4096];
        if (!getcwd(here, sizeof(here)) || chdir(dir.c_str()) != 0)
            return;
        previous = here;
        arguments.PushBack("velko");
        arguments.PushBack("-noErrorLog");
        engine = new VeEngine(&arguments);
        engine->SetCorePackage(tolua_VeCore_open);
        windows = engine->Initialize() ? dynamic_cast<VeWin32WindowManager*>(VeWindowManager::GetRef()) : nullptr;
        if (windows)
            L = VeScriptManager::GetRef()->GetLuaState();
    }
    ~DemoEngine()
    {
        if (engine)
        {
            engine->ShutDown();
            delete engine;
        }
        if (!previous.empty() && chdir(previous.c_str()) != 0)
            perror("chdir");
        std::filesystem::remove_all(dir);
    }
    bool Run(benchmark::State& state, const char* code)
    {
        if (luaL_dostring(L, code) == 0)
            return true;
        state.SkipWithError(lua_tostring(L, -1));
        return false;
    }
    // The bound object of the global name.
    void* Global(const char* expression)
    {
        std::string code = std::string("return ") + expression;
        luaL_dostring(L, code.c_str());
        void* object = tolua_tousertype(L, -1, nullptr);
        lua_pop(L, 1);
        return object;
    }

    std::string dir, previous;
    VeStringList arguments;
    VeEngine* engine = nullptr;
    VeWin32WindowManager* windows = nullptr;
    lua_State* L = nullptr;
};
