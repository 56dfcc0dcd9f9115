// Loading a 200-line pixel shader warm (Velko: the shader-cache hit: the byte
// code read from a file, reflection and the device's CreatePixelShader) against
// loading it cold (Peer: the miss: compiling it, reflection and the same
// create). The printed ratio is how many warm loads one cold load costs.
// PixelShader200Compile is the compile alone and PixelShader200Translate the
// translation of the byte code's SPIR-V to GLSL alone.
#include "bench_d3d10_util.h"
#include "d3d10.h"
#include "d3d10shader.h"
#include "shader_internal.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The shader text is generated once by Source and feeds all four benchmarks. Warm compiles it
// before timing and stores the byte code in a temporary file, then each iteration turns that file
// into a blob with ReadFile. Cold gets its blob from the compiler instead. Both hand the blob to
// Create, so the two differ only in where the byte code comes from. Any failed step marks the
// state with SkipWithError and leaves the loop.
const int kLights = 15;

// A lighting pixel shader of about 200 lines: constants, four textures, fifteen light
// functions and a main that sums them.
std::string MakePixelShader() {
    std::string s =
        "cbuffer PerFrame {\n"
        "  float4x4 mView;\n"
        "  float4 vEye;\n"
        "  float4 vLightPos[16];\n"
        "  float4 vLightColor[16];\n"
        "  float fTime;\n"
        "  float2 vJitter;\n"
        "  bool bFog;\n"
        "};\n"
        "cbuffer PerObject { float4x4 mWorld; float4 vTint; float fGloss; };\n"
        "Texture2D tDiffuse;\nTexture2D tNormal;\nTexture2D tSpecular;\nTextureCube tEnv;\n"
        "SamplerState sLinear;\nSamplerState sPoint;\n"
        "struct PSIn { float4 pos : SV_Position; float3 wpos : WorldPos; float3 n : Normal; float2 uv : TexCoord0; };\n";
    char buf[1024];
    // kLights can't go above 16, the length of vLightPos and vLightColor; with 15 the last index
    // used is 14.
    for (int i = 0; i < kLights; ++i) {
        // The index goes into the constants too, so no two functions have the same body. For i =
        // 2, Light2 reads vLightPos[2], fades out at w + 2.5, raises to gloss * 3.0 + 1 and takes
        // vLightColor[2]. The text is about 400 characters, which buf holds; a longer one would be
        // cut short by snprintf.
        snprintf(buf, sizeof buf,
                 "float3 Light%d(float3 p, float3 n, float3 v, float gloss)\n"
                 "{\n"
                 "  float3 l = vLightPos[%d].xyz - p;\n"
                 "  float d = length(l);\n"
                 "  l /= max(d, 0.0001);\n"
                 "  float att = saturate(1 - d / (vLightPos[%d].w + %d.5));\n"
                 "  float ndl = saturate(dot(n, l));\n"
                 "  float3 h = normalize(l + v);\n"
                 "  float spec = pow(saturate(dot(n, h)), gloss * %d.0 + 1);\n"
                 "  return vLightColor[%d].rgb * (ndl + spec) * att * att;\n"
                 "}\n",
                 i, i, i, i, i + 1, i);
        s += buf;
    }
    s += "float4 main(PSIn i) : SV_Target\n{\n"
         "  float3 n = normalize(i.n + tNormal.Sample(sLinear, i.uv).xyz * 2 - 1);\n"
         "  float3 v = normalize(vEye.xyz - i.wpos);\n"
         "  float4 albedo = tDiffuse.Sample(sLinear, i.uv + vJitter) * vTint;\n"
         "  float gloss = fGloss * tSpecular.Sample(sPoint, i.uv).r;\n"
         "  float3 c = 0;\n";
    // Every light function is called and added to c, which reaches the returned colour, so the
    // compiler can't drop them as unused.
    for (int i = 0; i < kLights; ++i) {
        snprintf(buf, sizeof buf, "  c += Light%d(i.wpos, n, v, gloss);\n", i);
        s += buf;
    }
    s += "  c = c * albedo.rgb + tEnv.Sample(sLinear, reflect(-v, n)).rgb * gloss;\n"
         "  if (bFog) c = lerp(c, float3(0.5, 0.6, 0.7), saturate(length(i.wpos - vEye.xyz) / 100));\n"
         "  c += 0.01 * sin(fTime);\n"
         "  return float4(c, albedo.a);\n"
         "}\n";
    return s;
}

const std::string& Source() {
    // Built at the first call and kept until the program ends, so the reference and its c_str()
    // stay valid between calls.
    static const std::string source = MakePixelShader();
    return source;
}

// Despite the name, each call compiles again and returns its own copy of the byte code, empty on
// failure.
std::vector<uint8_t> CompileOnce() { return CompileHlsl(Source(), "ps_4_0"); }

void PixelShader200_Compile(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<uint8_t> bytes = CompileOnce();
        // SkipWithError doesn't end the loop by itself, hence the break.
        if (bytes.empty()) { state.SkipWithError("compile failed"); break; }
        benchmark::DoNotOptimize(bytes.data());
    }
}

// Returns null on failure; otherwise the caller owns the device and releases it. The
// single-threaded flag means it may be used from one thread only.
ID3D10Device* MakeDevice() {
    ID3D10Device* device = nullptr;
    if (FAILED(D3D10CreateDevice(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, D3D10_CREATE_DEVICE_SINGLETHREADED,
                                 D3D10_SDK_VERSION, &device)))
        return nullptr;
    return device;
}

// What a load does with the byte code: reflection, then the shader.
bool Create(ID3D10Device* device, ID3D10Blob* blob) {
    ID3D10ShaderReflection* reflection = nullptr;
    // Nothing has been created yet when this fails, so there is nothing to release. Past this
    // point the reflection is released whether or not the shader is made.
    if (FAILED(D3D10ReflectShader(blob->GetBufferPointer(), blob->GetBufferSize(), &reflection))) return false;
    ID3D10PixelShader* shader = nullptr;
    HRESULT hr = device->CreatePixelShader(blob->GetBufferPointer(), blob->GetBufferSize(), &shader);
    if (SUCCEEDED(hr)) shader->Release();
    reflection->Release();
    return SUCCEEDED(hr);
}

// The byte code read back from a cache file.
ID3D10Blob* ReadFile(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    // Without going back to the start, fread would begin at the end of the file and get nothing.
    fseek(f, 0, SEEK_SET);
    ID3D10Blob* blob = nullptr;
    // The order of the tests matters: the size check catches an empty file and ftell's -1 before
    // the cast, and the blob exists before fread writes into it. A short read counts as failure,
    // so the caller gets a complete blob, which it must release, or null.
    if (size <= 0 || FAILED(D3D10CreateBlob(SIZE_T(size), &blob)) ||
        fread(blob->GetBufferPointer(), 1, size_t(size), f) != size_t(size)) {
        if (blob) blob->Release();
        blob = nullptr;
    }
    fclose(f);
    return blob;
}

void PixelShader200_Warm(benchmark::State& state) {
    const std::vector<uint8_t> cached = CompileOnce();
    char path[] = "/tmp/velko_bench_shader_XXXXXX";
    // mkstemp writes the file's real name over the X characters, so path has to be a writable
    // array; the later opens and unlinks use that name.
    int fd = mkstemp(path);
    bool written = fd >= 0 && write(fd, cached.data(), cached.size()) == ssize_t(cached.size());
    if (fd >= 0) close(fd);
    ID3D10Device* device = MakeDevice();
    // The steps above are checked together here, so one exit cleans up whatever was made: the
    // device may exist without the file, or the file without the device.
    if (cached.empty() || !written || !device) {
        state.SkipWithError("no shader or no device");
        if (device) device->Release();
        unlink(path);
        return;
    }
    for (auto _ : state) {
        ID3D10Blob* blob = ReadFile(path);
        bool created = blob && Create(device, blob);
        // Released before the result is tested, so a failed load doesn't leak the blob.
        if (blob) blob->Release();
        if (!created) { state.SkipWithError("load failed"); break; }
    }
    device->Release();
    unlink(path);
}

void PixelShader200_Cold(benchmark::State& state) {
    ID3D10Device* device = MakeDevice();
    if (!device) { state.SkipWithError("no device"); return; }
    for (auto _ : state) {
        ID3D10Blob* code = nullptr;
        ID3D10Blob* errors = nullptr;
        HRESULT hr = D3D10CompileShader(Source().c_str(), Source().size(), nullptr, nullptr, nullptr, "main",
                                        "ps_4_0", 0, &code, &errors);
        // The compiler can return messages, such as warnings, even when it succeeds, so this
        // doesn't depend on hr.
        if (errors) errors->Release();
        // Create reads from the blob at once, so it must not run when the compile failed and code
        // may be null.
        bool created = SUCCEEDED(hr) && Create(device, code);
        if (code) code->Release();
        if (!created) { state.SkipWithError("compile or create failed"); break; }
    }
    device->Release();
}

void PixelShader200_Translate(benchmark::State& state) {
    const std::vector<uint8_t> cached = CompileOnce();
    VeShaderContainer::Shader shader;
    // Compiling and parsing happen once, outside the timing; the loop translates the same parsed
    // shader each time.
    if (cached.empty() || !VeShaderContainer::Read(cached.data(), cached.size(), shader)) {
        state.SkipWithError("compile failed");
        return;
    }
    for (auto _ : state) {
        // A fresh result and error string in each iteration, so no translation starts with the
        // last one's output or its allocated memory.
        VeShaderInternal::GlslShader glsl;
        std::string error;
        if (!VeShaderInternal::TranslateToGlsl(shader, glsl, error)) {
            state.SkipWithError("translation failed");
            break;
        }
        benchmark::DoNotOptimize(glsl.source.data());
    }
}

}  // namespace

BENCHMARK(PixelShader200_Warm)->Name("PixelShader200/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(PixelShader200_Cold)->Name("PixelShader200/Peer")->Unit(benchmark::kMillisecond);
// This and the next have no slash in their names, as neither has a counterpart to be compared
// with.
BENCHMARK(PixelShader200_Compile)->Name("PixelShader200Compile")->Unit(benchmark::kMillisecond);
BENCHMARK(PixelShader200_Translate)->Name("PixelShader200Translate")->Unit(benchmark::kMillisecond);
