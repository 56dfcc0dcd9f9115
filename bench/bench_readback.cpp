// Reading a 1280x720 RGBA8 back buffer back, as frame dumps do it: a clear,
// then the back-buffer texture's ReadMipLevel into a float image, with and
// without saving that image as PNG. The peers do the same work in raw GL on
// the same context: a clear of an RGBA8 target with a depth-stencil buffer,
// glGetTextureSubImage as GL_FLOAT into a float buffer, or as bytes saved by
// libpng with the engine's PNG settings. One frame per iteration.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/png_peer.h"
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

// An RGBA8 target with a depth-stencil buffer made in raw GL on the engine's
// context, cleared the way the engine clears a frame.
class RawTarget
{
public:
    RawTarget()
    {
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, 1, GL_RGBA8, kWidth, kHeight);
        glCreateRenderbuffers(1, &depth);
        glNamedRenderbufferStorage(depth, GL_DEPTH24_STENCIL8, kWidth, kHeight);
        glCreateFramebuffers(1, &fbo);
        glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, texture, 0);
        glNamedFramebufferRenderbuffer(fbo, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
        glNamedFramebufferDrawBuffer(fbo, GL_COLOR_ATTACHMENT0);
    }
    ~RawTarget()
    {
        glDeleteFramebuffers(1, &fbo);
        glDeleteRenderbuffers(1, &depth);
        glDeleteTextures(1, &texture);
    }
    void Clear()
    {
        ++frame;
        const GLfloat color[4] = {(frame % 256) / 255.0f, 0.5f, 0.25f, 1.0f};
        glClearNamedFramebufferfv(fbo, GL_COLOR, 0, color);
        glClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, 1.0f, 0);
    }
    template <class T>
    void Read(GLenum type, std::vector<T>& out)
    {
        glGetTextureSubImage(texture, 0, 0, 0, 0, kWidth, kHeight, 1, GL_RGBA, type, (GLsizei)(out.size() * sizeof(T)),
                             out.data());
    }

    GLuint texture = 0, depth = 0, fbo = 0;
    int frame = 0;
};

void RawReadback(benchmark::State& state, bool savePng)
{
    Engine engine;
    if (!engine.IsReady())
    {
        state.SkipWithError("no device");
        return;
    }
    RawTarget target;
    const std::string path = TempPng();
    std::vector<float> values((size_t)kWidth * kHeight * 4);
    std::vector<png_byte> bytes((size_t)kWidth * kHeight * 4);
    float sum = 0;
    for (auto _ : state)
    {
        target.Clear();
        if (savePng)
        {
            target.Read(GL_UNSIGNED_BYTE, bytes);
            sum += bytes[(size_t)kWidth * 4 * (kHeight / 2)];
            if (!SavePngPeer(path.c_str(), bytes.data(), kWidth, kHeight))
            {
                state.SkipWithError("PNG save failed");
                break;
            }
        }
        else
        {
            target.Read(GL_FLOAT, values);
            sum += values[(size_t)kWidth * 4 * (kHeight / 2)];
        }
    }
    benchmark::DoNotOptimize(sum);
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations());
}

void DumpFrame_Peer(benchmark::State& state)
{
    RawReadback(state, true);
}

void Readback_Peer(benchmark::State& state)
{
    RawReadback(state, false);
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

// The frame dump (clear, readback into a float image, PNG save).
BENCHMARK(DumpFrame_Velko)->Name("FrameDump1280x720/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(DumpFrame_Peer)->Name("FrameDump1280x720/Peer")->Unit(benchmark::kMillisecond);
// Clear and readback into a float image alone.
BENCHMARK(Readback_Velko)->Name("ClearReadbackFloat1280x720/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(Readback_Peer)->Name("ClearReadbackFloat1280x720/Peer")->Unit(benchmark::kMillisecond);
