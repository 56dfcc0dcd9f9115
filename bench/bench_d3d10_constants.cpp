// Constant-buffer reads in a pixel shader: a loop over 16 float4 values of a
// constant buffer with a dynamic index (Velko: what the layer's word-addressed
// constant buffers make of it) against the same sum unrolled by hand with
// constant indices (Peer). Each iteration draws a full-screen triangle 100
// times into a 256x256 target and waits for the GPU. A ratio of 1 means the
// dynamic reads cost nothing over constant ones.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_d3d10_util.h"
#include "d3d10.h"

namespace {

const char* kVS = R"(
float4 main(uint id : SV_VertexID) : SV_Position { return float4(id == 1 ? 3 : -1, id == 2 ? -3 : 1, 0, 1); }
)";

const char* kLoopPS = R"(
cbuffer C { float4 v[16]; };
float4 main(float4 pos : SV_Position) : SV_Target
{
  float4 s = 0;
  [loop] for (int k = 0; k < 16; ++k) s += v[k] * (pos.x + k);
  return s;
}
)";

std::string UnrolledPS() {
    std::string s = "cbuffer C { float4 v[16]; };\n"
                    "float4 main(float4 pos : SV_Position) : SV_Target\n{\n  float4 s = 0;\n";
    for (int k = 0; k < 16; ++k) s += "  s += v[" + std::to_string(k) + "] * (pos.x + " + std::to_string(k) + ");\n";
    return s + "  return s;\n}\n";
}

struct Scene {
    ID3D10Device* device = nullptr;
    ID3D10Texture2D* target = nullptr;
    ID3D10RenderTargetView* rtv = nullptr;
    ID3D10VertexShader* vs = nullptr;
    ID3D10PixelShader* ps = nullptr;
    ID3D10Buffer* cb = nullptr;
    ID3D10Query* event = nullptr;

    explicit Scene(const std::string& pixelShader) {
        CreateDeviceAndTarget(256, 256, DXGI_FORMAT_R32G32B32A32_FLOAT, &device, &target, &rtv);
        std::vector<uint8_t> vsCode = CompileHlsl(kVS, "vs_4_0"), psCode = CompileHlsl(pixelShader, "ps_4_0");
        device->CreateVertexShader(vsCode.data(), vsCode.size(), &vs);
        device->CreatePixelShader(psCode.data(), psCode.size(), &ps);
        float values[64];
        for (int i = 0; i < 64; ++i) values[i] = 0.001f * i;
        D3D10_BUFFER_DESC cd = {sizeof(values), D3D10_USAGE_DEFAULT, D3D10_BIND_CONSTANT_BUFFER, 0, 0};
        D3D10_SUBRESOURCE_DATA init = {values, 0, 0};
        device->CreateBuffer(&cd, &init, &cb);
        D3D10_QUERY_DESC qd = {D3D10_QUERY_EVENT, 0};
        device->CreateQuery(&qd, &event);
        device->OMSetRenderTargets(1, &rtv, nullptr);
        D3D10_VIEWPORT vp = {0, 0, 256, 256, 0, 1};
        device->RSSetViewports(1, &vp);
        device->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        device->VSSetShader(vs);
        device->PSSetShader(ps);
        device->PSSetConstantBuffers(0, 1, &cb);
    }
    ~Scene() {
        for (IUnknown* o : std::initializer_list<IUnknown*>{event, cb, ps, vs, rtv, target})
            if (o) o->Release();
        if (device) device->Release();
    }
    void Frame() {
        for (int i = 0; i < 100; ++i) device->Draw(3, 0);
        event->End();
        BOOL done = FALSE;
        while (event->GetData(&done, sizeof(done), 0) != S_OK) {
        }
    }
};

void Run(benchmark::State& state, const std::string& pixelShader) {
    Scene scene(pixelShader);
    if (!scene.ps) {
        state.SkipWithError("the pixel shader was not created");
        return;
    }
    scene.Frame();
    for (auto _ : state) scene.Frame();
}

void BM_ConstantLoop_Velko(benchmark::State& state) { Run(state, kLoopPS); }
void BM_ConstantLoop_Peer(benchmark::State& state) { Run(state, UnrolledPS()); }

}  // namespace

BENCHMARK(BM_ConstantLoop_Velko)->Name("ConstantLoop16/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConstantLoop_Peer)->Name("ConstantLoop16/Peer")->Unit(benchmark::kMillisecond);
