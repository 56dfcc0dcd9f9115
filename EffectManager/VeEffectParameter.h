#pragma once
// One typed constant of an effect: a float, integer, bool, four-component
// vector of each, or a 4x4 matrix, or an array of one of them. It holds the
// value that passes copy into constant buffers, the declared default, the
// declaration's annotations and, when its "AppUpdate" annotation names a
// registered factory, the handler that refreshes the value before each pass.

#include <cstdint>

#include "EffectManager/VeUpdateHandler.h"
#include "foundation/VeMatrix4.h"
#include "foundation/VeString.h"
#include "foundation/VeVector.h"

class VeAnnotationMap;

class VeEffectParameter
{
public:
    // A fixed underlying type: scripts pass plain numbers, and every number
    // must be a value of the type (those outside the table have size 0).
    enum ParameterDataType : int32_t
    {
        FLOAT = 0,
        INT = 1,
        BOOL = 2,
        VECTOR = 3,
        VECTOR_INT = 4,
        VECTOR_BOOL = 5,
        MATRIX = 6,
        MAX_PARAMETER_DATA_TYPES = 7
    };

    // Each constructor takes ownership of annotations (may be null), writes
    // the default into every element and binds the app-update, if any.
    VeEffectParameter(float defaultValue, VeAnnotationMap* annotations);
    VeEffectParameter(int32_t defaultValue, VeAnnotationMap* annotations);
    VeEffectParameter(bool defaultValue, VeAnnotationMap* annotations);
    VeEffectParameter(const VeVector4& defaultValue, VeAnnotationMap* annotations);
    VeEffectParameter(int32_t x, int32_t y, int32_t z, int32_t w, VeAnnotationMap* annotations);
    VeEffectParameter(bool x, bool y, bool z, bool w, VeAnnotationMap* annotations);
    VeEffectParameter(const VeMatrix4& defaultValue, VeAnnotationMap* annotations);

    VeEffectParameter(float defaultValue, uint32_t arraySize, VeAnnotationMap* annotations);
    VeEffectParameter(int32_t defaultValue, uint32_t arraySize, VeAnnotationMap* annotations);
    VeEffectParameter(bool defaultValue, uint32_t arraySize, VeAnnotationMap* annotations);
    VeEffectParameter(const VeVector4& defaultValue, uint32_t arraySize, VeAnnotationMap* annotations);
    VeEffectParameter(int32_t x, int32_t y, int32_t z, int32_t w, uint32_t arraySize, VeAnnotationMap* annotations);
    VeEffectParameter(bool x, bool y, bool z, bool w, uint32_t arraySize, VeAnnotationMap* annotations);
    VeEffectParameter(const VeMatrix4& defaultValue, uint32_t arraySize, VeAnnotationMap* annotations);

    // The type's zero default (the identity for a matrix), one element.
    VeEffectParameter(ParameterDataType dataType, VeAnnotationMap* annotations);
    // Zero-filled values and an all-zero default, for every type.
    VeEffectParameter(ParameterDataType dataType, uint32_t arraySize, VeAnnotationMap* annotations);

    ~VeEffectParameter();

    ParameterDataType GetDataType() const { return dataType; }
    VeAnnotationMap* GetAnnotations() const { return annotations; }
    uint32_t GetArraySize() const { return arraySize; }
    bool IsArray() const { return arraySize > 1; }

    // The value buffer: element i at i times the element size. Null for a
    // parameter without value bytes (a type outside the table).
    void* GetValuePtr() { return value; }
    const void* GetValuePtr() const { return value; }

    float GetDefaultValueFloat() const { return defaultValue.f; }
    int32_t GetDefaultValueInt() const { return defaultValue.i; }
    // The first stored byte against 0, whatever the type wrote there.
    bool GetDefaultValueBool() const { return defaultValue.b[0] != 0; }
    // The heap default of a VECTOR or VECTOR_INT (as four floats' bytes) and
    // of a MATRIX; for other types a zero vector or matrix that only reads as such.
    VeVector4& GetDefaultValueVector();
    VeMatrix4& GetDefaultValueMatrix();
    // The heap default of VECTOR, VECTOR_INT and MATRIX, else the default
    // held in the parameter.
    void* GetDefaultValuePtr();

    // Element size times array size.
    uint32_t GetParameterSize() const { return parameterSize; }

    // 4, 4, 4, 16, 16, 16, 64 by type; 0 for a value outside the table.
    static uint32_t GetDataTypeSize(ParameterDataType dataType);
    // Whether arraySize elements of the type fit in a 32-bit byte size.
    // Declarations that fail it are refused before a parameter is made.
    static bool SizeFitsIn32Bits(ParameterDataType dataType, uint32_t arraySize);
    // Whether arraySize elements of the type fit one shader constant buffer
    // (4,096 four-component registers, 64 KiB): the limit of effect files.
    static bool SizeFitsConstantBuffer(ParameterDataType dataType, uint32_t arraySize);
    // Exact, case-sensitive; on a match writes the type and returns true,
    // otherwise leaves out unchanged.
    static bool DataTypeFromString(const VeString& name, ParameterDataType* out);
    // The type's name; empty for a value outside the table.
    static VeString DataTypeToString(ParameterDataType dataType);

    // Setters write from the first element on. Bytes that do not fit the
    // value buffer are refused with an error and nothing is written.
    void SetFloat(float v);
    void SetInt(int32_t v);
    void SetBool(bool v);
    void SetFloatVector(const VeVector4& v);
    void SetIntVector(int32_t x, int32_t y, int32_t z, int32_t w);
    void SetBoolVector(bool x, bool y, bool z, bool w);
    void SetFloatMatrix(const VeMatrix4& m);
    // byteCount bytes from data to the start of the value buffer; refused
    // when byteCount exceeds the parameter size or data is null.
    void SetRawValue(const void* data, uint32_t byteCount);
    // The default into every element, bools as 32-bit 0 or 1.
    void SetToDefaultValue();

    // Run by every constructor: finds the handler named by the "AppUpdate"
    // annotation through the effect manager's factories.
    void BindAppUpdate(const VeAnnotationMap* annotations);
    // The handler's Update on the value buffer when there is a handler and
    // app-updates are enabled; otherwise true with the value untouched.
    bool RunAppUpdate();
    VeUpdateHandlerPtr GetUpdateHandler() const { return updateHandler; }
    bool HasUpdateHandler() const { return updateHandler.IsValid(); }

private:
    VeEffectParameter(const VeEffectParameter&) = delete;
    VeEffectParameter& operator=(const VeEffectParameter&) = delete;

    // Sets the type, count and annotations and allocates the value buffer.
    void Init(ParameterDataType type, uint32_t count, VeAnnotationMap* map);
    // A heap default block of the type's element size, filled from bytes.
    void SetDefaultBlock(const void* bytes);
    // The default, in the element layout, into every element, then the app-update.
    void Finish();
    bool CheckFits(uint32_t byteCount, const char* operation) const;

    ParameterDataType dataType;
    VeAnnotationMap* annotations;
    uint32_t arraySize;
    uint32_t parameterSize;
    VeUpdateHandlerPtr updateHandler;
    uint8_t* value;
    union
    {
        float f;
        int32_t i;
        uint8_t b[4];  // bytes, not bool: an INT or FLOAT default reads through them too
    } defaultValue;
    uint8_t* defaultBlock;
};
