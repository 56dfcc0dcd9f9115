// libFuzzer target: a fuzzed shader container, its checksum sealed again so
// that damage reaches past the header, is reflected (every table walked) and
// made into a shader of its stage on a device, with an input layout or stream
// output where the stage takes one.
#include "d3d10.h"
#include "d3d10shader.h"
#include "shader_container.h"
#include "fuzz_shader_use.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

ID3D10Device* g_device = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!freopen("/dev/null", "w", stdout))
        return 0;
    D3D10CreateDevice(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, D3D10_CREATE_DEVICE_SINGLETHREADED,
                      D3D10_SDK_VERSION, &g_device);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    const size_t header = VeShaderContainer::kHeaderWords * 4;
    if (bytes.size() >= header)
    {
        const uint32_t h = VeShaderContainer::Checksum(bytes.data() + header, bytes.size() - header);
        memcpy(bytes.data() + header - 4, &h, 4);
    }
    velko_fuzz::UseByteCode(g_device, bytes.data(), bytes.size());
    return 0;
}
