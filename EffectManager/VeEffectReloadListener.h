#pragma once
// Objects that keep effects register as reload listeners with the effect
// manager and, for every reloaded effect, swap the old effect for the new one.

#include "EffectManager/VeEffect.h"

class VeEffectReloadListener
{
public:
    virtual ~VeEffectReloadListener() {}
    // Replaces every reference held to oldEffect by newEffect and re-reads
    // whatever was taken from it.
    virtual void OnEffectReload(VeEffectPtr oldEffect, VeEffectPtr newEffect) = 0;
};
