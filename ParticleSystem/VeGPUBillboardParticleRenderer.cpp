/*
 * Draws a particle vertex buffer as points through one technique of the renderer's effect. Both
 * Draw forms meet in the one that takes a technique name, which checks its inputs, begins the
 * technique, binds the buffer, textures and parameters, and then issues one draw per pass.
 * Initialize has to run first, since drawing is refused until it has set m_initialized.
 */
#include "ParticleSystem/VeGPUBillboardParticleRenderer.h"

#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectTechnique.h"
#include "ParticleSystem/VeParticleSystem.h"
#include "foundation/VeLogManager.h"
#include "graphics/VeGPUBuffer.h"
#include "graphics/VeRenderManager.h"
#include "scene/VeCameraManager.h"

namespace
{

// Returns false so that a caller can log and leave in one statement; the line comes from the
// caller, so the log shows where the failure was found.
bool Fail(const char* text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
    return false;
}

}  // namespace

VeGPUBillboardParticleRenderer::VeGPUBillboardParticleRenderer() : m_maxParticles(0) {}

bool VeGPUBillboardParticleRenderer::Initialize(uint32_t maxParticles)
{
    m_maxParticles = maxParticles;
    m_initialized = true;
    return true;
}

bool VeGPUBillboardParticleRenderer::Draw(VeGPUVertexBufferPtr vb, uint32_t particleCount)
{
    return Draw(VeString("Billboard"), vb, particleCount);
}

bool VeGPUBillboardParticleRenderer::Draw(const VeString& technique, VeGPUVertexBufferPtr vb, uint32_t particleCount)
{
    if (!vb.IsValid() || !m_effect.IsValid() || !m_initialized)
        return Fail("ERROR: Unable to draw particle system.\n", __LINE__);
    // An empty system counts as drawn, but only after the checks above: a missing buffer or effect
    // fails even with a count of zero.
    if (particleCount == 0)
        return true;
    // A script may name any technique; one the effect lacks is refused.
    VeEffectTechnique* named = m_effect->GetTechnique(technique);
    if (!named)
        return Fail("Invalid technique. Unable to render particle system\n", __LINE__);
    const uint32_t passes = named->GetNumPasses();
    if (!VeCameraManager::HasInstance() || !VeCameraManager::GetRef().GetActiveCamera())
        return Fail("No camera set!  You must call OM:SetCurrentCamera before drawing!", __LINE__);
    if (!m_effect->Begin(technique))
        return Fail("VeEffect::Begin failed", __LINE__);
    // From here the technique is open, so each early exit has to call End before it reports the
    // failure.
    if (!m_effect->BindVertexBuffer("particles", vb.get(), 0))
    {
        m_effect->End();
        return Fail("Unable to bind vertex buffer!\n", __LINE__);
    }
    BindTextures();
    UploadEffectParameters(m_owner ? m_owner->GetTime() : 0.0);
    for (uint32_t p = 0; p < passes; ++p)
    {
        if (!m_effect->BeginPass(p))
        {
            m_effect->End();
            return Fail("VeEffect::BeginPass failed", __LINE__);
        }
        VeRenderManager::GetRef()->DrawNonIndexed(VeRenderManager::POINT_LIST, particleCount, 0);
        if (!m_effect->EndPass())
        {
            m_effect->End();
            return Fail("VeEffect::EndPass failed", __LINE__);
        }
    }
    if (!m_effect->End())
        return Fail("VeEffect::End failed", __LINE__);
    return true;
}
