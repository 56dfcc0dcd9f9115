#pragma once
// Texture-slot binders put a GPU texture view into a texture slot whenever
// the effect is begun; their factories are registered with the effect manager
// by binder type (the value of a slot's "BindRT" annotation).

#include "foundation/VeCountedPtr.h"

class VeTextureSlot;

class VeTextureSlotBinder
{
public:
    virtual ~VeTextureSlotBinder() {}
    // Binds a view into the slot. A binder that binds only once removes
    // itself with slot->SetBinder(empty); it is destroyed after the call.
    virtual void BindTexture(VeTextureSlot* slot) = 0;
};

typedef VeCountedPtr<VeTextureSlotBinder> VeTextureSlotBinderPtr;

// Owned by whoever registers it; the effect system never deletes one, but
// owners may delete theirs through this interface.
class VeTextureSlotBinderFactory
{
public:
    virtual ~VeTextureSlotBinderFactory() {}
    // The binder for a newly declared slot, or empty after logging.
    virtual VeTextureSlotBinderPtr CreateTextureSlotBinder(VeTextureSlot* slot) = 0;
};
