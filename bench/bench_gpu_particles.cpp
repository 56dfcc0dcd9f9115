// The GPU billboard particle systems: one step (the count pass with its mip
// generation and 1 x 1 readback, then the update pass) against the same
// passes issued on the Direct3D 10 device directly with the same HLSL, input
// layout and buffers; and drawing 16,383 live points expanded into quads,
// against raw OpenGL 4.5 on the same headless context drawing the same
// stream-out buffer's contents through a GLSL geometry stage.
#include <benchmark/benchmark.h>
#include <d3d10.h>

#include <Imath/half.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "EffectManager/VeEffectManager.h"
#include "ParticleSystem/VeGPUBillboardParticleRenderer.h"
#include "ParticleSystem/VeGPUBillboardParticleSimulator.h"
#include "ParticleSystem/VeParticleSystem.h"
#include "bench_d3d10_util.h"
#include "bench_effect_util.h"
#include "bench_particle_scene.h"
#include "gl_peer_util.h"
#include "graphics/VeGPUBuffer.h"

namespace
{

// Effect() joins the HLSL strings below into one effect text, Scene hands that to its base, and
// System sets up a particle system on the resulting effect. System's constructor already makes the
// first UpdateObject, at time 0, so the benchmarks start from filled buffers. The step benchmarks
// then advance by 1/60 per iteration, while the draw benchmarks take one such step untimed and
// time the drawing. The peers build a System too, because their particles come from the engine's
// stream-out buffers, which they borrow and must not release. The ratioFull and drawn counters
// show that particles were really counted and drawn.
const int kTarget = 256;
const int kDraws = 20;
// Three floats of position, four of colour and four of time and size: 11 * 4 = 44 bytes. The
// attribute offsets 0, 12 and 28 used by both peers follow from this packing.
const uint32_t kVertexSize = 44;

// A macro, so that it joins the string literals that follow it. The semantics must stay equal to
// the names in Effect()'s streams and in the step peer's layout and stream-out declaration.
#define PARTICLE "struct PARTICLE { float3 pos : PsPosition; float4 color : PsColor; float4 timeAndSize : PsTimeAndSize; };\n"

// Slot i starts on a 128-wide grid over the target, red, living long.
const std::string kRunUpVS = PARTICLE
    "PARTICLE main(PARTICLE input, uint id : SV_VertexID)\n"
    "{\n"
    "    PARTICLE o;\n"
    "    o.pos = float3((id % 128) / 64.0 - 0.99, (id / 128) / 64.0 - 0.99, 0);\n"
    "    o.color = float4(1, 0, 0, 1);\n"
    "    o.timeAndSize = float4(0, 1e9, 1, 0.01);\n"
    "    return o;\n"
    "}\n";
// Ages every slot by dt and drifts it.
const std::string kUpdateVS = PARTICLE
    "cbuffer cbStep { float dt; };\n"
    "PARTICLE main(PARTICLE input)\n"
    "{\n"
    "    input.timeAndSize.x += dt * input.timeAndSize.z;\n"
    "    input.pos.x += dt * 0.001;\n"
    "    return input;\n"
    "}\n";
// Appends its point whether live or dead, so n slots in give n slots out in the same order and the
// next pass can again draw exactly n.
const std::string kStreamGS = PARTICLE
    "[maxvertexcount(1)]\n"
    "void main(point PARTICLE input[1], inout PointStream<PARTICLE> stream) { stream.Append(input[0]); }\n";
// Slot i draws into texel i of the count texture: green 1 when live.
const std::string kCountVS = PARTICLE
    "cbuffer cbCount { float cTexWidth; float cTexHeight; };\n"
    "struct O { float4 pos : SV_Position; float4 color : COLOR0; };\n"
    "O main(PARTICLE input, uint id : SV_VertexID)\n"
    "{\n"
    "    O o;\n"
    "    float x = id % (uint)cTexWidth, y = id / (uint)cTexWidth;\n"
    "    o.pos = float4((x + 0.5) / cTexWidth * 2 - 1, 1 - (y + 0.5) / cTexHeight * 2, 0.5, 1);\n"
    "    o.color = float4(0, input.timeAndSize.x < input.timeAndSize.y ? 1 : 0, 0, 1);\n"
    "    return o;\n"
    "}\n";
// Serves both the count and the billboard pass, so its inputs must match the O struct of kCountVS
// and of kBillboardGS.
const std::string kColourPS =
    "float4 main(float4 pos : SV_Position, float4 color : COLOR0) : SV_Target { return color; }\n";
// Hands the particle on untouched, since the geometry stage needs its age, lifetime and size to
// build the quad.
const std::string kBillboardVS = PARTICLE "PARTICLE main(PARTICLE input) { return input; }\n";
const std::string kBillboardGS = PARTICLE
    "struct O { float4 pos : SV_Position; float4 color : COLOR0; };\n"
    "static const float2 corners[4] = { float2(-1, 1), float2(1, 1), float2(-1, -1), float2(1, -1) };\n"
    "[maxvertexcount(4)]\n"
    "void main(point PARTICLE input[1], inout TriangleStream<O> stream)\n"
    "{\n"
    "    if (input[0].timeAndSize.x >= input[0].timeAndSize.y)\n"
    "        return;\n"
    "    O o;\n"
    "    o.color = input[0].color;\n"
    "    for (int i = 0; i < 4; i++)\n"
    "    {\n"
    "        o.pos = float4(input[0].pos.xy + corners[i] * input[0].timeAndSize.w, 0.5, 1);\n"
    "        stream.Append(o);\n"
    "    }\n"
    "    stream.RestartStrip();\n"
    "}\n";

// For the kind "Vertex" this gives "VertexShader(HLSL)", the source and "EndVertexShader". The
// source must end with a newline, as the closing word follows it directly.
std::string Shader(const char* kind, const std::string& source)
{
    return std::string("  ") + kind + "Shader(HLSL)\n" + source + "  End" + kind + "Shader\n";
}

// Both streams have the same three elements, so what one pass streams out can be read by the next
// as input. The two streaming techniques have a vertex and a geometry shader but no pixel shader;
// the two drawing ones read Input alone and switch off culling and depth, so that neither can drop
// a point or a quad.
std::string Effect()
{
    // Reading and writing go through separate streams because Direct3D 10 does not let one buffer
    // be vertex input and stream-out target at once.
    const std::string streamed = "  StreamMap = Input StreamOutMap = Output\n";
    return "Float dt(0)\nFloat cTexWidth(0)\nFloat cTexHeight(0)\nTexture2D randTex <>\n"
           "Stream particles { float3 PsPosition, float4 PsColor, float4 PsTimeAndSize }\n"
           "Stream particles_out { float3 PsPosition, float4 PsColor, float4 PsTimeAndSize }\n"
           "StreamMap Input { particles }\nStreamMap Output { particles_out }\n"
           "Technique RunUp { Pass P {\n" + streamed + Shader("Vertex", kRunUpVS) + Shader("Geometry", kStreamGS) +
           "} }\n"
           "Technique UpdatePosition { Pass P {\n" + streamed + Shader("Vertex", kUpdateVS) +
           Shader("Geometry", kStreamGS) + "} }\n"
           "Technique Count { Pass P {\n  StreamMap = Input CullMode = NONE ZEnable = false\n" +
           Shader("Vertex", kCountVS) + Shader("Pixel", kColourPS) + "} }\n"
           "Technique Billboard { Pass P {\n  StreamMap = Input CullMode = NONE ZEnable = false\n" +
           Shader("Vertex", kBillboardVS) + Shader("Geometry", kBillboardGS) + Shader("Pixel", kColourPS) + "} }\n";
}

struct Scene : ParticleBenchScene
{
    Scene() : ParticleBenchScene("gpu.vefx", Effect(), kTarget) {}
};

// A GPU system of n slots on the effect, its run-up done.
struct System
{
    // Callers must test ok before using the system: when the effect is invalid or Initialize
    // fails, no run-up has been made.
    System(Scene& scene, uint32_t n)
        : simulator(new VeGPUBillboardParticleSimulator(nullptr)), renderer(new VeGPUBillboardParticleRenderer),
          system("Bench", 1, simulator, renderer)
    {
        simulator->SetMaxParticles(n);
        system.SetEffect(scene.effect);
        system.SetUpdateWhenCulled(true);
        // The effect is tested first, so Initialize is not tried with an invalid one.
        ok = scene.effect.IsValid() && system.Initialize();
        // This step at time 0 is the run-up. Timed steps begin at 1/60, so its cost stays out of
        // the measurements.
        if (ok)
            system.UpdateObject(0.0);
    }
    // Both pointers must stay declared above system: members are initialised in declaration order,
    // and system's initialiser reads them. This struct does not delete them.
    VeGPUBillboardParticleSimulator* simulator;
    VeGPUBillboardParticleRenderer* renderer;
    VeParticleSystem system;
    bool ok;
};

ID3D10Buffer* D3D10Buffer(const VeGPUVertexBufferPtr& vb)
{
    // Adds no reference, so the result is borrowed and must not outlive the particle system.
    return (ID3D10Buffer*)(intptr_t)vb->GetHandle();
}

void GpuParticleStepVelko(benchmark::State& state)
{
    Scene scene;
    System s(scene, (uint32_t)state.range(0));
    if (!s.ok)
        return state.SkipWithError("system not initialised");
    // Starts at the run-up's time, so the first timed step spans 1/60 like the later ones and
    // matches the peer's constant dt.
    double time = 0.0;
    for (auto _ : state)
    {
        time += 1.0 / 60.0;
        s.system.UpdateObject(time);
    }
    state.counters["ratioFull"] = s.simulator->GetRatioFull();
}
// Each count is one below a square, 128 * 128 and 256 * 256, and so the largest that Side() still
// fits into a texture of side 128 or 256.
BENCHMARK(GpuParticleStepVelko)->Name("GpuParticleStep/Velko")->Arg(16383)->Arg(65535)->Unit(benchmark::kMillisecond);

// The count texture's side for n slots: the smallest power of two whose
// square holds more than n.
UINT Side(uint32_t n)
{
    // The side is at least 4. For n = 16383 the loop passes 64 (4096 is too few) and stops at 128,
    // as 16384 is more than n; n = 16384 would already give 256. n must stay below 2^30, or s * s
    // wraps to 0 before the loop can end.
    UINT s = 4;
    while (s * s <= n)
        s *= 2;
    return s;
}

// The same step on the device: the same compiled HLSL, input layout and
// stream-out declaration, the two stream-out buffers run up by the engine.
void GpuParticleStepPeer(benchmark::State& state)
{
    Scene scene;
    const uint32_t n = (uint32_t)state.range(0);
    // Has to live until the timed loop is over, since the loop reads and writes this system's
    // buffers.
    System s(scene, n);
    if (!s.ok)
        return state.SkipWithError("system not initialised");
    ID3D10Device* d = scene.device;
    const std::vector<uint8_t> updateCode = CompileHlsl(kUpdateVS, "vs_4_0");
    const std::vector<uint8_t> streamCode = CompileHlsl(kStreamGS, "gs_4_0");
    const std::vector<uint8_t> countCode = CompileHlsl(kCountVS, "vs_4_0");
    const std::vector<uint8_t> colourCode = CompileHlsl(kColourPS, "ps_4_0");
    // These start as null because the creation calls' results are not looked at one by one; a
    // failed call is found by the null test further down.
    ID3D10VertexShader *updateVS = nullptr, *countVS = nullptr;
    ID3D10GeometryShader* streamGS = nullptr;
    ID3D10PixelShader* colourPS = nullptr;
    ID3D10InputLayout* layout = nullptr;
    // The components are written to slot 0 without gaps, 3 + 4 + 4 floats, which agrees with the
    // stride of kVertexSize passed along with it.
    const D3D10_SO_DECLARATION_ENTRY declaration[] = {
        {"PsPosition", 0, 0, 3, 0}, {"PsColor", 0, 0, 4, 0}, {"PsTimeAndSize", 0, 0, 4, 0}};
    const D3D10_INPUT_ELEMENT_DESC elements[] = {
        {"PsPosition", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
        {"PsColor", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 12, D3D10_INPUT_PER_VERTEX_DATA, 0},
        {"PsTimeAndSize", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 28, D3D10_INPUT_PER_VERTEX_DATA, 0}};
    d->CreateVertexShader(updateCode.data(), updateCode.size(), &updateVS);
    d->CreateVertexShader(countCode.data(), countCode.size(), &countVS);
    // In Direct3D 10 the stream-out declaration is part of the geometry shader object, so binding
    // streamGS also selects the output format.
    d->CreateGeometryShaderWithStreamOutput(streamCode.data(), streamCode.size(), declaration, 3, kVertexSize,
                                            &streamGS);
    d->CreatePixelShader(colourCode.data(), colourCode.size(), &colourPS);
    // One layout serves both vertex shaders, because both take the same PARTICLE input. The extra
    // SV_VertexID of the count shader is generated by the input assembler and needs no element
    // here.
    d->CreateInputLayout(elements, 3, updateCode.data(), updateCode.size(), &layout);
    if (!updateVS || !countVS || !streamGS || !colourPS || !layout)
        return state.SkipWithError("shaders not made");

    // The count texture with its full chain, its views, and a 1 x 1 staging
    // copy of the last level.
    const UINT side = Side(n);
    // Counts levels until the side has shrunk to 1: side 128 gives 8 levels, side 256 gives 9.
    // Level levels - 1 is therefore the 1 x 1 one.
    UINT levels = 1;
    while ((side >> (levels - 1)) > 1)
        ++levels;
    // A mip count of 0 asks for the full chain, and the generate-mips flag requires both bind
    // flags.
    D3D10_TEXTURE2D_DESC td = {side, side, 0, 1, DXGI_FORMAT_R16G16B16A16_FLOAT, {1, 0}, D3D10_USAGE_DEFAULT,
                               D3D10_BIND_RENDER_TARGET | D3D10_BIND_SHADER_RESOURCE, 0,
                               D3D10_RESOURCE_MISC_GENERATE_MIPS};
    ID3D10Texture2D* count = nullptr;
    d->CreateTexture2D(&td, nullptr, &count);
    // The CPU cannot map a default-usage texture, so the last level is copied here first. The
    // format has to match for the copy.
    D3D10_TEXTURE2D_DESC sd = {1, 1, 1, 1, DXGI_FORMAT_R16G16B16A16_FLOAT, {1, 0}, D3D10_USAGE_STAGING, 0,
                               D3D10_CPU_ACCESS_READ, 0};
    ID3D10Texture2D* staging = nullptr;
    d->CreateTexture2D(&sd, nullptr, &staging);
    ID3D10RenderTargetView* countRTV = nullptr;
    ID3D10ShaderResourceView* countSRV = nullptr;
    if (count)
    {
        // Without a description the target view covers level 0, which the count pass draws into,
        // and the resource view covers the whole chain, which GenerateMips fills.
        d->CreateRenderTargetView(count, nullptr, &countRTV);
        d->CreateShaderResourceView(count, nullptr, &countSRV);
    }
    if (!countRTV || !countSRV || !staging)
        return state.SkipWithError("count texture not made");

    // The constant buffers of the two vertex shaders.
    D3D10_BUFFER_DESC cd = {16, D3D10_USAGE_DEFAULT, D3D10_BIND_CONSTANT_BUFFER, 0, 0};
    // Matches cTexWidth and cTexHeight at the start of cbCount; the other two floats pad the
    // buffer to the 16 bytes that constant buffers are sized in. The side is fixed, so this is
    // uploaded once, unlike stepCB.
    const float sides[4] = {(float)side, (float)side, 0, 0};
    D3D10_SUBRESOURCE_DATA init = {sides, 0, 0};
    ID3D10Buffer *stepCB = nullptr, *countCB = nullptr;
    d->CreateBuffer(&cd, nullptr, &stepCB);
    d->CreateBuffer(&cd, &init, &countCB);

    // The engine's two stream-out buffers, run up already.
    ID3D10Buffer* current = D3D10Buffer(s.simulator->GetOtherBuffer());
    // The loop reads current, writes other and swaps them after each step.
    ID3D10Buffer* other = D3D10Buffer(s.simulator->GetVB());
    ID3D10RenderTargetView* backTarget = nullptr;
    ID3D10DepthStencilView* backDepth = nullptr;
    // This call adds references to what it returns, hence the releases after the loop. The count
    // pass replaces these targets and must put them back.
    d->OMGetRenderTargets(1, &backTarget, &backDepth);
    const D3D10_VIEWPORT countView = {0, 0, side, side, 0, 1}, backView = {0, 0, kTarget, kTarget, 0, 1};
    const float clear[4] = {0, 0, 0, 1};
    float ratioFull = 0;
    for (auto _ : state)
    {
        const float dt[4] = {1.0f / 60.0f, 0, 0, 0};
        // Count pass.
        d->OMSetRenderTargets(1, &countRTV, nullptr);
        d->RSSetViewports(1, &countView);
        d->ClearRenderTargetView(countRTV, clear);
        d->IASetInputLayout(layout);
        d->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_POINTLIST);
        // The offset is shared with SOSetTargets below and must stay 0, so that streaming starts
        // at the beginning of the buffer.
        UINT stride = kVertexSize, offset = 0;
        d->IASetVertexBuffers(0, 1, &current, &stride, &offset);
        d->VSSetShader(countVS);
        d->VSSetConstantBuffers(0, 1, &countCB);
        // From the second iteration on, streamGS is still bound from the update pass; the count
        // points must go straight to the rasteriser.
        d->GSSetShader(nullptr);
        d->PSSetShader(colourPS);
        // Each slot hits the centre of its own texel. With side 128, slot 130 has x = 2 and y = 1,
        // and clip x = 2.5 / 128 * 2 - 1 comes back through the viewport as pixel position 2.5.
        d->Draw(n, 0);
        // Averaging down to one texel turns the green marks into live slots over texels: 16383
        // live slots on side 128 give 16383 / 16384, just under 1.
        d->GenerateMips(countSRV);
        d->CopySubresourceRegion(staging, 0, 0, 0, 0, count, levels - 1, nullptr);
        D3D10_MAPPED_TEXTURE2D mapped;
        // The map waits until the GPU has finished the copy, so this wait is part of the step's
        // time.
        if (SUCCEEDED(staging->Map(0, D3D10_MAP_READ, 0, &mapped)))
        {
            Imath::half green;
            // A texel is four 16-bit halves, and index 1 is green.
            green.setBits(((const uint16_t*)mapped.pData)[1]);
            ratioFull = (float)green;
            staging->Unmap(0);
        }
        d->OMSetRenderTargets(1, &backTarget, backDepth);
        d->RSSetViewports(1, &backView);
        // Update pass.
        d->UpdateSubresource(stepCB, 0, nullptr, dt, 0, 0);
        d->VSSetShader(updateVS);
        d->VSSetConstantBuffers(0, 1, &stepCB);
        d->GSSetShader(streamGS);
        // No pixel shader is needed, because this pass leaves its result in the streamed buffer
        // and not in the target.
        d->PSSetShader(nullptr);
        d->SOSetTargets(1, &other, &offset);
        d->Draw(n, 0);
        // The buffer just written becomes vertex input in the next iteration, so it must first be
        // released as a stream-out target.
        ID3D10Buffer* none = nullptr;
        d->SOSetTargets(1, &none, &offset);
        std::swap(current, other);
    }
    state.counters["ratioFull"] = ratioFull;
    // The two particle buffers are left out on purpose: they belong to the engine's system.
    for (IUnknown* p : std::vector<IUnknown*>{updateVS, countVS, streamGS, colourPS, layout, count, staging, countRTV,
                                              countSRV, stepCB, countCB})
        p->Release();
    if (backTarget)
        backTarget->Release();
    if (backDepth)
        backDepth->Release();
    d->VSSetShader(nullptr);
    d->GSSetShader(nullptr);
    d->PSSetShader(nullptr);
}
BENCHMARK(GpuParticleStepPeer)->Name("GpuParticleStep/Peer")->Arg(16383)->Arg(65535)->Unit(benchmark::kMillisecond);

const uint32_t kDrawParticles = 16383;

// Some pixel of the middle row is not the clear colour.
bool MiddleDrawn(const VeGPUTexture2DArrayPtr& target)
{
    // The grid rows lie 1/64 apart, 2 pixels on this target, and the quads are 2.56 pixels high,
    // so the middle row cannot fall into a gap. Only the lowest byte of a pixel is tested.
    bool drawn = false;
    for (uint32_t pixel : ReadTargetRow(target, kTarget / 2 + 1))
        drawn = drawn || (pixel & 0xFFu) != 0;
    return drawn;
}

void GpuParticleDrawVelko(benchmark::State& state)
{
    Scene scene;
    System s(scene, kDrawParticles);
    if (!s.ok)
        return state.SkipWithError("system not initialised");
    // The draw peer takes the same single step, so both sides draw the same particle state.
    s.system.UpdateObject(1.0 / 60.0);
    // The count pass put the back buffer back.
    scene.target = BindRenderTarget(kTarget, kTarget);
    const bool drawn = TimeDraws(state, s.system, kDraws);
    state.counters["drawn"] = drawn && MiddleDrawn(scene.target);
}
BENCHMARK(GpuParticleDrawVelko)->Name("GpuParticleDraw/Velko")->Unit(benchmark::kMillisecond);

// The three input locations are the attribute numbers that the draw peer sets up in its loop.
const char* const kVertexGLSL = "#version 450 core\n"
                                "layout(location = 0) in vec3 p;\n"
                                "layout(location = 1) in vec4 c;\n"
                                "layout(location = 2) in vec4 t;\n"
                                "layout(location = 0) out vec4 colour;\n"
                                "layout(location = 1) out vec4 timeAndSize;\n"
                                "void main() { gl_Position = vec4(p, 1.0); colour = c; timeAndSize = t; }\n";
const char* const kGeometryGLSL =
    "#version 450 core\n"
    "layout(points) in;\n"
    "layout(triangle_strip, max_vertices = 4) out;\n"
    "layout(location = 0) in vec4 colour[];\n"
    "layout(location = 1) in vec4 timeAndSize[];\n"
    "layout(location = 0) out vec4 outColour;\n"
    "const vec2 corners[4] = vec2[](vec2(-1, 1), vec2(1, 1), vec2(-1, -1), vec2(1, -1));\n"
    "void main()\n"
    "{\n"
    "    if (timeAndSize[0].x >= timeAndSize[0].y)\n"
    "        return;\n"
    "    for (int i = 0; i < 4; i++)\n"
    "    {\n"
    "        gl_Position = vec4(gl_in[0].gl_Position.xy + corners[i] * timeAndSize[0].w, 0.5, 1.0);\n"
    "        outColour = colour[0];\n"
    "        EmitVertex();\n"
    "    }\n"
    "    EndPrimitive();\n"
    "}\n";
const char* const kFragmentGLSL = "#version 450 core\n"
                                  "layout(location = 0) in vec4 colour;\n"
                                  "layout(location = 0) out vec4 result;\n"
                                  "void main() { result = colour; }\n";

// The stream-out buffer's bytes, read back through a staging copy.
std::vector<uint8_t> ReadBack(ID3D10Device* d, ID3D10Buffer* source)
{
    // Starting from the source's own description keeps the sizes equal, which CopyResource
    // requires. A staging buffer may have no bind flags. If creation or mapping fails, the result
    // is empty.
    D3D10_BUFFER_DESC desc;
    source->GetDesc(&desc);
    desc.Usage = D3D10_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D10_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    std::vector<uint8_t> bytes;
    ID3D10Buffer* staging = nullptr;
    if (FAILED(d->CreateBuffer(&desc, nullptr, &staging)))
        return bytes;
    d->CopyResource(staging, source);
    void* p = nullptr;
    if (SUCCEEDED(staging->Map(D3D10_MAP_READ, 0, &p)))
    {
        bytes.assign((const uint8_t*)p, (const uint8_t*)p + desc.ByteWidth);
        staging->Unmap();
    }
    staging->Release();
    return bytes;
}

void GpuParticleDrawPeer(benchmark::State& state)
{
    Scene scene;
    System s(scene, kDrawParticles);
    if (!s.ok)
        return state.SkipWithError("system not initialised");
    s.system.UpdateObject(1.0 / 60.0);
    const std::vector<uint8_t> vertices = ReadBack(scene.device, D3D10Buffer(s.simulator->GetVB()));
    // Also catches the empty result of a failed read. At least 16383 * 44 = 720852 bytes are
    // needed, or the draw would run past the buffer's end.
    if (vertices.size() < (size_t)kDrawParticles * kVertexSize)
        return state.SkipWithError("stream-out buffer not read");

    GLuint program = glCreateProgram();
    const GLenum kinds[3] = {GL_VERTEX_SHADER, GL_GEOMETRY_SHADER, GL_FRAGMENT_SHADER};
    const char* sources[3] = {kVertexGLSL, kGeometryGLSL, kFragmentGLSL};
    for (int k = 0; k < 3; ++k)
    {
        GLuint shader = CompileGLShader(kinds[k], sources[k]);
        glAttachShader(program, shader);
        // GL only marks an attached shader for deletion, so it lives on until the program is
        // deleted.
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked)
        return state.SkipWithError("program not linked");
    GLuint buffer, vao;
    glCreateBuffers(1, &buffer);
    glNamedBufferStorage(buffer, (GLsizeiptr)vertices.size(), vertices.data(), 0);
    glCreateVertexArrays(1, &vao);
    glVertexArrayVertexBuffer(vao, 0, buffer, 0, kVertexSize);
    const GLint sizes[3] = {3, 4, 4};
    const GLuint offsets[3] = {0, 12, 28};
    for (GLuint a = 0; a < 3; ++a)
        GLFloatAttribute(vao, a, sizes[a], offsets[a]);
    GLTarget target(kTarget, kTarget);
    // The context is shared with the engine, so each state that could hide or clip the quads is
    // set here and not assumed.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    // The engine's passes leave their own rasteriser and write masks.
    glDisable(GL_RASTERIZER_DISCARD);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram(program);
    glBindVertexArray(vao);
    TimePeerDraws(state, target.fbo, kDraws, [] { glDrawArrays(GL_POINTS, 0, (GLsizei)kDrawParticles); });
    state.counters["drawn"] = GLRowDrawn(kTarget, kTarget / 2 - 1);
    glBindVertexArray(0);
    // Unbinding first lets the deletion below take effect at once, since a program in use is only
    // marked.
    glUseProgram(0);
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &buffer);
    glDeleteProgram(program);
}
BENCHMARK(GpuParticleDrawPeer)->Name("GpuParticleDraw/Peer")->Unit(benchmark::kMillisecond);

}  // namespace
