#pragma once
// A typed animation curve evaluated by time. Curves are shared as
// VeCountedPtr<VeAnimationCurve> without an owner; the last release deletes
// the curve through its virtual destructor.
//
// This header is self-contained and header-only: the handles package of the
// graphics layer includes it.

#include "foundation/VeCountedPtr.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeMatrix4.h"
#include "foundation/VeQuat.h"
#include "foundation/VeString.h"
#include "foundation/VeVector.h"

#include <cstdint>
#include <cstring>

class VeFile;

class VeAnimationCurve
{
public:
    // The value type of a curve; the numbers are stored in curve files. The
    // underlying type is fixed so that any number a script or file gives can
    // be held (types outside 0-13 have a value size of 0).
    enum DataType : int32_t
    {
        FLOAT = 0,
        INT = 1,
        BOOL = 2,
        VECTOR2 = 3,
        VECTOR3 = 4,
        VECTOR4 = 5,
        QUATERNION = 6,
        VECTOR2_INT = 7,
        VECTOR3_INT = 8,
        VECTOR4_INT = 9,
        VECTOR2_BOOL = 10,
        VECTOR3_BOOL = 11,
        VECTOR4_BOOL = 12,
        MATRIX = 13
    };

    enum CurveClass : int32_t
    {
        KEYFRAME_CURVE = 0
    };

    virtual ~VeAnimationCurve() {}
    virtual CurveClass GetCurveClass() const = 0;
    virtual DataType GetDataType() const = 0;
    virtual float GetAnimationLength() const = 0;
    virtual bool HasCutInTimeInterval(float t0, float t1) const = 0;
    virtual bool Equals(VeCountedPtr<VeAnimationCurve> other) const = 0;
    // Writes the value's bytes (GetValueSize of the data type) to value.
    virtual void GetValue(float time, void* value) const = 0;
    // Writes GetValueSize / 4 float components.
    virtual void GetGradient(float time, void* gradient, float scale) const = 0;
    // The class's own body of a curve stream.
    virtual bool Write(VeFile* file) const = 0;

    // Bytes of one value of the type; 0 for types outside 0-13.
    static uint32_t GetValueSize(DataType type)
    {
        static const uint8_t sizes[14] = {4, 4, 1, 8, 12, 16, 16, 8, 12, 16, 2, 3, 4, 64};
        uint32_t index = static_cast<uint32_t>(type);
        return index < 14 ? sizes[index] : 0;
    }
    // Interpolated between keys (the float types); the others hold steps.
    static bool IsContinuous(DataType type)
    {
        const uint32_t continuous = 1u << FLOAT | 1u << VECTOR2 | 1u << VECTOR3 | 1u << VECTOR4 | 1u << QUATERNION |
                                    1u << MATRIX;
        const uint32_t index = static_cast<uint32_t>(type);
        return index < 14 && (continuous >> index & 1u) != 0;
    }

    // Typed forms of GetValue and GetGradient. Each checks only that the
    // curve's value (or gradient) fits the output; a value that fits is
    // written at its start, as the raw forms do, and one that does not logs
    // an error and leaves the output unchanged.
    void GetValueFloat(float time, float& value) const { TypedValue(time, &value, sizeof(value), "GetValueFloat"); }
    void GetValueInt(float time, int32_t& value) const { TypedValue(time, &value, sizeof(value), "GetValueInt"); }
    void GetValueBool(float time, bool& value) const { TypedBools(time, &value, 1, "GetValueBool"); }
    void GetValueVec2(float time, VeVector2& value) const { TypedValue(time, &value, sizeof(value), "GetValueVec2"); }
    void GetValueVec3(float time, VeVector3& value) const { TypedValue(time, &value, sizeof(value), "GetValueVec3"); }
    void GetValueVec4(float time, VeVector4& value) const { TypedValue(time, &value, sizeof(value), "GetValueVec4"); }
    void GetValueVec2Int(float time, int32_t (&value)[2]) const
    {
        TypedValue(time, value, sizeof(value), "GetValueVec2Int");
    }
    void GetValueVec3Int(float time, int32_t (&value)[3]) const
    {
        TypedValue(time, value, sizeof(value), "GetValueVec3Int");
    }
    void GetValueVec4Int(float time, int32_t (&value)[4]) const
    {
        TypedValue(time, value, sizeof(value), "GetValueVec4Int");
    }
    void GetValueVec2Bool(float time, bool (&value)[2]) const { TypedBools(time, value, 2, "GetValueVec2Bool"); }
    void GetValueVec3Bool(float time, bool (&value)[3]) const { TypedBools(time, value, 3, "GetValueVec3Bool"); }
    void GetValueVec4Bool(float time, bool (&value)[4]) const { TypedBools(time, value, 4, "GetValueVec4Bool"); }
    void GetValueMatrix(float time, VeMatrix4& value) const
    {
        TypedValue(time, &value, sizeof(value), "GetValueMatrix");
    }
    void GetValueQuat(float time, VeQuat& value) const { TypedValue(time, &value, sizeof(value), "GetValueQuat"); }

    void GetGradientFloat(float time, float& value, float scale = 1.0f) const
    {
        TypedGradient(time, &value, sizeof(value), scale, "GetGradientFloat");
    }
    void GetGradientVec2(float time, VeVector2& value, float scale = 1.0f) const
    {
        TypedGradient(time, &value, sizeof(value), scale, "GetGradientVec2");
    }
    void GetGradientVec3(float time, VeVector3& value, float scale = 1.0f) const
    {
        TypedGradient(time, &value, sizeof(value), scale, "GetGradientVec3");
    }
    void GetGradientVec4(float time, VeVector4& value, float scale = 1.0f) const
    {
        TypedGradient(time, &value, sizeof(value), scale, "GetGradientVec4");
    }
    void GetGradientMatrix(float time, VeMatrix4& value, float scale = 1.0f) const
    {
        TypedGradient(time, &value, sizeof(value), scale, "GetGradientMatrix");
    }
    void GetGradientQuat(float time, VeQuat& value, float scale = 1.0f) const
    {
        TypedGradient(time, &value, sizeof(value), scale, "GetGradientQuat");
    }

protected:
    // Logs the size refusal of a typed form and gives false when the curve's
    // bytes do not fit the form's output.
    static bool FitsTypedForm(uint32_t curveBytes, uint32_t formBytes, const char* form)
    {
        if (curveBytes <= formBytes)
            return true;
        VeString text;
        text.Format("%s: the curve's value of %u bytes does not fit the output of %u bytes.", form, curveBytes,
                    formBytes);
        VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, __LINE__);
        return false;
    }

    // Booleans go through bytes, so that a stored byte other than 0 and 1
    // still reads as true and never lands in a bool unconverted.
    template <class Fill>
    static void ThroughBytes(bool* values, uint32_t count, Fill fill)
    {
        uint8_t bytes[4];
        for (uint32_t i = 0; i < count; ++i)
            bytes[i] = values[i] ? 1 : 0;
        if (!fill(bytes))
            return;
        for (uint32_t i = 0; i < count; ++i)
            values[i] = bytes[i] != 0;
    }

private:
    bool TypedValue(float time, void* value, uint32_t size, const char* form) const
    {
        if (!FitsTypedForm(GetValueSize(GetDataType()), size, form))
            return false;
        GetValue(time, value);
        return true;
    }
    void TypedBools(float time, bool* values, uint32_t count, const char* form) const
    {
        ThroughBytes(values, count, [&](uint8_t* bytes) { return TypedValue(time, bytes, count, form); });
    }
    void TypedGradient(float time, void* gradient, uint32_t size, float scale, const char* form) const
    {
        if (FitsTypedForm(GetValueSize(GetDataType()) / 4 * 4, size, form))
            GetGradient(time, gradient, scale);
    }
};

static_assert(sizeof(VeVector2) == 8 && sizeof(VeVector3) == 12 && sizeof(VeVector4) == 16,
              "curve values are stored as packed floats");
static_assert(sizeof(VeQuat) == 16 && sizeof(VeMatrix4) == 64, "curve values are stored as packed floats");
static_assert(sizeof(bool) == 1, "boolean curve values are single bytes");
