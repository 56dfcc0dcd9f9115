// What the shader fuzz targets do with byte code: reflect it (every table
// walked) and make it into a shader of its stage on a device, with an input
// layout or stream output where the stage takes one.
#pragma once
#include "d3d10.h"
#include "d3d10shader.h"
#include "fuzz_support.h"
#include "shader_container.h"

#include <cstddef>
#include <cstdint>

namespace velko_fuzz
{

// Runs one block of byte code through two independent passes: a reflection walk, then creation of
// the objects its stage allows. Calls that fail are passed over, since the point is to exercise
// them. Each reflection object, shader or layout that gets made is released at once, so nothing
// piles up over many runs. UseByteCode accepts a null device, which leaves just the reflection
// pass.
inline void WalkType(ID3D10ShaderReflectionType* type, int depth)
{
    D3D10_SHADER_TYPE_DESC td;
    // Nesting starts at 0, so members are followed down to depth 8; a type at depth 9 still has
    // its description read but goes no deeper. This bounds the recursion when damaged tables nest
    // deeply.
    if (!type || FAILED(type->GetDesc(&td)) || depth > 8)
        return;
    for (UINT m = 0; m < td.Members && m < 64; ++m)
    {
        type->GetMemberTypeName(m);
        WalkType(type->GetMemberTypeByIndex(m), depth + 1);
    }
}

inline void WalkReflection(ID3D10ShaderReflection* r)
{
    D3D10_SHADER_DESC d;
    if (FAILED(r->GetDesc(&d)))
        return;
    for (UINT i = 0; i < d.ConstantBuffers; ++i)
    {
        ID3D10ShaderReflectionConstantBuffer* cb = r->GetConstantBufferByIndex(i);
        D3D10_SHADER_BUFFER_DESC bd;
        // A failed call may leave bd unset, so the buffer is skipped before its name and variable
        // count are read.
        if (FAILED(cb->GetDesc(&bd)))
            continue;
        r->GetConstantBufferByName(bd.Name);
        for (UINT v = 0; v < bd.Variables; ++v)
        {
            D3D10_SHADER_VARIABLE_DESC vd;
            cb->GetVariableByIndex(v)->GetDesc(&vd);
            WalkType(cb->GetVariableByIndex(v)->GetType(), 0);
        }
    }
    D3D10_SHADER_INPUT_BIND_DESC b;
    for (UINT i = 0; i < d.BoundResources; ++i)
        r->GetResourceBindingDesc(i, &b);
    D3D10_SIGNATURE_PARAMETER_DESC p;
    for (UINT i = 0; i < d.InputParameters; ++i)
        r->GetInputParameterDesc(i, &p);
    for (UINT i = 0; i < d.OutputParameters; ++i)
        r->GetOutputParameterDesc(i, &p);
}

// The device the targets create shaders on, made once with the fuzzer's
// output kept clean.
inline ID3D10Device* FuzzDevice()
{
    // The lambda runs on the first call only. If creation fails, d stays null, and that null is
    // kept for later calls rather than retried.
    static ID3D10Device* device = [] {
        ID3D10Device* d = nullptr;
        SilenceStandardOutput();
        D3D10CreateDevice(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, D3D10_CREATE_DEVICE_SINGLETHREADED,
                          D3D10_SDK_VERSION, &d);
        return d;
    }();
    return device;
}

inline void UseByteCode(ID3D10Device* device, const uint8_t* data, size_t size)
{
    ID3D10ShaderReflection* reflection = nullptr;
    if (SUCCEEDED(D3D10ReflectShader(data, size, &reflection)))
    {
        WalkReflection(reflection);
        reflection->Release();
    }
    VeShaderContainer::Stage stage;
    if (!device || !VeShaderContainer::PeekStage(data, size, stage))
        return;
    if (stage == VeShaderContainer::STAGE_VERTEX)
    {
        ID3D10VertexShader* vs = nullptr;
        if (SUCCEEDED(device->CreateVertexShader(data, size, &vs)))
            vs->Release();
        // TexCoord starts at byte 12, right after the three 4-byte floats of Position. The layout
        // is matched against the byte code's input signature, not the shader object, so it is
        // tried even when the vertex shader was refused.
        const D3D10_INPUT_ELEMENT_DESC layout[] = {
            {"Position", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
            {"TexCoord", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D10_INPUT_PER_VERTEX_DATA, 0},
        };
        ID3D10InputLayout* il = nullptr;
        if (SUCCEEDED(device->CreateInputLayout(layout, 2, data, size, &il)))
            il->Release();
    }
    if (stage == VeShaderContainer::STAGE_PIXEL)
    {
        ID3D10PixelShader* ps = nullptr;
        if (SUCCEEDED(device->CreatePixelShader(data, size, &ps)))
            ps->Release();
    }
    if (stage == VeShaderContainer::STAGE_GEOMETRY)
    {
        ID3D10GeometryShader* gs = nullptr;
        if (SUCCEEDED(device->CreateGeometryShader(data, size, &gs)))
            gs->Release();
    }
    // Vertex byte code gets here as well as geometry: Direct3D 10 can stream out straight from a
    // vertex shader.
    if (stage != VeShaderContainer::STAGE_PIXEL)
    {
        const D3D10_SO_DECLARATION_ENTRY so[] = {{"SV_Position", 0, 0, 4, 0}, {"TexCoord", 0, 0, 2, 0}};
        ID3D10GeometryShader* gs = nullptr;
        if (SUCCEEDED(device->CreateGeometryShaderWithStreamOutput(data, size, so, 2, 0, &gs)))
            gs->Release();
    }
}

}  // namespace velko_fuzz
