#pragma once
// Draws the particles of a CPU billboard system as quads: the simulator
// writes four identical vertices per particle (stream "particles"); this
// renderer adds an index buffer making two triangles of every four vertices
// and a buffer of corner texture coordinates (stream "particleTex"), from
// which the effect's shaders expand each particle into a camera-facing quad.
// Both buffers are shared by every renderer of the process, each as large as
// the largest request so far, and go with their last user.

#include <cstdint>

#include "ParticleSystem/VeParticleRenderer.h"
#include "graphics/VeGPUBuffer.h"

class VeCPUBillboardParticleRenderer : public VeParticleRenderer
{
public:
    VeCPUBillboardParticleRenderer();
    // Leaves the shared buffers it joined.
    ~VeCPUBillboardParticleRenderer() override;

    // Joins or makes the shared buffers for the count; true also when their
    // preparation failed (it is logged).
    bool Initialize(uint32_t maxParticles) override;
    using VeParticleRenderer::Draw;
    bool Draw(const VeString& technique, VeGPUVertexBufferPtr vb, uint32_t particleCount) override;
    // With the technique "Billboard".
    bool Draw(VeGPUVertexBufferPtr vb, uint32_t particleCount) override;

    uint32_t GetMaxParticles() const { return m_maxParticles; }
    bool UsesIndexBuffer() const { return m_usesIndexBuffer; }
    bool UsesTexCoordBuffer() const { return m_usesTexCoordBuffer; }

    // The shared buffers and how many renderers use each.
    static VeGPUIndexBufferPtr GetSharedIndexBuffer();
    static uint32_t GetIndexBufferUsers();
    static VeGPUVertexBufferPtr GetSharedTexCoordBuffer();
    static uint32_t GetTexCoordBufferUsers();

private:
    bool PrepareIndexBuffer();
    bool PrepareTexCoordBuffer();
    // Leaves the shared buffers this renderer joined.
    void Leave();

    uint32_t m_maxParticles;
    bool m_usesTexCoordBuffer;
    bool m_usesIndexBuffer;
};
