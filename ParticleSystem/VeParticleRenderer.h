#pragma once
// The base of the particle renderers: the effect, the textures the particle
// file names and the effect variables that particle parameters drive. It
// picks a technique for a draw request, binds its textures and uploads the
// parameter values at the system's time.

#include <cstdint>

#include "foundation/VeArray.h"
#include "foundation/VeCountedPtr.h"
#include "foundation/VeString.h"
#include "graphics/VeGPUResourceView.h"

class VeEffectParameter;
class VeGPUTexture;
class VeParameter;
class VeParticleSystem;

class VeParticleRenderer
{
public:
    VeParticleRenderer();
    // Deletes the parameters, binds an empty view to every slot it bound,
    // then releases the textures and the effect.
    virtual ~VeParticleRenderer();

    virtual bool Initialize(uint32_t maxParticles) = 0;
    // The first technique of the effect carrying one of the count
    // properties; true without drawing when there is none.
    virtual bool Draw(uint32_t count, const VeString* techniqueProperties, VeGPUVertexBufferPtr vb,
                      uint32_t particleCount);
    virtual bool Draw(const VeString& technique, VeGPUVertexBufferPtr vb, uint32_t particleCount) = 0;
    // With the renderer's own technique.
    virtual bool Draw(VeGPUVertexBufferPtr vb, uint32_t particleCount) = 0;

    // Stores the effect and looks every parameter's variable up in it again.
    void SetEffect(VeEffectPtr effect);
    const VeEffectPtr& GetEffect() const { return m_effect; }
    VeParticleSystem* GetOwner() const { return m_owner; }
    void SetOwner(VeParticleSystem* owner) { m_owner = owner; }

    // Binds the texture's default view to the slot at every draw and keeps
    // the texture.
    bool AddTexture(const VeString& slotName, VeCountedPtr<VeGPUTexture> texture);
    uint32_t GetNumTextures() const { return m_textures.GetCount(); }
    // The i-th texture added and its slot's name (i below GetNumTextures).
    const VeString& GetTextureSlotName(uint32_t i) const { return m_textureBindings[i].slotName; }
    const VeCountedPtr<VeGPUTexture>& GetTexture(uint32_t i) const { return m_textures[i]; }
    // Drives the effect variable of that name; takes the parameter only when
    // it returns true.
    bool AddEffectParameter(const VeString& name, VeParameter* parameter);
    void BindTextures();
    // Every parameter's value at its wrapped time into its variable.
    void UploadEffectParameters(double time);

    void SetTextureTiling(float u, float v)
    {
        m_textureTiling[0] = u;
        m_textureTiling[1] = v;
    }
    const float* GetTextureTiling() const { return m_textureTiling; }
    // The derived renderer's initialized flag.
    bool IsInitialized() const { return m_initialized; }
    uint32_t GetNumEffectParameters() const { return m_parameters.GetCount(); }

protected:
    struct TextureBinding
    {
        VeString slotName;
        VeGPUSamplingResourceViewPtr view;
    };
    struct EffectParameterRecord
    {
        VeString name;
        VeParameter* parameter;
        VeEffectParameter* variable;
    };

    VeEffectPtr m_effect;
    VeParticleSystem* m_owner;
    VeArray<TextureBinding> m_textureBindings;
    VeArray<VeCountedPtr<VeGPUTexture>> m_textures;
    VeArray<EffectParameterRecord> m_parameters;
    float m_textureTiling[2];
    bool m_initialized;

private:
    VeParticleRenderer(const VeParticleRenderer&) = delete;
    VeParticleRenderer& operator=(const VeParticleRenderer&) = delete;
};
