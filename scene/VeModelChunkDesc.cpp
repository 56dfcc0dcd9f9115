/*
 * Keeps the parsed form of a model's chunks and parameters until the chunks are built from it. The
 * text parser makes one VeModelChunkDesc per block and fills it through the Add methods, which
 * append in file order and do not look for duplicates. Value blocks and bone maps are raw
 * allocations owned by their record, so the destructors free them.
 */
#include "scene/VeModelChunkDesc.h"

#include "graphics/VeRenderManager.h"

#include <cstring>

VeModelParamDesc::VeModelParamDesc(const VeString& paramName, const void* valueBlock,
                                   VeEffectParameter::ParameterDataType type, int32_t size, const VeString& curve)
    : name(paramName), dataType(type), arraySize(size), curveName(curve), values(nullptr)
{
    const uint64_t bytes = GetValueBlockSize(type, size);
    // Without a block, values stays null, which readers take as the effect's default.
    if (valueBlock && bytes > 0)
    {
        values = new uint8_t[bytes];
        std::memcpy(values, valueBlock, bytes);
    }
}

VeModelParamDesc::~VeModelParamDesc()
{
    delete[] values;
}

uint32_t VeModelParamDesc::GetElementSize(VeEffectParameter::ParameterDataType type)
{
    switch (type)
    {
    case VeEffectParameter::FLOAT:
    case VeEffectParameter::INT:
    case VeEffectParameter::VECTOR_BOOL:
        return 4;
    case VeEffectParameter::BOOL:
        return 1;
    case VeEffectParameter::VECTOR:
    case VeEffectParameter::VECTOR_INT:
        return 16;
    case VeEffectParameter::MATRIX:
        return 64;
    default:
        return 0;
    }
}

uint64_t VeModelParamDesc::GetValueBlockSize(VeEffectParameter::ParameterDataType type, int32_t size)
{
    // The product needs 64 bits: 100,000,000 MATRIX elements of 64 bytes make 6,400,000,000, which
    // would wrap in 32.
    return size > 0 ? static_cast<uint64_t>(GetElementSize(type)) * static_cast<uint64_t>(size) : 0;
}

VeModelChunkDesc::VeModelChunkDesc(const VeString& chunkName)
    : name(chunkName), primitiveType(VeRenderManager::TRIANGLE_LIST), boneMap(nullptr)
{
    // Both ends are inclusive, so 0 to 0 spans one element and is not an empty range.
    vbRange[0] = vbRange[1] = 0;
    ibRange[0] = ibRange[1] = 0;
}

VeModelChunkDesc::~VeModelChunkDesc()
{
    delete boneMap;
}

void VeModelChunkDesc::AddStreamBinding(const VeString& stream, const VeString& vbItem)
{
    streamBindings.PushBack(VeStringPair(stream, vbItem));
}

void VeModelChunkDesc::AddTextureBinding(const VeString& slot, const VeString& textureItem)
{
    textureBindings.PushBack(VeStringPair(slot, textureItem));
}

void VeModelChunkDesc::AddParameter(const VeModelParamDescPtr& parameter)
{
    parameters.PushBack(parameter);
}

void VeModelChunkDesc::AddSubChunk(const VeModelSubChunkDesc& subChunk)
{
    subChunks.PushBack(subChunk);
}

void VeModelChunkDesc::SetBoneMap(VeArray<int32_t>* map)
{
    // Passing the map already held must not free it, or boneMap would point to deleted memory.
    if (map != boneMap)
        delete boneMap;
    boneMap = map;
}
