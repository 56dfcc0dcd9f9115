#pragma once
// An effect's sampler on Direct3D 10: the sampler states of its block become
// a sampler description, and at the end of the block a sampler-state object
// that the passes whose shaders use the sampler bind.

#include <d3d10.h>

#include "EffectManager/VeSampler.h"

class VeD3D10Sampler : public VeSampler
{
public:
    // With a default sampler its whole description is copied; without one:
    // trilinear, wrapping three times, no bias or anisotropy, comparison
    // always, black border, levels of detail from 0 to the largest float.
    VeD3D10Sampler(const VeString& name, VeEffect* effect, VeAnnotationMap* annotations,
                   const VeD3D10Sampler* defaultSampler);
    ~VeD3D10Sampler() override;

    bool AddSamplerState(uint32_t stateId, const VeVector4& value) override;
    bool AddSamplerState(uint32_t stateId, float value) override;
    // Only the value ids of the state's own list are taken; any other value
    // is refused and changes nothing.
    bool AddSamplerState(uint32_t stateId, VeStateValueId value) override;
    bool AddSamplerState(uint32_t stateId, int32_t value) override;
    // No sampler state is a bool: warns and succeeds.
    bool AddSamplerState(uint32_t stateId, bool value) override;
    // Makes the state object from the description (releasing an earlier one).
    bool CreateResource() override;

    const D3D10_SAMPLER_DESC& GetDescription() const { return description; }
    // Null before CreateResource and after a failure; no new reference.
    ID3D10SamplerState* GetSamplerState() const { return samplerState; }

private:
    D3D10_SAMPLER_DESC description;
    ID3D10SamplerState* samplerState;
};
