/*
 * Keeps each override setting as a tagged entry in one list, so that settings of different kinds
 * replay in the order they were added. An Add method fills only the value field of its kind, and
 * Apply picks the field by the same tag, so a new kind needs both. The options map is owned here
 * and is never null, not even after a null was passed in.
 */
#include "EffectManager/VeEffectPassOverrideData.h"

#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffectBuilder.h"
#include "foundation/VeVector.h"

VeEffectPassOverrideData::VeEffectPassOverrideData(const VeString& name)
    : name(name), hasPixelShader(false), pixelShaderOptions(new VeAnnotationMap)
{
}

VeEffectPassOverrideData::~VeEffectPassOverrideData()
{
    delete pixelShaderOptions;
}

// Returns a reference into the stored list entry, not the local one, so the caller's write lands
// in the list.
VeEffectPassOverrideData::Setting& VeEffectPassOverrideData::Append(int32_t kind, const VeString& state)
{
    Setting setting;
    setting.kind = kind;
    setting.stateName = state;
    settings.PushBack(setting);
    return settings.GetLast()->value;
}

void VeEffectPassOverrideData::AddEnumState(const VeString& state, const VeString& value)
{
    Append(SETTING_ENUM, state).enumValue = value;
}

void VeEffectPassOverrideData::AddBoolState(const VeString& state, bool value)
{
    Append(SETTING_BOOL, state).boolValue = value ? 1 : 0;
}

void VeEffectPassOverrideData::AddIntState(const VeString& state, int32_t value)
{
    Append(SETTING_INT, state).intValue = value;
}

void VeEffectPassOverrideData::AddFloatState(const VeString& state, float value)
{
    Append(SETTING_FLOAT, state).vector[0] = value;
}

void VeEffectPassOverrideData::AddVectorState(const VeString& state, float x, float y, float z, float w)
{
    Setting& setting = Append(SETTING_VECTOR, state);
    setting.vector[0] = x;
    setting.vector[1] = y;
    setting.vector[2] = z;
    setting.vector[3] = w;
}

void VeEffectPassOverrideData::SetPixelShader(const VeEffectCodeBlock& code, const VeAnnotationMap* options)
{
    if (&code != &pixelShader)
        pixelShader = code;
    if (options != pixelShaderOptions)
    {
        // Copied before the old map is deleted. The object's own map is left alone above, since
        // replacing it would gain nothing.
        VeAnnotationMap* copy = options ? new VeAnnotationMap(*options) : new VeAnnotationMap;
        delete pixelShaderOptions;
        pixelShaderOptions = copy;
    }
    hasPixelShader = true;
}

bool VeEffectPassOverrideData::Apply(VeEffectBuilder* builder) const
{
    if (!builder)
        return false;
    for (const Setting& s : settings)
    {
        // A kind outside the enum leaves ok false and ends the replay like a refusal. Settings
        // already replayed are not undone here.
        bool ok = false;
        switch (s.kind)
        {
        case SETTING_ENUM:
            ok = builder->SetRenderState(s.stateName, s.enumValue);
            break;
        case SETTING_BOOL:
            ok = builder->SetRenderState(s.stateName, s.boolValue != 0);
            break;
        case SETTING_INT:
            ok = builder->SetRenderState(s.stateName, s.intValue);
            break;
        case SETTING_FLOAT:
            ok = builder->SetRenderState(s.stateName, s.vector[0]);
            break;
        case SETTING_VECTOR:
            ok = builder->SetRenderState(s.stateName, VeVector4(s.vector[0], s.vector[1], s.vector[2], s.vector[3]));
            break;
        }
        if (!ok)
            return false;
    }
    // The shader's stage number: pixel.
    return !hasPixelShader || builder->SetShader(2, &pixelShader, pixelShaderOptions);
}
