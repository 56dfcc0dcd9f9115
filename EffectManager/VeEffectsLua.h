#pragma once
// Glue of the Lua package effects, included only by its generated source.
//
// Effect parameters made by scripts are checked before they are made (an
// array whose bytes would not fit 32 bits is refused). The one-value vector
// and matrix setters put the value first and zero the rest. Raw copies read
// only from blocks whose size is known: a memory buffer's exposed block or a
// value or default block of a live parameter handed out by GetValuePtr or
// GetDefaultValuePtr.

#include "foundation/VeToluaSupport.h"

#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParameter.h"
#include "EffectManager/VeEffectPassOverrideData.h"
#include "EffectManager/VeEffectTechnique.h"
#include "EffectManager/VeSampler.h"
#include "EffectManager/VeStreamMap.h"
#include "EffectManager/VeTextureSlot.h"
#include "EffectManager/VeVertexStreamDecl.h"
#include "foundation/VeMatrix4.h"
#include "foundation/VeVector.h"
#include "graphics/VeGPUBuffer.h"
#include "graphics/VeGPUResourceView.h"

#include <cstdint>

namespace VeEffectsLua
{
bool BeginByName(VeEffect* self, VeString& techniqueName, uint32_t& numPasses);
// Only a technique of this effect.
bool Begin(VeEffect* self, const VeEffectTechnique* technique, uint32_t& numPasses, lua_State* L);
bool BindVertexBufferByName(VeEffect* self, VeString& streamName, const VeGPUVertexBuffer* buffer, uint32_t offset);
bool BindVertexBuffer(VeEffect* self, const VeVertexStreamDecl* declaration, const VeGPUVertexBuffer* buffer,
                      uint32_t offset);
const VeGPUVertexBuffer* GetBoundVertexBuffer(VeEffect* self, VeString& streamName);
void BindIndexBuffer(VeEffect* self, const VeGPUIndexBuffer* buffer);
const VeGPUIndexBuffer* GetBoundIndexBuffer(const VeEffect* self);
bool BindTextureByName(VeEffect* self, VeString& slotName, const VeCountedPtr<VeGPUSamplingResourceView> view);
bool BindTexture(VeEffect* self, const VeTextureSlot* slot, const VeCountedPtr<VeGPUSamplingResourceView> view);
VeEffectParameter* GetParameter(VeEffect* self, VeString& name);

// The type found is not returned to the script.
bool DataTypeFromString(VeString& name, int32_t type);
// "" and 0 for a type outside the data types.
VeString DataTypeToString(int32_t type);
uint32_t GetDataTypeSize(int32_t type);

// Views into the parameter; refused (argument error) for a parameter that
// holds no such default.
const VeVector4& GetDefaultValueVector(const VeEffectParameter* self, lua_State* L);
const VeMatrix4& GetDefaultValueMatrix(const VeEffectParameter* self, lua_State* L);
void* GetDefaultValuePtr(const VeEffectParameter* self);
void* GetValuePtr(const VeEffectParameter* self);

float SetFloatVector(VeEffectParameter* self, float value);
int32_t SetIntVector(VeEffectParameter* self, int32_t value);
bool SetBoolVector(VeEffectParameter* self, bool value);
float SetFloatMatrix(VeEffectParameter* self, float value);
void SetRawValue(VeEffectParameter* self, void* data, int32_t byteCount, lua_State* L);

// The size of the live parameter block starting at data, or -1.
int FindParameterBlock(const void* data);
// Forgets the blocks of a parameter that dies.
void ForgetParameterBlocks(const VeEffectParameter* parameter);
}  // namespace VeEffectsLua

// Parameters made by scripts: array forms are checked first.
template <>
struct VeToluaLifetime<VeEffectParameter>
{
    template <class... A>
    static VeEffectParameter* New(lua_State* L, A&&... args)
    {
        return Make(L, std::forward<A>(args)...);
    }
    static void Delete(lua_State*, VeEffectParameter* object) { delete object; }

private:
    static void CheckFits(lua_State* L, VeEffectParameter::ParameterDataType type, uint32_t arraySize);
    template <class V>
    static VeEffectParameter* Make(lua_State*, V value, VeAnnotationMap* annotations)
    {
        return new VeEffectParameter(value, annotations);
    }
    template <class V>
    static VeEffectParameter* Make(lua_State* L, V value, uint32_t arraySize, VeAnnotationMap* annotations)
    {
        CheckFits(L, TypeOf(value), arraySize);
        return new VeEffectParameter(value, arraySize, annotations);
    }
    static VeEffectParameter* Make(lua_State*, int32_t* v, VeAnnotationMap* annotations)
    {
        return new VeEffectParameter(v[0], v[1], v[2], v[3], annotations);
    }
    static VeEffectParameter* Make(lua_State*, bool* v, VeAnnotationMap* annotations)
    {
        return new VeEffectParameter(v[0], v[1], v[2], v[3], annotations);
    }
    static VeEffectParameter* Make(lua_State* L, int32_t* v, uint32_t arraySize, VeAnnotationMap* annotations)
    {
        CheckFits(L, VeEffectParameter::VECTOR_INT, arraySize);
        return new VeEffectParameter(v[0], v[1], v[2], v[3], arraySize, annotations);
    }
    static VeEffectParameter* Make(lua_State* L, bool* v, uint32_t arraySize, VeAnnotationMap* annotations)
    {
        CheckFits(L, VeEffectParameter::VECTOR_BOOL, arraySize);
        return new VeEffectParameter(v[0], v[1], v[2], v[3], arraySize, annotations);
    }
    static VeEffectParameter::ParameterDataType TypeOf(VeEffectParameter::ParameterDataType t) { return t; }
    static VeEffectParameter::ParameterDataType TypeOf(float) { return VeEffectParameter::FLOAT; }
    static VeEffectParameter::ParameterDataType TypeOf(int32_t) { return VeEffectParameter::INT; }
    static VeEffectParameter::ParameterDataType TypeOf(bool) { return VeEffectParameter::BOOL; }
    static VeEffectParameter::ParameterDataType TypeOf(const VeVector4&) { return VeEffectParameter::VECTOR; }
    static VeEffectParameter::ParameterDataType TypeOf(const VeMatrix4&) { return VeEffectParameter::MATRIX; }
};
