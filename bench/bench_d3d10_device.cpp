// The device module's redundant-state filter: shader-resource bindings over
// 8 slots with 0, 1 and 8 slots changed per call, and blend states unchanged
// and changed, against the same bindings made on the device directly. Besides
// the time per call, each run reports the device calls issued per call made
// (counted in the layer's call log) and the bytes allocated on the binding
// path (from the memory accounting counters).
#include <benchmark/benchmark.h>
#include <d3d10.h>
#include <d3d10_hooks.h>
#include <cstdlib>
#include "foundation/VeMemory.h"
#include "graphics/D3D10/VeD3D10Device.h"

namespace {

const int kCalls = 1000000;

// A device handed to the module, eight shader-resource views in two sets and
// two blend states.
struct Bindings
{
    Bindings()
    {
        if (FAILED(D3D10CreateDevice(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, D3D10_CREATE_DEVICE_SINGLETHREADED,
                                     D3D10_SDK_VERSION, &device)))
        {
            fprintf(stderr, "no Direct3D 10 device\n");
            exit(1);
        }
        VeD3D10Device::Initialize(device);
        D3D10_TEXTURE2D_DESC d = {};
        d.Width = d.Height = 4;
        d.MipLevels = d.ArraySize = 1;
        d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        d.SampleDesc.Count = 1;
        d.Usage = D3D10_USAGE_DEFAULT;
        d.BindFlags = D3D10_BIND_SHADER_RESOURCE;
        device->CreateTexture2D(&d, nullptr, &texture);
        for (int i = 0; i < 8; ++i)
        {
            device->CreateShaderResourceView(texture, nullptr, &a[i]);
            device->CreateShaderResourceView(texture, nullptr, &b[i]);
            oneOff[i] = a[i];
        }
        oneOff[3] = b[3];
        D3D10_BLEND_DESC bd = {};
        bd.SrcBlend = bd.SrcBlendAlpha = D3D10_BLEND_ONE;
        bd.DestBlend = bd.DestBlendAlpha = D3D10_BLEND_ZERO;
        bd.BlendOp = bd.BlendOpAlpha = D3D10_BLEND_OP_ADD;
        for (int i = 0; i < 8; ++i)
            bd.RenderTargetWriteMask[i] = D3D10_COLOR_WRITE_ENABLE_ALL;
        device->CreateBlendState(&bd, &blend[0]);
        bd.BlendEnable[0] = TRUE;
        device->CreateBlendState(&bd, &blend[1]);
    }

    // The view set bound by call i: the same set, or two sets in turn that
    // differ in one slot or in all eight.
    ID3D10ShaderResourceView* const* Views(int changed, int i) const
    {
        if (changed == 0 || (i & 1) == 0)
            return a;
        return changed == 1 ? oneOff : b;
    }

    ID3D10Device* device = nullptr;
    ID3D10Texture2D* texture = nullptr;
    ID3D10ShaderResourceView* a[8] = {};
    ID3D10ShaderResourceView* b[8] = {};
    ID3D10ShaderResourceView* oneOff[8] = {};
    ID3D10BlendState* blend[2] = {};
};

Bindings& Get()
{
    static Bindings bindings;
    return bindings;
}

const float kFactor[4] = {1, 1, 1, 1};

// Device calls per call made, and bytes allocated by a million calls: the
// live-byte count is raised to its peak first, so any block allocated on the
// way (even one freed again) moves the peak.
template <class Call>
void Report(benchmark::State& state, Call call)
{
    VeD3D10Hooks::ClearCallLog();
    VeD3D10Hooks::SetCallLogging(true);
    const int sample = 1000;
    for (int i = 0; i < sample; ++i)
        call(i);
    VeD3D10Hooks::SetCallLogging(false);
    state.counters["device_calls_per_call"] = (double)VeD3D10Hooks::GetCallLog().size() / sample;
    VeD3D10Hooks::ClearCallLog();

    void* pad = VeAlloc(VeGetPeakMemoryUsage() - VeGetCurrentMemoryUsage() + 1);
    uint32_t current = VeGetCurrentMemoryUsage(), peak = VeGetPeakMemoryUsage();
    for (int i = 0; i < kCalls; ++i)
        call(i);
    int64_t grown = (int64_t)VeGetPeakMemoryUsage() - peak;
    int64_t kept = (int64_t)VeGetCurrentMemoryUsage() - current;
    VeFree(pad);
    state.counters["alloc_bytes"] = (double)(grown + (kept < 0 ? -kept : kept));
}

void PSResources_Velko(benchmark::State& state)
{
    Bindings& s = Get();
    const int changed = (int)state.range(0);
    int i = 0;
    for (auto _ : state)
        VeD3D10Device::SetPSShaderResources(0, 8, s.Views(changed, i++));
    Report(state, [&](int n) { VeD3D10Device::SetPSShaderResources(0, 8, s.Views(changed, n)); });
}

void PSResources_Peer(benchmark::State& state)
{
    Bindings& s = Get();
    const int changed = (int)state.range(0);
    int i = 0;
    for (auto _ : state)
        s.device->PSSetShaderResources(0, 8, s.Views(changed, i++));
    Report(state, [&](int n) { s.device->PSSetShaderResources(0, 8, s.Views(changed, n)); });
}

void BlendState_Velko(benchmark::State& state)
{
    Bindings& s = Get();
    const int mask = state.range(0) ? 1 : 0;
    int i = 0;
    for (auto _ : state)
        VeD3D10Device::SetBlendState(s.blend[i++ & mask], kFactor, 0xFFFFFFFF);
    Report(state, [&](int n) { VeD3D10Device::SetBlendState(s.blend[n & mask], kFactor, 0xFFFFFFFF); });
}

void BlendState_Peer(benchmark::State& state)
{
    Bindings& s = Get();
    const int mask = state.range(0) ? 1 : 0;
    int i = 0;
    for (auto _ : state)
        s.device->OMSetBlendState(s.blend[i++ & mask], kFactor, 0xFFFFFFFF);
    Report(state, [&](int n) { s.device->OMSetBlendState(s.blend[n & mask], kFactor, 0xFFFFFFFF); });
}

}  // namespace

BENCHMARK(PSResources_Velko)->Name("SetPSShaderResources/Velko")->Arg(0)->Arg(1)->Arg(8)->Iterations(kCalls);
BENCHMARK(PSResources_Peer)->Name("SetPSShaderResources/Peer")->Arg(0)->Arg(1)->Arg(8)->Iterations(kCalls);
// Argument 0: the same state every call; 1: two states in turn.
BENCHMARK(BlendState_Velko)->Name("SetBlendState/Velko")->Arg(0)->Arg(1)->Iterations(kCalls);
BENCHMARK(BlendState_Peer)->Name("SetBlendState/Peer")->Arg(0)->Arg(1)->Iterations(kCalls);
