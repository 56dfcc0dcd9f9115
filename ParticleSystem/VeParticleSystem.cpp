/*
 * Joins one simulator and one renderer into a scene object and owns both, along with an optional
 * transform. SetEffect hands the effect to both parts and belongs before Initialize, because the
 * simulator builds its layout from it. Each frame UpdateObject records the time and either steps
 * the simulator or, for a culled system, only moves its clock. The draw calls then pass the
 * simulator's vertex buffer and particle count to the renderer. The recorded time is also the
 * moment at which the transform is evaluated for bounds and shader data.
 */
#include "ParticleSystem/VeParticleSystem.h"

#include <cstring>

#include "EffectManager/VeEffect.h"
#include "ParticleSystem/VeParticleRenderer.h"
#include "ParticleSystem/VeParticleSimulator.h"
#include "ParticleSystem/VeTransform.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeMatrix4.h"
#include "scene/VeCamera.h"
#include "scene/VeCameraManager.h"

float VeParticleSystem::ms_globalTimeScale = 1.0f;
uint32_t VeParticleSystem::ms_stepsPerFrame = 1;

namespace
{

void LogError(const char* text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

}  // namespace

VeParticleSystem::VeParticleSystem(const VeString& name, int32_t type, VeParticleSimulator* simulator,
                                   VeParticleRenderer* renderer)
    : VeObject(name),
      m_type(type),
      m_systemName(name),
      m_renderer(renderer),
      m_simulator(simulator),
      m_enabled(true),
      m_updateWhenCulled(true),
      m_initialized(false),
      m_time(0.0),
      m_transform(nullptr)
{
    // The parts get a plain pointer back to this object, which deletes them in its destructor, so
    // they must not be deleted elsewhere.
    if (m_simulator)
        m_simulator->SetOwner(this);
    if (m_renderer)
        m_renderer->SetOwner(this);
}

VeParticleSystem::~VeParticleSystem()
{
    m_enabled = true;
    m_updateWhenCulled = true;
    m_initialized = false;
    m_effect = VeEffectPtr();
    m_systemName = VeString();
    delete m_renderer;
    delete m_simulator;
    delete m_transform;
}

bool VeParticleSystem::Draw(uint32_t count, const VeString* techniqueProperties)
{
    if (!m_renderer || !m_simulator)
        return false;
    // Fetched in its own statement so that it runs before GetVB; as two arguments of one call they
    // would have no fixed order.
    const uint32_t particles = m_simulator->GetParticleCount();
    return m_renderer->Draw(count, techniqueProperties, m_simulator->GetVB(), particles);
}

bool VeParticleSystem::Draw(const VeString& technique)
{
    if (!m_renderer || !m_simulator)
        return false;
    const uint32_t particles = m_simulator->GetParticleCount();
    return m_renderer->Draw(technique, m_simulator->GetVB(), particles);
}

bool VeParticleSystem::Draw()
{
    if (!m_renderer || !m_simulator)
        return false;
    const uint32_t particles = m_simulator->GetParticleCount();
    return m_renderer->Draw(m_simulator->GetVB(), particles);
}

bool VeParticleSystem::DrawIndexedTessellated(const VeString&, float)
{
    LogError("DrawIndexedTessellated is not supported for VeParticleSystem!\n", __LINE__);
    return true;
}

bool VeParticleSystem::HasMatchingTechnique(uint32_t count, const VeString* techniqueProperties)
{
    return m_effect.IsValid() && m_effect->GetMatchingTechniqueName(count, techniqueProperties) != nullptr;
}

bool VeParticleSystem::UpdateObject(double time)
{
    if (time < 0.0)
        return false;
    // Stored even if the system is not initialized or is disabled, because UpdateBounds and
    // CopyParticleTransform evaluate the transform at this time. A negative time is refused before
    // it gets here.
    m_time = time;
    if (!m_initialized)
        return false;
    if (!m_enabled)
        return true;
    if (!m_updateWhenCulled)
    {
        // Without an active camera nothing is culled.
        const VeCamera* camera =
            VeCameraManager::HasInstance() ? VeCameraManager::GetRef().GetActiveCamera() : nullptr;
        if (camera)
        {
            const VeFrustum& frustum = camera->GetFrustum();
            // Being outside by either volume is enough, and the box is tested only if the sphere
            // did not already decide.
            if (frustum.CullSphere(GetBoundingSphere()) == VeFrustum::OUTSIDE ||
                frustum.CullAxisAlignedBox(GetBoundingBox()) == VeFrustum::OUTSIDE)
            {
                // Keeps the simulator's clock current without simulating. If the system was last
                // updated at 2.0 and is culled until 5.0, its last time is 5.0 when it comes back
                // into view. A jump back in time still empties it.
                m_simulator->UpdateTime(time);
                return true;
            }
        }
    }
    // No null check is needed, since m_initialized becomes true only in Initialize, after both
    // parts were found present.
    m_simulator->Update(time);
    return true;
}

void VeParticleSystem::SetEffect(VeEffectPtr effect)
{
    if (m_renderer)
        m_renderer->SetEffect(effect);
    else
        LogError("Particle system renderer found to be NULL while setting effect. Something is amiss?", __LINE__);
    if (m_simulator)
        m_simulator->SetEffect(effect);
    else
        LogError("Particle system simulator found to be NULL while setting effect. Something is amiss?", __LINE__);
    m_effect = effect;
}

void VeParticleSystem::OnEffectReload(VeEffectPtr oldEffect, VeEffectPtr newEffect)
{
    // Compared by identity, so a system that uses another effect ignores the reload.
    if (m_effect.get() == oldEffect.get())
        SetEffect(newEffect);
}

bool VeParticleSystem::Initialize()
{
    if (!m_renderer || !m_simulator)
    {
        LogError("VeParticleSystem must have a renderer and a simulator.\n", __LINE__);
        m_initialized = false;
        return false;
    }
    // The simulator goes first; if it fails, the renderer is not initialized at all and
    // UpdateObject keeps returning false.
    m_initialized = m_simulator->Initialize() && m_renderer->Initialize(m_simulator->GetMaxParticles());
    return m_initialized;
}

bool VeParticleSystem::IsValid() const
{
    return m_renderer && m_simulator && m_renderer->IsInitialized() && m_simulator->IsReady();
}

void VeParticleSystem::SetTransform(VeTransform* transform)
{
    // Without this test, setting the current transform again would delete it and keep a dangling
    // pointer. Null is accepted and removes the transform.
    if (transform == m_transform)
        return;
    delete m_transform;
    m_transform = transform;
}

void VeParticleSystem::UpdateBounds(const VeBoundingBox& simulatorBox)
{
    if (!m_transform)
    {
        SetBoundingBox(simulatorBox);
        return;
    }
    // The matrix has to be brought to the current time before it is read, or the box would follow
    // an earlier pose.
    m_transform->Update(m_time);
    VeBoundingBox box;
    simulatorBox.Transform(m_transform->GetMatrix(), box);
    SetBoundingBox(box);
}

bool VeParticleSystem::CopyParticleTransform(void* out, uint32_t byteCount, bool transposed)
{
    // The transposed form is 3x4, so 12 floats or 48 bytes; the full matrix is 16 floats or 64
    // bytes. A larger buffer is accepted, and the bytes beyond that size stay untouched.
    const uint32_t needed = transposed ? 48 : 64;
    if (!out || byteCount < needed)
    {
        LogError("Buffer too small for particle transform", __LINE__);
        return false;
    }
    // A system without a transform delivers the identity.
    VeMatrix4 matrix = VeMatrix4::IDENTITY;
    if (m_transform)
    {
        m_transform->Update(m_time);
        matrix = m_transform->GetMatrix();
    }
    float values[16];
    if (transposed)
        matrix.Transpose3x4(values);
    else
        matrix.GetAsArray(values);
    memcpy(out, values, needed);
    return true;
}
