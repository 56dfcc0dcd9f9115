#pragma once
// The API-independent textures: 2D textures and arrays of them (the back
// buffer and the default depth buffer among them), cube textures and volume
// textures. They hold the creation settings, keep the resource statistics
// from construction to destruction, compute sizes, validate view
// descriptions for their shape and build the default sampling view. The
// defaults here are what a texture of an API without such support does; the
// API subclasses replace them.

#include <cstdint>

#include "foundation/VeCountedPtr.h"
#include "foundation/VeString.h"
#include "graphics/VeGPUResource.h"
#include "graphics/VeGPUTextureUtils.h"

class VeMemoryBuffer;
class VeImageData2D;

class VeGPUTexture : public VeGPUResource
{
public:
    enum
    {
        MIP_NONE = 0,
        MIP_SPECIFIED = 1,
        MIP_AUTO_GENERATE = 2
    };

    int32_t GetMipType() const { return m_mipType; }
    int32_t GetFormat() const { return m_format; }
    uint8_t GetNumMipLevels() const { return m_mipLevels; }
    uint8_t GetSampleCount() const { return m_sampleCount; }
    uint8_t GetQualityLevel() const { return m_qualityLevel; }
    uint16_t GetWidth() const { return m_width; }
    uint16_t GetHeight() const { return m_height; }

    int64_t GetHandle() const override { return 0; }
    // Bytes of all levels of all slices, faces or depth layers, without the
    // samples of a multisampled texture.
    virtual uint32_t GetSizeInBytes() const = 0;
    virtual bool SaveToDDS(const VeString& fileName) const;

    VeGPUDepthStencilResourceViewPtr GetDepthStencilView(const VeGPUResourceViewDescription& description);

    // Placeholder: accepts every format for every resource type.
    static bool CheckFormatForType(int32_t format, int32_t resourceType);
    // The format through which a texture of the given format is sampled by
    // default: typeless formats become a typed one, others stay.
    static int32_t GetDefaultSamplingFormat(int32_t format);

protected:
    VeGPUTexture(int32_t type, int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags, int32_t format,
                 int32_t mipType, uint8_t mipLevels, uint8_t sampleCount, uint8_t qualityLevel, uint16_t width,
                 uint16_t height);

    virtual VeGPUDepthStencilResourceView* CreateDepthStencilView(const VeGPUResourceViewDescription& description) = 0;

    // The default sampling view with the given slice, face or layer count.
    VeGPUSamplingResourceViewPtr MakeDefaultSamplingView(uint16_t slices);
    // Mip range within the texture and slice range within count, each "last"
    // computed as first + size - 1 in unsigned 32 bits (so a size of 0 at
    // position 0 fails).
    bool IsWithinDimensions(const VeTexture2DArrayResourceDesc& range, uint32_t sliceCount) const;

    int32_t m_mipType;
    int32_t m_format;
    uint8_t m_mipLevels;
    uint8_t m_sampleCount;
    uint8_t m_qualityLevel;
    uint16_t m_width;
    uint16_t m_height;
};

class VeGPUTexture2DArray : public VeGPUTexture
{
public:
    VeGPUTexture2DArray(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags, int32_t format,
                        int32_t mipType, uint8_t mipLevels, uint8_t sampleCount, uint8_t qualityLevel, uint16_t width,
                        uint16_t height, uint16_t arraySize);
    ~VeGPUTexture2DArray() override;

    uint16_t GetArraySize() const { return m_arraySize; }

    bool Destroy() override;
    bool Unmap() override { return true; }
    VeGPUSamplingResourceViewPtr GetDefaultSamplingView() override { return MakeDefaultSamplingView(m_arraySize); }
    bool ValidateViewDescription(const VeGPUResourceViewDescription& description) override;
    uint32_t GetSizeInBytes() const override;

    virtual bool Create(VeCountedPtr<VeMemoryBuffer> initialData);
    virtual bool Map(int32_t mapType, bool wait, uint16_t arraySlice, uint8_t mipLevel, VeMappedSubresource& mapped);
    virtual VeCountedPtr<VeImageData2D> ReadMipLevel(uint16_t arraySlice, uint16_t mipLevel);
    // Copies from this texture into destination.
    virtual bool Blit(VeGPUTexture2DArray* destination, uint32_t sourceSlice = 0, uint32_t sourceMip = 0,
                      uint32_t destinationSlice = 0, uint32_t destinationMip = 0, int32_t resolveFormat = 0);
    virtual bool GenerateMips(uint32_t sourceMip, uint32_t numMips = 0, uint32_t firstArraySlice = 0,
                              uint32_t arraySize = 1);

protected:
    VeGPUSamplingResourceView* CreateSamplingView(const VeGPUResourceViewDescription&) override { return nullptr; }
    VeGPURenderableResourceView* CreateRenderableView(const VeGPUResourceViewDescription&) override
    {
        return nullptr;
    }
    VeGPUDepthStencilResourceView* CreateDepthStencilView(const VeGPUResourceViewDescription&) override
    {
        return nullptr;
    }

    // Bytes in the statistics: with samples and slices.
    uint32_t StatsBytes() const;

    uint16_t m_arraySize;
};

class VeGPUTextureCube : public VeGPUTexture
{
public:
    enum
    {
        CUBE_FACE_POSX = 0,
        CUBE_FACE_NEGX = 1,
        CUBE_FACE_POSY = 2,
        CUBE_FACE_NEGY = 3,
        CUBE_FACE_POSZ = 4,
        CUBE_FACE_NEGZ = 5,
        CUBE_FACE_COUNT = 6
    };

    VeGPUTextureCube(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags, int32_t format, int32_t mipType,
                     uint8_t mipLevels, uint8_t sampleCount, uint8_t qualityLevel, uint16_t size);
    ~VeGPUTextureCube() override;

    bool Destroy() override;
    bool Unmap() override { return true; }
    VeGPUSamplingResourceViewPtr GetDefaultSamplingView() override { return MakeDefaultSamplingView(CUBE_FACE_COUNT); }
    bool ValidateViewDescription(const VeGPUResourceViewDescription& description) override;
    uint32_t GetSizeInBytes() const override;

    virtual bool Create(VeCountedPtr<VeMemoryBuffer> initialData);
    virtual bool Map(int32_t mapType, bool wait, uint16_t face, uint8_t mipLevel, VeMappedSubresource& mapped);
    virtual VeCountedPtr<VeImageData2D> ReadMipLevel(int32_t face, uint16_t mipLevel);
    virtual bool GenerateMips(uint32_t sourceMip, uint32_t numMips = 0);
    virtual bool CopyToArray(VeGPUTexture2DArray* array);

protected:
    VeGPUSamplingResourceView* CreateSamplingView(const VeGPUResourceViewDescription&) override { return nullptr; }
    VeGPURenderableResourceView* CreateRenderableView(const VeGPUResourceViewDescription&) override
    {
        return nullptr;
    }
    VeGPUDepthStencilResourceView* CreateDepthStencilView(const VeGPUResourceViewDescription&) override
    {
        return nullptr;
    }

    uint32_t StatsBytes() const;
};

// Volume textures are never multisampled.
class VeGPUTexture3D : public VeGPUTexture
{
public:
    VeGPUTexture3D(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags, int32_t format, int32_t mipType,
                   uint8_t mipLevels, uint16_t width, uint16_t height, uint16_t depth);
    ~VeGPUTexture3D() override;

    uint16_t GetDepth() const { return m_depth; }

    bool Destroy() override;
    bool Unmap() override { return true; }
    VeGPUSamplingResourceViewPtr GetDefaultSamplingView() override { return MakeDefaultSamplingView(m_depth); }
    bool ValidateViewDescription(const VeGPUResourceViewDescription& description) override;
    uint32_t GetSizeInBytes() const override;

    virtual bool Create(VeCountedPtr<VeMemoryBuffer> initialData);
    virtual bool Map(int32_t mapType, bool wait, uint16_t slice, uint8_t mipLevel, VeMappedSubresource& mapped);

protected:
    uint16_t m_depth;
};

typedef VeCountedPtr<VeGPUTexture> VeGPUTexturePtr;
typedef VeCountedPtr<VeGPUTexture2DArray> VeGPUTexture2DArrayPtr;
typedef VeCountedPtr<VeGPUTextureCube> VeGPUTextureCubePtr;
typedef VeCountedPtr<VeGPUTexture3D> VeGPUTexture3DPtr;
