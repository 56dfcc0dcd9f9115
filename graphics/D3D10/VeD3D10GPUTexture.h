#pragma once
// The Direct3D 10 textures: 2D arrays (the back buffer and the depth buffer
// among them), cubes (six slices with the cube flag) and volumes. They turn
// the engine's settings into a device texture description, lay out the
// initial data, create and release the device texture, map 2D subresources
// and make the Direct3D 10 views. Each holds one reference to its device
// texture.

#include <cstdint>
#include <d3d10.h>

#include "graphics/VeGPUTexture.h"

class VeD3D10GPUTexture2DArray : public VeGPUTexture2DArray
{
public:
    VeD3D10GPUTexture2DArray(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags, int32_t format,
                             int32_t mipType, uint8_t mipLevels, uint8_t sampleCount, uint8_t qualityLevel,
                             uint16_t width, uint16_t height, uint16_t arraySize);
    ~VeD3D10GPUTexture2DArray() override;

    bool Destroy() override;
    int64_t GetHandle() const override;
    bool Unmap() override;
    bool Create(VeCountedPtr<VeMemoryBuffer> initialData) override;
    bool Map(int32_t mapType, bool wait, uint16_t arraySlice, uint8_t mipLevel, VeMappedSubresource& mapped) override;
    // Readback, copies, mip generation and DDS export.
    VeCountedPtr<VeImageData2D> ReadMipLevel(uint16_t arraySlice, uint16_t mipLevel) override;
    bool Blit(VeGPUTexture2DArray* destination, uint32_t sourceSlice = 0, uint32_t sourceMip = 0,
              uint32_t destinationSlice = 0, uint32_t destinationMip = 0, int32_t resolveFormat = 0) override;
    bool GenerateMips(uint32_t sourceMip, uint32_t numMips = 0, uint32_t firstArraySlice = 0,
                      uint32_t arraySize = 1) override;
    bool SaveToDDS(const VeString& fileName) const override;

    // Takes over the caller's reference to an existing device texture (the
    // swap chain's buffers), in place of Create.
    void SetD3D10Texture(ID3D10Texture2D* texture);
    ID3D10Texture2D* GetD3D10Texture() const { return m_texture; }
    bool IsMapped() const { return m_mapped; }

protected:
    VeGPUSamplingResourceView* CreateSamplingView(const VeGPUResourceViewDescription& description) override;
    VeGPURenderableResourceView* CreateRenderableView(const VeGPUResourceViewDescription& description) override;
    VeGPUDepthStencilResourceView* CreateDepthStencilView(const VeGPUResourceViewDescription& description) override;

private:
    void Release();

    ID3D10Texture2D* m_texture;
    bool m_mapped;
    uint16_t m_mappedSubresource;
};

class VeD3D10GPUTextureCube : public VeGPUTextureCube
{
public:
    VeD3D10GPUTextureCube(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags, int32_t format,
                          int32_t mipType, uint8_t mipLevels, uint8_t sampleCount, uint8_t qualityLevel,
                          uint16_t size);
    ~VeD3D10GPUTextureCube() override;

    bool Destroy() override;
    int64_t GetHandle() const override;
    bool Unmap() override;
    bool ValidateViewDescription(const VeGPUResourceViewDescription& description) override;
    bool Create(VeCountedPtr<VeMemoryBuffer> initialData) override;
    bool Map(int32_t mapType, bool wait, uint16_t face, uint8_t mipLevel, VeMappedSubresource& mapped) override;
    // Readback, copies, mip generation and DDS export.
    VeCountedPtr<VeImageData2D> ReadMipLevel(int32_t face, uint16_t mipLevel) override;
    bool GenerateMips(uint32_t sourceMip, uint32_t numMips = 0) override;
    bool CopyToArray(VeGPUTexture2DArray* array) override;
    bool SaveToDDS(const VeString& fileName) const override;

    ID3D10Texture2D* GetD3D10Texture() const { return m_texture; }

protected:
    VeGPUSamplingResourceView* CreateSamplingView(const VeGPUResourceViewDescription& description) override;
    VeGPURenderableResourceView* CreateRenderableView(const VeGPUResourceViewDescription& description) override;
    VeGPUDepthStencilResourceView* CreateDepthStencilView(const VeGPUResourceViewDescription& description) override;

private:
    void Release();

    ID3D10Texture2D* m_texture;
};

class VeD3D10GPUTexture3D : public VeGPUTexture3D
{
public:
    VeD3D10GPUTexture3D(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags, int32_t format,
                        int32_t mipType, uint8_t mipLevels, uint16_t width, uint16_t height, uint16_t depth);
    ~VeD3D10GPUTexture3D() override;

    bool Destroy() override;
    int64_t GetHandle() const override;
    bool Create(VeCountedPtr<VeMemoryBuffer> initialData) override;
    bool Map(int32_t mapType, bool wait, uint16_t slice, uint8_t mipLevel, VeMappedSubresource& mapped) override;
    bool SaveToDDS(const VeString& fileName) const override;

    ID3D10Texture3D* GetD3D10Texture() const { return m_texture; }

protected:
    VeGPUSamplingResourceView* CreateSamplingView(const VeGPUResourceViewDescription& description) override;
    VeGPURenderableResourceView* CreateRenderableView(const VeGPUResourceViewDescription& description) override;
    VeGPUDepthStencilResourceView* CreateDepthStencilView(const VeGPUResourceViewDescription& description) override;

private:
    void Release();

    ID3D10Texture3D* m_texture;
};
