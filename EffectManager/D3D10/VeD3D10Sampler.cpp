/*
 * Collects sampler states in a Direct3D 10 sampler description and turns that description into a
 * sampler-state object. The AddSamplerState overloads are split by value type; apart from the bool
 * one, each logs and refuses an id it does not handle and leaves the description as it was. Adding
 * a state writes the description alone, so a state added after CreateResource does not reach the
 * object until CreateResource runs again.
 */
#include "EffectManager/D3D10/VeD3D10Sampler.h"

#include <cfloat>

#include "EffectManager/D3D10/VeD3D10StateValues.h"
#include "foundation/VeLogManager.h"
#include "graphics/D3D10/VeD3D10Device.h"

namespace
{
void LogError(const char* text)
{
    VeLogManager::GetRef()->Log(VeString(text), VE_LOG_ERROR, __FILE__, __LINE__);
}

// Logs and returns false, so an overload can refuse an id in a single return statement.
bool WrongKind()
{
    LogError("Calling AddSamplerState() with state ID not supported by DX10");
    return false;
}
}  // namespace

VeD3D10Sampler::VeD3D10Sampler(const VeString& name, VeEffect* effect, VeAnnotationMap* annotations,
                               const VeD3D10Sampler* defaultSampler)
    : VeSampler(name, effect, annotations), samplerState(nullptr)
{
    // Just the description is taken over. samplerState stays null, so the new sampler needs its
    // own CreateResource before it has an object to bind.
    if (defaultSampler)
    {
        description = defaultSampler->description;
        return;
    }
    description.Filter = D3D10_FILTER_MIN_MAG_MIP_LINEAR;
    description.AddressU = D3D10_TEXTURE_ADDRESS_WRAP;
    description.AddressV = D3D10_TEXTURE_ADDRESS_WRAP;
    description.AddressW = D3D10_TEXTURE_ADDRESS_WRAP;
    description.MipLODBias = 0.0f;
    description.MaxAnisotropy = 0;
    description.ComparisonFunc = D3D10_COMPARISON_ALWAYS;
    for (float& c : description.BorderColor)
        c = 0.0f;
    description.MinLOD = 0.0f;
    description.MaxLOD = FLT_MAX;
}

VeD3D10Sampler::~VeD3D10Sampler()
{
    if (samplerState)
        samplerState->Release();
}

bool VeD3D10Sampler::AddSamplerState(uint32_t stateId, const VeVector4& value)
{
    if (stateId != VE_SS_BORDER_COLOR)
        return WrongKind();
    description.BorderColor[0] = value.x;
    description.BorderColor[1] = value.y;
    description.BorderColor[2] = value.z;
    description.BorderColor[3] = value.w;
    return true;
}

bool VeD3D10Sampler::AddSamplerState(uint32_t stateId, float value)
{
    switch (stateId)
    {
    case VE_SS_MIN_LOD:
        description.MinLOD = value;
        return true;
    case VE_SS_MAX_LOD:
        description.MaxLOD = value;
        return true;
    case VE_SS_MIP_LOD_BIAS:
        description.MipLODBias = value;
        return true;
    default:
        return WrongKind();
    }
}

bool VeD3D10Sampler::AddSamplerState(uint32_t stateId, VeStateValueId value)
{
    using namespace VeD3D10StateValues;
    uint32_t constant = 0;
    switch (stateId)
    {
    case VE_SS_FILTER:
        // A value outside the filter list returns before the description is written, so the
        // earlier filter stays in force.
        if (!Translate(value, FILTER_FIRST, FILTER_LAST, constant))
            return false;
        description.Filter = D3D10_FILTER(constant);
        return true;
    case VE_SS_ADDRESS_U:
    case VE_SS_ADDRESS_V:
    case VE_SS_ADDRESS_W:
    {
        if (!Translate(value, ADDRESS_FIRST, ADDRESS_LAST, constant))
            return false;
        // The index relies on the ids for U, V and W being consecutive in that order:
        // VE_SS_ADDRESS_V gives index 1 and so writes AddressV. Renumbering the ids would write
        // the wrong axis or run past the array.
        D3D10_TEXTURE_ADDRESS_MODE* modes[] = {&description.AddressU, &description.AddressV, &description.AddressW};
        *modes[stateId - VE_SS_ADDRESS_U] = D3D10_TEXTURE_ADDRESS_MODE(constant);
        return true;
    }
    case VE_SS_COMPARISON_FUNC:
        if (!Translate(value, COMPARISON_FIRST, COMPARISON_LAST, constant))
            return false;
        description.ComparisonFunc = D3D10_COMPARISON_FUNC(constant);
        return true;
    default:
        return WrongKind();
    }
}

bool VeD3D10Sampler::AddSamplerState(uint32_t stateId, int32_t value)
{
    if (stateId != VE_SS_MAX_ANISOTROPY)
        return WrongKind();
    description.MaxAnisotropy = UINT(value);
    return true;
}

bool VeD3D10Sampler::AddSamplerState(uint32_t, bool)
{
    VeLogManager::GetRef()->Log(
        VeString("D3D10 does not support any boolean-typed sampler state, this method should not be called"),
        VE_LOG_WARNING, __FILE__, __LINE__);
    return true;
}

bool VeD3D10Sampler::CreateResource()
{
    // The old object goes first because the create call overwrites the pointer and its reference
    // would leak. After a failure the sampler therefore has no object, not the previous one.
    if (samplerState)
    {
        samplerState->Release();
        samplerState = nullptr;
    }
    ID3D10Device* device = VeD3D10Device::GetDevice();
    if (!device || FAILED(device->CreateSamplerState(&description, &samplerState)) || !samplerState)
    {
        samplerState = nullptr;
        LogError("Failed to create sampler state instance");
        return false;
    }
    return true;
}
