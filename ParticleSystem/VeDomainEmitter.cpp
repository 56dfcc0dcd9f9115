/*
 * Turns elapsed time into new particles and writes their first attribute values straight into the
 * simulator's memory. Emit works out how many are due from the rate and the carried fraction, cuts
 * that to the free slots and the lifetime limit, places the domain with the emitter's transform,
 * then fills one slot per particle. The last time, the carry and the emitted count persist between
 * calls, so Emit depends on the calls before it. It reads the simulator's live count but does not
 * change it.
 */
#include "ParticleSystem/VeDomainEmitter.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "ParticleSystem/VeDomain.h"
#include "ParticleSystem/VeParameter.h"
#include "ParticleSystem/VeParticleSimulator.h"
#include "ParticleSystem/VeParticleSystem.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeRandom.h"

namespace
{

typedef VeParticleSimulator S;

// Writes exactly the attribute's bytes; a layout without memory takes none.
inline void Store(const VeParticleAttributeLayout& layout, uint32_t i, const void* value, uint32_t attribute)
{
    if (layout.base)
        memcpy(layout.At(i), value, S::ATTRIBUTE_SIZES[attribute]);
}

// Makes the starting velocity scale. Emit asks the scale for its wrapped time even when no
// velocity is added, so the member must never be null.
VeParameter* FixedOnes()
{
    VeParameter* parameter = new VeParameter(VeParameter::Fixed);
    parameter->SetValue(VeVector4(1.0f, 1.0f, 1.0f, 0.0f));
    return parameter;
}

}  // namespace

VeDomainEmitter::VeDomainEmitter()
    : m_domain(nullptr),
      m_lastTime(0.0),
      m_carry(0.0f),
      m_addEmitterVelocity(false),
      m_emitterVelocityScale(FixedOnes()),
      m_reportedNoDomain(false)
{
}

VeDomainEmitter::~VeDomainEmitter()
{
    delete m_domain;
    delete m_emitterVelocityScale;
}

void VeDomainEmitter::SetDomain(VeDomain* domain)
{
    // Setting the domain already held must not delete it, or the emitter would keep a dangling
    // pointer. Null is accepted and leaves the emitter without a shape.
    if (domain != m_domain)
        delete m_domain;
    m_domain = domain;
}

bool VeDomainEmitter::SetAddEmitterVelocity(VeParameter* scale)
{
    if (!VeReplaceParameter(m_emitterVelocityScale, scale))
        return false;
    // Reached only once the new scale is accepted, so a refused call leaves both the flag and the
    // old scale as they were.
    m_addEmitterVelocity = true;
    return true;
}

int32_t VeDomainEmitter::Emit(double time)
{
    if (!m_simulator)
        return 0;
    // Equal times pass this test and give a step of 0. The carry is kept when time goes back.
    if (m_lastTime > time)
    {
        // Time went backwards: the next call measures from 0.
        m_lastTime = 0.0;
        return 0;
    }
    // The global scale stretches the step only; the rate and the other parameters are still read
    // at the unscaled time.
    const double dt = (time - m_lastTime) * (double)VeParticleSystem::GetGlobalSimulationTimeScale();
    m_lastTime = time;

    // The whole particles due, the fraction carried to the next call.
    const float rate = m_emissionRate->GetScalar(m_emissionRate->WrapTime(time));
    // With a rate of 30, a step of 0.05 and a carry of 0.25, 1.75 are due: one particle now and
    // 0.75 carried. The next equal step has 2.25 due and gives two.
    const double due = (double)rate * dt + (double)m_carry;
    int64_t n = 0;
    // An infinite or NaN amount would stay in the carry and spoil all later calls, so it counts as
    // nothing and clears the carry.
    if (std::isfinite(due))
    {
        const double whole = std::trunc(due);
        m_carry = (float)(due - whole);
        // The cap comes before the cast because converting a double too large for the integer type
        // is undefined.
        n = whole > (double)INT_MAX ? INT_MAX : (int64_t)whole;
    }
    else
        m_carry = 0.0f;

    // Never more than the free slots; a negative count is none.
    const uint32_t capacity = m_simulator->GetMaxParticles();
    const uint32_t live = m_simulator->GetNumParticles();
    // The comparison keeps the unsigned subtraction from wrapping when the simulator is full. With
    // 98 of 100 slots live and 5 due, 2 are made; the other 3 are dropped, not carried.
    const int64_t freeSlots = live < capacity ? (int64_t)capacity - live : 0;
    if (n > freeSlots)
        n = freeSlots;
    if (n < 0)
        n = 0;
    // With a limit of 100 and 95 already emitted, 10 due become 5.
    if (m_maxParticles > 0 && (int64_t)m_emittedCount + n > m_maxParticles)
        n = (int64_t)m_maxParticles - m_emittedCount;

    // Tested after the time and carry have moved on, so a shape set later does not release a
    // backlog. The flag limits the message to one per emitter.
    if (!m_domain)
    {
        if (!m_reportedNoDomain)
        {
            m_reportedNoDomain = true;
            VeLogManager::GetRef()->Log("Shape emitter has no shape: " + m_name, VE_LOG_ERROR, __FILE__, __LINE__);
        }
        return 0;
    }
    // A limit lowered below the emitted count makes n negative, which the unsigned loop bound
    // would turn into a huge count. An emitter without a limit goes on even with n at 0, so its
    // transform and domain still follow the time.
    if (m_maxParticles > 0 && n <= 0)
        return 0;

    // GetVelocity updates the transform to the time.
    const VeVector3 emitterVelocity = m_transform.GetVelocity(time);
    // The orientation: the axes of the current matrix without their scale.
    VeMatrix4 orientation = m_transform.GetMatrix();
    // Removing the scale makes the emitter turn particle velocities without lengthening them.
    // Positions do get the scale, through the full matrix passed to the domain.
    for (int c = 0; c < 3; ++c)
    {
        VeVector4 column = orientation.GetColumn(c);
        column.Normalize();
        orientation.SetColumn(c, column);
    }
    // Must stay after GetVelocity and before Generate, so that points are drawn from the shape as
    // placed at this time.
    m_domain->SetTransform(m_transform.GetMatrix(), m_transform.GetInverseMatrix());

    VeParticleAttributeParameters& a = m_attributes;
    const VeParticleAttributeLayout& position = m_simulator->GetAttributeLayout(S::POSITION);
    const VeParticleAttributeLayout& oldPosition = m_simulator->GetAttributeLayout(S::OLD_POSITION);
    const VeParticleAttributeLayout& rotation = m_simulator->GetAttributeLayout(S::ROTATION);
    const VeParticleAttributeLayout& velocity = m_simulator->GetAttributeLayout(S::VELOCITY);
    const VeParticleAttributeLayout& color = m_simulator->GetAttributeLayout(S::COLOR);
    const VeParticleAttributeLayout& totalLifetime = m_simulator->GetAttributeLayout(S::TOTAL_LIFETIME);
    const VeParticleAttributeLayout& lifetime = m_simulator->GetAttributeLayout(S::LIFETIME);
    const VeParticleAttributeLayout& timeScale = m_simulator->GetAttributeLayout(S::TIME_SCALE);
    const VeParticleAttributeLayout& size = m_simulator->GetAttributeLayout(S::SIZE);
    const VeParticleAttributeLayout& texFrame = m_simulator->GetAttributeLayout(S::TEX_FRAME);

    // Every parameter read at its own wrapped time.
    float wrapped[S::NUM_ATTRIBUTES];
    // A disabled attribute's parameter is not touched; its 0 is a filler that the loop below does
    // not read.
    for (uint32_t k = 0; k < S::NUM_ATTRIBUTES; ++k)
        wrapped[k] = a.IsEnabled(k) ? a.Get(k)->WrapTime(time) : 0.0f;
    const float scaleTime = m_emitterVelocityScale->WrapTime(time);
    const float zero = 0.0f;
    const float one = 1.0f;

    // With 98 live and n at 2, slots 98 and 99 are written. The caller learns of them from the
    // returned count.
    const uint32_t first = live;
    for (uint32_t k = 0; k < (uint32_t)n; ++k)
    {
        const uint32_t i = first + k;
        VeVector3 p = m_domain->Generate();
        // Spread along the emitter's path during the step.
        const float u = (float)VeRandom::NextFloat();
        // With a draw of 0.25, a step of 0.1 and a velocity of 10 along x, the point moves back by
        // 0.25. Without this, a fast emitter would leave a separate clump at each step.
        p = p - emitterVelocity * (u * (float)dt);
        Store(position, i, &p.x, S::POSITION);
        // Both positions start equal, so the new particle shows no movement yet.
        Store(oldPosition, i, &p.x, S::OLD_POSITION);

        float v[4];
        if (a.IsEnabled(S::ROTATION))
        {
            a.Get(S::ROTATION)->GetVector4(v, wrapped[S::ROTATION]);
            Store(rotation, i, v, S::ROTATION);
        }
        if (a.IsEnabled(S::VELOCITY))
        {
            a.Get(S::VELOCITY)->GetVector3(v, wrapped[S::VELOCITY]);
            // The parameter's velocity is relative to the emitter's axes and is turned first; the
            // emitter's own velocity is added unturned. A scale of 0.5 adds half of it.
            VeVector3 turned = orientation * VeVector3(v[0], v[1], v[2]);
            if (m_addEmitterVelocity)
                turned = turned + emitterVelocity * m_emitterVelocityScale->GetScalar(scaleTime);
            Store(velocity, i, &turned.x, S::VELOCITY);
        }
        if (a.IsEnabled(S::COLOR))
        {
            a.Get(S::COLOR)->GetVector4(v, wrapped[S::COLOR]);
            Store(color, i, v, S::COLOR);
        }
        if (a.IsEnabled(S::LIFETIME))
        {
            // The LIFETIME parameter supplies the total lifetime, while the LIFETIME attribute
            // itself starts at 0.
            const float lifespan = a.Get(S::LIFETIME)->GetScalar(wrapped[S::LIFETIME]);
            Store(totalLifetime, i, &lifespan, S::TOTAL_LIFETIME);
            Store(lifetime, i, &zero, S::LIFETIME);
        }
        // Time scale and size fall back to 1 when disabled; the other optional attributes are then
        // left unwritten.
        if (a.IsEnabled(S::TIME_SCALE))
        {
            const float scale = a.Get(S::TIME_SCALE)->GetScalar(wrapped[S::TIME_SCALE]);
            Store(timeScale, i, &scale, S::TIME_SCALE);
        }
        else
            Store(timeScale, i, &one, S::TIME_SCALE);
        if (a.IsEnabled(S::SIZE))
        {
            const float s = a.Get(S::SIZE)->GetScalar(wrapped[S::SIZE]);
            Store(size, i, &s, S::SIZE);
        }
        else
            Store(size, i, &one, S::SIZE);
        if (a.IsEnabled(S::TEX_FRAME))
        {
            const float frame = a.Get(S::TEX_FRAME)->GetScalar(wrapped[S::TEX_FRAME]);
            Store(texFrame, i, &frame, S::TEX_FRAME);
        }
    }
    // The count only grows; it stops at the largest 32-bit value.
    m_emittedCount = m_emittedCount > INT_MAX - (int32_t)n ? INT_MAX : m_emittedCount + (int32_t)n;
    return (int32_t)n;
}
