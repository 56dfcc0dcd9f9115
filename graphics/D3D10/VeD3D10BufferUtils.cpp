/*
 * Turns the engine's buffer settings into a Direct3D 10 description, creates the buffer on the
 * current device, and maps dynamic buffers for the CPU. Creation checks the size of the initial
 * data before the device sees it, and mapping first translates the engine's map type. Nothing is
 * kept between calls: the created buffer belongs to the caller, and the device is fetched from
 * VeD3D10Device each time, so it must be initialized first.
 */
#include "graphics/D3D10/VeD3D10BufferUtils.h"

#include "foundation/VeLogManager.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/D3D10/VeD3D10Device.h"
#include "graphics/VeGPUResource.h"

namespace {

void LogError(const VeString& text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

}  // namespace

namespace VeD3D10BufferUtils {

bool CreateBuffer(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags, uint32_t byteWidth,
                  VeCountedPtr<VeMemoryBuffer> initialData, ID3D10Buffer** buffer)
{
    D3D10_BUFFER_DESC desc;
    desc.ByteWidth = byteWidth;
    bool output = VeGPUResource::QueryBindUsage(bindFlags, VeGPUResource::BIND_RENDER_TARGET |
                                                               VeGPUResource::BIND_STREAM_OUTPUT);
    // Direct3D 10 doesn't allow dynamic usage on a resource the GPU writes, so a dynamic buffer
    // that is also a render target or stream output gets default usage.
    desc.Usage = behavior == VeGPUResource::GPU_RESOURCE_DYNAMIC && !output ? D3D10_USAGE_DYNAMIC
                                                                            : D3D10_USAGE_DEFAULT;
    // Passes the low seven bits on unchanged, the range of Direct3D 10's own bind flags (0x1 to
    // 0x40); higher bits don't reach the device.
    desc.BindFlags = bindFlags & 0x7F;
    desc.CPUAccessFlags = 0;
    if (cpuAccessFlags & VeGPUResource::CPU_ACCESS_WRITE)
        desc.CPUAccessFlags |= D3D10_CPU_ACCESS_WRITE;
    if (cpuAccessFlags & (VeGPUResource::CPU_ACCESS_READ | VeGPUResource::CPU_ACCESS_PERFORMANT_READ))
        desc.CPUAccessFlags |= D3D10_CPU_ACCESS_READ;
    desc.MiscFlags = 0;

    D3D10_SUBRESOURCE_DATA data;
    const D3D10_SUBRESOURCE_DATA* initial = nullptr;
    // Without data, initial stays null and the buffer is created with undefined contents.
    if (initialData.IsValid() && initialData->GetData())
    {
        // The device reads byteWidth bytes: a shorter block (from a file or
        // a script) is refused instead of read past its end.
        if (initialData->GetSize() < 0 || (uint32_t)initialData->GetSize() < byteWidth)
        {
            VeString text;
            text.Format("Initial data of %d bytes is too small for a buffer of %u bytes", initialData->GetSize(),
                        byteWidth);
            LogError(text, __LINE__);
            return false;
        }
        data.pSysMem = initialData->GetData();
        data.SysMemPitch = (UINT)initialData->GetSize();
        data.SysMemSlicePitch = 0;
        initial = &data;
    }

    ID3D10Device* device = VeD3D10Device::GetDevice();
    *buffer = nullptr;
    if (!device || FAILED(device->CreateBuffer(&desc, initial, buffer)) || !*buffer)
    {
        if (*buffer)
        {
            (*buffer)->Release();
            *buffer = nullptr;
        }
        LogError("Failed to allocate D3D10 buffer", __LINE__);
        return false;
    }
    return true;
}

bool GetD3D10MapType(int32_t mapType, D3D10_MAP* d3dMapType)
{
    // For a value out of range *d3dMapType is not written, so callers must check the result first.
    if (mapType < VeGPUResource::MAP_READ || mapType > VeGPUResource::MAP_WRITE_NO_OVERWRITE)
        return false;
    // The engine's map types are Direct3D 10's minus one.
    *d3dMapType = (D3D10_MAP)(mapType + 1);
    return true;
}

void* MapBuffer(int32_t behavior, int32_t mapType, ID3D10Buffer* buffer)
{
    if (behavior != VeGPUResource::GPU_RESOURCE_DYNAMIC)
    {
        LogError("Attempting to lock non-DYNAMIC buffer", __LINE__);
        return nullptr;
    }
    D3D10_MAP type;
    if (!GetD3D10MapType(mapType, &type))
        return nullptr;
    void* pointer = nullptr;
    // With flags of 0, Map waits for the GPU where it has to instead of failing. The pointer is
    // good until the buffer is unmapped.
    if (!buffer || FAILED(buffer->Map(type, 0, &pointer)) || !pointer)
    {
        LogError("Failed to Map() buffer\n", __LINE__);
        return nullptr;
    }
    return pointer;
}

}  // namespace VeD3D10BufferUtils
