#include "EffectManager/D3D10/VeD3D10EffectManager.h"

VeEffectBuilder* VeD3D10EffectManager::CreateEffectBuilder(bool isDefaultEffect)
{
    (void)isDefaultEffect;
    return nullptr;
}
