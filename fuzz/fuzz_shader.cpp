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

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velko_fuzz::FuzzDevice();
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
    velko_fuzz::UseByteCode(velko_fuzz::FuzzDevice(), bytes.data(), bytes.size());
    return 0;
}
