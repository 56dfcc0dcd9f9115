#pragma once
// The keyframe curve: keys (time, value) with linear or spherical-linear
// interpolation between them, steps for the discrete value types, and cuts
// (two consecutive keys at one time) that make the curve jump.
//
// Values live in one byte blob; each key holds the offset of its value there.
// Curves built with AddKey keep their values packed in key order (key i at
// i x value size). A curve read from a stream keeps the layout the stream
// gave until AddKey or Compress repacks it.

#include "foundation/VeArray.h"
#include "scene/VeAnimationCurve.h"

class VeKeyframeCurve : public VeAnimationCurve
{
public:
    // Any number may be set; evaluation treats every mode but SLERP as LINEAR.
    enum InterpolationMode : int32_t
    {
        LINEAR = 0,
        SLERP = 1
    };

    enum CutType : int32_t
    {
        NO_CUT = 0,
        LEFT_CUT_KEY = 1,  // followed by a key at the same time
        RIGHT_CUT_KEY = 2  // follows a key at the same time
    };

    struct Key
    {
        float time;
        uint32_t valueOffset;
    };

    explicit VeKeyframeCurve(DataType type = FLOAT, InterpolationMode mode = LINEAR);
    ~VeKeyframeCurve() override;

    CurveClass GetCurveClass() const override { return KEYFRAME_CURVE; }
    DataType GetDataType() const override { return m_dataType; }
    // The last key's time; 0 without keys.
    float GetAnimationLength() const override;
    // True when a cut lies strictly between the two times (clamped to the curve).
    bool HasCutInTimeInterval(float t0, float t1) const override;
    // Same class, type, key times and values; the mode is not compared.
    bool Equals(VeCountedPtr<VeAnimationCurve> other) const override;
    void GetValue(float time, void* value) const override;
    void GetGradient(float time, void* gradient, float scale) const override;
    // The keyframe body of a curve stream.
    bool Write(VeFile* file) const override;

    // A cut whose time is within 1e-6 of time; keyIndex (may be null)
    // receives the index of its left cut key.
    virtual bool HasCutAtTime(float time, uint32_t* keyIndex) const;

    InterpolationMode GetInterpolationMode() const { return m_mode; }
    void SetInterpolationMode(InterpolationMode mode) { m_mode = mode; }

    // Appends a key; value holds one value of the curve's type. Times must
    // not decrease; a time equal to the last key's makes a cut.
    void AddKey(float time, const void* value);
    // Removes the keys that interpolation reproduces within tolerance (for
    // discrete types: repeats of the value before), then packs the values.
    void Compress(float tolerance);

    uint32_t GetNumKeys() const { return m_keys.GetCount(); }
    // Indices at or above GetNumKeys() log an error: then the time is 0, the
    // data null, nothing is copied and the cut type is NO_CUT.
    float GetKeyTime(uint32_t i) const;
    const void* GetKeyData(uint32_t i) const;
    void GetKeyValueRaw(uint32_t i, void* out) const;
    CutType GetCutTypeAtKey(uint32_t i) const;

    // Typed forms of GetKeyValueRaw, size-checked as the typed value forms.
    void GetKeyValueFloat(uint32_t i, float& value) const { TypedKey(i, &value, sizeof(value), "GetKeyValueFloat"); }
    void GetKeyValueInt(uint32_t i, int32_t& value) const { TypedKey(i, &value, sizeof(value), "GetKeyValueInt"); }
    void GetKeyValueBool(uint32_t i, bool& value) const { TypedKeyBools(i, &value, 1, "GetKeyValueBool"); }
    void GetKeyValueVec2(uint32_t i, VeVector2& value) const
    {
        TypedKey(i, &value, sizeof(value), "GetKeyValueVec2");
    }
    void GetKeyValueVec3(uint32_t i, VeVector3& value) const
    {
        TypedKey(i, &value, sizeof(value), "GetKeyValueVec3");
    }
    void GetKeyValueVec4(uint32_t i, VeVector4& value) const
    {
        TypedKey(i, &value, sizeof(value), "GetKeyValueVec4");
    }
    void GetKeyValueVec2Int(uint32_t i, int32_t (&value)[2]) const
    {
        TypedKey(i, value, sizeof(value), "GetKeyValueVec2Int");
    }
    void GetKeyValueVec3Int(uint32_t i, int32_t (&value)[3]) const
    {
        TypedKey(i, value, sizeof(value), "GetKeyValueVec3Int");
    }
    void GetKeyValueVec4Int(uint32_t i, int32_t (&value)[4]) const
    {
        TypedKey(i, value, sizeof(value), "GetKeyValueVec4Int");
    }
    void GetKeyValueVec2Bool(uint32_t i, bool (&value)[2]) const { TypedKeyBools(i, value, 2, "GetKeyValueVec2Bool"); }
    void GetKeyValueVec3Bool(uint32_t i, bool (&value)[3]) const { TypedKeyBools(i, value, 3, "GetKeyValueVec3Bool"); }
    void GetKeyValueVec4Bool(uint32_t i, bool (&value)[4]) const { TypedKeyBools(i, value, 4, "GetKeyValueVec4Bool"); }
    void GetKeyValueMatrix(uint32_t i, VeMatrix4& value) const
    {
        TypedKey(i, &value, sizeof(value), "GetKeyValueMatrix");
    }
    void GetKeyValueQuat(uint32_t i, VeQuat& value) const { TypedKey(i, &value, sizeof(value), "GetKeyValueQuat"); }

    // The keyframe body of a curve stream (after the class header), or null
    // after logging; the file is left after the body.
    static VeKeyframeCurve* Read(VeFile* file);

    // The bytes reserved for values (at least what the keys use).
    uint32_t GetValueBlobSize() const { return m_values.GetCount(); }

private:
    uint32_t ValueSize() const { return GetValueSize(m_dataType); }
    const uint8_t* ValueAt(uint32_t key) const { return m_values.GetData() + m_keys[key].valueOffset; }
    bool CheckIndex(uint32_t i) const;
    // Lower key of the interval holding t; first key time <= t < last key time.
    uint32_t FindInterval(float t) const;
    // Interpolates between keys lower and upper at t with the curve's mode.
    void Interpolate(uint32_t lower, uint32_t upper, float t, void* out) const;
    // Keeps the keys whose keep flag is set (all when keep is null) and lays
    // their values out packed, reading every value before writing any.
    void Pack(const uint8_t* keep);
    void GrowValues(uint64_t needed);

    void TypedKey(uint32_t i, void* value, uint32_t size, const char* form) const
    {
        if (FitsTypedForm(ValueSize(), size, form))
            GetKeyValueRaw(i, value);
    }
    void TypedKeyBools(uint32_t i, bool* values, uint32_t count, const char* form) const
    {
        ThroughBytes(values, count, [&](uint8_t* bytes) {
            if (!FitsTypedForm(ValueSize(), count, form))
                return false;
            GetKeyValueRaw(i, bytes);
            return true;
        });
    }

    mutable int32_t m_searchCursor;
    InterpolationMode m_mode;
    VeArray<Key> m_keys;
    DataType m_dataType;
    VeArray<uint8_t> m_values;
    // Key i's value sits at i x value size (always so for curves built here).
    bool m_packed;
};
