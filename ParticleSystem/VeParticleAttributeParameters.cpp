/*
 * Holds the ownership rules for parameters that emitters and actions share. An attribute slot
 * starts with a fixed zero parameter and is replaced only through VeReplaceParameter, which
 * refuses null, so readers can use the pointer without a test.
 */
#include "ParticleSystem/VeParticleAttributeParameters.h"

#include "EffectManager/VeEffect.h"
#include "ParticleSystem/VeParameter.h"
#include "foundation/VeString.h"

namespace
{

typedef VeParticleSimulator S;

}  // namespace

VeParameter* VeNewFixedZeroParameter()
{
    VeParameter* parameter = new VeParameter(VeParameter::Fixed);
    parameter->SetValue(VeVector4(0.0f, 0.0f, 0.0f, 0.0f));
    return parameter;
}

bool VeReplaceParameter(VeParameter*& slot, VeParameter* parameter)
{
    if (!parameter)
        return false;
    // Installing the parameter that is already in the slot must not delete it, or the slot would
    // keep a dangling pointer.
    if (parameter != slot)
        delete slot;
    slot = parameter;
    return true;
}

VeEffectParameter* VeFindParticleEffectParameter(const VeEffectPtr& effect, const VeString& prefix,
                                                 const char* suffix)
{
    if (!effect.IsValid())
        return nullptr;
    VeString name(prefix);
    name += '_';
    name += suffix;
    return effect->GetParameter(name);
}

VeParticleAttributeParameters::VeParticleAttributeParameters()
{
    for (uint32_t a = 0; a < S::NUM_ATTRIBUTES; ++a)
    {
        m_enabled[a] = false;
        m_parameters[a] = VeNewFixedZeroParameter();
    }
}

VeParticleAttributeParameters::~VeParticleAttributeParameters()
{
    for (VeParameter* parameter : m_parameters)
        delete parameter;
}

bool VeParticleAttributeParameters::Set(uint32_t attribute, VeParameter* parameter)
{
    // The index is tested first, so a bad one never reaches the array. Either refusal leaves the
    // enabled flag as it was.
    if (attribute >= S::NUM_ATTRIBUTES || !VeReplaceParameter(m_parameters[attribute], parameter))
        return false;
    m_enabled[attribute] = true;
    return true;
}

