#pragma once
// The GPU resource manager on Direct3D 10: wraps the swap chain's back
// buffer and the depth buffer as textures and builds the Direct3D 10
// buffers and textures for the manager's creation calls.

#include "graphics/VeGPUResourceManager.h"

class VeD3D10GPUResourceManager : public VeGPUResourceManager
{
public:
    VeD3D10GPUResourceManager();
    ~VeD3D10GPUResourceManager() override;

    // Wraps the render target and depth-stencil target bound on the device
    // (the window manager binds both before this is called).
    void Initialize(uint32_t width, uint32_t height) override;
    // Binds and clears every slice, face or depth slice of every
    // render-target texture once (regenerating generated mip chains), then
    // restores the bound targets, viewport and scissor rectangle.
    void WarmGPUCaches() override;

protected:
    VeGPUVertexBuffer* DoCreateResourceVertex(int32_t behavior, uint32_t nVertexSize, uint32_t nVertexCount,
                                              VeCountedPtr<VeMemoryBuffer> initialData, uint32_t bindFlags) override;
    VeGPUIndexBuffer* DoCreateResourceIndex(int32_t behavior, uint32_t elementSize, uint32_t indexCount,
                                            VeCountedPtr<VeMemoryBuffer> initialData) override;
    VeConstantBuffer* DoCreateConstantBuffer(int32_t behavior, uint32_t size,
                                             VeCountedPtr<VeMemoryBuffer> initialData, bool shadowCopies) override;
    VeGPUTexture2DArray* DoCreateTexture2DArray(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags,
                                                int32_t format, int32_t mipType, uint8_t nMipLevels, uint16_t nWidth,
                                                uint16_t nHeight, uint16_t nArraySize, uint8_t nMultiSampleTaps,
                                                uint8_t multiSampleQuality,
                                                VeCountedPtr<VeMemoryBuffer> initialData) override;
    VeGPUTextureCube* DoCreateCubemap(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags, int32_t format,
                                      int32_t mipType, uint8_t nMipLevels, uint16_t nSize, uint8_t nMultiSampleTaps,
                                      uint8_t multiSampleQuality, VeCountedPtr<VeMemoryBuffer> initialData) override;
    VeGPUTexture3D* DoCreateTexture3D(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags, int32_t format,
                                      int32_t mipType, uint8_t nMipLevels, uint16_t nWidth, uint16_t nHeight,
                                      uint16_t nDepth, VeCountedPtr<VeMemoryBuffer> initialData) override;
};
