// What the particle benchmarks stand on: the device, the effect manager with
// one effect written and loaded, an active camera (by default at (0, 0, 5)
// looking at the origin), and a bound RGBA8 target, as the engine has them;
// and the timed loops of their draws and of their peers' draws.
#pragma once
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "ParticleSystem/VeParticleSystem.h"
#include "bench_effect_util.h"
#include "gl_peer_util.h"
#include "scene/VeCamera.h"
#include "scene/VeCameraManager.h"

struct ParticleBenchScene
{
    ParticleBenchScene(const std::string& effectName, const std::string& effectText, uint16_t side,
                       const VePoint3& eye = VePoint3(0, 0, 5), const VePoint3& at = VePoint3(0, 0, 0))
    {
        device = StartDevice();
        dir = StartEffectsWithDefault(nullptr);
        if (FILE* f = fopen((dir + "/" + effectName).c_str(), "wb"))
        {
            fputs(effectText.c_str(), f);
            fclose(f);
        }
        effect = VeEffectManager::GetRef()->LoadEffect(effectName.c_str());
        VeCameraManager::GetRef().Initialize();
        camera = VeCameraManager::GetRef().CreateCamera("Main");
        camera->SetPosition(eye);
        camera->SetLookAt(at, VeVector3(0, 1, 0));
        VeCameraManager::GetRef().SetActiveCamera(camera);
        target = BindRenderTarget(side, side);
        VeRenderManager::GetRef()->SetClearColor(VeVector4(0, 0, 0, 1));
    }
    ~ParticleBenchScene()
    {
        VeRenderManager::GetRef()->SetRenderTargets(0, nullptr, VeGPUDepthStencilResourceViewPtr());
        target = VeGPUTexture2DArrayPtr();
        effect = VeEffectPtr();
        VeCameraManager::ShutDown();
        ShutDownEffectsAndDevice();
        RemoveTempDir(dir);
    }
    ParticleBenchScene(const ParticleBenchScene&) = delete;
    ParticleBenchScene& operator=(const ParticleBenchScene&) = delete;

    ID3D10Device* device;
    std::string dir;
    VeEffectPtr effect;
    VeCamera* camera;
    VeGPUTexture2DArrayPtr target;
};

// Each iteration: a clear, draws draws of the system, glFinish. True when
// every draw succeeded.
inline bool TimeDraws(benchmark::State& state, VeParticleSystem& system, int draws)
{
    VeRenderManager* rm = VeRenderManager::GetRef();
    bool drawn = true;
    for (auto _ : state)
    {
        rm->Clear(true, false, false);
        for (int k = 0; k < draws; ++k)
            drawn &= system.Draw();
        glFinish();
        rm->GetFrameStats()->Clear();
    }
    return drawn;
}

// The peers' counterpart: each iteration clears fbo to opaque black, calls
// draw draws times and waits with glFinish.
template <typename Draw>
void TimePeerDraws(benchmark::State& state, GLuint fbo, int draws, Draw draw)
{
    const float clear[4] = {0, 0, 0, 1};
    for (auto _ : state)
    {
        glClearNamedFramebufferfv(fbo, GL_COLOR, 0, clear);
        for (int k = 0; k < draws; ++k)
            draw();
        glFinish();
    }
}
