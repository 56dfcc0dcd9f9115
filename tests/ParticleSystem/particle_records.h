#pragma once
// A simulator of test and benchmark code whose particles live in an array of
// 92-byte records, every attribute at a fixed offset in index order, so that
// emitters and actions can be run without an effect or buffers.

#include <cstdint>
#include <cstring>
#include <vector>

#include "ParticleSystem/VeParticleSimulator.h"

namespace velko_test
{

class RecordSimulator : public VeParticleSimulator
{
public:
    explicit RecordSimulator(uint32_t capacity)
        : VeParticleSimulator(nullptr), records((size_t)capacity * PARTICLE_BYTES, 0)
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
    bool SetWarmUpVB(VeGPUVertexBufferPtr, uint32_t) override { return true; }
    void Run(double) override {}
    VeGPUVertexBufferPtr GetVB() override { return VeGPUVertexBufferPtr(); }
    bool Update(double) override { return true; }
    uint32_t GetVertexSize() override { return 0; }
    uint32_t GetParticleCount() override { return m_particleCount; }

    void SetCount(uint32_t count) { m_particleCount = count; }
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
