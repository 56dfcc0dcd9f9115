// Frames per second of the engine's own loop: the engine started headless at
// 640 by 480 without vertical sync on a framework whose frame function does
// nothing, each frame one turn of the message loop (messages, then the paint
// that renders and presents); start-up is left out. The peer is the bare
// loop of an SDL window with a GL context of the same size on the same
// driver: poll the events, swap.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef VE_BENCH_PEERS
#include "engine/VeEngine.h"
#include "graphics/VeWin32WindowManager.h"
#include "bench/bench_idle_framework.h"
#include "lua.hpp"

#include <unistd.h>
#else
#include <SDL.h>
#endif

namespace {

const int kFrames = 1000;

void Headless() { setenv("SDL_VIDEODRIVER", "offscreen", 0); }

#ifndef VE_BENCH_PEERS


void FrameLoop_Velko(benchmark::State& state)
{
    Headless();
    char pattern[] = "/tmp/velko_bench_XXXXXX";
    std::string dir = mkdtemp(pattern);
    char previous[4096];
    if (!getcwd(previous, sizeof(previous)) || chdir(dir.c_str()) != 0)
    {
        state.SkipWithError("no scratch directory");
        return;
    }
    FILE* ini = fopen("Velko.ini", "w");
    fputs("display.windowWidth = 640\ndisplay.windowHeight = 480\ndisplay.waitForVSync = false\n", ini);
    fclose(ini);
    VeStringList arguments;
    arguments.PushBack("velko");
    arguments.PushBack("-noErrorLog");
    VeEngine* engine = new VeEngine(&arguments);
    engine->SetCorePackage(IdleFramework);
    bool started = engine->Initialize();
    VeWin32WindowManager* windows = dynamic_cast<VeWin32WindowManager*>(VeWindowManager::GetRef());
    if (!started || !windows)
        state.SkipWithError("the engine did not start");
    else
    {
        HWND window = windows->GetWindow();
        MSG msg;
        for (auto _ : state)
        {
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            SendMessageA(window, WM_PAINT, 0, 0);
        }
        state.counters["done"] = engine->GetFrameCounter() >= (uint32_t)state.iterations() ? 1 : 0;
    }
    engine->ShutDown();
    delete engine;
    if (chdir(previous) != 0)
        perror("chdir");
    std::string command = "rm -rf '" + dir + "'";
    if (system(command.c_str()) != 0)
        perror("rm");
}

BENCHMARK(FrameLoop_Velko)->Name("FrameLoop/Velko")->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

#else

void FrameLoop_Peer(benchmark::State& state)
{
    Headless();
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
    {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("peer", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context)
        state.SkipWithError(SDL_GetError());
    else
    {
        SDL_GL_SetSwapInterval(0);
        int frames = 0;
        for (auto _ : state)
        {
            SDL_Event event;
            while (SDL_PollEvent(&event))
            {
            }
            SDL_GL_SwapWindow(window);
            ++frames;
        }
        state.counters["done"] = frames == (int)state.iterations() ? 1 : 0;
        SDL_GL_DeleteContext(context);
    }
    if (window)
        SDL_DestroyWindow(window);
    SDL_Quit();
}

BENCHMARK(FrameLoop_Peer)->Name("FrameLoop/Peer")->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

#endif

}  // namespace
