// Helpers of the Direct3D 10 layer benchmarks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "d3d10shader.h"

// The byte code of an HLSL entry point "main" (empty when it does not compile).
inline std::vector<uint8_t> CompileHlsl(const std::string& source, const char* profile) {
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    D3D10CompileShader(source.c_str(), source.size(), nullptr, nullptr, nullptr, "main", profile, 0, &code, &errors);
    std::vector<uint8_t> bytes;
    if (code) {
        const uint8_t* p = (const uint8_t*)code->GetBufferPointer();
        bytes.assign(p, p + code->GetBufferSize());
        code->Release();
    }
    if (errors) errors->Release();
    return bytes;
}
