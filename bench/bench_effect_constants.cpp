// UpdateConstantBuffers over three records (24 entries: scalars, vectors, a
// float[8] at stride 16 and an array of four float4x4) against a
// hand-written copy of the same bytes into the same locked buffers.
#include <benchmark/benchmark.h>
#include <d3d10.h>
#include <d3d10shader.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_effect_util.h"
#include "EffectManager/D3D10/VeD3D10ConstantBufferCache.h"
#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParameter.h"
#include "graphics/D3D10/VeD3D10Device.h"
#include "graphics/VeGPUResourceManager.h"

namespace {

// The body reads from every variable in the three cbuffers, if only one element of w and bones, so
// the compiler has no unused buffer to drop. Each cbuffer holds eight variables, which gives the
// 24 entries reported by both benchmarks.
const char* kShader = R"(
cbuffer A { float s0; float s1; float s2; float s3; float4 v0; float4 v1; float4 v2; float4 v3; };
cbuffer B { float w[8]; float4x4 bones[4]; int i0; int i1; float4 v4; float4 v5; float s4; float s5; };
cbuffer C { float4 c0; float4 c1; float4 c2; float4 c3; float4 c4; float4 c5; float s6; float s7; };
float4 main(float4 p : POSITION) : SV_Position
{
    return p * (s0 + s1 + s2 + s3 + s4 + s5 + s6 + s7 + w[3] + i0 + i1) + v0 + v1 + v2 + v3 + v4 + v5
         + c0 + c1 + c2 + c3 + c4 + c5 + mul(p, bones[2]);
})";

// One copy of the hand-written side: bytes from a parameter to a buffer.
struct Copy
{
    // Index into Setup::records, and so also into the peer's array of locked pointers.
    uint32_t record;
    uint32_t offset;
    // Borrowed from the parameter's own storage, so the effect has to outlive the copy list.
    const uint8_t* from;
    uint32_t size;
};

struct Setup
{
    Setup()
    {
        // The member initialisers below have already run here, so the effect and the empty arrays
        // exist before the device starts.
        StartDevice();
        VeGPUResourceManager::GetPtr();
        typedef VeEffectParameter P;
        // Names and types follow the declarations in kShader; a variable added there needs a
        // parameter here as well.
        for (const char* name : {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7"})
            effect.AddParameter(VeString(name), new P(1.5f, nullptr));
        for (const char* name : {"v0", "v1", "v2", "v3", "v4", "v5", "c0", "c1", "c2", "c3", "c4", "c5"})
            effect.AddParameter(VeString(name), new P(VeVector4(1, 2, 3, 4), nullptr));
        effect.AddParameter(VeString("i0"), new P(int32_t(3), nullptr));
        effect.AddParameter(VeString("i1"), new P(int32_t(4), nullptr));
        // Array parameters take an element count, which matches w[8] and bones[4] in cbuffer B.
        effect.AddParameter(VeString("w"), new P(2.0f, 8u, nullptr));
        effect.AddParameter(VeString("bones"), new P(P::MATRIX, 4u, nullptr));

        ID3D10Blob* code = nullptr;
        // The order matters: reflection reads the blob that compiling produced, and the records
        // are built from the reflection. The || stops at the first failure, so no later step runs
        // on a null result.
        if (FAILED(D3D10CompileShader(kShader, strlen(kShader), "bench", nullptr, nullptr, "main", "vs_4_0", 0, &code,
                                      nullptr)) ||
            FAILED(D3D10ReflectShader(code->GetBufferPointer(), code->GetBufferSize(), &reflection)) ||
            !VeD3D10ConstantBuffers::BuildStageRecords(reflection, &effect, records, slots, textureBuffers))
        {
            fprintf(stderr, "constant buffers not built\n");
            exit(1);
        }
        code->Release();
        // The same bytes, one copy per element.
        for (uint32_t r = 0; r < records.GetCount(); ++r)
            for (uint32_t e = 0; e < records[r]->entryCount; ++e)
            {
                const VeD3D10ConstantMapping& m = records[r]->entries[e];
                const uint8_t* value = static_cast<const uint8_t*>(m.parameter->GetValuePtr());
                // Elements without gaps go as one block: four float4x4 of 64 bytes make a single
                // copy of 256.
                if (m.elementSize == m.elementStride)
                {
                    copies.push_back(Copy{r, m.offset, value, m.elementSize * m.elementCount});
                    continue;
                }
                // The source is packed while the buffer is padded, so the two sides advance by
                // different steps. For w, element 3 is read at value + 12 and written at offset +
                // 48.
                uint32_t step = VeEffectParameter::GetDataTypeSize(m.parameter->GetDataType());
                for (uint32_t k = 0; k < m.elementCount; ++k)
                    copies.push_back(Copy{r, m.offset + k * m.elementStride, value + k * step, m.elementSize});
            }
    }

    VeEffect& effect = *new VeEffect();  // lives until the process ends
    ID3D10ShaderReflection* reflection = nullptr;
    VeD3D10ConstantBufferBindingArray records;
    VeArray<uint32_t> slots, textureBuffers;
    std::vector<Copy> copies;
};

Setup& Get()
{
    // Built on the first call, ahead of the caller's timed loop, and then shared by both
    // benchmarks and by repeated runs of either.
    static Setup setup;
    return setup;
}

void ConstantUpdate_Velko(benchmark::State& state)
{
    Setup& s = Get();
    bool ok = true;
    // The call stands left of &&, so the update still runs after an earlier failure and each
    // iteration does the same work.
    for (auto _ : state)
        ok = VeD3D10ConstantBuffers::UpdateConstantBuffers(s.records) && ok;
    state.counters["done"] = ok ? 1 : 0;
    state.counters["entries"] = 24;
}

void ConstantUpdate_Peer(benchmark::State& state)
{
    Setup& s = Get();
    bool ok = true;
    for (auto _ : state)
    {
        // One pointer for each of the cbuffers A, B and C. All three stay locked while copying,
        // because each Copy picks its buffer by record index.
        uint8_t* data[3] = {};
        for (uint32_t r = 0; r < 3; ++r)
            data[r] = static_cast<uint8_t*>(s.records[r]->buffer->Lock(VeGPUResource::MAP_WRITE_DISCARD, false));
        for (const Copy& c : s.copies)
            memcpy(data[c.record] + c.offset, c.from, c.size);
        // Unmapping also comes before && ok, so a failure on one buffer does not leave the others
        // mapped.
        for (uint32_t r = 0; r < 3; ++r)
            ok = s.records[r]->buffer->Unmap() && ok;
    }
    state.counters["done"] = ok ? 1 : 0;
    state.counters["entries"] = 24;
}

}  // namespace

BENCHMARK(ConstantUpdate_Velko)->Name("ConstantUpdate/Velko");
BENCHMARK(ConstantUpdate_Peer)->Name("ConstantUpdate/Peer");
