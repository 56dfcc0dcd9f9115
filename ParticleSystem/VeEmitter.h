#pragma once
// An emitter creates new particles in its simulator. The simulator owns its
// emitters, records itself in each one it adds, and asks every enabled
// emitter once per step to emit. An emitter holds one parameter per particle
// attribute for the particles it creates, its emission rate, a limit on the
// particles it creates in its life, and its placement.

#include <cstdint>

#include "ParticleSystem/VeParticleAttributeParameters.h"
#include "ParticleSystem/VeTransform.h"
#include "foundation/VeCountedPtr.h"
#include "foundation/VeString.h"

class VeParameter;
class VeParticleSimulator;

class VeEmitter
{
public:
    enum Kind : int32_t
    {
        SHAPE = 4
    };

    explicit VeEmitter(int32_t kind = SHAPE);
    // Deletes the owned parameters.
    virtual ~VeEmitter();

    // Writes new particles at indices count, count + 1, ... of the simulator,
    // never beyond its maximum, and returns how many it wrote.
    virtual int32_t Emit(double time) = 0;

    // "<name>_Transform": the transform's current matrix at the time, when
    // the effect has that parameter.
    void SetEffectParameters(const VeEffectPtr& effect, double time);

    VeParticleSimulator* GetSimulator() const { return m_simulator; }
    void SetSimulator(VeParticleSimulator* simulator) { m_simulator = simulator; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    int32_t GetKind() const { return m_kind; }
    const VeString& GetName() const { return m_name; }
    void SetName(const VeString& name) { m_name = name; }

    // The parameters of the new particles' attributes.
    VeParticleAttributeParameters& GetAttributes() { return m_attributes; }
    const VeParticleAttributeParameters& GetAttributes() const { return m_attributes; }
    // Particles per second; takes the parameter, null is refused.
    bool SetEmissionRate(VeParameter* rate) { return VeReplaceParameter(m_emissionRate, rate); }
    VeParameter* GetEmissionRate() const { return m_emissionRate; }
    // The most particles created in the emitter's life; 0 or less: no limit.
    void SetMaxParticles(int32_t maxParticles) { m_maxParticles = maxParticles; }
    int32_t GetMaxParticles() const { return m_maxParticles; }
    int32_t GetEmittedCount() const { return m_emittedCount; }

    VeTransform& GetTransform() { return m_transform; }
    const VeTransform& GetTransform() const { return m_transform; }
    void SetTransform(const VeTransform& transform) { m_transform = transform; }

protected:
    VeParticleAttributeParameters m_attributes;
    VeParticleSimulator* m_simulator;
    VeParameter* m_emissionRate;
    int32_t m_maxParticles;
    int32_t m_emittedCount;
    VeString m_name;
    int32_t m_kind;
    bool m_enabled;
    VeTransform m_transform;

private:
    VeEmitter(const VeEmitter&) = delete;
    VeEmitter& operator=(const VeEmitter&) = delete;
};
