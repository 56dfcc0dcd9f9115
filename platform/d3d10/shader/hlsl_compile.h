// The HLSL compiler proper and the messages that carry a compile to the
// layer's compiler program and its result back. D3D10CompileShader never runs
// the compiler in the engine's process: glslang's front end can crash on some
// sources, and a crash there must become a compile error, not the end of the
// engine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace VeShaderInternal {

struct HlslRequest {
    std::string source;
    bool hasFileName = false;
    std::string fileName;
    std::vector<std::pair<std::string, std::string>> defines;
    std::string entry;
    std::string profile;
    uint32_t flags = 0;
};

struct HlslResult {
    int32_t hr = 0;                 // HRESULT
    std::vector<uint8_t> code;      // the byte code when hr succeeded
    std::string log;                // errors, or the warnings of a success
};

// The source with the forms glslang lacks rewritten (same lines), for the
// entry point named.
std::string RewriteHlsl(const std::string& source, const std::string& entry);

// Compiles in the calling process (the compiler program's side).
void CompileHlsl(const HlslRequest& request, HlslResult& result);

// Wire forms of the two messages. Decoding checks every size against the bytes.
std::vector<uint8_t> EncodeRequest(const HlslRequest& request);
bool DecodeRequest(const uint8_t* data, size_t size, HlslRequest& request);
std::vector<uint8_t> EncodeResult(const HlslResult& result);
bool DecodeResult(const uint8_t* data, size_t size, HlslResult& result);

// Messages travel over a stream socket as a 32-bit length and the bytes.
// Sending never raises SIGPIPE; a reading side that waits longer than
// timeoutMs (negative: no limit) gets FRAME_TIMEOUT.
enum FrameStatus { FRAME_OK, FRAME_CLOSED, FRAME_TIMEOUT, FRAME_BAD };
bool SendFrame(int fd, const std::vector<uint8_t>& message);
FrameStatus ReceiveFrame(int fd, std::vector<uint8_t>& message, int timeoutMs);

// The program's file name, looked for beside the running executable unless
// VELKO_HLSL_COMPILER names another.
constexpr const char* kCompilerProgram = "velko_hlslc";

// Ends the compiler process if one runs; the next compile starts a new one
// (from VELKO_HLSL_COMPILER as it then stands).
void StopCompilerProcess();
// The running compiler process, or -1.
int CompilerProcessId();
// How long one compile may take before the process is ended (milliseconds).
void SetCompileTimeout(int milliseconds);

}  // namespace VeShaderInternal
