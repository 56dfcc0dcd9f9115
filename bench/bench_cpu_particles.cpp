// The CPU billboard particle systems: one simulation step with the vertex
// buffer fill, against the same work as one plain loop over the same 92-byte
// records into the same locked buffer; the same step sorted with a moving
// camera; and drawing 10,000 billboards, against raw OpenGL 4.5 on the same
// headless context with its own buffers and a GLSL pair doing the same
// corner expansion.
#include <benchmark/benchmark.h>
#include <d3d10.h>

#include <Imath/half.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EffectManager/VeEffectManager.h"
#include "ParticleSystem/VeCPUBillboardParticleRenderer.h"
#include "ParticleSystem/VeCPUBillboardParticleSimulator.h"
#include "ParticleSystem/VeParticleActions.h"
#include "ParticleSystem/VeParticleBufferManager.h"
#include "ParticleSystem/VeParticleSystem.h"
#include "bench_effect_util.h"
#include "bench_particle_scene.h"
#include "gl_peer_util.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeGPUTexture.h"
#include "graphics/VeRenderManager.h"
#include "scene/VeCamera.h"
#include "scene/VeCameraManager.h"
#include "tests/ParticleSystem/billboard_effect.h"
#include "tests/ParticleSystem/particle_records.h"

namespace
{

typedef VeParticleSimulator S;

const uint32_t kVertexSize = 44;
const int kDraws = 100;
const int kTarget = 256;

// The device, the effect manager with the billboard effect, a camera at the
// origin looking down -z, and a render target, as the engine has them.
struct Scene : ParticleBenchScene
{
    Scene()
        : ParticleBenchScene("billboard.vefx", velko_test::kBillboardEffect, kTarget, VePoint3(0, 0, 0),
                             VePoint3(0, 0, -10))
    {
    }
};

class BenchSimulator : public VeCPUBillboardParticleSimulator
{
public:
    using VeCPUBillboardParticleSimulator::VeCPUBillboardParticleSimulator;
    void SetCount(uint32_t n) { m_particleCount = n; }
    uint8_t* Records() { return const_cast<uint8_t*>(GetRecords()); }
};

// A CPU system of n particles with a ConstAccel action; the records'
// starting state is kept to restore before every step. One particle in a
// hundred dies in the step.
struct System
{
    System(Scene& scene, uint32_t n, bool sort)
        : simulator(new BenchSimulator(VeDefaultParticleBufferManager::GetInstance())),
          renderer(new VeCPUBillboardParticleRenderer), system("Bench", 2, simulator, renderer), count(n)
    {
        simulator->SetMaxParticles(n);
        simulator->SetSort(sort);
        VeConstAccelAction* accel = new VeConstAccelAction;
        accel->SetAccel(velko_test::NewFixedParameter(0, -9.8f, 0));
        simulator->AddAction(accel);
        system.SetEffect(scene.effect);
        system.SetUpdateWhenCulled(true);
        ok = system.Initialize();
        if (!ok)
            return;
        for (uint32_t i = 0; i < n; ++i)
        {
            const float p[3] = {(float)((i * 37u) % 1000u) * 0.0019f - 0.95f,
                                (float)((i * 91u) % 1000u) * 0.0019f - 0.95f, -1.0f - (float)(i % 13u)};
            const float v[3] = {0.01f, 0.02f, 0.0f};
            const float color[4] = {1, 0.5f, 0, 1};
            const float time[4] = {i % 100 == 0 ? 0.001f : 1e9f, 0.0f, 1.0f, 0.01f};
            Put(S::POSITION, i, p, 12);
            Put(S::VELOCITY, i, v, 12);
            Put(S::COLOR, i, color, 16);
            Put(S::TOTAL_LIFETIME, i, time, 16);
        }
        start.assign(simulator->Records(), simulator->Records() + (size_t)n * 92);
        simulator->SetCount(n);
    }
    void Put(uint32_t a, uint32_t i, const void* v, size_t bytes)
    {
        memcpy(simulator->GetAttributeLayout(a).At(i), v, bytes);
    }
    void Restore()
    {
        memcpy(simulator->Records(), start.data(), start.size());
        simulator->SetCount(count);
    }
    BenchSimulator* simulator;
    VeCPUBillboardParticleRenderer* renderer;
    VeParticleSystem system;
    uint32_t count;
    std::vector<uint8_t> start;
    bool ok;
};

// False, the benchmark skipped, when the system did not initialise.
bool Ready(benchmark::State& state, const System& s)
{
    if (!s.ok)
        state.SkipWithError("system not initialised");
    return s.ok;
}

void SetRate(benchmark::State& state, uint32_t n)
{
    state.counters["particles_per_ms"] =
        benchmark::Counter(n / 1000.0, benchmark::Counter::kIsIterationInvariantRate);
}

void CpuParticleStepVelko(benchmark::State& state)
{
    Scene scene;
    const uint32_t n = (uint32_t)state.range(0);
    System s(scene, n, false);
    if (!Ready(state, s))
        return;
    double time = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        s.Restore();
        state.ResumeTiming();
        time += 1.0 / 60.0;
        s.simulator->Update(time);
    }
    SetRate(state, n);
    state.counters["done"] = s.simulator->GetParticleCount() == n - (n + 99) / 100 ? 1 : 0;
}
BENCHMARK(CpuParticleStepVelko)->Name("CpuParticleStep/Velko")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same step as one loop over the same records, into the same buffer.
void CpuParticleStepPeer(benchmark::State& state)
{
    Scene scene;
    const uint32_t n = (uint32_t)state.range(0);
    System s(scene, n, false);
    if (!Ready(state, s))
        return;
    uint8_t* records = s.simulator->Records();
    VeGPUVertexBufferPtr vb = s.simulator->GetVB();
    // Offsets in the record: the stream first, then the others.
    const size_t position = 0, timeAndSize = 28, oldPosition = 44, velocity = 72;
    const float accel[3] = {0, -9.8f, 0};
    uint32_t live = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        s.Restore();
        state.ResumeTiming();
        const float dt = 1.0f / 60.0f;
        const float inc[3] = {accel[0] * dt, accel[1] * dt, accel[2] * dt};
        float lo[3] = {1e32f, 1e32f, 1e32f}, hi[3] = {-1e32f, -1e32f, -1e32f};
        uint32_t count = n;
        uint32_t i = 0;
        while (i < count)
        {
            uint8_t* r = records + (size_t)i * 92;
            float v[3], t[4], p[3];
            memcpy(v, r + velocity, 12);
            v[0] += inc[0];
            v[1] += inc[1];
            v[2] += inc[2];
            memcpy(r + velocity, v, 12);
            memcpy(t, r + timeAndSize, 16);
            t[1] += t[2] * dt;
            memcpy(r + timeAndSize + 4, &t[1], 4);
            if (t[1] >= t[0])
            {
                --count;
                if (i != count)
                    memcpy(r, records + (size_t)count * 92, 92);
                continue;
            }
            memcpy(p, r + position, 12);
            memcpy(r + oldPosition, p, 12);
            for (int k = 0; k < 3; ++k)
            {
                p[k] += v[k] * dt;
                lo[k] = std::fmin(lo[k], p[k]);
                hi[k] = std::fmax(hi[k], p[k]);
            }
            memcpy(r + position, p, 12);
            ++i;
        }
        uint8_t* out = (uint8_t*)vb->Lock(VeGPUResource::MAP_WRITE_DISCARD, false);
        for (uint32_t k = 0; out && k < count; ++k)
            for (int c = 0; c < 4; ++c, out += kVertexSize)
                memcpy(out, records + (size_t)k * 92, kVertexSize);
        vb->Unmap();
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
        live = count;
    }
    SetRate(state, n);
    state.counters["done"] = live == n - (n + 99) / 100 ? 1 : 0;
}
BENCHMARK(CpuParticleStepPeer)->Name("CpuParticleStep/Peer")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void CpuParticleSortedStepVelko(benchmark::State& state)
{
    Scene scene;
    const uint32_t n = (uint32_t)state.range(0);
    System s(scene, n, true);
    if (!Ready(state, s))
        return;
    double time = 0.0;
    float x = 0.0f;
    for (auto _ : state)
    {
        state.PauseTiming();
        s.Restore();
        x = x > 1.0f ? 0.0f : x + 0.2f;
        scene.camera->SetPosition(VePoint3(x, 0, 0));
        state.ResumeTiming();
        time += 1.0 / 60.0;
        s.simulator->Update(time);
    }
    SetRate(state, n);
    state.counters["done"] = s.simulator->GetParticleCount() == n - (n + 99) / 100 ? 1 : 0;
}
BENCHMARK(CpuParticleSortedStepVelko)
    ->Name("CpuParticleSortedStep/Velko")
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

const uint32_t kDrawParticles = 10000;

// The centre pixel of the target is not the clear colour.
bool CentreDrawn(Scene& scene)
{
    bool drawn = false;
    for (uint32_t pixel : ReadTargetRow(scene.target, kTarget / 2))
        drawn = drawn || (pixel & 0xFFu) != 0;
    return drawn;
}

void CpuParticleDrawVelko(benchmark::State& state)
{
    Scene scene;
    System s(scene, kDrawParticles, false);
    if (!Ready(state, s))
        return;
    s.simulator->Update(1.0 / 60.0);
    const bool drawn = TimeDraws(state, s.system, kDraws);
    state.counters["drawn"] = drawn && CentreDrawn(scene);
}
BENCHMARK(CpuParticleDrawVelko)->Name("CpuParticleDraw/Velko")->Unit(benchmark::kMillisecond);

const char* const kVertexGLSL =
    "#version 450 core\n"
    "layout(location = 0) in vec3 p;\n"
    "layout(location = 1) in vec4 c;\n"
    "layout(location = 2) in vec4 t;\n"
    "layout(location = 3) in vec2 uv;\n"
    "layout(location = 0) out vec4 colour;\n"
    "void main() { gl_Position = vec4(p.xy + (uv * 2.0 - 1.0) * t.w, 0.5, 1.0); colour = c; }\n";
const char* const kFragmentGLSL = "#version 450 core\n"
                                  "layout(location = 0) in vec4 colour;\n"
                                  "layout(location = 0) out vec4 result;\n"
                                  "void main() { result = colour; }\n";

void CpuParticleDrawPeer(benchmark::State& state)
{
    Scene scene;
    System s(scene, kDrawParticles, false);
    if (!Ready(state, s))
        return;
    s.simulator->Update(1.0 / 60.0);
    const uint32_t n = s.simulator->GetParticleCount();
    // The same vertices as the simulator's buffer holds, the same indices and
    // corners as the shared buffers.
    std::vector<uint8_t> vertices((size_t)n * 4 * kVertexSize);
    for (uint32_t i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c)
            memcpy(&vertices[((size_t)i * 4 + c) * kVertexSize], s.simulator->GetRecords() + (size_t)i * 92,
                   kVertexSize);
    std::vector<uint16_t> indices((size_t)n * 6);
    std::vector<uint16_t> corners((size_t)n * 8);
    const uint16_t zero = Imath::half(0.0f).bits(), one = Imath::half(1.0f).bits();
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint16_t v = (uint16_t)(4 * i);
        const uint16_t quad[6] = {v, (uint16_t)(v + 1), (uint16_t)(v + 2), v, (uint16_t)(v + 2), (uint16_t)(v + 3)};
        memcpy(&indices[(size_t)i * 6], quad, sizeof(quad));
        const uint16_t uv[8] = {zero, zero, one, zero, one, one, zero, one};
        memcpy(&corners[(size_t)i * 8], uv, sizeof(uv));
    }

    GLuint program = LinkGLProgram(state, kVertexGLSL, kFragmentGLSL);
    if (!program)
        return;
    GLuint buffers[3], vao;
    glCreateBuffers(3, buffers);
    glNamedBufferStorage(buffers[0], (GLsizeiptr)vertices.size(), vertices.data(), 0);
    glNamedBufferStorage(buffers[1], (GLsizeiptr)(corners.size() * 2), corners.data(), 0);
    glNamedBufferStorage(buffers[2], (GLsizeiptr)(indices.size() * 2), indices.data(), 0);
    glCreateVertexArrays(1, &vao);
    glVertexArrayVertexBuffer(vao, 0, buffers[0], 0, kVertexSize);
    glVertexArrayVertexBuffer(vao, 1, buffers[1], 0, 4);
    glVertexArrayElementBuffer(vao, buffers[2]);
    const GLint sizes[3] = {3, 4, 4};
    const GLuint offsets[3] = {0, 12, 28};
    for (GLuint a = 0; a < 3; ++a)
        GLFloatAttribute(vao, a, sizes[a], offsets[a]);
    glEnableVertexArrayAttrib(vao, 3);
    glVertexArrayAttribFormat(vao, 3, 2, GL_HALF_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(vao, 3, 1);
    GLTarget target(kTarget, kTarget);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glUseProgram(program);
    glBindVertexArray(vao);
    TimePeerDraws(state, target.fbo, kDraws,
                  [n] { glDrawElements(GL_TRIANGLES, (GLsizei)(6 * n), GL_UNSIGNED_SHORT, nullptr); });
    state.counters["drawn"] = GLRowDrawn(kTarget, kTarget / 2);

    glBindVertexArray(0);
    glUseProgram(0);
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(3, buffers);
    glDeleteProgram(program);
}
BENCHMARK(CpuParticleDrawPeer)->Name("CpuParticleDraw/Peer")->Unit(benchmark::kMillisecond);

}  // namespace
