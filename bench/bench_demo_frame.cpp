// Time per frame of the sample demo's first stage, headless at 640 by 360
// without vertical sync, over 1,000 frames after 50 of warm-up, start-up left
// out. Velko: the engine playing a copy of the demo through the framework and
// its draw script. Peer: the same engine start-up with a framework that draws
// nothing, and then the same box and sphere, camera, clear colour and effect
// drawn each frame through the engine's C++ classes, no Lua, and presented.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "engine/VeEngine.h"
#include "foundation/VeMatrix4.h"
#include "graphics/VeRenderManager.h"
#include "graphics/VeWin32WindowManager.h"
#include "bench/bench_idle_framework.h"
#include "bench/bench_scratch_demo.h"
#include "lua.hpp"
#include "scene/VeBox.h"
#include "scene/VeCamera.h"
#include "scene/VeCameraManager.h"
#include "scene/VeSphere.h"
#include "tolua/VeCore.h"

namespace {

const int kFrames = 1000;
const int kWarmUp = 50;

// The sample demo's first stage, which the peer draws by hand: the demo's
// effects, font and logos with a configuration and a draw script of a turning box and a
// sphere (the full demo is measured against its peer in bench_demo).
const char kFirstStageIni[] = R"ini(display.windowTitle = "Orrery"
DemoMode {
  name = "Orrery",
  scriptFileName = "Scripts/Orrery.lua",
  command = "DrawOrrery()",
}
)ini";

const char kFirstStageScript[] = R"lua(EyePosition = VePoint3(0, 1.5, 6)
LookAt = VePoint3(1, 0, 0)
SphereCentre = VePoint3(2.5, 0, 0)
ClearColor = VeVector4(0.06, 0.08, 0.16, 1)
TurnRate = 1.5
BoxSize = VeMatrix4()
BoxSize:MakeScaling(1.5, 1.5, 1.5)

function Initialize()
  local wm = Velko.WM
  camera = Velko.CM:CreateCamera("Orrery")
  Velko.CM:SetActiveCamera(camera)
  camera:SetPosition(EyePosition)
  camera:SetLookAt(LookAt, VeVector3(0, 1, 0))
  camera:SetFrustum(45, wm:GetWindowWidth() / wm:GetWindowHeight(), 0.1, 100)
  box = VeBox()
  box:SetColor(VeVector3(0.9, 0.6, 0.2))
  sphere = VeSphere()
  sphere:SetColor(VeVector3(0.3, 0.6, 1.0))
  sphere:SetBoundingSphereTransform(SphereCentre, 1)
end

function DrawOrrery()
  local rm = Velko.RM
  rm:SetClearColor(ClearColor)
  rm:Clear(true, true, false)
  local turn = VeMatrix4()
  turn:MakeFromAxisAngle(VeVector3(0, 1, 0), Velko.demoTimer:GetTime() * TurnRate)
  box:SetModelToWorldTransform(turn * BoxSize)
  box:Draw()
  sphere:Draw()
end
)lua";

struct DemoCopy : ScratchDemo
{
    DemoCopy()
        : ScratchDemo([](const std::string& dir) {
              std::filesystem::create_directories(dir + "/Scripts");
              std::filesystem::copy(std::string(VELKO_DEMO_SOURCE) + "/Effects", dir + "/Effects",
                                    std::filesystem::copy_options::recursive);
              std::error_code missing;  // a missing file shows as the demo's own error
              for (const char* built : {"defaultfont.vef2", "Logos.veo2", "KarvoLogo.veo2"})
                  std::filesystem::copy_file(std::string(VELKO_DEMO_DIR) + "/" + built, dir + "/" + built, missing);
              std::ofstream(dir + "/Velko.ini", std::ios::binary) << kFirstStageIni;
              std::ofstream(dir + "/Scripts/Orrery.lua", std::ios::binary) << kFirstStageScript;
          })
    {
    }
};

VeStringList Arguments()
{
    VeStringList arguments;
    arguments.PushBack("velko");
    arguments.PushBack("-noErrorLog");
    return arguments;
}

void PumpMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void DemoFrame_Velko(benchmark::State& state)
{
    DemoCopy copy;
    VeStringList arguments = Arguments();
    VeEngine* engine = copy.ok ? new VeEngine(&arguments) : nullptr;
    if (engine)
        engine->SetCorePackage(tolua_VeCore_open);
    VeWin32WindowManager* windows =
        engine && engine->Initialize() ? dynamic_cast<VeWin32WindowManager*>(VeWindowManager::GetRef()) : nullptr;
    if (!windows)
        state.SkipWithError("the engine did not start");
    else
    {
        HWND window = windows->GetWindow();
        auto frame = [&] {
            PumpMessages();
            SendMessageA(window, WM_PAINT, 0, 0);
        };
        for (int i = 0; i < kWarmUp; ++i)
            frame();
        for (auto _ : state)
            frame();
        state.counters["done"] = engine->GetFrameCounter() >= (uint32_t)(state.iterations() + kWarmUp) ? 1 : 0;
    }
    if (engine)
    {
        engine->ShutDown();
        delete engine;
    }
}

void DemoFrame_Peer(benchmark::State& state)
{
    DemoCopy copy;
    VeStringList arguments = Arguments();
    VeEngine* engine = copy.ok ? new VeEngine(&arguments) : nullptr;
    if (engine)
        engine->SetCorePackage(IdleFramework);
    VeWindowManager* windows = engine && engine->Initialize() ? VeWindowManager::GetRef() : nullptr;
    if (!windows)
        state.SkipWithError("the engine did not start");
    else
    {
        // The camera, places and colours of Scripts/Orrery.lua.
        VeCameraManager& cameras = VeCameraManager::GetRef();
        VeCamera* camera = cameras.CreateCamera("Orrery");
        cameras.SetActiveCamera(camera);
        camera->SetPosition(VePoint3(0, 1.5f, 6));
        camera->SetLookAt(VePoint3(1, 0, 0), VeVector3(0, 1, 0));
        camera->SetFrustum(45, (float)windows->GetWindowWidth() / windows->GetWindowHeight(), 0.1f, 100);
        int drawn = 0;
        {
            VeBox box;
            box.SetColor(VeVector3(0.9f, 0.6f, 0.2f));
            VeSphere sphere;
            sphere.SetColor(VeVector3(0.3f, 0.6f, 1.0f));
            sphere.SetBoundingSphereTransform(VePoint3(2.5f, 0, 0), 1);
            VeMatrix4 size;
            size.MakeScaling(1.5f, 1.5f, 1.5f);
            VeRenderManager* render = VeRenderManager::GetRef();
            double time = 0;
            auto frame = [&] {
                PumpMessages();
                render->BeginScene();
                render->SetClearColor(VeVector4(0.06f, 0.08f, 0.16f, 1));
                render->Clear(true, true, false);
                VeMatrix4 turn;
                turn.MakeFromAxisAngle(VeVector3(0, 1, 0), (float)(time * 1.5));
                box.SetModelToWorldTransform(turn * size);
                drawn += box.Draw() && sphere.Draw() ? 1 : 0;
                render->EndScene();
                windows->PresentWindow();
                time += 1.0 / 60;
            };
            for (int i = 0; i < kWarmUp; ++i)
                frame();
            drawn = 0;
            for (auto _ : state)
                frame();
        }
        state.counters["done"] = drawn == (int)state.iterations() ? 1 : 0;
    }
    if (engine)
    {
        engine->ShutDown();
        delete engine;
    }
}

}  // namespace

BENCHMARK(DemoFrame_Velko)->Name("DemoFrame/Velko")->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(DemoFrame_Peer)->Name("DemoFrame/Peer")->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
