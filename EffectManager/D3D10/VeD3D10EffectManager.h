#pragma once
// The Direct3D 10 effect manager: the only kind of effect manager there is.

#include "EffectManager/VeEffectManager.h"

class VeD3D10EffectManager : public VeEffectManager
{
public:
    VeD3D10EffectManager() {}
    // Shuts the constant-buffer cache down before the base destructor runs.
    ~VeD3D10EffectManager() override;

    // A new Direct3D 10 effect builder.
    VeEffectBuilder* CreateEffectBuilder(bool isDefaultEffect) override;
};
