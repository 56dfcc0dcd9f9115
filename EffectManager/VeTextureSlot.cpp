/*
 * Builds and tears down texture slots and samplers; each deletes its annotation map, while a
 * sampler leaves its effect and texture slot alone.
 */
#include "EffectManager/VeTextureSlot.h"
#include "foundation/VeToluaObjects.h"

#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeSampler.h"

VeTextureSlot::VeTextureSlot(const VeString& name, TextureType type, VeAnnotationMap* annotations)
    : name(name), type(type), annotations(annotations)
{
}

VeTextureSlot::~VeTextureSlot()
{
    // Runs first, while the slot's members are still intact.
    VeToluaObjectDied(this);
    delete annotations;
}

VeSampler::VeSampler(const VeString& name, VeEffect* effect, VeAnnotationMap* annotations)
    : name(name), effect(effect), textureSlot(nullptr), annotations(annotations)
{
}

VeSampler::~VeSampler()
{
    delete annotations;
}
