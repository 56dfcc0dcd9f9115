#pragma once
// The API-independent part of an effect's sampler: its name, effect, the
// texture slot it reads and its annotations. The API sampler turns the
// sampler states into a sampler object.

#include <cstdint>

#include "EffectManager/VeRenderStateTable.h"
#include "foundation/VeString.h"
#include "foundation/VeVector.h"

class VeAnnotationMap;
class VeEffect;
class VeTextureSlot;

class VeSampler
{
public:
    // Takes ownership of annotations (may be null); no texture slot yet.
    VeSampler(const VeString& name, VeEffect* effect, VeAnnotationMap* annotations);
    virtual ~VeSampler();

    virtual void SetTextureSlot(VeTextureSlot* slot) { textureSlot = slot; }
    // One state of the sampler-state table, in the form of its value kind.
    virtual bool AddSamplerState(uint32_t stateId, const VeVector4& value) = 0;
    virtual bool AddSamplerState(uint32_t stateId, float value) = 0;
    virtual bool AddSamplerState(uint32_t stateId, VeStateValueId value) = 0;
    virtual bool AddSamplerState(uint32_t stateId, int32_t value) = 0;
    virtual bool AddSamplerState(uint32_t stateId, bool value) = 0;
    // Makes the API sampler object once the sampler is complete.
    virtual bool CreateResource() { return true; }

    const VeString& GetName() const { return name; }
    VeEffect* GetEffect() const { return effect; }
    VeTextureSlot* GetTextureSlot() const { return textureSlot; }
    VeAnnotationMap* GetAnnotations() const { return annotations; }

protected:
    VeString name;
    VeEffect* effect;
    VeTextureSlot* textureSlot;
    VeAnnotationMap* annotations;

private:
    VeSampler(const VeSampler&) = delete;
    VeSampler& operator=(const VeSampler&) = delete;
};
