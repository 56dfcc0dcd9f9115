// Apply of two passes in turn, each with three constant buffers over the
// vertex and pixel stages, four textures, two samplers and its own
// rasterizer, blend and depth-stencil states, one parameter changing at every
// apply so a buffer uploads; against the raw GL calls that set the same state
// (program pipeline, one buffer upload, uniform-buffer bindings, texture
// units, sampler objects, the fixed-function state). No draw on either side.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_effect_util.h"
#include "EffectManager/D3D10/VeD3D10EffectPass.h"
#include "EffectManager/D3D10/VeD3D10Sampler.h"
#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParameter.h"
#include "EffectManager/VeEffectTechnique.h"
#include "EffectManager/VeStreamMap.h"
#include "EffectManager/VeTextureSlot.h"
#include "EffectManager/VeVertexStreamDecl.h"
#include "device_impl.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/D3D10/VeD3D10Device.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeGPUTexture.h"
#include "shader_objects.h"

namespace {

// Pass p's shaders: buffers and resources named after the pass.
std::string Shader(int p, bool pixel)
{
    // The pass number goes into each name, so p = 1 and b = 2 declare cbuffer C12 holding v12. The
    // two passes therefore share no buffer, texture or sampler name inside the one effect.
    std::string n = std::to_string(p), s;
    for (int b = 0; b < 3; ++b)
        s += "cbuffer C" + n + std::to_string(b) + " { float4 v" + n + std::to_string(b) + "; };\n";
    // The vertex stage stops here with the three buffers only. Both stages declare the same
    // buffers, so one parameter of the effect feeds both of them.
    if (!pixel)
        return s + "float4 main(float4 p : POSITION) : SV_Position { return p * v" + n + "0 + v" + n + "1 + v" + n +
               "2; }";
    for (int t = 0; t < 4; ++t)
        s += "Texture2D t" + n + std::to_string(t) + ";\n";
    s += "SamplerState s" + n + "0; SamplerState s" + n + "1;\n";
    // Each sampler serves two textures: number 0 reads textures 0 and 2, number 1 reads 1 and 3.
    // Every declared resource takes part in the result, so the compiler has no unused one to drop.
    return s + "float4 main(float4 p : SV_Position) : SV_Target { float2 uv = p.xy; return (t" + n +
           "0.Sample(s" + n + "0, uv) + t" + n + "1.Sample(s" + n + "1, uv) + t" + n + "2.Sample(s" + n +
           "0, uv) + t" + n + "3.Sample(s" + n + "1, uv)) * v" + n + "0 + v" + n + "1 + v" + n + "2; }";
}

// The caller owns the returned blob and must release it. A failed compile ends the process, so
// callers need no null check.
ID3D10Blob* Compile(const std::string& source, const char* profile)
{
    ID3D10Blob* code = nullptr;
    if (FAILED(D3D10CompileShader(source.c_str(), source.size(), "bench", nullptr, nullptr, "main", profile, 0, &code,
                                  nullptr)))
    {
        fprintf(stderr, "shader not compiled\n");
        exit(1);
    }
    return code;
}

// Builds one effect with one technique of two passes. Both benchmarks use it: the Velko side
// applies the passes, the peer side borrows their compiled programs.
struct Setup
{
    Setup()
    {
        device = StartDevice();
        VeGPUResourceManager* manager = VeGPUResourceManager::GetPtr();
        effect = new VeEffect();  // lives until the process ends
        VeEffectTechnique* technique = new VeEffectTechnique(VeString("T"), effect, nullptr, true);
        effect->AddTechnique(technique);
        // One RGBA8 texel, opaque mid grey: on a little-endian machine the bytes are 80 80 80 FF.
        uint32_t texel = 0xFF808080u;
        for (int p = 0; p < 2; ++p)
        {
            // The names made from here on must match those Shader writes for the same p. For pass
            // 0 they are v00 to v02, t00 to t03, s00 and s01.
            std::string n = std::to_string(p);
            for (int b = 0; b < 3; ++b)
                effect->AddParameter(VeString(("v" + n + std::to_string(b)).c_str()),
                                     new VeEffectParameter(VeVector4(1, 1, 1, 1), nullptr));
            for (int t = 0; t < 4; ++t)
            {
                VeString name(("t" + n + std::to_string(t)).c_str());
                effect->AddTextureSlot(new VeTextureSlot(name, VeTextureSlot::TEXTURE2D, nullptr));
                // Four bytes hold the whole image, a single 1 x 1 texel of four 8-bit channels.
                VeMemoryBuffer* data = VeMemoryBuffer::Allocate(4);
                memcpy(data->GetData(), &texel, 4);
                VeGPUTexture2DArrayPtr texture = manager->CreateTexture2DArray(
                    VeGPUResource::GPU_RESOURCE_STATIC, VeGPUResource::BIND_SHADER_RESOURCE, 0,
                    VE_FORMAT_R8G8B8A8_UNORM, VeGPUTexture::MIP_NONE, 1, 1, 1, 1, 1, 0,
                    VeCountedPtr<VeMemoryBuffer>(data));
                effect->BindTexture(name, texture->GetDefaultSamplingView());
            }
            for (int s = 0; s < 2; ++s)
            {
                VeD3D10Sampler* sampler =
                    new VeD3D10Sampler(VeString(("s" + n + std::to_string(s)).c_str()), effect, nullptr, nullptr);
                // The filter differs between the passes, so applying them in turn asks for another
                // sampler state each time.
                sampler->AddSamplerState(VE_SS_FILTER, p ? VE_FILTER_MIN_MAG_MIP_POINT : VE_FILTER_ANISOTROPIC);
                sampler->CreateResource();
                effect->AddSampler(sampler);
            }
            VeD3D10EffectPass* pass = new VeD3D10EffectPass(VeString(("P" + n).c_str()), technique);
            technique->AddPass(pass);
            ID3D10Blob* vs = Compile(Shader(p, false), "vs_4_0");
            ID3D10Blob* ps = Compile(Shader(p, true), "ps_4_0");
            pass->SetVertexShader(vs, false);
            pass->SetPixelShader(ps, false);
            // The blobs are released once they have been handed to the pass; this function does
            // not use them again.
            vs->Release();
            ps->Release();
            // Pass 0 culls front faces, does not blend and tests GREATEREQUAL; pass 1 culls back
            // faces, blends and tests LESS. PeerGL repeats the same choices, so a change here has
            // to be made there too.
            pass->AddRenderState(VE_RS_CULL_MODE, p ? VE_CULL_BACK : VE_CULL_FRONT);
            pass->AddRenderState(VE_RS_BLEND_ENABLE_ALL, p == 1);
            pass->AddRenderState(VE_RS_Z_FUNC, p ? VE_CMP_LESS : VE_CMP_GREATEREQUAL);
            if (!pass->CreateResource())
            {
                fprintf(stderr, "pass resources not made\n");
                exit(1);
            }
            passes[p] = pass;
            // The parameter rewritten before each apply is v00 or v10, which lives in the first
            // buffer of its pass. The other two buffers keep their values of one.
            changing[p] = effect->GetParameter(VeString(("v" + n + "0").c_str()));
        }
    }

    ID3D10Device* device = nullptr;
    VeEffect* effect = nullptr;
    VeD3D10EffectPass* passes[2] = {};
    VeEffectParameter* changing[2] = {};
};

Setup& Get()
{
    // Built on the first call, by whichever benchmark runs first. Both call Get before their
    // loops, so the set-up is not timed.
    static Setup setup;
    return setup;
}

void ApplyTwoPasses_Velko(benchmark::State& state)
{
    Setup& s = Get();
    float x = 0;
    bool ok = true;
    for (auto _ : state)
        for (int p = 0; p < 2; ++p)
        {
            // The first iteration writes 1 to pass 0 and 2 to pass 1, the next writes 3 and 4, so
            // a pass meets a new value at its next apply.
            x += 1.0f;
            s.changing[p]->SetFloatVector(VeVector4(x, 1, 1, 1));
            // Apply stands to the left of the && so that it still runs after an earlier failure.
            // The other way round, one failure would skip every later apply and the loop would
            // time nothing.
            ok = s.passes[p]->Apply() && ok;
        }
    state.counters["done"] = ok ? 1 : 0;
}

// The same state set with GL objects of its own (the programs are the layer's).
struct PeerGL
{
    struct PassGL
    {
        GLuint pipeline = 0;
        GLuint buffers[3] = {};
        GLuint textures[4] = {};
        GLuint samplers[2] = {};
        GLenum cull = GL_BACK;
        bool blend = false;
        GLenum depthFunc = GL_LESS;
    };
    explicit PeerGL(Setup& s)
    {
        // GL calls act on the context current on the thread, so this comes ahead of the first of
        // them.
        static_cast<VeD3D10DeviceImpl*>(s.device)->Bind();
        uint32_t texel = 0xFF808080u;
        for (int p = 0; p < 2; ++p)
        {
            PassGL& g = pass[p];
            glCreateProgramPipelines(1, &g.pipeline);
            // The pipeline only refers to programs owned by the shader objects of the passes, so
            // Setup must be complete first and the destructor deletes the pipelines but not the
            // programs.
            glUseProgramStages(g.pipeline, GL_VERTEX_SHADER_BIT,
                               static_cast<VeVertexShader*>(s.passes[p]->GetVertexShader())->program.program);
            glUseProgramStages(g.pipeline, GL_FRAGMENT_SHADER_BIT,
                               static_cast<VePixelShader*>(s.passes[p]->GetPixelShader())->program.program);
            glCreateBuffers(3, g.buffers);
            const float one[4] = {1, 1, 1, 1};
            // Sixteen bytes are one float4, the size of each cbuffer. The storage is allocated
            // here, so the timed loop only has to overwrite it.
            for (GLuint b : g.buffers)
                glNamedBufferData(b, 16, one, GL_DYNAMIC_DRAW);
            glCreateTextures(GL_TEXTURE_2D, 4, g.textures);
            for (GLuint t : g.textures)
            {
                glTextureStorage2D(t, 1, GL_RGBA8, 1, 1);
                glTextureSubImage2D(t, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &texel);
            }
            glCreateSamplers(2, g.samplers);
            for (GLuint sm : g.samplers)
                glSamplerParameteri(sm, GL_TEXTURE_MIN_FILTER, p ? GL_NEAREST : GL_LINEAR_MIPMAP_LINEAR);
            g.cull = p ? GL_BACK : GL_FRONT;
            g.blend = p == 1;
            g.depthFunc = p ? GL_LESS : GL_GEQUAL;
        }
        // A program made current with glUseProgram takes precedence over a bound pipeline, so none
        // may be current when the loop binds its pipelines.
        glUseProgram(0);
        // The cull face and depth function set in the loop have effect only while these two are
        // enabled. Both passes need them, so they are switched on once, outside the timing.
        glEnable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
    }
    ~PeerGL()
    {
        for (PassGL& g : pass)
        {
            glDeleteProgramPipelines(1, &g.pipeline);
            glDeleteBuffers(3, g.buffers);
            glDeleteTextures(4, g.textures);
            glDeleteSamplers(2, g.samplers);
        }
    }
    PassGL pass[2];
};

void ApplyTwoPasses_Peer(benchmark::State& state)
{
    Setup& s = Get();
    // A local object: its GL names are created before the timed loop and deleted when the function
    // returns, while the shared Setup stays.
    PeerGL gl(s);
    float x = 0;
    for (auto _ : state)
        for (int p = 0; p < 2; ++p)
        {
            PeerGL::PassGL& g = gl.pass[p];
            x += 1.0f;
            const float value[4] = {x, 1, 1, 1};
            glBindProgramPipeline(g.pipeline);
            // Only the first buffer is uploaded, matching the single parameter that changes on the
            // other side.
            glNamedBufferSubData(g.buffers[0], 0, 16, value);
            // The same three buffers go to binding points 0 to 2 and again to 14 to 16, so each
            // apply sets six uniform-buffer bindings.
            glBindBuffersBase(GL_UNIFORM_BUFFER, 0, 3, g.buffers);
            glBindBuffersBase(GL_UNIFORM_BUFFER, 14, 3, g.buffers);
            glBindTextures(0, 4, g.textures);
            glBindSamplers(0, 2, g.samplers);
            glCullFace(g.cull);
            glFrontFace(GL_CCW);
            glDepthFunc(g.depthFunc);
            glDepthMask(GL_TRUE);
            // Blending is switched for draw buffer 0 alone, and both branches issue one call, so
            // either pass costs the same number of GL calls here.
            if (g.blend)
                glEnablei(GL_BLEND, 0);
            else
                glDisablei(GL_BLEND, 0);
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
    // Waits for the queued GL work after the loop has ended, so the wait is not part of the
    // measured time.
    glFinish();
    state.counters["done"] = 1;
}

}  // namespace

BENCHMARK(ApplyTwoPasses_Velko)->Name("ApplyTwoPasses/Velko");
BENCHMARK(ApplyTwoPasses_Peer)->Name("ApplyTwoPasses/Peer");
