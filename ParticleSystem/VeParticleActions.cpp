/*
 * Changes particle records in place, one simulation step at a time. For the velocity actions,
 * BeginStep works out what the step needs and stores it, and Apply uses that stored result on one
 * particle's record, so BeginStep has to run first. Attribute animation keeps no step state: it
 * evaluates its enabled parameters for the particle at hand, at that particle's age.
 * SetEffectParameters is a separate path that sends values to a shader effect under names built
 * from the action's name.
 */
#include "ParticleSystem/VeParticleActions.h"

#include <cmath>
#include <cstring>

#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectParameter.h"
#include "ParticleSystem/VeParameter.h"
#include "foundation/VeRandom.h"

namespace
{

typedef VeParticleSimulator S;

void SetVector(const VeEffectPtr& effect, const VeString& name, const char* suffix, const float* v)
{
    if (VeEffectParameter* variable = VeFindParticleEffectParameter(effect, name, suffix))
        variable->SetFloatVector(VeVector4(v[0], v[1], v[2], v[3]));
}

void SetScalar(const VeEffectPtr& effect, const VeString& name, const char* suffix, float value)
{
    if (VeEffectParameter* variable = VeFindParticleEffectParameter(effect, name, suffix))
        variable->SetFloat(value);
}

}  // namespace

// Constant acceleration.

VeConstAccelAction::VeConstAccelAction()
    : VeParticleAction(CONST_ACCEL), m_accel(VeNewFixedZeroParameter()), m_time(0.0)
{
    // A zero increment means that Apply changes no velocity before the first BeginStep.
    m_increment[0] = m_increment[1] = m_increment[2] = 0.0f;
}

VeConstAccelAction::~VeConstAccelAction()
{
    delete m_accel;
}

bool VeConstAccelAction::SetAccel(VeParameter* accel)
{
    return VeReplaceParameter(m_accel, accel);
}

void VeConstAccelAction::BeginStep(double time, float stepTime)
{
    m_time = time;
    // Evaluated once here, so a random acceleration is drawn once and shared by the particles of
    // the step. An acceleration of -10 with a stepTime of 0.02 gives an increment of -0.2.
    m_accel->GetVector3(m_increment, m_accel->WrapTime(time));
    for (float& component : m_increment)
        component *= stepTime;
}

void VeConstAccelAction::Apply(int32_t particleIndex)
{
    // The velocity is reached as raw bytes inside the particle's record, so the floats are copied
    // out and back with memcpy, which needs no alignment.
    uint8_t* at = m_simulator->GetAttributeLayout(S::VELOCITY).At((uint32_t)particleIndex);
    float v[3];
    memcpy(v, at, sizeof(v));
    v[0] += m_increment[0];
    v[1] += m_increment[1];
    v[2] += m_increment[2];
    memcpy(at, v, sizeof(v));
}

void VeConstAccelAction::SetEffectParameters(VeEffectPtr effect)
{
    // GetVector3 fills three components, so the fourth stays 0. A random parameter is drawn afresh
    // here and can differ from the value behind m_increment.
    float accel[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    m_accel->GetVector3(accel, m_accel->WrapTime(m_time));
    SetVector(effect, m_name, "Accel", accel);
}

// Wander.

VeWanderAction::VeWanderAction()
    : VeParticleAction(WANDER), m_magnitude(VeNewFixedZeroParameter()), m_scale(0.0f), m_time(0.0)
{
}

VeWanderAction::~VeWanderAction()
{
    delete m_magnitude;
}

bool VeWanderAction::SetMagnitude(VeParameter* magnitude)
{
    return VeReplaceParameter(m_magnitude, magnitude);
}

void VeWanderAction::BeginStep(double time, float stepTime)
{
    m_time = time;
    // Apply multiplies this by a random number centred on 0 with a width of 1, so the factor 2
    // lets the offset reach Magnitude x stepTime either way: 3 x 0.1 x 2 gives 0.6, hence offsets
    // between -0.3 and 0.3.
    m_scale = m_magnitude->GetScalar(m_magnitude->WrapTime(time)) * stepTime * 2.0f;
}

void VeWanderAction::Apply(int32_t particleIndex)
{
    uint8_t* at = m_simulator->GetAttributeLayout(S::VELOCITY).At((uint32_t)particleIndex);
    float v[3];
    memcpy(v, at, sizeof(v));
    for (float& component : v)
        component += (float)((VeRandom::NextFloat() - 0.5) * m_scale);
    memcpy(at, v, sizeof(v));
}

void VeWanderAction::SetEffectParameters(VeEffectPtr effect)
{
    SetScalar(effect, m_name, "Magnitude", m_magnitude->GetScalar(m_magnitude->WrapTime(m_time)));
}

// Damping.

VeDampingAction::VeDampingAction()
    : VeParticleAction(DAMPING), m_coefficient(5.0f), m_threshold(10.0f), m_stepTime(0.0f)
{
}

void VeDampingAction::BeginStep(double, float stepTime)
{
    m_stepTime = stepTime;
}

void VeDampingAction::Apply(int32_t particleIndex)
{
    uint8_t* at = m_simulator->GetAttributeLayout(S::VELOCITY).At((uint32_t)particleIndex);
    float v[3];
    memcpy(v, at, sizeof(v));
    const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The factor that would bring the speed down to the threshold. The small addend avoids a
    // division by zero for a particle at rest, and the cap at 1 keeps slow particles from being
    // sped up.
    float limit = m_threshold / (speed + 0.00001f);
    if (limit > 1.0f)
        limit = 1.0f;
    // With coefficient 5 and threshold 10, a speed of 20 has a limit of about 0.5. A stepTime of
    // 0.02 gives the factor 0.9 and a speed of 18; a stepTime of 0.2 gives 0, which is raised to
    // 0.5, so the speed stops near 10. At speed 5 the limit is 1 and nothing changes.
    float factor = 1.0f - m_stepTime * m_coefficient;
    if (factor < limit)
        factor = limit;
    v[0] *= factor;
    v[1] *= factor;
    v[2] *= factor;
    memcpy(at, v, sizeof(v));
}

void VeDampingAction::SetEffectParameters(VeEffectPtr effect)
{
    SetScalar(effect, m_name, "Coefficient", m_coefficient);
    SetScalar(effect, m_name, "Threshold", m_threshold);
}

// Attribute animation.

VeAttribAnimAction::VeAttribAnimAction() : VeParticleAction(ATTRIB_ANIM) {}

void VeAttribAnimAction::Apply(int32_t particleIndex)
{
    const uint32_t i = (uint32_t)particleIndex;
    const VeParticleSimulator& simulator = *m_simulator;
    float age;
    memcpy(&age, simulator.GetAttributeLayout(S::LIFETIME).At(i), sizeof(age));
    float v[4];
    if (m_entries.IsEnabled(S::ROTATION))
    {
        // The age goes in as it is, without WrapTime. A random parameter is drawn again on each
        // call, so particles get separate values.
        m_entries.Get(S::ROTATION)->GetVector4(v, age);
        memcpy(simulator.GetAttributeLayout(S::ROTATION).At(i), v, 16);
    }
    if (m_entries.IsEnabled(S::COLOR))
    {
        m_entries.Get(S::COLOR)->GetVector4(v, age);
        memcpy(simulator.GetAttributeLayout(S::COLOR).At(i), v, 16);
    }
    // The entry is filed under LIFETIME, but its value is written to TOTAL_LIFETIME; the
    // particle's own LIFETIME holds its age and goes back to 0.
    if (m_entries.IsEnabled(S::LIFETIME))
    {
        const float lifespan = m_entries.Get(S::LIFETIME)->GetScalar(age);
        const float zero = 0.0f;
        memcpy(simulator.GetAttributeLayout(S::TOTAL_LIFETIME).At(i), &lifespan, 4);
        memcpy(simulator.GetAttributeLayout(S::LIFETIME).At(i), &zero, 4);
    }
    // Size and frame read the age from before a restart.
    if (m_entries.IsEnabled(S::SIZE))
    {
        const float size = m_entries.Get(S::SIZE)->GetScalar(age);
        memcpy(simulator.GetAttributeLayout(S::SIZE).At(i), &size, 4);
    }
    if (m_entries.IsEnabled(S::TEX_FRAME))
    {
        const float frame = m_entries.Get(S::TEX_FRAME)->GetScalar(age);
        memcpy(simulator.GetAttributeLayout(S::TEX_FRAME).At(i), &frame, 4);
    }
}

void VeAttribAnimAction::SetEffectParameters(VeEffectPtr effect)
{
    float v[4];
    if (m_entries.IsEnabled(S::ROTATION))
    {
        m_entries.Get(S::ROTATION)->GetVector4(v, 0.0f);
        SetVector(effect, m_name, "Rotation", v);
    }
    if (m_entries.IsEnabled(S::COLOR))
    {
        m_entries.Get(S::COLOR)->GetVector4(v, 0.0f);
        SetVector(effect, m_name, "Color", v);
    }
    if (m_entries.IsEnabled(S::LIFETIME))
    {
        // Sent as four components, although Apply reads a single scalar from the same entry.
        m_entries.Get(S::LIFETIME)->GetVector4(v, 0.0f);
        SetVector(effect, m_name, "Lifetime", v);
    }
    if (m_entries.IsEnabled(S::SIZE))
        SetScalar(effect, m_name, "Size", m_entries.Get(S::SIZE)->GetScalar(0.0f));
    if (m_entries.IsEnabled(S::TEX_FRAME))
        SetScalar(effect, m_name, "TexFrame", m_entries.Get(S::TEX_FRAME)->GetScalar(0.0f));
}
