#pragma once
// A simulator of test and benchmark code whose particles live in an array of
// 92-byte records, every attribute at a fixed offset in index order, so that
// emitters and actions can be run without an effect or buffers.

#include <cstdint>
#include <cstring>
#include <vector>

#include "ParticleSystem/VeParameter.h"
#include "ParticleSystem/VeParticleSimulator.h"

namespace velko_test
{

// A simulator that simulates nothing, whose count is set from outside.
class StubSimulator : public VeParticleSimulator
{
public:
    StubSimulator() : VeParticleSimulator(nullptr) {}
    bool SetWarmUpVB(VeGPUVertexBufferPtr, uint32_t) override { return true; }
    void Run(double) override {}
    VeGPUVertexBufferPtr GetVB() override { return VeGPUVertexBufferPtr(); }
    bool Update(double) override { return true; }
    uint32_t GetVertexSize() override { return 0; }
    uint32_t GetParticleCount() override { return m_particleCount; }
    void SetCount(uint32_t count) { m_particleCount = count; }
};

// New parameters: a fixed value, and a uniform one of centre and full width.
inline VeParameter* NewFixedParameter(float x, float y = 0, float z = 0, float w = 0)
{
    VeParameter* p = new VeParameter(VeParameter::Fixed);
    p->SetValue(VeVector4(x, y, z, w));
    return p;
}

inline VeParameter* NewRandomParameter(const VeVector4& centre, const VeVector4& range)
{
    VeParameter* p = new VeParameter(VeParameter::Random);
    p->SetValue(centre);
    p->SetRange(range);
    return p;
}

class RecordSimulator : public StubSimulator
{
public:
    explicit RecordSimulator(uint32_t capacity) : records((size_t)capacity * PARTICLE_BYTES, 0)
    {
        SetMaxParticles(capacity);
        uint32_t offset = 0;
        for (uint32_t a = 0; a < NUM_ATTRIBUTES; ++a)
        {
            m_layout[a].base = records.data() + offset;
            m_layout[a].stride = PARTICLE_BYTES;
            m_layout[a].offset = offset;
            m_layout[a].size = ATTRIBUTE_SIZES[a];
            offset += ATTRIBUTE_SIZES[a];
        }
    }
    // Component k of attribute a of particle i.
    float Get(uint32_t a, uint32_t i, uint32_t k = 0) const
    {
        float v;
        memcpy(&v, m_layout[a].At(i) + 4 * k, sizeof(v));
        return v;
    }
    void Set(uint32_t a, uint32_t i, const std::vector<float>& values)
    {
        memcpy(m_layout[a].At(i), values.data(), values.size() * sizeof(float));
    }
    // Every byte of every record.
    void Fill(uint8_t byte) { memset(records.data(), byte, records.size()); }

    std::vector<uint8_t> records;
};

}  // namespace velko_test
