#pragma once
// An action changes particles once per simulation step. The simulator owns
// its actions in the order added and hands itself to each; a CPU simulator
// has every enabled action prepare the step and then apply it to each
// particle the step touches, a GPU simulator has it upload its values.

#include <cstdint>

#include "foundation/VeCountedPtr.h"

class VeParticleSimulator;

class VeParticleAction
{
public:
    VeParticleAction() : m_simulator(nullptr), m_enabled(true) {}
    virtual ~VeParticleAction() {}

    virtual void SetSimulator(VeParticleSimulator* simulator) { m_simulator = simulator; }
    // time: the time the step runs to; stepTime: the simulated time the
    // particles it touches have seen.
    virtual void BeginStep(double time, float stepTime)
    {
        (void)time;
        (void)stepTime;
    }
    virtual void Apply(int32_t particleIndex) = 0;
    virtual void SetEffectParameters(VeEffectPtr effect) = 0;
    virtual void EndStep() {}

    VeParticleSimulator* GetSimulator() const { return m_simulator; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }

protected:
    VeParticleSimulator* m_simulator;
    bool m_enabled;

private:
    VeParticleAction(const VeParticleAction&) = delete;
    VeParticleAction& operator=(const VeParticleAction&) = delete;
};
