// libFuzzer target: HLSL source text compiled with D3D10CompileShader (in the
// layer's compiler process, as every compile runs), and what compiles is
// reflected and made into a shader. The first byte picks the profile. Whatever
// the source does to the compiler, this process must keep running.
#include "d3d10.h"
#include "d3d10shader.h"
#include "fuzz_shader_use.h"

#include <cstdint>
#include <cstdio>

namespace
{

const char* const kProfiles[] = {"vs_4_0", "gs_4_0", "ps_4_0", "vs_4_1", "gs_4_1", "ps_4_1"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velko_fuzz::FuzzDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const char* profile = kProfiles[data[0] % 6];
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    const HRESULT hr = D3D10CompileShader(reinterpret_cast<const char*>(data + 1), size - 1, "fuzz.hlsl", nullptr,
                                          nullptr, "main", profile, 0, &code, &errors);
    if (SUCCEEDED(hr) != (code != nullptr))
        __builtin_trap();   // a success without byte code, or byte code with a failure
    if (FAILED(hr) && hr != E_FAIL)
        __builtin_trap();
    if (code)
    {
        velko_fuzz::UseByteCode(velko_fuzz::FuzzDevice(), static_cast<const uint8_t*>(code->GetBufferPointer()),
                                code->GetBufferSize());
        code->Release();
    }
    if (errors)
        errors->Release();
    return 0;
}
