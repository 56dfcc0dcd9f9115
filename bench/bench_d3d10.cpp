// The Direct3D 10 layer against the same GL calls made directly: clearing a
// 1280x720 RGBA8 target and reading it back to CPU memory, one frame per
// iteration (items per second = frames per second).
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>
#include <vector>
#include "d3d10.h"

namespace {

const UINT kWidth = 1280, kHeight = 720;

void ClearAndReadBack_Velko(benchmark::State& state) {
    ID3D10Device* device = nullptr;
    if (D3D10CreateDevice(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, D3D10_CREATE_DEVICE_SINGLETHREADED,
                          D3D10_SDK_VERSION, &device) != S_OK) {
        state.SkipWithError("no device");
        return;
    }
    D3D10_TEXTURE2D_DESC d = {kWidth, kHeight, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D10_USAGE_DEFAULT,
                              D3D10_BIND_RENDER_TARGET, 0, 0};
    ID3D10Texture2D* target = nullptr;
    ID3D10Texture2D* staging = nullptr;
    ID3D10RenderTargetView* rtv = nullptr;
    device->CreateTexture2D(&d, nullptr, &target);
    // The same description, now for a copy the CPU can read. Staging textures can't be bound to
    // the pipeline, so the bind flags must be cleared, while the size and format stay equal as
    // CopyResource requires.
    d.Usage = D3D10_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D10_CPU_ACCESS_READ;
    device->CreateTexture2D(&d, nullptr, &staging);
    device->CreateRenderTargetView(target, nullptr, &rtv);
    unsigned sum = 0;
    int frame = 0;
    for (auto _ : state) {
        // Red steps through 0/255 to 255/255 and repeats after 256 frames, so consecutive frames
        // differ in content.
        FLOAT color[4] = {(frame++ % 256) / 255.0f, 0.5f, 0.25f, 1.0f};
        device->ClearRenderTargetView(rtv, color);
        device->CopyResource(staging, target);
        D3D10_MAPPED_TEXTURE2D mapped;
        // A read map waits until the copy has finished, so each iteration covers the whole trip to
        // the GPU and back.
        if (staging->Map(0, D3D10_MAP_READ, 0, &mapped) == S_OK) {
            // Rows may be padded, so the offset uses RowPitch rather than 1280 * 4. This reads the
            // red byte of the first pixel in row 360.
            sum += ((const unsigned char*)mapped.pData)[mapped.RowPitch * (kHeight / 2)];
            staging->Unmap(0);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    rtv->Release();
    staging->Release();
    target->Release();
    device->Release();
}

void ClearAndReadBack_Peer(benchmark::State& state) {
    // The layer's windowless context, with GL objects made and used directly.
    ID3D10Device* device = nullptr;
    if (D3D10CreateDevice(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION, &device) != S_OK) {
        state.SkipWithError("no device");
        return;
    }
    GLuint texture = 0, fbo = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, GL_RGBA8, kWidth, kHeight);
    glCreateFramebuffers(1, &fbo);
    glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, texture, 0);
    glNamedFramebufferDrawBuffer(fbo, GL_COLOR_ATTACHMENT0);
    // Allocated once, outside the timing: 1280 * 720 * 4 = 3686400 bytes.
    std::vector<unsigned char> memory((size_t)kWidth * kHeight * 4);
    unsigned sum = 0;
    int frame = 0;
    for (auto _ : state) {
        GLfloat color[4] = {(frame++ % 256) / 255.0f, 0.5f, 0.25f, 1.0f};
        glClearNamedFramebufferfv(fbo, GL_COLOR, 0, color);
        // With no pixel pack buffer bound this writes to client memory and returns once the texels
        // are there, so it waits for the clear just as Map does on the other side.
        glGetTextureSubImage(texture, 0, 0, 0, 0, kWidth, kHeight, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                             (GLsizei)memory.size(), memory.data());
        // Rows are tightly packed here: 5120 bytes is a multiple of GL's default pack alignment of
        // 4. The byte read is the same one as in the other benchmark, at 5120 * 360 = 1843200.
        sum += memory[(size_t)kWidth * 4 * (kHeight / 2)];
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    // The GL objects live in the context that came with the device, so they go before it is
    // released.
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &texture);
    device->Release();
}

}  // namespace

BENCHMARK(ClearAndReadBack_Velko)->Name("ClearReadback1280x720/Velko")->Unit(benchmark::kMicrosecond);
BENCHMARK(ClearAndReadBack_Peer)->Name("ClearReadback1280x720/Peer")->Unit(benchmark::kMicrosecond);
