#pragma once
// A screen quad: one rectangle spanning -1 to 1 in x and y at z = 1, drawn
// as a triangle strip with an effect a draw script names. The quad binds
// nothing but its own vertex and index buffers, so its effect must take
// every texture from a "BindRT" binder and declare exactly the quad's
// vertex layout; CreateQuad checks both before it makes a quad.

#include <cstdint>

#include "EffectManager/VeEffectReloadListener.h"
#include "foundation/VeCountedPtr.h"
#include "scene/VeDrawableObject.h"

class VeGPUIndexBuffer;
class VeGPUVertexBuffer;

class VeQuad : public VeDrawableObject, public VeEffectReloadListener
{
public:
    // The quad of the effect file, or null (logged) when the effect does not
    // load, is refused, or the buffers cannot be made. The caller owns it.
    static VeQuad* CreateQuad(const VeString& effectFile);
    // Every texture slot carries "BindRT"; exactly one stream, "QuadStream",
    // of a float3 element then a float2 element. Logs the first failure.
    static bool ValidateEffect(const VeEffectPtr& effect);

    // Leaves the reload listeners (when the effect manager still exists) and
    // releases the effect and the buffers.
    ~VeQuad() override;

    // Draws nothing and gives true when no technique has the properties.
    bool Draw(uint32_t count, const VeString* techniqueProperties) override;
    // False when the effect refuses the technique or a pass.
    bool Draw(const VeString& technique) override;
    // The technique "Default".
    bool Draw() override;
    // Not supported: an error, nothing drawn, true.
    bool DrawIndexedTessellated(const VeString& technique, float tessellationFactor) override;
    bool HasMatchingTechnique(uint32_t count, const VeString* techniqueProperties) override;
    // Takes the new effect as it is, without validating it again.
    void OnEffectReload(VeEffectPtr oldEffect, VeEffectPtr newEffect) override;

    const VeEffectPtr& GetEffect() const { return m_effect; }

private:
    // Registers the quad as a reload listener.
    VeQuad();
    VeQuad(const VeQuad&) = delete;
    VeQuad& operator=(const VeQuad&) = delete;

    // The four vertices and indices; false when a buffer cannot be made.
    bool CreateGeometry();

    VeEffectPtr m_effect;
    VeCountedPtr<VeGPUVertexBuffer> m_vertexBuffer;
    VeCountedPtr<VeGPUIndexBuffer> m_indexBuffer;
};
