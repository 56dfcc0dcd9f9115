#pragma once
// The records of "chunkinfo.txt" and the sub-chunk files: one chunk
// description per CHUNK block, its parameter declarations (PARAM lines) and
// its sub-chunks (SUBCHUNK lines of the files its SUBCHUNKS lines name).

#include "EffectManager/VeEffectParameter.h"
#include "foundation/VeArray.h"
#include "foundation/VeBoundingVolume.h"
#include "foundation/VeCountedPtr.h"
#include "foundation/VeString.h"

// One PARAM line: an effect parameter set from fixed values, from the
// effect's default (no values) or from an animation curve.
class VeModelParamDesc
{
public:
    // Copies both strings and, when values is given and the array size is
    // above 0, a value block of GetValueBlockSize(type, arraySize) bytes.
    VeModelParamDesc(const VeString& name, const void* values, VeEffectParameter::ParameterDataType type,
                     int32_t arraySize, const VeString& curveName);
    ~VeModelParamDesc();

    // Bytes of one element in the value block: FLOAT 4, INT 4, BOOL 1,
    // VECTOR 16, VECTOR_INT 16, VECTOR_BOOL 4 (one byte per boolean),
    // MATRIX 64; 0 for any other type.
    static uint32_t GetElementSize(VeEffectParameter::ParameterDataType type);
    // Element size times array size, in 64 bits; 0 for a size of 0 or below.
    static uint64_t GetValueBlockSize(VeEffectParameter::ParameterDataType type, int32_t arraySize);

    const VeString& GetName() const { return name; }
    VeEffectParameter::ParameterDataType GetDataType() const { return dataType; }
    int32_t GetArraySize() const { return arraySize; }
    const VeString& GetCurveName() const { return curveName; }
    // Null for the effect's default value.
    const uint8_t* GetValues() const { return values; }
    // The bytes of the block, 0 without one.
    uint64_t GetValuesSize() const { return values ? GetValueBlockSize(dataType, arraySize) : 0; }

private:
    VeModelParamDesc(const VeModelParamDesc&) = delete;
    VeModelParamDesc& operator=(const VeModelParamDesc&) = delete;

    VeString name;
    VeEffectParameter::ParameterDataType dataType;
    int32_t arraySize;
    VeString curveName;
    uint8_t* values;
};

typedef VeCountedPtr<VeModelParamDesc> VeModelParamDescPtr;

// One SUBCHUNK line: a culled piece of a chunk's index range.
struct VeModelSubChunkDesc
{
    VeModelSubChunkDesc() : firstIndex(0), lastIndex(0), group(0) { vbRange[0] = vbRange[1] = 0; }

    int32_t vbRange[2]; // first and last vertex, inclusive
    int32_t firstIndex; // inclusive
    int32_t lastIndex;  // inclusive
    int32_t group;      // the bone that moves the sub-chunk
    VeBoundingBox bounds;
};

// One CHUNK block.
class VeModelChunkDesc
{
public:
    explicit VeModelChunkDesc(const VeString& chunkName);
    ~VeModelChunkDesc();

    void AddStreamBinding(const VeString& stream, const VeString& vbItem);
    void AddTextureBinding(const VeString& slot, const VeString& textureItem);
    void AddParameter(const VeModelParamDescPtr& parameter);
    void AddSubChunk(const VeModelSubChunkDesc& subChunk);
    // Replaces the bone map (taking ownership; null removes it).
    void SetBoneMap(VeArray<int32_t>* map);

    VeString name;
    VeString ibName;
    VeString effectFile;
    VeString techniqueName;
    VeString visibilityCurveName;
    int32_t vbRange[2];
    int32_t ibRange[2];
    int32_t primitiveType;
    VeArray<VeStringPair> streamBindings;
    VeArray<VeStringPair> textureBindings;
    VeArray<int32_t>* boneMap; // owned; null without a BONEMAP line
    VeArray<VeModelParamDescPtr> parameters;
    VeArray<VeModelSubChunkDesc> subChunks;

private:
    VeModelChunkDesc(const VeModelChunkDesc&) = delete;
    VeModelChunkDesc& operator=(const VeModelChunkDesc&) = delete;
};

typedef VeCountedPtr<VeModelChunkDesc> VeModelChunkDescPtr;
