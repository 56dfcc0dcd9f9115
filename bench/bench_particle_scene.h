// What the particle benchmarks stand on: the device, the effect manager with
// one effect written and loaded, an active camera at (0, 0, 5) looking at
// the origin, and a bound RGBA8 target, as the engine has them.
#pragma once
#include <cstdio>
#include <string>

#include "bench_effect_util.h"
#include "scene/VeCamera.h"
#include "scene/VeCameraManager.h"

struct ParticleBenchScene
{
    ParticleBenchScene(const std::string& effectName, const std::string& effectText, uint16_t side)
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
        VeCamera* camera = VeCameraManager::GetRef().CreateCamera("Main");
        camera->SetPosition(VePoint3(0, 0, 5));
        camera->SetLookAt(VePoint3(0, 0, 0), VeVector3(0, 1, 0));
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
    VeGPUTexture2DArrayPtr target;
};
