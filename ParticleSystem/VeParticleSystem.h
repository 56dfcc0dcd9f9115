#pragma once
// One named particle effect: a simulator and a renderer that share an
// effect, an optional transform that places the particles in the world, and
// the switches that decide whether and when it is simulated. It is a scene
// object, updated by time and drawn like a model. The class also holds the
// two process-wide simulation settings.

#include <cstdint>

#include "foundation/VeCountedPtr.h"
#include "foundation/VeString.h"
#include "scene/VeObject.h"

class VeParticleRenderer;
class VeParticleSimulator;
class VeTransform;

class VeParticleSystem : public VeObject
{
public:
    enum PsType : int32_t
    {
        GPU_BILLBOARD = 1,
        CPU_BILLBOARD = 2
    };

    // Takes the simulator and the renderer (either may be null) and becomes
    // their owner.
    VeParticleSystem(const VeString& name, int32_t type, VeParticleSimulator* simulator,
                     VeParticleRenderer* renderer);
    ~VeParticleSystem() override;

    // The simulator's live count and vertex buffer handed to the renderer.
    bool Draw(uint32_t count, const VeString* techniqueProperties) override;
    bool Draw(const VeString& technique) override;
    bool Draw() override;
    // Not supported: logs it and returns true.
    bool DrawIndexedTessellated(const VeString& technique, float tessellationFactor) override;
    bool HasMatchingTechnique(uint32_t count, const VeString* techniqueProperties) override;
    VeObjectType GetObjectType() override { return VE_OBJECT_PARTICLE_SYSTEM; }
    bool UpdateObject(double time) override;
    // The renderer, then the simulator, then the system.
    virtual void SetEffect(VeEffectPtr effect);
    // Takes the new effect when the system's is the old one.
    void OnEffectReload(VeEffectPtr oldEffect, VeEffectPtr newEffect) override;

    // The simulator's Initialize, then the renderer's with MaxParticles.
    bool Initialize();
    bool IsInitialized() const { return m_initialized; }
    // The renderer is initialized and the simulator ready.
    bool IsValid() const;
    VeParticleSimulator* GetSimulatorPtr() const { return m_simulator; }
    VeParticleRenderer* GetRendererPtr() const { return m_renderer; }
    int32_t GetType() const { return m_type; }
    const VeString& GetSystemName() const { return m_systemName; }
    const VeEffectPtr& GetEffect() const { return m_effect; }

    // Takes the transform, deleting an earlier one.
    void SetTransform(VeTransform* transform);
    VeTransform* GetTransform() const { return m_transform; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool GetUpdateWhenCulled() const { return m_updateWhenCulled; }
    void SetUpdateWhenCulled(bool update) { m_updateWhenCulled = update; }
    // The time of the last UpdateObject.
    double GetTime() const { return m_time; }

    // The box of the particle positions after a simulation step, moved by
    // the transform, becomes the system's bounding box.
    void UpdateBounds(const VeBoundingBox& simulatorBox);
    // The transform's matrix at the system's time (the identity without
    // one) into an effect-parameter buffer: rows 0 to 2 (48 bytes)
    // transposed, else the 64 bytes as stored.
    bool CopyParticleTransform(void* out, uint32_t byteCount, bool transposed);

    static void SetGlobalSimulationTimeScale(float scale) { ms_globalTimeScale = scale; }
    static float GetGlobalSimulationTimeScale() { return ms_globalTimeScale; }
    static void SetNumSimulationStepsPerFrame(uint32_t steps) { ms_stepsPerFrame = steps; }
    static uint32_t GetNumSimulationStepsPerFrame() { return ms_stepsPerFrame; }

private:
    int32_t m_type;
    VeString m_systemName;
    VeEffectPtr m_effect;
    VeParticleRenderer* m_renderer;
    VeParticleSimulator* m_simulator;
    bool m_enabled;
    bool m_updateWhenCulled;
    bool m_initialized;
    double m_time;
    VeTransform* m_transform;

    static float ms_globalTimeScale;
    static uint32_t ms_stepsPerFrame;
};
