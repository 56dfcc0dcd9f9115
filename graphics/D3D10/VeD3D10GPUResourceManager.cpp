#include "graphics/D3D10/VeD3D10GPUResourceManager.h"

#include <utility>

#include "foundation/VeLogManager.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/D3D10/VeD3D10Device.h"
#include "graphics/D3D10/VeD3D10GPUBuffer.h"

namespace {

void LogError(const char* text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

// Creates the device object of a new resource; on failure the resource is
// deleted again (its destructor takes it out of the statistics).
template <class Resource>
Resource* Finish(Resource* resource, VeCountedPtr<VeMemoryBuffer> initialData, const char* failure, int line)
{
    if (resource->Create(std::move(initialData)))
        return resource;
    if (failure)
        LogError(failure, line);
    delete resource;
    return nullptr;
}

}  // namespace

VeD3D10GPUResourceManager::VeD3D10GPUResourceManager()
{
}

VeD3D10GPUResourceManager::~VeD3D10GPUResourceManager()
{
}

void VeD3D10GPUResourceManager::Initialize(uint32_t, uint32_t)
{
}

VeGPUVertexBuffer* VeD3D10GPUResourceManager::DoCreateResourceVertex(int32_t behavior, uint32_t nVertexSize,
                                                                     uint32_t nVertexCount,
                                                                     VeCountedPtr<VeMemoryBuffer> initialData,
                                                                     uint32_t bindFlags)
{
    // Output buffers live in GPU memory only.
    bool output = VeGPUResource::QueryBindUsage(bindFlags, VeGPUResource::BIND_STREAM_OUTPUT |
                                                               VeGPUResource::BIND_RENDER_TARGET);
    uint32_t cpuAccess =
        behavior == VeGPUResource::GPU_RESOURCE_DYNAMIC && !output ? VeGPUResource::CPU_ACCESS_WRITE : 0;
    return Finish(new VeD3D10GPUVertexBuffer(behavior, bindFlags, cpuAccess, nVertexSize, nVertexCount),
                  std::move(initialData), "Failed to allocate GPU resources for D3D10 vertex buffer during its creation",
                  __LINE__);
}

VeGPUIndexBuffer* VeD3D10GPUResourceManager::DoCreateResourceIndex(int32_t behavior, uint32_t elementSize,
                                                                   uint32_t indexCount,
                                                                   VeCountedPtr<VeMemoryBuffer> initialData)
{
    uint32_t cpuAccess = behavior == VeGPUResource::GPU_RESOURCE_DYNAMIC ? VeGPUResource::CPU_ACCESS_WRITE : 0;
    return Finish(new VeD3D10GPUIndexBuffer(behavior, elementSize, indexCount, cpuAccess), std::move(initialData),
                  "Failed to allocate GPU resources for D3D10 index buffer", __LINE__);
}

VeConstantBuffer* VeD3D10GPUResourceManager::DoCreateConstantBuffer(int32_t behavior, uint32_t size,
                                                                    VeCountedPtr<VeMemoryBuffer> initialData,
                                                                    bool shadowCopies)
{
    uint32_t cpuAccess = behavior == VeGPUResource::GPU_RESOURCE_DYNAMIC ? VeGPUResource::CPU_ACCESS_WRITE : 0;
    return Finish(new VeD3D10ConstantBuffer(behavior, size, cpuAccess, shadowCopies), std::move(initialData),
                  "Failed to allocate GPU resources for D3D10 constant buffer", __LINE__);
}
