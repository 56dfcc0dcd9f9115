#pragma once
// An action changes particles once per simulation step. The simulator owns
// its actions in the order added and hands itself to each; a CPU simulator
// has every enabled action prepare the step and then apply it to each
// particle the step touches, a GPU simulator has it upload its values.

#include <cstdint>

#include "foundation/VeCountedPtr.h"
#include "foundation/VeString.h"

class VeParticleSimulator;

class VeParticleAction
{
public:
    // The kinds share their numbering with the emitter kinds (Shape is 4).
    enum Kind : int32_t
    {
        CONST_ACCEL = 7,
        WANDER = 8,
        DAMPING = 11,
        ATTRIB_ANIM = 13
    };

    explicit VeParticleAction(int32_t kind = 0) : m_simulator(nullptr), m_kind(kind), m_enabled(true) {}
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
    // Writes the action's values to the effect parameters named
    // "<name>_<value>"; names the effect lacks are skipped.
    virtual void SetEffectParameters(VeEffectPtr effect) = 0;
    virtual void EndStep() {}

    VeParticleSimulator* GetSimulator() const { return m_simulator; }
    int32_t GetKind() const { return m_kind; }
    const VeString& GetName() const { return m_name; }
    void SetName(const VeString& name) { m_name = name; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }

protected:
    VeParticleSimulator* m_simulator;
    VeString m_name;
    int32_t m_kind;
    bool m_enabled;

private:
    VeParticleAction(const VeParticleAction&) = delete;
    VeParticleAction& operator=(const VeParticleAction&) = delete;
};
