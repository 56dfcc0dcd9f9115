#pragma once
// The shape emitter: new particles start at random points of a domain placed
// by the emitter's transform, spread along the emitter's path during the
// step, with their attributes drawn from the emitter's parameters.

#include <cstdint>

#include "ParticleSystem/VeEmitter.h"

class VeDomain;

class VeDomainEmitter : public VeEmitter
{
public:
    VeDomainEmitter();
    // Deletes the domain and the scale parameter.
    ~VeDomainEmitter() override;

    // Creates the particles due since the last call at the simulator's first
    // free indices. Time going backwards restarts the count from 0.
    int32_t Emit(double time) override;

    // Takes the domain, deleting the old one.
    void SetDomain(VeDomain* domain);
    VeDomain* GetDomain() const { return m_domain; }
    // Adds the emitter's velocity, scaled by the parameter (taken; null is
    // refused), to the velocity of new particles.
    bool SetAddEmitterVelocity(VeParameter* scale);
    bool GetAddEmitterVelocity() const { return m_addEmitterVelocity; }
    VeParameter* GetEmitterVelocityScale() const { return m_emitterVelocityScale; }
    double GetLastTime() const { return m_lastTime; }
    float GetCarry() const { return m_carry; }

private:
    VeDomain* m_domain;
    double m_lastTime;
    float m_carry;
    bool m_addEmitterVelocity;
    VeParameter* m_emitterVelocityScale;
    bool m_reportedNoDomain;
};
