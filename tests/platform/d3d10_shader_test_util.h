// Helpers for the HLSL compiler and reflection tests.
#pragma once
#include "d3d10shader.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace VeShaderTest {

// Turns HLSL text into bytecode and reads the bytecode back through reflection, so that tests can
// check compiler results or compare two shaders as text. Compile copies what the compiler returns
// into a CompileResult that owns its data, and the code bytes from it go to Reflect. Reflect
// returns a smart pointer that releases its interface through this deleter, or null when the bytes
// are refused. DescribeReflection uses its argument at once, so test the pointer for null before
// passing it on.
struct ComRelease {
    template <class T> void operator()(T* p) const { if (p) p->Release(); }
};
// Takes over one reference without an AddRef and gives that one back. A borrowed pointer needs its
// own AddRef before it is wrapped.
template <class T> using ComPtr = std::unique_ptr<T, ComRelease>;

struct CompileResult {
    HRESULT hr = E_FAIL;
    std::vector<uint8_t> code;
    std::string log;
};

inline CompileResult Compile(const std::string& source, const char* profile, UINT flags = 0,
                             const D3D10_SHADER_MACRO* macros = nullptr, const char* entry = "main") {
    CompileResult r;
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    r.hr = D3D10CompileShader(source.c_str(), source.size(), nullptr, macros, nullptr, entry, profile, flags,
                              &code, &errors);
    // The blobs are tested instead of hr, since a successful compile can still leave warnings.
    // Their contents are copied out before Release, because the buffers belong to the blobs.
    if (code) {
        const uint8_t* p = static_cast<const uint8_t*>(code->GetBufferPointer());
        r.code.assign(p, p + code->GetBufferSize());
        code->Release();
    }
    if (errors) {
        r.log = static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    return r;
}

inline ComPtr<ID3D10ShaderReflection> Reflect(const std::vector<uint8_t>& code) {
    ID3D10ShaderReflection* r = nullptr;
    if (FAILED(D3D10ReflectShader(code.data(), code.size(), &r))) return nullptr;
    return ComPtr<ID3D10ShaderReflection>(r);
}

}  // namespace VeShaderTest

namespace VeShaderTest {

// Everything reflection reports, as text, for comparing two reflections.
inline std::string DescribeReflection(ID3D10ShaderReflection* r) {
    std::string s;
    // Shared by all the lines below; snprintf cuts a line after 511 characters and does not
    // overrun.
    char line[512];
    D3D10_SHADER_DESC d;
    if (FAILED(r->GetDesc(&d))) return "no desc";
    snprintf(line, sizeof line, "version %x flags %x cb %u res %u in %u out %u gs %u %u\n", d.Version, d.Flags,
             d.ConstantBuffers, d.BoundResources, d.InputParameters, d.OutputParameters, d.GSOutputTopology,
             d.GSMaxOutputVertexCount);
    s += line;
    for (UINT i = 0; i < d.ConstantBuffers; ++i) {
        ID3D10ShaderReflectionConstantBuffer* cb = r->GetConstantBufferByIndex(i);
        D3D10_SHADER_BUFFER_DESC bd;
        cb->GetDesc(&bd);
        snprintf(line, sizeof line, "cb %s %u %u\n", bd.Name, bd.Size, bd.Variables);
        s += line;
        for (UINT j = 0; j < bd.Variables; ++j) {
            D3D10_SHADER_VARIABLE_DESC vd;
            D3D10_SHADER_TYPE_DESC td;
            // Variables and types belong to the reflection object and are not reference counted,
            // so nothing is released here.
            cb->GetVariableByIndex(j)->GetDesc(&vd);
            cb->GetVariableByIndex(j)->GetType()->GetDesc(&td);
            snprintf(line, sizeof line, "  %s %u %u %u %d %d %u %u %u\n", vd.Name, vd.StartOffset, vd.Size, vd.uFlags,
                     td.Class, td.Type, td.Rows, td.Columns, td.Elements);
            s += line;
        }
    }
    for (UINT i = 0; i < d.BoundResources; ++i) {
        D3D10_SHADER_INPUT_BIND_DESC b;
        r->GetResourceBindingDesc(i, &b);
        snprintf(line, sizeof line, "res %s %d %u %u %u %u\n", b.Name, b.Type, b.BindPoint, b.BindCount, b.uFlags, b.Dimension);
        s += line;
    }
    D3D10_SIGNATURE_PARAMETER_DESC p;
    for (UINT i = 0; i < d.InputParameters; ++i) {
        r->GetInputParameterDesc(i, &p);
        // Mask has one bit for each component, x being 1 and w being 8, so a float3 prints as 7.
        snprintf(line, sizeof line, "in %s %u %u %d %d %x\n", p.SemanticName, p.SemanticIndex, p.Register, p.SystemValueType, p.ComponentType, p.Mask);
        s += line;
    }
    for (UINT i = 0; i < d.OutputParameters; ++i) {
        r->GetOutputParameterDesc(i, &p);
        snprintf(line, sizeof line, "out %s %u %u %d %d %x\n", p.SemanticName, p.SemanticIndex, p.Register, p.SystemValueType, p.ComponentType, p.Mask);
        s += line;
    }
    return s;
}

}  // namespace VeShaderTest
