// The Direct3D 10 layer's HLSL compiler program. The layer starts it with one
// end of a socket as descriptor N ("velko_hlslc --serve N") and sends compile
// requests; each gets the byte code or the error text back. The program ends
// when the layer closes its end. A crash here ends only this process, which
// the layer reports as a failed compile.
#include "hlsl_compile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3 || strcmp(argv[1], "--serve") != 0) {
        fprintf(stderr, "usage: %s --serve FD\n(started by the engine's Direct3D 10 layer to compile HLSL)\n",
                argv[0]);
        return 2;
    }
    char* end = nullptr;
    const long fd = strtol(argv[2], &end, 10);
    if (!end || *end || fd < 0 || fd > 1024) return 2;
    // Descriptors the engine left open are not this program's.
    for (int other = 3; other < 1024; ++other)
        if (other != fd) close(other);

    std::vector<uint8_t> message;
    for (;;) {
        if (VeShaderInternal::ReceiveFrame(int(fd), message, -1) != VeShaderInternal::FRAME_OK) return 0;
        VeShaderInternal::HlslRequest request;
        VeShaderInternal::HlslResult result;
        if (!VeShaderInternal::DecodeRequest(message.data(), message.size(), request)) {
            result.hr = int32_t(0x80004005);   // E_FAIL
            result.log = "error: unreadable compile request\n";
        } else {
            try {
                VeShaderInternal::CompileHlsl(request, result);
            } catch (const std::exception& e) {
                result = VeShaderInternal::HlslResult();
                result.hr = int32_t(0x80004005);
                result.log = std::string("error: the compiler failed: ") + e.what() + "\n";
            }
        }
        if (!VeShaderInternal::SendFrame(int(fd), VeShaderInternal::EncodeResult(result))) return 0;
    }
}
