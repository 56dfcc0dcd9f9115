/*
 * Gives emitters their common starting state, including an owned zero rate so that the rate is not
 * null, and passes their transform to an effect.
 */
#include "ParticleSystem/VeEmitter.h"

#include "EffectManager/VeEffectParameter.h"
#include "ParticleSystem/VeParameter.h"

VeEmitter::VeEmitter(int32_t kind)
    : m_simulator(nullptr),
      m_emissionRate(VeNewFixedZeroParameter()),
      m_maxParticles(0),
      m_emittedCount(0),
      m_kind(kind),
      m_enabled(true)
{
}

VeEmitter::~VeEmitter()
{
    delete m_emissionRate;
}

void VeEmitter::SetEffectParameters(const VeEffectPtr& effect, double time)
{
    VeEffectParameter* variable = VeFindParticleEffectParameter(effect, m_name, "Transform");
    if (!variable)
        return;
    // Must precede GetMatrix, which returns the matrix of the last update.
    m_transform.Update(time);
    variable->SetFloatMatrix(m_transform.GetMatrix());
}
