// Morph-target accumulation: 32 active targets of a 256 x 256 float texture
// array added into a half-float target of that size, then a one-texel
// readback so the GPU work is finished. Through VeMorphTargetBlender with
// "Global/gBlendShapeAnimation.vefx" against the same accumulation in raw
// OpenGL 4.5: a float framebuffer, one additive draw of the same 32 quads
// with a program reading the texture array through a uniform array of
// (slice, weight) pairs, and the same save and restore of framebuffer,
// viewport and scissor. Slice k holds k + 1 everywhere and weight k is
// 1 / (32 (k + 1)), so "texel" (the red of the texel read back) is 1 on both
// sides.
#include <benchmark/benchmark.h>
#include <d3d10.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "EffectManager/D3D10/VeD3D10ConstantBufferCache.h"
#include "EffectManager/VeEffectManager.h"
#include "bench_effect_util.h"
#include "foundation/VeMemoryBuffer.h"
#include "gl_peer_util.h"
#include "graphics/D3D10/VeD3D10GPUTexture.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeGPUTexture.h"
#include "graphics/VeRenderManager.h"
#include "scene/VeMorphTargetBlender.h"
#include "scene/VeMorphTargetInfo.h"

namespace {

// Measures the blending of weighted texture slices into one target, with a sum that shows whether
// the result is right. Texels and Weight feed both sides, and HalfToFloat decodes the texel that
// each reads back. The engine side starts a device and the effects, and Accumulate then builds a
// blender and times blend, copy and map. The peer starts the device for its GL context alone and
// creates its own program, quads, textures and framebuffer. Setup and release stay outside the
// timed loops, and GPU objects are released before the device shuts down.
const int kSize = 256;
// The peer limits this number: its shader array has 254 entries and its indices are 16 bits wide.
// With 32 quads the highest index is 127.
const int kTargets = 32;

std::vector<float> Texels()
{
    // Slices lie one after another, four floats to a texel: 256 * 256 * 32 * 4 = 8,388,608 floats,
    // or 32 MiB. The cast comes first so that the whole product is computed as size_t.
    std::vector<float> texels((size_t)kSize * kSize * kTargets * 4);
    for (int k = 0; k < kTargets; ++k)
        std::fill(texels.begin() + (size_t)k * kSize * kSize * 4, texels.begin() + (size_t)(k + 1) * kSize * kSize * 4,
                  (float)(k + 1));
    return texels;
}

// Every slice adds the same share: slice 3 holds 4 and has weight 1/128, which gives 1/32, and 32
// such shares make 1.
float Weight(int k) { return 1.0f / (kTargets * (k + 1)); }

float HalfToFloat(uint16_t h)
{
    const int sign = h >> 15, exponent = (h >> 10) & 31, mantissa = h & 1023;
    // Exponent 0 marks zero and subnormals, which lack the implicit leading 1024. Otherwise 0x3C00
    // has exponent 15 and mantissa 0, so 1024 * 2^-10 = 1.
    float value = exponent == 0 ? std::ldexp((float)mantissa, -24) : std::ldexp((float)(mantissa + 1024), exponent - 25);
    return sign ? -value : value;
}

// The blender's accumulation measured on the started device.
void Accumulate(benchmark::State& state, ID3D10Device* device)
{
    std::vector<float> texels = Texels();
    VeGPUTexture2DArrayPtr targets = VeGPUResourceManager::GetRef()->CreateTexture2DArray(
        VeGPUResource::GPU_RESOURCE_STATIC, VeGPUResource::BIND_SHADER_RESOURCE, 0, VE_FORMAT_R32G32B32A32_FLOAT,
        VeGPUTexture::MIP_NONE, 1, kSize, kSize, kTargets, 1, 0,
        VeCountedPtr<VeMemoryBuffer>(VeMemoryBuffer::Copy(texels.data(), (int)(texels.size() * 4))));
    // The last line written here is the target count, which has to agree with the lines the loop
    // appends. Each of those begins with its own newline, as in "32", "t0 c0", "t1 c1".
    std::string text = "[VeMorphTargetInfo v1]\nTargets\nface.vefx\nMorph\n65536\n" + std::to_string(kTargets);
    for (int k = 0; k < kTargets; ++k)
        text += "\nt" + std::to_string(k) + " c" + std::to_string(k);
    std::unique_ptr<VeMorphTargetInfo> info(VeMorphTargetInfo::CreateFromText(text.c_str()));
    VeMorphTargetBlender blender;
    // The tests stop at the first failure, so Initialize runs only with a valid texture and a
    // parsed info. Returning early is enough here, as the caller does the shutdown.
    if (!targets.IsValid() || !info || !blender.Initialize(VeGPUTexturePtr(targets), *info, false))
    {
        state.SkipWithError("blender not initialised");
        return;
    }
    for (int k = 0; k < kTargets; ++k)
        blender.GetWeights()[k] = Weight(k);

    // Borrowed from the blender, so it is not released below, unlike the staging texture.
    ID3D10Texture2D* output =
        static_cast<VeD3D10GPUTexture2DArray*>(blender.GetOutputTexture().get())->GetD3D10Texture();
    D3D10_TEXTURE2D_DESC d;
    // Starting from the output's own description keeps the format the same, which the copy relies
    // on. A staging texture may have no bind flags and needs CPU read access to be mapped.
    output->GetDesc(&d);
    d.Width = d.Height = 1;
    d.Usage = D3D10_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D10_CPU_ACCESS_READ;
    ID3D10Texture2D* staging = nullptr;
    device->CreateTexture2D(&d, nullptr, &staging);
    // The upper bounds are exclusive, so this is the single texel (7, 9), the one the peer reads
    // too.
    const D3D10_BOX box = {7, 9, 0, 8, 10, 1};
    float texel = 0;
    for (auto _ : state)
    {
        blender.Accumulate();
        device->CopySubresourceRegion(staging, 0, 0, 0, 0, output, 0, &box);
        D3D10_MAPPED_TEXTURE2D mapped;
        // Map waits until the copy, and the blending before it, are done. Without that wait the
        // loop would time little more than the submission of commands.
        if (SUCCEEDED(staging->Map(0, D3D10_MAP_READ, 0, &mapped)))
        {
            texel = HalfToFloat(*(const uint16_t*)mapped.pData);
            staging->Unmap(0);
        }
        // Keeps the statistics of one pass from carrying over into the next.
        VeRenderManager::GetRef()->GetFrameStats()->Clear();
    }
    staging->Release();
    state.counters["texel"] = texel;
}

void MorphAccumulate_Velko(benchmark::State& state)
{
    ID3D10Device* device = StartDevice();
    const std::string dir = StartEffectsWithDefault(VELKO_DEMO_EFFECTS);
    // The blender, its texture and the info are locals of this call, so they are gone before the
    // effects and the device shut down.
    Accumulate(state, device);
    ShutDownEffectsAndDevice();
    RemoveTempDir(dir);
}

// The third attribute is the quad's number and selects its array entry, of which only x and y are
// used. The output is flat because slice and weight must reach every pixel without interpolation.
const char* const kVertexGLSL =
    "#version 450 core\n"
    "layout(location = 0) uniform vec4 vIndexAndWeight[254];\n"
    "layout(location = 0) in vec3 p;\n"
    "layout(location = 1) in vec2 uv;\n"
    "layout(location = 2) in float quad;\n"
    "layout(location = 0) out vec2 texcoord;\n"
    "layout(location = 1) flat out vec2 sliceAndWeight;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = vec4(p, 1.0);\n"
    "    texcoord = uv;\n"
    "    sliceAndWeight = vIndexAndWeight[int(quad)].xy;\n"
    "}\n";
const char* const kFragmentGLSL =
    "#version 450 core\n"
    "layout(binding = 0) uniform sampler2DArray tBlendShapes;\n"
    "layout(location = 0) in vec2 texcoord;\n"
    "layout(location = 1) flat in vec2 sliceAndWeight;\n"
    "layout(location = 0) out vec4 colour;\n"
    "void main()\n"
    "{\n"
    "    colour = sliceAndWeight.y * texture(tBlendShapes, vec3(texcoord, sliceAndWeight.x));\n"
    "}\n";

void MorphAccumulate_Peer(benchmark::State& state)
{
    // The layer's context is current once a device exists.
    StartDevice();
    GLuint program = LinkGLProgram(state, kVertexGLSL, kFragmentGLSL);
    // The device is already running at this point, so the failure path has to shut it down as
    // well.
    if (!program)
    {
        VeD3D10Device::ShutDown();
        return;
    }

    // The same quads: full-target corners carrying their index.
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    // Each corner is x, y, z, u, v. The v coordinate runs against y, so the bottom edge has v = 1.
    static const float corners[4][5] = {{-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}, {1, 1, 0.5f, 1, 0}, {-1, 1, 0.5f, 0, 0}};
    for (int q = 0; q < kTargets; ++q)
    {
        for (const auto& c : corners)
        {
            vertices.insert(vertices.end(), c, c + 5);
            vertices.push_back((float)q);
        }
        // Four vertices per quad make two triangles: quad 2 starts at 8 and gives 8, 9, 10 and 8,
        // 10, 11.
        const uint16_t b = (uint16_t)(4 * q);
        indices.insert(indices.end(), {b, (uint16_t)(b + 1), (uint16_t)(b + 2), b, (uint16_t)(b + 2), (uint16_t)(b + 3)});
    }
    GLuint buffers[2], vao, targets, output, fbo, sampler;
    glCreateBuffers(2, buffers);
    glNamedBufferStorage(buffers[0], vertices.size() * 4, vertices.data(), 0);
    glNamedBufferStorage(buffers[1], indices.size() * 2, indices.data(), 0);
    glCreateVertexArrays(1, &vao);
    // The stride is the six floats of a vertex: position at byte 0, texture coordinate at 12, quad
    // number at 20.
    glVertexArrayVertexBuffer(vao, 0, buffers[0], 0, 24);
    glVertexArrayElementBuffer(vao, buffers[1]);
    const GLint sizes[3] = {3, 2, 1};
    const GLuint offsets[3] = {0, 12, 20};
    for (GLuint a = 0; a < 3; ++a)
        GLFloatAttribute(vao, a, sizes[a], offsets[a]);
    std::vector<float> texels = Texels();
    glCreateTextures(GL_TEXTURE_2D_ARRAY, 1, &targets);
    glTextureStorage3D(targets, 1, GL_RGBA32F, kSize, kSize, kTargets);
    glTextureSubImage3D(targets, 0, 0, 0, 0, kSize, kSize, kTargets, GL_RGBA, GL_FLOAT, texels.data());
    glCreateSamplers(1, &sampler);
    // Source and target have the same size, so nearest filtering fetches one texel per pixel and
    // does no mixing.
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glCreateTextures(GL_TEXTURE_2D, 1, &output);
    glTextureStorage2D(output, 1, GL_RGBA16F, kSize, kSize);
    glCreateFramebuffers(1, &fbo);
    glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, output, 0);

    // One vec4 per target to match the shader's array. Entry 3 is 3, 1/128, 0, 0.
    float entries[kTargets * 4] = {};
    for (int k = 0; k < kTargets; ++k)
    {
        entries[4 * k] = (float)k;
        entries[4 * k + 1] = Weight(k);
    }
    const float zero[4] = {0, 0, 0, 0};
    uint16_t half[4] = {};
    for (auto _ : state)
    {
        GLint frame = 0, viewport[4], scissor[4];
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &frame);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_SCISSOR_BOX, scissor);
        // GL_FRAMEBUFFER binds for drawing and reading alike, so glReadPixels below reads this
        // target.
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, kSize, kSize);
        glScissor(0, 0, kSize, kSize);
        // Needed in each pass, because the additive draw would otherwise add to the previous sum
        // and the texel would grow by 1 every time. The scissor is set first since it can limit a
        // clear.
        glClearBufferfv(GL_COLOR, 0, zero);
        glUseProgram(program);
        // The count is in vec4 elements, not floats.
        glProgramUniform4fv(program, 0, kTargets, entries);
        glBindVertexArray(vao);
        glBindTextureUnit(0, targets);
        glBindSampler(0, sampler);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        // Factors of one add each quad to what is already there, so 32 overlapping quads leave the
        // weighted sum.
        glBlendFunc(GL_ONE, GL_ONE);
        glBlendEquation(GL_FUNC_ADD);
        glDrawElements(GL_TRIANGLES, kTargets * 6, GL_UNSIGNED_SHORT, nullptr);
        glDisable(GL_BLEND);
        // Reading into client memory waits for the draw, as Map does on the other side. It must
        // come before the old framebuffer is bound again.
        glReadPixels(7, 9, 1, 1, GL_RGBA, GL_HALF_FLOAT, half);
        glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)frame);
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
    }
    state.counters["texel"] = HalfToFloat(half[0]);
    // The deletions need a current context, so they precede the device's shutdown.
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &output);
    glDeleteTextures(1, &targets);
    glDeleteSamplers(1, &sampler);
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(2, buffers);
    glDeleteProgram(program);
    VeD3D10Device::ShutDown();
}

} // namespace

BENCHMARK(MorphAccumulate_Velko)->Name("MorphAccumulate/Velko")->Unit(benchmark::kMicrosecond);
BENCHMARK(MorphAccumulate_Peer)->Name("MorphAccumulate/Peer")->Unit(benchmark::kMicrosecond);
