/*
 * Ties particle data to an effect: textures go to its named slots and particle parameters to its
 * variables. An effect must be set before a parameter is added, because adding one looks up its
 * variable, while textures can be added earlier. This base finds a technique by properties and
 * leaves the drawing itself to the derived class.
 */
#include "ParticleSystem/VeParticleRenderer.h"
#include "foundation/VeToluaObjects.h"

#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectParameter.h"
#include "ParticleSystem/VeParameter.h"
#include "foundation/VeLogManager.h"
#include "graphics/VeGPUTexture.h"

namespace
{

void LogError(const VeString& text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

}  // namespace

VeParticleRenderer::VeParticleRenderer() : m_owner(nullptr), m_textureTiling{1.0f, 1.0f}, m_initialized(false) {}

VeParticleRenderer::~VeParticleRenderer()
{
    // Scripts may hold the part borrowed from its system.
    VeToluaObjectDied(this);
    for (EffectParameterRecord& record : m_parameters)
        delete record.parameter;
    m_parameters.Clear();
    // Done before the bindings are cleared and the effect is let go, since both the slot names and
    // the effect are needed to empty the slots.
    if (m_effect.IsValid())
        for (const TextureBinding& binding : m_textureBindings)
            m_effect->BindTexture(binding.slotName, VeGPUSamplingResourceViewPtr());
    m_textureBindings.Clear();
    m_textures.Clear();
    m_effect = VeEffectPtr();
}

// A missing effect is a logged failure, but an effect without a matching technique counts as
// success. A name that is found goes on to the derived renderer's Draw.
bool VeParticleRenderer::Draw(uint32_t count, const VeString* techniqueProperties, VeGPUVertexBufferPtr vb,
                              uint32_t particleCount)
{
    if (!m_effect.IsValid())
    {
        LogError("Effect not set", __LINE__);
        return false;
    }
    const VeString* technique = m_effect->GetMatchingTechniqueName(count, techniqueProperties);
    if (!technique)
        return true;
    return Draw(*technique, vb, particleCount);
}

// The variables were looked up in the old effect, so each is fetched again by name. With an empty
// effect they become null, and UploadEffectParameters skips such records.
void VeParticleRenderer::SetEffect(VeEffectPtr effect)
{
    m_effect = effect;
    for (EffectParameterRecord& record : m_parameters)
        record.variable = m_effect.IsValid() ? m_effect->GetParameter(record.name) : nullptr;
}

// Both arrays grow together, so index i means the same texture in each; GetTextureSlotName and
// GetTexture rely on that.
bool VeParticleRenderer::AddTexture(const VeString& slotName, VeCountedPtr<VeGPUTexture> texture)
{
    if (!texture.IsValid())
        return false;
    TextureBinding binding = {slotName, texture->GetDefaultSamplingView()};
    m_textureBindings.PushBack(binding);
    m_textures.PushBack(texture);
    return true;
}

// On false the parameter stays with the caller. After true the destructor deletes it, so one
// parameter must not be added twice.
bool VeParticleRenderer::AddEffectParameter(const VeString& name, VeParameter* parameter)
{
    if (!m_effect.IsValid())
    {
        VeString text;
        text.Format("%s(): Can't set effect parameter before setting effect", "VeParticleRenderer::AddEffectParameter");
        LogError(text, __LINE__);
        return false;
    }
    VeEffectParameter* variable = m_effect->GetParameter(name);
    if (!variable)
    {
        VeString text;
        text.Format("Effect parameter %s not found in effect", name.GetText());
        LogError(text, __LINE__);
        return false;
    }
    EffectParameterRecord record = {name, parameter, variable};
    m_parameters.PushBack(record);
    return true;
}

void VeParticleRenderer::BindTextures()
{
    if (!m_effect.IsValid())
        return;
    for (const TextureBinding& binding : m_textureBindings)
        m_effect->BindTexture(binding.slotName, binding.view);
}

void VeParticleRenderer::UploadEffectParameters(double time)
{
    for (EffectParameterRecord& record : m_parameters)
    {
        if (!record.variable || !record.parameter)
            continue;
        // Wrapped for each parameter separately, so two parameters may be read at different t for
        // the same time.
        const float t = record.parameter->WrapTime(time);
        switch (record.variable->GetDataType())
        {
        case VeEffectParameter::FLOAT:
            record.variable->SetFloat(record.parameter->GetScalar(t));
            break;
        case VeEffectParameter::BOOL:
            // Values above 0 switch the variable on: 0.25 gives true, 0 and -1 give false.
            record.variable->SetBool(record.parameter->GetScalar(t) > 0.0f);
            break;
        case VeEffectParameter::VECTOR:
        {
            float v[4];
            record.parameter->GetVector4(v, t);
            record.variable->SetFloatVector(VeVector4(v[0], v[1], v[2], v[3]));
            break;
        }
        // A variable of another type is left unwritten and logged at each upload; the parameters
        // after it are still handled.
        default:
            LogError("Particle effect param type handling not implemented", __LINE__);
            break;
        }
    }
}
