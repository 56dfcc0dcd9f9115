// The framework's movie screens on the engine started headless at 640 by 360
// with the sample demo and the real core package.
//
// ArtistUIDrag: one "sliderDrag" command of the demo's artist movie while its
// knob is held. Velko: a mouse move given to the movie, whose own handler
// sends the command through the movie's fscommand handler to
// Velko.Internal.ArtistUICallback, the slider's drag wrapper and a Lua
// callback that stores the value. Command: the framework's share alone, a
// C++ lua_pcall of Velko.Internal.ArtistUICallback with the command's two
// texts. Peer: a C++ lua_pcall of that same Lua callback with the already
// mapped number.
//
// LoadingScreenStep: one picture of the demo's loading screen (clear colour,
// begin, clear, Update, "SetProgress", Draw, end, present). Velko: the
// framework's step from Lua; Peer: the same calls from C++ on the same movie
// (SetProgress through the movie's Lua CallFunction, its only way in).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "bench_demo_engine.h"
#include "bench_lua_loop.h"
#include "engine/VeEngine.h"
#include "engine/VeScriptManager.h"
#include "foundation/VeTimer.h"
#include "foundation/VeToluaSupport.h"
#include "graphics/VeInputListener.h"
#include "graphics/VeRenderManager.h"
#include "graphics/VeWin32WindowManager.h"
#include "lua.hpp"
#include "overlays/VeFlashMovie.h"
#include "tolua/VeCore.h"

namespace {

// A slider from 0 to 2 on the demo's artist movie, drawn once so that the
// movie maps the mouse, with its knob held: the movie, or null.
VeFlashMovie* HeldSlider(DemoEngine& host, benchmark::State& state)
{
    if (!host.L)
    {
        state.SkipWithError("the engine did not start");
        return nullptr;
    }
    if (!host.Run(state, "Velko.CreateArtistUI('UI/ArtistUI.vmov')\n"
                         "benchValue = nil\n"
                         "function benchCallback(v) benchValue = v end\n"
                         "Velko.CreateUISlider({Name = 's1', Left = 100, Top = 50, MinValue = 0, MaxValue = 2,\n"
                         "                      DragCallback = benchCallback})\n"
                         "Velko.RM:BeginScene()\n"
                         "Velko.Internal.DrawArtistUI()\n"
                         "Velko.RM:EndScene()\n"))
        return nullptr;
    VeFlashMovie* movie = static_cast<VeFlashMovie*>(host.Global("Velko.Internal.UIMovie"));
    // The knob starts centred on the track's left end, (100, 70) in the
    // window, which shows the stage at its size.
    POINT knob = {100, 78};
    ClientToScreen(host.windows->GetWindow(), &knob);
    SetCursorPos(knob.x, knob.y);
    VeKeyEvent press(VeKeyEvent::KEY_MOUSE_LEFT, -1, 0);
    movie->KeyPressed(&press);
    return movie;
}

double BenchValue(lua_State* L)
{
    lua_getglobal(L, "benchValue");
    double value = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : -1;
    lua_pop(L, 1);
    return value;
}

void ArtistUIDrag_Velko(benchmark::State& state)
{
    DemoEngine host;
    VeFlashMovie* movie = HeldSlider(host, state);
    if (!movie)
        return;
    int i = 0;
    for (auto _ : state)
    {
        // Two places on the track, so that every move is a drag.
        VeMouseMoveEvent move(150 + (i++ & 1) * 50, 78);
        movie->MouseMoved(&move);
    }
    // The last move was to 150 or 200: a quarter or a half of the track.
    const double value = BenchValue(host.L);
    state.counters["done"] = (value == 0.5 || value == 1.0) ? 1 : 0;
}
BENCHMARK(ArtistUIDrag_Velko)->Name("ArtistUIDrag/Velko");

void ArtistUIDrag_Command(benchmark::State& state)
{
    DemoEngine host;
    if (!HeldSlider(host, state))
        return;
    lua_State* L = host.L;
    for (auto _ : state)
    {
        lua_getglobal(L, "Velko");
        lua_getfield(L, -1, "Internal");
        lua_getfield(L, -1, "ArtistUICallback");
        lua_pushstring(L, "sliderDrag:DefaultContainer.s1");
        lua_pushstring(L, "50");
        if (lua_pcall(L, 2, 0, 0) != 0)
        {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        lua_pop(L, 2);
    }
    state.counters["done"] = BenchValue(L) == 1.0 ? 1 : 0;
}
BENCHMARK(ArtistUIDrag_Command)->Name("ArtistUIDrag/Command");

void ArtistUIDrag_Peer(benchmark::State& state)
{
    DemoEngine host;
    if (!HeldSlider(host, state))
        return;
    lua_State* L = host.L;
    for (auto _ : state)
    {
        lua_getglobal(L, "benchCallback");
        lua_pushnumber(L, 1.0);
        if (lua_pcall(L, 1, 0, 0) != 0)
        {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
    }
    state.counters["done"] = BenchValue(L) == 1.0 ? 1 : 0;
}
BENCHMARK(ArtistUIDrag_Peer)->Name("ArtistUIDrag/Peer");

// The demo's loading screen over the window: the movie, or null.
VeFlashMovie* LoadingScreen(DemoEngine& host, benchmark::State& state)
{
    if (!host.L)
    {
        state.SkipWithError("the engine did not start");
        return nullptr;
    }
    if (!host.Run(state, "benchMovie = VeFlashMovie:CreateFromFile('UI/LoadingScreen.vmov')\n"
                         "tolua.takeownership(benchMovie)\n"
                         "benchMovie:SetDimensions(0, 0, 640, 360)\n"))
        return nullptr;
    return static_cast<VeFlashMovie*>(host.Global("benchMovie"));
}

void LoadingScreenStep_Velko(benchmark::State& state)
{
    DemoEngine host;
    if (!LoadingScreen(host, state))
        return;
    if (!host.Run(state, "return function(n)\n"
                         "  local step = Velko.Internal.DrawLoadingScreen\n"
                         "  for i = 1, n do step(benchMovie, i % 101) end\n"
                         "  return n\n"
                         "end\n"))
        return;
    RunLuaLoop(state, host.L, 1);
    lua_pop(host.L, 1);
    state.counters["done"] = 1;
}
BENCHMARK(LoadingScreenStep_Velko)->Name("LoadingScreenStep/Velko")->Iterations(500)->Unit(benchmark::kMicrosecond);

void LoadingScreenStep_Peer(benchmark::State& state)
{
    DemoEngine host;
    VeFlashMovie* movie = LoadingScreen(host, state);
    if (!movie)
        return;
    lua_State* L = host.L;
    VeTimer* demoTimer = static_cast<VeTimer*>(host.Global("Velko.demoTimer"));
    VeRenderManager* render = VeRenderManager::GetRef();
    const VeVector4 black(0, 0, 0, 1);
    int i = 0;
    for (auto _ : state)
    {
        render->SetClearColor(black);
        render->BeginScene();
        render->Clear(true, true, true);
        movie->Update(demoTimer->GetTime());
        lua_pushcfunction(L, VeFlashMovie::LuaCallFunction);
        tolua_pushusertype(L, movie, "VeFlashMovie");
        lua_pushstring(L, "SetProgress");
        lua_pushnumber(L, ++i % 101);
        lua_call(L, 3, 1);
        lua_pop(L, 1);
        movie->Draw();
        render->EndScene();
        host.windows->PresentWindow();
    }
    state.counters["done"] = 1;
}
BENCHMARK(LoadingScreenStep_Peer)->Name("LoadingScreenStep/Peer")->Iterations(500)->Unit(benchmark::kMicrosecond);

}  // namespace
