// Helpers of the Direct3D 10 layer benchmarks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "d3d10.h"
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

// A device on the default adapter with a width x height render target of
// format and its view.
inline void CreateDeviceAndTarget(UINT width, UINT height, DXGI_FORMAT format, ID3D10Device** device,
                                  ID3D10Texture2D** target, ID3D10RenderTargetView** view) {
    D3D10CreateDevice(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION, device);
    D3D10_TEXTURE2D_DESC td = {width, height, 1, 1, format, {1, 0}, D3D10_USAGE_DEFAULT, D3D10_BIND_RENDER_TARGET,
                               0, 0};
    (*device)->CreateTexture2D(&td, nullptr, target);
    (*device)->CreateRenderTargetView(*target, nullptr, view);
}
