#pragma once
// The simulator of "Billboard" particle systems: every frame it emits,
// applies the actions, ages, kills and moves the particles on the CPU,
// bounds them, optionally sorts them back to front from the camera, and
// writes four identical vertices per particle into a dynamic vertex buffer
// that the CPU billboard renderer draws as quads. Each particle is a 92-byte
// record whose first bytes are one vertex of the effect's "particles" stream.

#include <cstdint>

#include "ParticleSystem/VeParticleSimulator.h"

class VeCPUBillboardParticleSimulator : public VeParticleSimulator
{
public:
    explicit VeCPUBillboardParticleSimulator(VeParticleBufferManager* manager);
    // Gives the buffers back.
    ~VeCPUBillboardParticleSimulator() override;

    // Lays the attributes out in the 92-byte record, takes buffers from the
    // manager and warms up.
    bool Initialize() override;
    bool SetWarmUpVB(VeGPUVertexBufferPtr vb, uint32_t count) override;
    void Run(double time) override;
    VeGPUVertexBufferPtr GetVB() override { return m_vertexBuffer; }
    // Steps to the time and refills the vertex buffer; false without buffers.
    bool Update(double time) override;
    // Gives the buffers back to their manager, which stays remembered.
    void ReleaseDynamicBuffers() override;
    // Gives back what the simulator holds, then takes records and a vertex
    // buffer for MaxParticles from the manager; the simulator starts empty.
    bool AllocDynamicBuffers(VeParticleBufferManager* manager) override;
    uint32_t GetVertexSize() override { return m_vertexSize; }
    uint32_t GetParticleCount() override { return m_particleCount; }

    const uint8_t* GetRecords() const { return m_records; }
    const VePoint3& GetLastCameraPosition() const { return m_lastCameraPosition; }

private:
    // Four copies of each live particle's vertex, in sorted order when asked.
    void FillVertexBuffer(bool sorted);

    uint8_t* m_records;
    VeGPUVertexBufferPtr m_vertexBuffer;
    VePoint3 m_lastCameraPosition;
};
