#include "EffectManager/D3D10/VeD3D10EffectManager.h"

#include "EffectManager/D3D10/VeD3D10ConstantBufferCache.h"
#include "EffectManager/D3D10/VeD3D10EffectBuilder.h"

VeD3D10EffectManager::~VeD3D10EffectManager()
{
    VeD3D10ConstantBufferCache::ShutDown();
}

VeEffectBuilder* VeD3D10EffectManager::CreateEffectBuilder(bool isDefaultEffect)
{
    return new VeD3D10EffectBuilder(isDefaultEffect);
}
