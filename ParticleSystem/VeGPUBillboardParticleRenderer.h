#pragma once
// Draws the particles of a GPU billboard system: the simulator's current
// vertex buffer as points through a technique of the system's effect, whose
// geometry stage turns each live particle into a billboard.

#include <cstdint>

#include "ParticleSystem/VeParticleRenderer.h"

class VeGPUBillboardParticleRenderer : public VeParticleRenderer
{
public:
    VeGPUBillboardParticleRenderer();

    // Stores the count; true.
    bool Initialize(uint32_t maxParticles) override;
    using VeParticleRenderer::Draw;
    // Every pass of the technique draws count points. The renderer's
    // textures are bound and its parameters uploaded at the owner's time.
    bool Draw(const VeString& technique, VeGPUVertexBufferPtr vb, uint32_t particleCount) override;
    // With the technique "Billboard".
    bool Draw(VeGPUVertexBufferPtr vb, uint32_t particleCount) override;

    uint32_t GetMaxParticles() const { return m_maxParticles; }

private:
    uint32_t m_maxParticles;
};
