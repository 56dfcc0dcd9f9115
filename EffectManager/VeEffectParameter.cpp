/*
 * Stores one typed value for an effect, as a zero-filled byte block with room for every array
 * element, next to a default for a single element. Each constructor runs Init, sets the default,
 * then calls Finish, which copies the default across the block and looks for an app-update handler
 * named in the annotations. After that the setters overwrite the start of the block once CheckFits
 * has compared sizes, and RunAppUpdate lets the handler write into it. Scalar and bool-vector
 * defaults live in defaultValue; vector, int-vector and matrix defaults live in a separate heap
 * block.
 */
#include "EffectManager/VeEffectParameter.h"
#include "foundation/VeToluaObjects.h"
#include "EffectManager/VeEffectsLua.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffectManager.h"
#include "foundation/VeLogManager.h"

namespace {

// Bytes per element, indexed by the enum value like the name table below, so a new type needs an
// entry at the same position in both.
const uint32_t kDataTypeSizes[VeEffectParameter::MAX_PARAMETER_DATA_TYPES] = {4, 4, 4, 16, 16, 16, 64};

// Built at program start, destroyed at exit.
const VeString kDataTypeNames[VeEffectParameter::MAX_PARAMETER_DATA_TYPES] = {
    "Float", "Int", "Bool", "Vector", "VectorI", "VectorB", "Matrix"};

void Log(const VeString& text, VeLogMessageType level, int line)
{
    VeLogManager::GetRef()->Log(text, level, __FILE__, line);
}

bool IsKnownType(VeEffectParameter::ParameterDataType type)
{
    // The unsigned cast turns a negative value into a huge one, so one comparison rejects both
    // ends of the range.
    return (uint32_t)type < VeEffectParameter::MAX_PARAMETER_DATA_TYPES;
}

// VECTOR_BOOL is left out because its four flags fit in defaultValue.b, as the scalars fit in
// defaultValue.
bool HasDefaultBlock(VeEffectParameter::ParameterDataType type)
{
    return type == VeEffectParameter::VECTOR || type == VeEffectParameter::VECTOR_INT ||
           type == VeEffectParameter::MATRIX;
}

// Read-only stand-ins handed out by the vector and matrix default accessors
// of parameters of other types.
VeMatrix4 g_zeroMatrix(true);
VeVector4 g_zeroVector(0.0f, 0.0f, 0.0f, 0.0f);

}  // namespace

uint32_t VeEffectParameter::GetDataTypeSize(ParameterDataType type)
{
    return IsKnownType(type) ? kDataTypeSizes[type] : 0;
}

bool VeEffectParameter::SizeFitsIn32Bits(ParameterDataType type, uint32_t count)
{
    // The product is taken in 64 bits: 0x4000000 matrices of 64 bytes make 0x100000000, which
    // would wrap to 0 in 32 bits and appear to fit. An unknown type has size 0 and fits with any
    // count.
    return (uint64_t)GetDataTypeSize(type) * count <= 0xFFFFFFFFull;
}

bool VeEffectParameter::SizeFitsConstantBuffer(ParameterDataType type, uint32_t count)
{
    // The limit is inclusive: 1024 matrices make exactly 65536 bytes and fit, 1025 do not.
    return (uint64_t)GetDataTypeSize(type) * count <= 65536u;
}

// The match is against the exact table names; when none matches, *out keeps its old value.
bool VeEffectParameter::DataTypeFromString(const VeString& name, ParameterDataType* out)
{
    for (int i = 0; i < MAX_PARAMETER_DATA_TYPES; ++i)
    {
        if (name == kDataTypeNames[i])
        {
            *out = (ParameterDataType)i;
            return true;
        }
    }
    return false;
}

VeString VeEffectParameter::DataTypeToString(ParameterDataType type)
{
    return IsKnownType(type) ? kDataTypeNames[type] : VeString();
}

// Must run before anything else in a constructor, since it sets the pointers that the later steps
// test or replace. The parameter takes ownership of map, which the destructor deletes.
void VeEffectParameter::Init(ParameterDataType type, uint32_t count, VeAnnotationMap* map)
{
    dataType = type;
    annotations = map;
    arraySize = count;
    value = nullptr;
    defaultBlock = nullptr;
    // Clears the whole union, so the parts a constructor does not set read as zero when the
    // default is copied out.
    memset(&defaultValue, 0, sizeof(defaultValue));
    uint64_t size = (uint64_t)GetDataTypeSize(type) * count;
    // A size beyond 32 bits is asked for as the largest block there is,
    // which ends the process through the out-of-memory path.
    if (size > 0xFFFFFFFFull)
        ::operator delete[](::operator new[](SIZE_MAX));
    parameterSize = (uint32_t)size;
    // A zero count or an unknown type leaves value null, which SetToDefaultValue tests for.
    if (parameterSize)
    {
        value = new uint8_t[parameterSize];
        memset(value, 0, parameterSize);
    }
}

// Holds one element whatever the array size, and null bytes mean an all-zero default. An earlier
// block is not freed, so a constructor calls this at most once, after Init.
void VeEffectParameter::SetDefaultBlock(const void* bytes)
{
    uint32_t size = GetDataTypeSize(dataType);
    defaultBlock = new uint8_t[size];
    if (bytes)
        memcpy(defaultBlock, bytes, size);
    else
        memset(defaultBlock, 0, size);
}

void VeEffectParameter::Finish()
{
    SetToDefaultValue();
    BindAppUpdate(annotations);
}

VeEffectParameter::VeEffectParameter(float v, VeAnnotationMap* map) : VeEffectParameter(v, 1u, map) {}
VeEffectParameter::VeEffectParameter(int32_t v, VeAnnotationMap* map) : VeEffectParameter(v, 1u, map) {}
VeEffectParameter::VeEffectParameter(bool v, VeAnnotationMap* map) : VeEffectParameter(v, 1u, map) {}
VeEffectParameter::VeEffectParameter(const VeVector4& v, VeAnnotationMap* map) : VeEffectParameter(v, 1u, map) {}
VeEffectParameter::VeEffectParameter(int32_t x, int32_t y, int32_t z, int32_t w, VeAnnotationMap* map)
    : VeEffectParameter(x, y, z, w, 1u, map)
{
}
VeEffectParameter::VeEffectParameter(bool x, bool y, bool z, bool w, VeAnnotationMap* map)
    : VeEffectParameter(x, y, z, w, 1u, map)
{
}
VeEffectParameter::VeEffectParameter(const VeMatrix4& v, VeAnnotationMap* map) : VeEffectParameter(v, 1u, map) {}

VeEffectParameter::VeEffectParameter(float v, uint32_t count, VeAnnotationMap* map)
{
    Init(FLOAT, count, map);
    defaultValue.f = v;
    Finish();
}

VeEffectParameter::VeEffectParameter(int32_t v, uint32_t count, VeAnnotationMap* map)
{
    Init(INT, count, map);
    defaultValue.i = v;
    Finish();
}

VeEffectParameter::VeEffectParameter(bool v, uint32_t count, VeAnnotationMap* map)
{
    Init(BOOL, count, map);
    defaultValue.b[0] = v ? 1 : 0;
    Finish();
}

VeEffectParameter::VeEffectParameter(const VeVector4& v, uint32_t count, VeAnnotationMap* map)
{
    Init(VECTOR, count, map);
    float floats[4] = {v.x, v.y, v.z, v.w};
    SetDefaultBlock(floats);
    Finish();
}

VeEffectParameter::VeEffectParameter(int32_t x, int32_t y, int32_t z, int32_t w, uint32_t count,
                                     VeAnnotationMap* map)
{
    Init(VECTOR_INT, count, map);
    int32_t ints[4] = {x, y, z, w};
    SetDefaultBlock(ints);
    Finish();
}

VeEffectParameter::VeEffectParameter(bool x, bool y, bool z, bool w, uint32_t count, VeAnnotationMap* map)
{
    Init(VECTOR_BOOL, count, map);
    defaultValue.b[0] = x ? 1 : 0;
    defaultValue.b[1] = y ? 1 : 0;
    defaultValue.b[2] = z ? 1 : 0;
    defaultValue.b[3] = w ? 1 : 0;
    Finish();
}

VeEffectParameter::VeEffectParameter(const VeMatrix4& v, uint32_t count, VeAnnotationMap* map)
{
    Init(MATRIX, count, map);
    float floats[16];
    v.GetAsArray(floats);
    SetDefaultBlock(floats);
    Finish();
}

// A single matrix made from its type alone starts as identity, whereas the overload with a count
// starts matrices at zero, even for a count of 1.
VeEffectParameter::VeEffectParameter(ParameterDataType type, VeAnnotationMap* map)
{
    Init(type, 1, map);
    if (type == MATRIX)
    {
        float floats[16];
        VeMatrix4::IDENTITY.GetAsArray(floats);
        SetDefaultBlock(floats);
    }
    else if (HasDefaultBlock(type))
        SetDefaultBlock(nullptr);
    Finish();
}

VeEffectParameter::VeEffectParameter(ParameterDataType type, uint32_t count, VeAnnotationMap* map)
{
    Init(type, count, map);
    if (HasDefaultBlock(type))
        SetDefaultBlock(nullptr);
    Finish();
}

VeEffectParameter::~VeEffectParameter()
{
    // Scripts holding the parameter, or a block it handed out, see it gone.
    VeToluaObjectDied(this);
    VeEffectsLua::ForgetParameterBlocks(this);
    delete[] value;
    delete[] defaultBlock;
    delete annotations;
}

VeVector4& VeEffectParameter::GetDefaultValueVector()
{
    // For VECTOR_INT the reference covers the same 16 bytes, which hold integer bits rather than
    // floats. Writing through it changes the default, but the current value follows only at the
    // next SetToDefaultValue.
    if (defaultBlock && (dataType == VECTOR || dataType == VECTOR_INT))
        return *reinterpret_cast<VeVector4*>(defaultBlock);
    g_zeroVector = VeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    return g_zeroVector;
}

VeMatrix4& VeEffectParameter::GetDefaultValueMatrix()
{
    if (defaultBlock && dataType == MATRIX)
        return *reinterpret_cast<VeMatrix4*>(defaultBlock);
    g_zeroMatrix = VeMatrix4::ZERO;
    return g_zeroMatrix;
}

// Never null. For BOOL and VECTOR_BOOL the result points at one-byte flags, not at the 32-bit
// integers kept in value.
void* VeEffectParameter::GetDefaultValuePtr()
{
    if (defaultBlock)
        return defaultBlock;
    return &defaultValue;
}

// Compares sizes only, not types: SetFloat on a matrix passes and changes its first 4 bytes. A
// parameter with no storage refuses any non-zero count, which keeps the setters from copying to a
// null value.
bool VeEffectParameter::CheckFits(uint32_t byteCount, const char* operation) const
{
    if (byteCount <= parameterSize)
        return true;
    VeString text;
    text.Format("%s: %u bytes do not fit the parameter's %u bytes; nothing was written", operation, byteCount,
                parameterSize);
    Log(text, VE_LOG_ERROR, __LINE__);
    return false;
}

void VeEffectParameter::SetFloat(float v)
{
    if (CheckFits(4, "VeEffectParameter::SetFloat"))
        memcpy(value, &v, 4);
}

void VeEffectParameter::SetInt(int32_t v)
{
    if (CheckFits(4, "VeEffectParameter::SetInt"))
        memcpy(value, &v, 4);
}

void VeEffectParameter::SetBool(bool v)
{
    // Bools are stored as 32-bit 0 or 1, matching the 4-byte size in the table.
    int32_t i = v ? 1 : 0;
    if (CheckFits(4, "VeEffectParameter::SetBool"))
        memcpy(value, &i, 4);
}

// Like the other typed setters, writes the first element only: with an array of four vectors,
// bytes 0 to 15 change and 16 to 63 stay.
void VeEffectParameter::SetFloatVector(const VeVector4& v)
{
    float floats[4] = {v.x, v.y, v.z, v.w};
    if (CheckFits(16, "VeEffectParameter::SetFloatVector"))
        memcpy(value, floats, 16);
}

void VeEffectParameter::SetIntVector(int32_t x, int32_t y, int32_t z, int32_t w)
{
    int32_t ints[4] = {x, y, z, w};
    if (CheckFits(16, "VeEffectParameter::SetIntVector"))
        memcpy(value, ints, 16);
}

void VeEffectParameter::SetBoolVector(bool x, bool y, bool z, bool w)
{
    int32_t ints[4] = {x ? 1 : 0, y ? 1 : 0, z ? 1 : 0, w ? 1 : 0};
    if (CheckFits(16, "VeEffectParameter::SetBoolVector"))
        memcpy(value, ints, 16);
}

void VeEffectParameter::SetFloatMatrix(const VeMatrix4& m)
{
    float floats[16];
    m.GetAsArray(floats);
    if (CheckFits(64, "VeEffectParameter::SetFloatMatrix"))
        memcpy(value, floats, 64);
}

void VeEffectParameter::SetRawValue(const void* data, uint32_t byteCount)
{
    if (!CheckFits(byteCount, "VeEffectParameter::SetRawValue"))
        return;
    // Tested before data, so an empty write with a null pointer passes silently, and memcpy is not
    // reached with a value that may be null.
    if (byteCount == 0)
        return;
    if (!data)
    {
        Log("VeEffectParameter::SetRawValue: no data; nothing was written", VE_LOG_ERROR, __LINE__);
        return;
    }
    memcpy(value, data, byteCount);
}

void VeEffectParameter::SetToDefaultValue()
{
    uint32_t elementSize = GetDataTypeSize(dataType);
    if (!elementSize || !value)
        return;
    // Large enough for the biggest element, a 64-byte matrix; a larger type would need more room
    // here.
    uint8_t element[64];
    switch (dataType)
    {
    case BOOL:
    {
        // The default is a one-byte flag and is widened here to the 4-byte form SetBool writes.
        int32_t i = defaultValue.b[0] != 0 ? 1 : 0;
        memcpy(element, &i, 4);
        break;
    }
    case VECTOR_BOOL:
    {
        int32_t ints[4];
        for (int k = 0; k < 4; ++k)
            ints[k] = defaultValue.b[k] != 0 ? 1 : 0;
        memcpy(element, ints, 16);
        break;
    }
    case VECTOR:
    case VECTOR_INT:
    case MATRIX:
        // The block exists by now, because the constructors for these three types set it before
        // calling Finish.
        memcpy(element, defaultBlock, elementSize);
        break;
    default:
        memcpy(element, &defaultValue, elementSize);
        break;
    }
    // Repeats the element through the array: three vectors are written at offsets 0, 16 and 32.
    for (uint32_t i = 0; i < arraySize; ++i)
        memcpy(value + (size_t)i * elementSize, element, elementSize);
}

// Without a map, an "AppUpdate" entry or a string in it, the parameter silently stays without a
// new handler. Finish calls this during construction, so a factory registered later is not picked
// up by that call.
void VeEffectParameter::BindAppUpdate(const VeAnnotationMap* map)
{
    if (!map)
        return;
    VeAnnotationValuePtr entry = map->FindKey("AppUpdate");
    if (!entry.IsValid())
        return;
    const VeString* name = entry->GetString();
    if (!name)
        return;
    VeUpdateHandlerFactory* factory = VeEffectManager::GetRef()->GetUpdateHandlerFactory(*name);
    if (!factory)
    {
        Log("Don't know how to handle AppUpdate named: " + *name, VE_LOG_WARNING, __LINE__);
        return;
    }
    updateHandler = factory->CreateUpdateHandler(*name, dataType, arraySize, map);
}

bool VeEffectParameter::RunAppUpdate()
{
    // The handler writes directly into value, bounded by parameterSize. With no handler, or with
    // app-updates switched off, the value stays as it is and the result is true, so false can come
    // only from the handler.
    if (updateHandler.IsValid() && VeEffectManager::GetRef()->AreAppUpdatesEnabled())
        return updateHandler->Update(value, parameterSize);
    return true;
}
