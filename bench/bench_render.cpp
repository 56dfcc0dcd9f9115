// A frame of 1,000 small indexed draws (one triangle each into a 64x64
// target) made through the render manager against the same draws made on the
// device directly. One frame per iteration; items are draws, so the report
// gives draws per second; "drawn" is 1 when the triangle reached the target.
#include <benchmark/benchmark.h>
#include <d3d10.h>

#include <cstring>

#include "graphics/D3D10/VeD3D10Device.h"
#include "graphics/VeRenderManager.h"

namespace {

// Both benchmarks open a Scene, which creates the device, hands it to VeD3D10Device and binds
// target, viewport, shaders and index buffer once, so that the timed loops issue little besides
// draws. Each frame ends in Finish, which copies the target and maps the copy; the map waits for
// the GPU, so the measured time includes the execution of the draws and not just their submission.
// The red value it returns also shows whether the triangle was drawn. The scene has to be open
// before the render manager or the device is fetched, and its destructor takes everything down
// again for the next benchmark.
const int kDraws = 1000;

const char* const kVertexShader =
    "float4 main(uint id : SV_VertexID) : SV_Position\n"
    "{\n"
    "    float2 p = float2(id == 2 ? 0.1 : -0.1, id == 1 ? 0.1 : -0.1);\n"
    "    return float4(p, 0, 1);\n"
    "}\n";
const char* const kPixelShader = "float4 main() : SV_Target { return float4(1, 0, 0, 1); }\n";

// The device module's device with a target, shaders and an index buffer bound.
class Scene
{
public:
    // Stops with false at the first step that fails. What was created by then stays in the
    // members, which start as null, so the destructor can release a half-built scene.
    bool Open()
    {
        ID3D10Device* device = nullptr;
        if (FAILED(D3D10CreateDevice(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, D3D10_CREATE_DEVICE_SINGLETHREADED,
                                     D3D10_SDK_VERSION, &device)))
            return false;
        // Scene keeps no device pointer of its own; Finish and Staging fetch the device back from
        // VeD3D10Device.
        VeD3D10Device::Initialize(device);
        D3D10_TEXTURE2D_DESC d = {64, 64, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D10_USAGE_DEFAULT,
                                  D3D10_BIND_RENDER_TARGET, 0, 0};
        if (FAILED(device->CreateTexture2D(&d, nullptr, &m_target)) ||
            FAILED(device->CreateRenderTargetView(m_target, nullptr, &m_view)))
            return false;
        device->OMSetRenderTargets(1, &m_view, nullptr);
        const D3D10_VIEWPORT viewport = {0, 0, 64, 64, 0.0f, 1.0f};
        device->RSSetViewports(1, &viewport);

        ID3D10Blob* vs = Compile(kVertexShader, "vs_4_0");
        ID3D10Blob* ps = Compile(kPixelShader, "ps_4_0");
        if (!vs || !ps)
            return false;
        device->CreateVertexShader(vs->GetBufferPointer(), vs->GetBufferSize(), &m_vs);
        device->CreatePixelShader(ps->GetBufferPointer(), ps->GetBufferSize(), &m_ps);
        vs->Release();
        ps->Release();
        VeD3D10Device::SetShaders(m_vs, nullptr, m_ps);

        // In an indexed draw SV_VertexID is the value read from the index buffer, so these three
        // values select the three corners in the shader.
        const uint16_t indices[3] = {0, 1, 2};
        D3D10_BUFFER_DESC b = {sizeof(indices), D3D10_USAGE_DEFAULT, D3D10_BIND_INDEX_BUFFER, 0, 0};
        D3D10_SUBRESOURCE_DATA data = {indices, 0, 0};
        if (FAILED(device->CreateBuffer(&b, &data, &m_indices)))
            return false;
        VeD3D10Device::SetIndexBuffer(m_indices, DXGI_FORMAT_R16_UINT, 0);
        return true;
    }
    ~Scene()
    {
        // The render manager goes first, then the objects made on the device, and the device
        // module last.
        VeRenderManager::ShutDown();
        for (IUnknown* object : {(IUnknown*)m_indices, (IUnknown*)m_vs, (IUnknown*)m_ps, (IUnknown*)m_view,
                                 (IUnknown*)m_target, (IUnknown*)m_staging})
            if (object)
                object->Release();
        VeD3D10Device::ShutDown();
    }
    // Waits for the frame's draws; the red of a texel inside the triangle.
    int Finish()
    {
        // CopyResource needs both textures to have the same size and format, which is why Staging
        // repeats the description of the target.
        ID3D10Texture2D* staging = Staging();
        VeD3D10Device::GetDevice()->CopyResource(staging, m_target);
        D3D10_MAPPED_TEXTURE2D mapped;
        // Stays -1 when the map fails, so "drawn" is then reported as 0.
        int red = -1;
        if (SUCCEEDED(staging->Map(0, D3D10_MAP_READ, 0, &mapped)))
        {
            // Row 33, column 29, four bytes a texel with red first. The row step is RowPitch
            // because the driver may pad rows beyond 64 * 4 = 256 bytes. The texel centre (29.5,
            // 33.5) lies below the slanted edge from (28.8, 28.8) to (35.2, 35.2), hence inside
            // the triangle.
            red = ((const unsigned char*)mapped.pData)[33 * mapped.RowPitch + 29 * 4];
            staging->Unmap(0);
        }
        return red;
    }

private:
    // Returns null when the source does not compile; Open tests for that. The message blob is
    // released unread, and the caller owns the returned code.
    static ID3D10Blob* Compile(const char* source, const char* profile)
    {
        ID3D10Blob* code = nullptr;
        ID3D10Blob* errors = nullptr;
        D3D10CompileShader(source, strlen(source), nullptr, nullptr, nullptr, "main", profile, 0, &code, &errors);
        if (errors)
            errors->Release();
        return code;
    }
    ID3D10Texture2D* Staging()
    {
        // Created by the first Finish and kept, so later frames pay only for the copy and the map.
        if (!m_staging)
        {
            D3D10_TEXTURE2D_DESC d = {64, 64, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D10_USAGE_STAGING, 0,
                                      D3D10_CPU_ACCESS_READ, 0};
            VeD3D10Device::GetDevice()->CreateTexture2D(&d, nullptr, &m_staging);
        }
        return m_staging;
    }

    ID3D10Texture2D* m_target = nullptr;
    ID3D10Texture2D* m_staging = nullptr;
    ID3D10RenderTargetView* m_view = nullptr;
    ID3D10VertexShader* m_vs = nullptr;
    ID3D10PixelShader* m_ps = nullptr;
    ID3D10Buffer* m_indices = nullptr;
};

void SmallDraws_Velko(benchmark::State& state)
{
    Scene scene;
    if (!scene.Open())
    {
        state.SkipWithError("no device");
        return;
    }
    VeRenderManager* rm = VeRenderManager::GetPtr();
    int red = -1;
    for (auto _ : state)
    {
        for (int i = 0; i < kDraws; ++i)
            rm->DrawIndexed(VeRenderManager::TRIANGLE_LIST, 0, 3, 0, 3, 0, 2);
        red = scene.Finish();
        // Part of the timed loop, so its cost counts towards this side; the direct version has no
        // counterpart.
        rm->GetFrameStats()->Clear();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
    // Only the last frame's texel is judged. Full red in an 8-bit channel reads back as exactly
    // 255.
    state.counters["drawn"] = red == 255;
}

void SmallDraws_Peer(benchmark::State& state)
{
    Scene scene;
    if (!scene.Open())
    {
        state.SkipWithError("no device");
        return;
    }
    ID3D10Device* device = VeD3D10Device::GetDevice();
    int red = -1;
    for (auto _ : state)
    {
        for (int i = 0; i < kDraws; ++i)
        {
            // Set before each draw because the render manager is also given the topology with each
            // of its calls.
            device->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
            device->DrawIndexed(3, 0, 0);
        }
        red = scene.Finish();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
    state.counters["drawn"] = red == 255;
}

}  // namespace

BENCHMARK(SmallDraws_Velko)->Name("SmallDraws1000/Velko")->Unit(benchmark::kMicrosecond);
BENCHMARK(SmallDraws_Peer)->Name("SmallDraws1000/Peer")->Unit(benchmark::kMicrosecond);
