#pragma once
// The four particle actions: constant acceleration, random wander, damping
// towards a speed threshold, and attribute animation over a particle's age.
// Each owns its parameters; setting one deletes the one it replaces.

#include <cstdint>

#include "ParticleSystem/VeParticleAction.h"
#include "ParticleSystem/VeParticleAttributeParameters.h"

// Adds Accel x stepTime to every particle's velocity.
class VeConstAccelAction : public VeParticleAction
{
public:
    VeConstAccelAction();
    ~VeConstAccelAction() override;

    void BeginStep(double time, float stepTime) override;
    void Apply(int32_t particleIndex) override;
    // "<name>_Accel": the acceleration itself at the last step's time.
    void SetEffectParameters(VeEffectPtr effect) override;

    // Takes the parameter; null is refused.
    bool SetAccel(VeParameter* accel);
    VeParameter* GetAccel() const { return m_accel; }
    const float* GetStepIncrement() const { return m_increment; }
    double GetTime() const { return m_time; }

private:
    VeParameter* m_accel;
    float m_increment[3];
    double m_time;
};

// Adds a random offset of up to Magnitude x stepTime to every velocity
// component.
class VeWanderAction : public VeParticleAction
{
public:
    VeWanderAction();
    ~VeWanderAction() override;

    void BeginStep(double time, float stepTime) override;
    // Three draws per particle, also when the scale is 0.
    void Apply(int32_t particleIndex) override;
    // "<name>_Magnitude".
    void SetEffectParameters(VeEffectPtr effect) override;

    bool SetMagnitude(VeParameter* magnitude);
    VeParameter* GetMagnitude() const { return m_magnitude; }
    float GetStepScale() const { return m_scale; }

private:
    VeParameter* m_magnitude;
    float m_scale;
    double m_time;
};

// Slows particles faster than Threshold in proportion to Coefficient,
// never below Threshold within one step and never reversing them.
class VeDampingAction : public VeParticleAction
{
public:
    VeDampingAction();

    void BeginStep(double time, float stepTime) override;
    void Apply(int32_t particleIndex) override;
    // "<name>_Coefficient" and "<name>_Threshold".
    void SetEffectParameters(VeEffectPtr effect) override;

    void SetCoefficient(float coefficient) { m_coefficient = coefficient; }
    float GetCoefficient() const { return m_coefficient; }
    void SetThreshold(float threshold) { m_threshold = threshold; }
    float GetThreshold() const { return m_threshold; }

private:
    float m_coefficient;
    float m_threshold;
    float m_stepTime;
};

// Sets the rotation, colour, lifespan, size and texture frame of every
// particle from parameters read at the particle's age. A lifespan entry also
// restarts the age.
class VeAttribAnimAction : public VeParticleAction
{
public:
    VeAttribAnimAction();

    void Apply(int32_t particleIndex) override;
    // "<name>_Rotation", "_Color", "_Lifetime", "_Size" and "_TexFrame" of
    // the enabled entries, at time 0.
    void SetEffectParameters(VeEffectPtr effect) override;

    // The velocity entry is kept but animates nothing.
    VeParticleAttributeParameters& GetEntries() { return m_entries; }
    const VeParticleAttributeParameters& GetEntries() const { return m_entries; }

private:
    VeParticleAttributeParameters m_entries;
};
