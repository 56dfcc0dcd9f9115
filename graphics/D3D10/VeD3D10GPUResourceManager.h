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

protected:
    VeGPUVertexBuffer* DoCreateResourceVertex(int32_t behavior, uint32_t nVertexSize, uint32_t nVertexCount,
                                              VeCountedPtr<VeMemoryBuffer> initialData, uint32_t bindFlags) override;
    VeGPUIndexBuffer* DoCreateResourceIndex(int32_t behavior, uint32_t elementSize, uint32_t indexCount,
                                            VeCountedPtr<VeMemoryBuffer> initialData) override;
    VeConstantBuffer* DoCreateConstantBuffer(int32_t behavior, uint32_t size,
                                             VeCountedPtr<VeMemoryBuffer> initialData, bool shadowCopies) override;
};
