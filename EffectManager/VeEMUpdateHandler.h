#pragma once
// The effect manager's own app-updates: "PassNumber", the index of the pass
// being begun, and "ResourceDimensions", the size of the texture bound to a
// named slot of the effect being drawn. Both read the pass and effect that
// VeEffect::BeginPass publishes to the manager.

#include <cstdint>

#include "EffectManager/VeUpdateHandler.h"
#include "foundation/VeString.h"

class VeEMUpdateHandler : public VeUpdateHandler
{
public:
    enum
    {
        PASS_NUMBER = 0
    };
    explicit VeEMUpdateHandler(int32_t kind) : kind(kind) {}
    // The current pass index as a 32-bit integer.
    bool Update(void* buffer, uint32_t byteSize) override;

private:
    int32_t kind;
};

class VeResourceDimUpdateHandler : public VeUpdateHandler
{
public:
    explicit VeResourceDimUpdateHandler(const VeString& slotName) : slotName(slotName) {}
    // Four floats: width, height, array size / depth / 6, mip levels of the
    // whole texture bound to the slot of the current effect.
    bool Update(void* buffer, uint32_t byteSize) override;

private:
    VeString slotName;
};
