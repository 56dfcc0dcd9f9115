// Helpers of the effect benchmarks.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <d3d10.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "EffectManager/D3D10/VeD3D10ConstantBufferCache.h"
#include "EffectManager/VeEffectManager.h"
#include "graphics/D3D10/VeD3D10Device.h"
#include "graphics/D3D10/VeD3D10GPUTexture.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeGPUTexture.h"
#include "graphics/VeRenderManager.h"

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
// effect, then the effects directory given (if any); returns the temporary
// directory (the caller removes it).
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
    if (effects)
        em->AddSearchPath(effects);
    em->SetDefaultEffect(em->LoadEffect("Global/gDefault.vefx", VeEffectManager::LOAD_DEFAULT_EFFECT));
    return dir;
}

// StartDevice with a width x height RGBA8 target of its own bound; the
// target stays for the process.
inline void StartDeviceWithTarget(UINT width, UINT height)
{
    ID3D10Device* device = StartDevice();
    D3D10_TEXTURE2D_DESC desc = {};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.BindFlags = D3D10_BIND_RENDER_TARGET;
    ID3D10Texture2D* texture = nullptr;
    ID3D10RenderTargetView* view = nullptr;
    device->CreateTexture2D(&desc, nullptr, &texture);
    device->CreateRenderTargetView(texture, nullptr, &view);
    device->OMSetRenderTargets(1, &view, nullptr);
}

// A width x height RGBA8 target bound on the render manager, with a D24S8
// depth-stencil buffer of the same size made into depth when it is given.
inline VeGPUTexture2DArrayPtr BindRenderTarget(uint16_t width, uint16_t height,
                                               VeGPUTexture2DArrayPtr* depth = nullptr)
{
    VeGPUResourceManager* manager = VeGPUResourceManager::GetRef();
    VeGPUTexture2DArrayPtr color = manager->CreateTexture2DArray(
        VeGPUResource::GPU_RESOURCE_DYNAMIC, VeGPUResource::BIND_RENDER_TARGET, 0, VE_FORMAT_R8G8B8A8_UNORM,
        VeGPUTexture::MIP_NONE, 1, width, height, 1, 1, 0);
    VeGPUResourceDescription range;
    range.Texture2D.nMipSlice = 0;
    range.Texture2D.nMipLevels = 1;
    range.Texture2D.nFirstArraySlice = 0;
    range.Texture2D.nArraySize = 1;
    VeGPURenderableResourceViewPtr view = color->GetRenderableView(VeGPUResourceViewDescription(
        VE_RENDERABLE_VIEW, VE_FORMAT_R8G8B8A8_UNORM, VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY, range));
    VeGPUDepthStencilResourceViewPtr depthView;
    if (depth)
    {
        *depth = manager->CreateTexture2DArray(VeGPUResource::GPU_RESOURCE_DYNAMIC,
                                               VeGPUResource::BIND_DEPTH_STENCIL, 0, VE_FORMAT_D24_UNORM_S8_UINT,
                                               VeGPUTexture::MIP_NONE, 1, width, height, 1, 1, 0);
        depthView = (*depth)->GetDepthStencilView(VeGPUResourceViewDescription(
            VE_DEPTH_STENCIL_VIEW, VE_FORMAT_D24_UNORM_S8_UINT, VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY, range));
    }
    VeRenderManager::GetRef()->SetRenderTargets(1, &view, depthView);
    return color;
}

// Row y of an RGBA8 target, one value a pixel, read back through a staging
// copy; empty when it cannot be read.
inline std::vector<uint32_t> ReadTargetRow(const VeGPUTexture2DArrayPtr& target, uint32_t y)
{
    ID3D10Texture2D* source = static_cast<VeD3D10GPUTexture2DArray*>(target.get())->GetD3D10Texture();
    D3D10_TEXTURE2D_DESC d;
    source->GetDesc(&d);
    d.Usage = D3D10_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D10_CPU_ACCESS_READ;
    ID3D10Texture2D* staging = nullptr;
    std::vector<uint32_t> row;
    if (FAILED(VeD3D10Device::GetDevice()->CreateTexture2D(&d, nullptr, &staging)))
        return row;
    VeD3D10Device::GetDevice()->CopyResource(staging, source);
    D3D10_MAPPED_TEXTURE2D mapped;
    if (SUCCEEDED(staging->Map(0, D3D10_MAP_READ, 0, &mapped)))
    {
        row.resize(d.Width);
        memcpy(row.data(), (const uint8_t*)mapped.pData + y * mapped.RowPitch, (size_t)d.Width * 4);
        staging->Unmap(0);
    }
    staging->Release();
    return row;
}

// What StartDevice and the effect manager brought up, shut down in the
// engine's order; the caller unbinds and drops its targets and shuts its own
// managers down first.
inline void ShutDownEffectsAndDevice()
{
    VeEffectManager::ShutDown();
    VeD3D10ConstantBufferCache::ShutDown();
    VeRenderManager::ShutDown();
    VeGPUResourceManager::ShutDown();
    VeD3D10Device::ShutDown();
}

// A temporary directory of a benchmark removed with what it holds.
inline void RemoveTempDir(const std::string& dir)
{
    std::string command = "rm -rf '" + dir + "'";
    if (system(command.c_str()) != 0)
        perror("rm");
}
