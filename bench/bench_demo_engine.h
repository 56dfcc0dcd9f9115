// The engine playing a scratch copy of the built sample demo headless at 640
// by 360 with the real core package, for the benchmarks of the framework's
// work on the engine.
#pragma once

#include <filesystem>
#include <string>

#include "bench/bench_scratch_demo.h"
#include "engine/VeEngine.h"
#include "engine/VeScriptManager.h"
#include "foundation/VeToluaSupport.h"
#include "graphics/VeWin32WindowManager.h"
#include "lua.hpp"
#include "tolua/VeCore.h"

#include <benchmark/benchmark.h>

// The engine in the scratch copy's directory, without vertical sync;
// VELKO_DEMO_DIR names the built demo.
struct DemoEngine : ScratchDemo
{
    DemoEngine()
        : ScratchDemo([](const std::string& where) {
              std::filesystem::copy(VELKO_DEMO_DIR, where, std::filesystem::copy_options::recursive);
          })
    {
        if (!ok)
            return;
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

    VeStringList arguments;
    VeEngine* engine = nullptr;
    VeWin32WindowManager* windows = nullptr;
    lua_State* L = nullptr;
};
