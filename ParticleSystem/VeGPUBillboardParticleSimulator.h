#pragma once
// The simulator of "GPUBillboard" particle systems. All particles live in
// GPU vertex buffers and the whole simulation runs in the system's effect:
// each step draws every particle slot as a point through a technique whose
// geometry stage streams the new state into a second buffer, and the two
// buffers swap roles every step. The CPU only prepares the effect's inputs:
// a first "RunUp" pass that seeds the buffers, a "Count" pass that measures
// how full the particle buffer is (through a count texture reduced by mip
// generation to one texel), and the "UpdatePosition" pass with the step's
// values, the actions' and the emitters' parameters.

#include <cstdint>

#include "ParticleSystem/VeParticleSimulator.h"
#include "foundation/VeArray.h"
#include "foundation/VeString.h"
#include "graphics/VeGPUResourceView.h"
#include "graphics/VeGPUTexture.h"

class VeGPUBillboardParticleSimulator : public VeParticleSimulator
{
public:
    // The most vertices a simulator holds.
    static constexpr uint32_t MAX_VERTICES = 262152;

    explicit VeGPUBillboardParticleSimulator(VeParticleBufferManager* manager);
    ~VeGPUBillboardParticleSimulator() override;

    // Layout, buffers, the random and count textures; true when all exist.
    bool Initialize() override;
    // Every slot live again, from a fresh zero-filled initial buffer.
    bool SetWarmUpVB(VeGPUVertexBufferPtr vb, uint32_t count) override;
    // One step: the run-up first, later the count and update passes.
    void Run(double time) override;
    // The buffer the last update pass read: what is drawn.
    VeGPUVertexBufferPtr GetVB() override { return m_current; }
    bool Update(double time) override;
    void ReleaseDynamicBuffers() override {}
    bool AllocDynamicBuffers(VeParticleBufferManager*) override { return true; }
    uint32_t GetVertexSize() override { return m_vertexSize; }
    uint32_t GetParticleCount() override { return m_particleCount; }
    // Clears the ready flag and the host attribute buffer, gives the GPU
    // buffers back and allocates the host buffer for MaxParticles.
    bool AllocateBuffers() override;
    // The two buffers the steps write and read.
    virtual bool CreateStreamOutBuffers();
    // The GPU buffers, this simulator's count texture and views, and the
    // texture bindings (unbound from the effect).
    virtual void ReleaseBuffers();

    uint32_t GetVertexCapacity() const { return m_capacity; }
    uint32_t GetStepCount() const { return m_steps; }
    uint32_t GetCountTextureSide() const { return m_side; }
    float GetStepTime() const { return m_dt; }
    float GetRatioFull() const { return m_ratioFull; }
    float GetExtraSpace() const { return m_extraSpace; }
    float GetSeed() const { return m_seed; }
    const VeGPUVertexBufferPtr& GetInitialBuffer() const { return m_initial; }
    const VeGPUVertexBufferPtr& GetOtherBuffer() const { return m_other; }
    const VeGPUTexture2DArrayPtr& GetCountTexture() const { return m_countTexture; }
    const VeGPUTexture2DArrayPtr& GetRandomTexture() const { return m_randomTexture; }
    // The count texture the simulators share, and how many hold it.
    static VeGPUTexture2DArrayPtr GetSharedCountTexture();
    static uint32_t GetSharedCountTextureHolders();

private:
    struct TextureBinding
    {
        VeString name;
        VeGPUSamplingResourceViewPtr view;
    };

    bool MakeInitialBuffer();
    bool MakeRandomTexture();
    bool MakeCountTexture();
    void LeaveSharedCountTexture();
    void BindTextureBindings();
    void RunUpPass();
    void CountPass();
    void UpdatePass(double time);
    // The checks of a count or update pass, then Begin, the texture
    // bindings and "mVP"; false (logged) when the pass cannot run.
    bool BeginStepPass(const char* technique, uint32_t* passes);
    // Every pass of the begun technique draws the N points; false (the
    // technique ended, logged) when a pass fails.
    bool DrawPasses(uint32_t passes);
    void SetFloat(const char* name, float value);

    uint8_t* m_hostBuffer;
    uint32_t m_capacity;
    uint32_t m_steps;
    uint32_t m_side;
    float m_dt;
    float m_ratioFull;
    float m_extraSpace;
    float m_seed;
    VeGPUVertexBufferPtr m_initial;
    VeGPUVertexBufferPtr m_other;
    VeGPUVertexBufferPtr m_current;
    VeArray<TextureBinding> m_textureBindings;
    VeGPUTexture2DArrayPtr m_randomTexture;
    VeGPUTexture2DArrayPtr m_countTexture;
    VeGPURenderableResourceViewPtr m_countTarget;
    VeGPUSamplingResourceViewPtr m_countView;
    bool m_holdsShared;
    uint32_t m_sharedGeneration;
};
