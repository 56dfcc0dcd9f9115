#pragma once
// An emitter creates new particles in its simulator. The simulator owns its
// emitters, records itself in each one it adds, and asks every enabled
// emitter once per step to emit.

#include <cstdint>

class VeParticleSimulator;

class VeEmitter
{
public:
    VeEmitter() : m_simulator(nullptr), m_enabled(true) {}
    virtual ~VeEmitter() {}

    // Writes new particles at indices count, count + 1, ... of the simulator,
    // never beyond its maximum, and returns how many it wrote.
    virtual int32_t Emit(double time) = 0;

    VeParticleSimulator* GetSimulator() const { return m_simulator; }
    void SetSimulator(VeParticleSimulator* simulator) { m_simulator = simulator; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }

protected:
    VeParticleSimulator* m_simulator;
    bool m_enabled;

private:
    VeEmitter(const VeEmitter&) = delete;
    VeEmitter& operator=(const VeEmitter&) = delete;
};
