#pragma once
// Accumulates a model's weighted morph targets on the GPU: one full-target
// quad per active target, drawn additively with
// "Global/gBlendShapeAnimation.vefx" into a float render target of the
// morph-target texture's size (texture mode), or into a renderable vertex
// buffer where the device layer has one (vertex-buffer mode). The animated
// model writes one weight per target before each accumulation; the chunks
// then read the accumulated offsets.

#include <cstdint>

#include "EffectManager/VeEffect.h"
#include "foundation/VeArray.h"
#include "foundation/VeCountedPtr.h"
#include "graphics/VeGPUBuffer.h"
#include "graphics/VeGPUResourceView.h"
#include "graphics/VeGPUTexture.h"

class VeEffectParameter;
class VeMorphTargetInfo;
class VeTextureSlot;

class VeMorphTargetBlender
{
public:
    VeMorphTargetBlender();
    virtual ~VeMorphTargetBlender() {}

    // False after an error; the blender is then not to be used.
    bool Initialize(VeGPUTexturePtr morphTargets, const VeMorphTargetInfo& info, bool vertexBufferMode);
    // Clears the output and adds every active target, weighted; the render
    // state it changes is restored.
    void Accumulate();

    // One weight per target, in target order.
    VeArray<float>& GetWeights() { return m_weights; }
    VeCountedPtr<VeGPUVertexBuffer> GetOutputVertexBuffer() const { return m_outputVertexBuffer; }
    VeCountedPtr<VeGPUTexture2DArray> GetOutputTexture() const { return m_outputTexture; }

    // The most quads one accumulation draws.
    static const uint32_t kMaxQuads = 254;

private:
    VeMorphTargetBlender(const VeMorphTargetBlender&) = delete;
    VeMorphTargetBlender& operator=(const VeMorphTargetBlender&) = delete;

    // Fills the entries (index, weight, 0, 0) of the active targets; their
    // count.
    uint32_t ActiveEntries();

    VeCountedPtr<VeGPUVertexBuffer> m_outputVertexBuffer;
    VeCountedPtr<VeGPUTexture2DArray> m_outputTexture;
    VeGPURenderableResourceViewPtr m_outputView;
    VeGPUTexturePtr m_morphTargets;
    VeCountedPtr<VeGPUVertexBuffer> m_quadVertices;
    VeGPUIndexBufferPtr m_quadIndices;
    VeEffectPtr m_effect;
    VeEffectParameter* m_sliceCount;
    VeEffectParameter* m_indexAndWeight;
    VeTextureSlot* m_targetSlot;
    VeArray<float> m_weights;
    VeArray<float> m_entries; // four floats per active target
};
