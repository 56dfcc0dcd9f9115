// Helpers of the effect benchmarks.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <d3d10.h>
#include <sys/stat.h>

#include <string>

#include "EffectManager/VeEffectManager.h"
#include "graphics/D3D10/VeD3D10Device.h"

// A device handed to the device module; ends the process without one.
inline ID3D10Device* StartDevice()
{
    ID3D10Device* device = nullptr;
    if (FAILED(D3D10CreateDevice(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, D3D10_CREATE_DEVICE_SINGLETHREADED,
                                 D3D10_SDK_VERSION, &device)))
    {
        fprintf(stderr, "no Direct3D 10 device\n");
        exit(1);
    }
    VeD3D10Device::Initialize(device);
    return device;
}

// The effect manager over a temporary directory holding a minimal default
// effect, then the effects directory given; returns the temporary directory
// (the caller removes it).
inline std::string StartEffectsWithDefault(const char* effects)
{
    char pattern[] = "/tmp/velko_bench_XXXXXX";
    std::string dir = mkdtemp(pattern);
    mkdir((dir + "/Global").c_str(), 0755);
    if (FILE* f = fopen((dir + "/Global/gDefault.vefx").c_str(), "wb"))
    {
        fputs("Texture2D gDefaultTexture <>\n"
              "Sampler DEFAULT_SAMPLER { Texture = gDefaultTexture Filter = MIN_MAG_MIP_POINT }\n"
              "Technique DEFAULT_TECHNIQUE { Pass DEFAULT_PASS { CullMode = NONE ZEnable = false } }\n",
              f);
        fclose(f);
    }
    VeEffectManager* em = VeEffectManager::GetRef();
    em->AddSearchPath((dir + "/").c_str());
    em->AddSearchPath(effects);
    em->SetDefaultEffect(em->LoadEffect("Global/gDefault.vefx", VeEffectManager::LOAD_DEFAULT_EFFECT));
    return dir;
}
