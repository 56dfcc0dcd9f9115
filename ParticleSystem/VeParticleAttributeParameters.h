#pragma once
// What emitters and actions share: one parameter per particle attribute with
// an enabled flag, and the lookup of their effect parameters by name.

#include <cstdint>

#include "ParticleSystem/VeParticleSimulator.h"
#include "foundation/VeCountedPtr.h"

class VeString;
class VeEffectParameter;
class VeParameter;

// A new Fixed parameter of value 0, the default of every owned parameter.
VeParameter* VeNewFixedZeroParameter();
// Replaces an owned parameter, deleting the old one; null is refused.
bool VeReplaceParameter(VeParameter*& slot, VeParameter* parameter);

// The effect's parameter "<prefix>_<suffix>", or null when it has none.
VeEffectParameter* VeFindParticleEffectParameter(const VeEffectPtr& effect, const VeString& prefix,
                                                 const char* suffix);

// One parameter per particle attribute, each with an enabled flag; all
// start disabled with a Fixed 0 parameter. Emitters and attribute animations
// hold one.
class VeParticleAttributeParameters
{
public:
    VeParticleAttributeParameters();
    ~VeParticleAttributeParameters();

    // Installs the parameter for the attribute, deleting the earlier one, and
    // enables the entry. A null parameter or an index beyond the attributes
    // is refused and the caller keeps the parameter.
    bool Set(uint32_t attribute, VeParameter* parameter);
    bool IsEnabled(uint32_t attribute) const { return m_enabled[attribute]; }
    void SetEnabled(uint32_t attribute, bool enabled) { m_enabled[attribute] = enabled; }
    VeParameter* Get(uint32_t attribute) const { return m_parameters[attribute]; }

private:
    VeParticleAttributeParameters(const VeParticleAttributeParameters&) = delete;
    VeParticleAttributeParameters& operator=(const VeParticleAttributeParameters&) = delete;

    bool m_enabled[VeParticleSimulator::NUM_ATTRIBUTES];
    VeParameter* m_parameters[VeParticleSimulator::NUM_ATTRIBUTES];
};

