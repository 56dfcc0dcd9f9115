#pragma once
// An item of an object archive loaded from its item file: a vertex buffer,
// an index buffer, a texture or an application data block. Manifest entries
// hold them by counted pointer. Every item keeps its manifest name, the
// member it came from, the item file's metadata block (kept uninterpreted,
// possibly empty) and its payload.

#include "foundation/VeCountedPtr.h"
#include "foundation/VeMD5Hash.h"
#include "foundation/VeMemoryBuffer.h"
#include "foundation/VeString.h"

#include <cstdint>

typedef VeCountedPtr<VeMemoryBuffer> VeMemoryBufferPtr;

class VeModelDataItem
{
public:
    enum ItemType : int32_t
    {
        VB = 0,
        IB = 1,
        TEX = 2,
        ADB = 3
    };

    VeModelDataItem(const VeString& name, const VeMemoryBufferPtr& metadata, const VeMemoryBufferPtr& data,
                    const VeString& fileName)
        : name(name), fileName(fileName), metadata(metadata), data(data)
    {
    }
    virtual ~VeModelDataItem() {}
    virtual ItemType GetType() const = 0;
    // The MD5 digest of the data buffer's bytes (of no bytes without one).
    virtual void ComputeDigest(VeMD5Hash& digest) const;

    VeMemoryBufferPtr GetData() const { return data; }

    VeString name;
    VeString fileName;
    VeMemoryBufferPtr metadata;
    VeMemoryBufferPtr data;

private:
    VeModelDataItem(const VeModelDataItem&) = delete;
    VeModelDataItem& operator=(const VeModelDataItem&) = delete;
};

// Vertex data: vertexCount x vertexSize bytes.
class VeModelVB : public VeModelDataItem
{
public:
    VeModelVB(const VeString& name, const VeMemoryBufferPtr& metadata, const VeMemoryBufferPtr& data,
              const VeString& fileName, int32_t vertexSize, int32_t vertexCount)
        : VeModelDataItem(name, metadata, data, fileName), vertexSize(vertexSize), vertexCount(vertexCount)
    {
    }
    ItemType GetType() const override { return VB; }

    int32_t vertexSize;
    int32_t vertexCount;
};

// Index data: indexCount x indexSize bytes.
class VeModelIB : public VeModelDataItem
{
public:
    VeModelIB(const VeString& name, const VeMemoryBufferPtr& metadata, const VeMemoryBufferPtr& data,
              const VeString& fileName, int32_t indexSize, int32_t indexCount)
        : VeModelDataItem(name, metadata, data, fileName), indexSize(indexSize), indexCount(indexCount)
    {
    }
    ItemType GetType() const override { return IB; }

    int32_t indexSize;
    int32_t indexCount;
};

// A texture's description as its item file gives it.
struct VeModelTextureDesc
{
    enum
    {
        TEXTURE_2D_ARRAY = 0,
        TEXTURE_3D = 1,
        TEXTURE_CUBE = 2
    };

    int32_t dimension;
    uint16_t width;
    uint16_t height;
    uint16_t depth;
    uint8_t mipLevels;
    uint16_t arraySize;
    int32_t format; // a VE_FORMAT_ value
};

// The texels of every slice and mip level, as many bytes as the item file
// declares.
class VeModelTexture : public VeModelDataItem
{
public:
    VeModelTexture(const VeString& name, const VeMemoryBufferPtr& metadata, const VeMemoryBufferPtr& data,
                   const VeString& fileName, const VeModelTextureDesc& desc)
        : VeModelDataItem(name, metadata, data, fileName), desc(desc)
    {
    }
    ItemType GetType() const override { return TEX; }

    VeModelTextureDesc desc;
};

// An application data block: binary (a data buffer of dataSize bytes and
// the block's own format version) or text (the whole member as text, with
// no data or metadata buffer).
class VeModelADB : public VeModelDataItem
{
public:
    // A binary block.
    VeModelADB(const VeString& name, const VeMemoryBufferPtr& metadata, const VeMemoryBufferPtr& data,
               const VeString& fileName, const VeString& usage, int32_t dataSize, int32_t formatVersion)
        : VeModelDataItem(name, metadata, data, fileName), isText(false), usage(usage), dataSize(dataSize),
          formatVersion(formatVersion)
    {
    }
    // A text block.
    VeModelADB(const VeString& name, const VeString& fileName, const VeString& usage, const VeString& text)
        : VeModelDataItem(name, VeMemoryBufferPtr(), VeMemoryBufferPtr(), fileName), isText(true), usage(usage),
          dataSize(0), formatVersion(0), text(text)
    {
    }
    ItemType GetType() const override { return ADB; }
    // The data buffer's bytes, or the text's.
    void ComputeDigest(VeMD5Hash& digest) const override;

    bool isText;
    VeString usage;
    int32_t dataSize;
    int32_t formatVersion;
    VeString text;
};
