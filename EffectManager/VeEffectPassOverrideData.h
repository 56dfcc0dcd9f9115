#pragma once
// What one override technique does to a pass: its render states in the order
// they were written, and optionally a pixel shader. Recorded from the
// override-technique file without checks; replayed into a copy of every pass
// of a later effect through that effect's builder, whose own checks then
// report what is wrong with a setting.

#include <cstdint>

#include "EffectManager/VeEffectCodeBlock.h"
#include "foundation/VeCountedPtr.h"
#include "foundation/VeList.h"
#include "foundation/VeString.h"

class VeAnnotationMap;
class VeEffectBuilder;

class VeEffectPassOverrideData
{
public:
    // Setting kinds.
    enum SettingKind
    {
        SETTING_ENUM = 0,
        SETTING_BOOL = 1,
        SETTING_INT = 2,
        SETTING_FLOAT = 3,
        SETTING_VECTOR = 4
    };

    // One written state; a float value is the first of the four floats.
    struct Setting
    {
        int32_t kind = SETTING_ENUM;
        VeString stateName;
        VeString enumValue;
        float vector[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        int32_t intValue = 0;
        uint8_t boolValue = 0;
    };

    // No settings, no pixel shader, empty options.
    explicit VeEffectPassOverrideData(const VeString& name);
    ~VeEffectPassOverrideData();

    void AddEnumState(const VeString& state, const VeString& value);
    void AddBoolState(const VeString& state, bool value);
    void AddIntState(const VeString& state, int32_t value);
    void AddFloatState(const VeString& state, float value);
    void AddVectorState(const VeString& state, float x, float y, float z, float w);
    // Keeps a copy of the code record and of the options (none for null); a
    // second pixel shader replaces the first.
    void SetPixelShader(const VeEffectCodeBlock& code, const VeAnnotationMap* options);

    // Replays the settings into builder's current pass through its
    // render-state operations (int settings through the int-or-float form),
    // then the pixel shader through SetShader. The first refusal ends it.
    bool Apply(VeEffectBuilder* builder) const;

    const VeString& GetName() const { return name; }
    const VeList<Setting>& GetSettings() const { return settings; }
    bool HasPixelShader() const { return hasPixelShader; }
    const VeEffectCodeBlock& GetPixelShader() const { return pixelShader; }
    const VeAnnotationMap* GetPixelShaderOptions() const { return pixelShaderOptions; }

private:
    VeEffectPassOverrideData(const VeEffectPassOverrideData&) = delete;
    VeEffectPassOverrideData& operator=(const VeEffectPassOverrideData&) = delete;

    Setting& Append(int32_t kind, const VeString& state);

    VeList<Setting> settings;
    VeString name;
    bool hasPixelShader;
    VeEffectCodeBlock pixelShader;
    VeAnnotationMap* pixelShaderOptions;
};
