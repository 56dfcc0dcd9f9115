#pragma once
// Helpers of the particle-system tests: effects loaded for real from texts
// written into a temporary directory on the effect manager's search path,
// and simulator, renderer, emitter and action subclasses that record what
// is asked of them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EffectManager/VeEffect.h"
#include "ParticleSystem/VeEmitter.h"
#include "ParticleSystem/VeParticleAction.h"
#include "ParticleSystem/VeParticleRenderer.h"
#include "ParticleSystem/VeParticleSimulator.h"
#include "scene/VeCamera.h"
#include "scene/VeCameraManager.h"
#include "tests/EffectManager/d3d10_effect_fixture.h"
#include "tests/EffectManager/effect_start_support.h"

namespace velko_test
{

// A camera at (0, 0, 5) looking at the origin, made the active one.
inline VeCamera* ActivateTestCamera()
{
    VeCamera* camera = VeCameraManager::GetRef().CreateCamera("view");
    camera->SetPosition(VePoint3(0, 0, 5));
    camera->SetLookAt(VePoint3(0, 0, 0), VeVector3(0, 1, 0));
    VeCameraManager::GetRef().SetActiveCamera(camera);
    return camera;
}

// The effect manager started on a temporary directory; Load writes an
// effect text there and loads it.
class ParticleEffectTest : public D3D10EffectTest
{
protected:
    void SetUp() override
    {
        D3D10EffectTest::SetUp();
        WriteGlobalEffects(dir, "Technique Wire { Pass P { FillMode = WIREFRAME } }\n");
        StartEffectManager(dir);
    }
    void TearDown() override
    {
        loaded.clear();
        D3D10EffectTest::TearDown();
    }
    VeEffectPtr Load(const std::string& name, const std::string& text)
    {
        WriteBytes(dir / name, text);
        VeEffectPtr effect = VeEffectManager::GetRef()->LoadEffect(name.c_str());
        EXPECT_TRUE(effect.IsValid()) << text;
        loaded.push_back(effect);
        return effect;
    }

    TempDir dir;
    std::vector<VeEffectPtr> loaded;
};

// Counts the deletions of the emitters and actions below.
struct Deletions
{
    int emitters = 0;
    int actions = 0;
};

class CountingEmitter : public VeEmitter
{
public:
    explicit CountingEmitter(Deletions* d = nullptr) : deletions(d) {}
    ~CountingEmitter() override
    {
        if (deletions)
            ++deletions->emitters;
    }
    int32_t Emit(double) override { return 0; }
    Deletions* deletions;
};

class CountingAction : public VeParticleAction
{
public:
    explicit CountingAction(Deletions* d = nullptr) : deletions(d) {}
    ~CountingAction() override
    {
        if (deletions)
            ++deletions->actions;
    }
    void Apply(int32_t) override {}
    void SetEffectParameters(VeEffectPtr) override {}
    Deletions* deletions;
};

// Records Run, Update and Initialize; Initialize answers initResult unless
// it is told to run the base.
class RecordingSimulator : public VeParticleSimulator
{
public:
    RecordingSimulator() : VeParticleSimulator(nullptr) {}
    bool Initialize() override
    {
        ++initializeCalls;
        return useBaseInitialize ? VeParticleSimulator::Initialize() : initResult;
    }
    bool SetWarmUpVB(VeGPUVertexBufferPtr, uint32_t) override { return true; }
    void Run(double time) override { runs.push_back(time); }
    VeGPUVertexBufferPtr GetVB() override { return VeGPUVertexBufferPtr(); }
    bool Update(double time) override
    {
        updates.push_back(time);
        return true;
    }
    uint32_t GetVertexSize() override { return m_vertexSize; }
    uint32_t GetParticleCount() override { return m_particleCount; }

    void SetCount(uint32_t count) { m_particleCount = count; }
    void SetReady(bool ready) { m_ready = ready; }

    std::vector<double> runs;
    std::vector<double> updates;
    int initializeCalls = 0;
    bool initResult = true;
    bool useBaseInitialize = false;
};

// Records the technique form of Draw and Initialize.
class RecordingRenderer : public VeParticleRenderer
{
public:
    using VeParticleRenderer::Draw;
    bool Initialize(uint32_t maxParticles) override
    {
        initializedWith.push_back(maxParticles);
        m_initialized = true;
        return true;
    }
    bool Draw(const VeString& technique, VeGPUVertexBufferPtr, uint32_t particleCount) override
    {
        draws.push_back(std::string(technique.GetText()) + "/" + std::to_string(particleCount));
        return true;
    }
    bool Draw(VeGPUVertexBufferPtr, uint32_t particleCount) override
    {
        draws.push_back("default/" + std::to_string(particleCount));
        return true;
    }
    std::vector<uint32_t> initializedWith;
    std::vector<std::string> draws;
};

}  // namespace velko_test
