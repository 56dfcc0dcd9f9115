// Reading a 1280x720 RGBA8 back buffer back, as frame dumps do it: through
// the back-buffer texture's ReadMipLevel into a float image, with and without
// saving that image as PNG, against the same readback made through the
// layer alone (a staging copy, mapped and copied out). One frame per
// iteration.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/VeImageSaver.h"
#include "graphics/D3D10/VeD3D10Device.h"
#include "graphics/D3D10/VeD3D10GPUResourceView.h"
#include "graphics/D3D10/VeD3D10GPUTexture.h"
#include "graphics/D3D10/VeD3D10WindowManager.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeRenderManager.h"

namespace {

const uint32_t kWidth = 1280, kHeight = 720;

// The engine's start-up on a headless swap chain: device, targets bound,
// back buffer wrapped.
class Engine
{
public:
    Engine()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        VeDisplaySettings settings;
        settings.windowWidth = kWidth;
        settings.windowHeight = kHeight;
        VeD3D10WindowManager* windows = dynamic_cast<VeD3D10WindowManager*>(VeWindowManager::GetPtr());
        if (!windows || !windows->CreateDevice(settings, nullptr, nullptr))
            return;
        manager = VeGPUResourceManager::GetPtr();
        manager->Initialize(kWidth, kHeight);
        VeGPURenderableResourceViewPtr view = manager->GetBackBufferView();
        VeRenderManager::GetRef()->SetRenderTargets(1, &view, manager->GetDefaultZBufferView());
    }
    ~Engine()
    {
        VeRenderManager::ShutDown();
        VeGPUResourceManager::ShutDown();
        VeWindowManager::ShutDown();
    }
    bool IsReady() const { return manager && manager->GetBackBuffer(); }

    // A new frame: the back buffer cleared to a colour that changes.
    void DrawFrame()
    {
        ++frame;
        VeRenderManager::GetRef()->SetClearColor(VeVector4((frame % 256) / 255.0f, 0.5f, 0.25f, 1.0f));
        VeRenderManager::GetRef()->Clear(true, true, true, 0);
    }
    ID3D10Texture2D* BackTexture() const
    {
        return static_cast<VeD3D10GPUTexture2DArray*>(manager->GetBackBuffer())->GetD3D10Texture();
    }

    VeGPUResourceManager* manager = nullptr;
    int frame = 0;
};

std::string TempPng()
{
    const char* dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/velko_bench_frame_" + std::to_string(getpid()) + ".png";
}

void Readback(benchmark::State& state, bool savePng)
{
    Engine engine;
    if (!engine.IsReady())
    {
        state.SkipWithError("no device");
        return;
    }
    const std::string path = TempPng();
    VeImageSaver saver;
    float sum = 0;
    for (auto _ : state)
    {
        engine.DrawFrame();
        VeCountedPtr<VeImageData2D> image = engine.manager->GetBackBuffer()->ReadMipLevel(0, 0);
        if (!image.IsValid())
        {
            state.SkipWithError("readback failed");
            break;
        }
        sum += image->Pixel(kWidth / 2, kHeight / 2, 0);
        if (savePng && !saver.SaveImage(path.c_str(), VE_IMAGE_PNG, image, VE_IMAGE_SAVEALPHA))
        {
            state.SkipWithError("PNG save failed");
            break;
        }
    }
    benchmark::DoNotOptimize(sum);
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations());
}

// The layer alone: a staging texture made and released per frame (as the
// engine's readback does), the copy, the map and the bytes copied out.
void LayerReadback(benchmark::State& state)
{
    Engine engine;
    if (!engine.IsReady())
    {
        state.SkipWithError("no device");
        return;
    }
    ID3D10Device* device = VeD3D10Device::GetDevice();
    std::vector<unsigned char> memory((size_t)kWidth * kHeight * 4);
    unsigned sum = 0;
    for (auto _ : state)
    {
        engine.DrawFrame();
        D3D10_TEXTURE2D_DESC desc;
        engine.BackTexture()->GetDesc(&desc);
        desc.Usage = D3D10_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D10_CPU_ACCESS_READ;
        desc.MiscFlags = 0;
        ID3D10Texture2D* staging = nullptr;
        if (FAILED(device->CreateTexture2D(&desc, nullptr, &staging)))
        {
            state.SkipWithError("no staging texture");
            break;
        }
        device->CopyResource(staging, engine.BackTexture());
        D3D10_MAPPED_TEXTURE2D mapped;
        if (staging->Map(0, D3D10_MAP_READ, 0, &mapped) == S_OK)
        {
            const unsigned char* rows = (const unsigned char*)mapped.pData;
            for (uint32_t y = 0; y < kHeight; ++y)
                memcpy(&memory[(size_t)y * kWidth * 4], rows + (size_t)y * mapped.RowPitch, (size_t)kWidth * 4);
            staging->Unmap(0);
        }
        staging->Release();
        sum += memory[(size_t)kWidth * 4 * (kHeight / 2)];
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

void DumpFrame_Velko(benchmark::State& state)
{
    Readback(state, true);
}

void Readback_Velko(benchmark::State& state)
{
    Readback(state, false);
}

}  // namespace

// The frame dump (readback into a float image and PNG save) against the
// readback through the layer alone.
BENCHMARK(DumpFrame_Velko)->Name("FrameDump1280x720/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(LayerReadback)->Name("FrameDump1280x720/Peer")->Unit(benchmark::kMillisecond);
// The readback into a float image alone against the same peer.
BENCHMARK(Readback_Velko)->Name("Readback1280x720/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(LayerReadback)->Name("Readback1280x720/Peer")->Unit(benchmark::kMillisecond);
