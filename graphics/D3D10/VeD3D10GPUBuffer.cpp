/*
 * Creates, locks and unlocks three kinds of Direct3D 10 buffer, leaving the actual creation and
 * mapping to the shared buffer helpers. Vertex and index buffers map the device buffer in Lock and
 * unmap it in Unmap. A constant buffer with shadow copies can defer this: a write-discard Lock
 * hands out CPU memory, and Unmap compares it with the last upload before it maps, copies and
 * swaps. Create must succeed before locking is of use, and a successful Lock is to be paired with
 * one Unmap. Failures come back as false or null.
 */
#include "graphics/D3D10/VeD3D10GPUBuffer.h"

#include <cstring>
#include <utility>

#include "foundation/VeLogManager.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/D3D10/VeD3D10BufferUtils.h"
#include "graphics/D3D10/VeD3D10ResourceUtils.h"
#include "graphics/VeRenderManager.h"

namespace {

void LogBufferError(const char* text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

void CountLock(int32_t stat)
{
    VeRenderManager::GetRef()->GetFrameStats()->IncrementValue(stat, 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Vertex buffers

VeD3D10GPUVertexBuffer::VeD3D10GPUVertexBuffer(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags,
                                               uint32_t nVertexSize, uint32_t nVertexCount)
    : VeGPUVertexBuffer(behavior, bindFlags, cpuAccessFlags, nVertexSize, nVertexCount), m_buffer(nullptr)
{
}

VeD3D10GPUVertexBuffer::~VeD3D10GPUVertexBuffer()
{
    VeD3D10ResourceUtils::ReleaseInterface(m_buffer);
}

bool VeD3D10GPUVertexBuffer::Destroy()
{
    VeD3D10ResourceUtils::ReleaseInterface(m_buffer);
    return true;
}

bool VeD3D10GPUVertexBuffer::Create(VeCountedPtr<VeMemoryBuffer> initialData)
{
    if (!VeD3D10BufferUtils::CreateBuffer(GetBehavior(), GetBindFlags(), GetCPUAccessFlags(), m_size,
                                          std::move(initialData), &m_buffer))
    {
        LogBufferError("Failed to create GPU resources during vertex buffer creation.", __LINE__);
        return false;
    }
    return true;
}

// The permission check comes first, so a refused map type returns null before the device buffer is
// touched. Nothing is counted here: Unmap adds the lock to the frame statistics.
void* VeD3D10GPUVertexBuffer::Lock(int32_t mapType, bool)
{
    if (!CheckMapPermission(mapType))
        return nullptr;
    return VeD3D10BufferUtils::MapBuffer(GetBehavior(), mapType, m_buffer);
}

bool VeD3D10GPUVertexBuffer::Unmap()
{
    if (!m_buffer)
    {
        LogBufferError("Attemp to unlock unallocated vertex buffer", __LINE__);
        return false;
    }
    m_buffer->Unmap();
    CountLock(VE_STAT_VB_LOCKS);
    return true;
}

// ---------------------------------------------------------------------------
// Index buffers

VeD3D10GPUIndexBuffer::VeD3D10GPUIndexBuffer(int32_t behavior, uint32_t elementSize, uint32_t indexCount,
                                             uint32_t cpuAccessFlags)
    : VeGPUIndexBuffer(behavior, elementSize, indexCount, cpuAccessFlags), m_buffer(nullptr),
      m_format(DXGI_FORMAT_UNKNOWN)
{
    // The element size is in bytes and selects the unsigned format of the same width, so 2 gives
    // DXGI_FORMAT_R16_UINT. A constructor has no result to return, so a bad size is only logged
    // here.
    switch (elementSize)
    {
    case 1:
        m_format = DXGI_FORMAT_R8_UINT;
        break;
    case 2:
        m_format = DXGI_FORMAT_R16_UINT;
        break;
    case 4:
        m_format = DXGI_FORMAT_R32_UINT;
        break;
    default:
        LogBufferError("Invalid index element size specified for index buffer creation!", __LINE__);
        break;
    }
}

VeD3D10GPUIndexBuffer::~VeD3D10GPUIndexBuffer()
{
    VeD3D10ResourceUtils::ReleaseInterface(m_buffer);
}

bool VeD3D10GPUIndexBuffer::Destroy()
{
    VeD3D10ResourceUtils::ReleaseInterface(m_buffer);
    return true;
}

bool VeD3D10GPUIndexBuffer::Create(VeCountedPtr<VeMemoryBuffer> initialData)
{
    if (!VeD3D10BufferUtils::CreateBuffer(GetBehavior(), GetBindFlags(), GetCPUAccessFlags(), m_size,
                                          std::move(initialData), &m_buffer))
    {
        LogBufferError("Failed to create GPU resources during index buffer creation.", __LINE__);
        return false;
    }
    return true;
}

void* VeD3D10GPUIndexBuffer::Lock(int32_t mapType, bool)
{
    if (!CheckMapPermission(mapType))
        return nullptr;
    return VeD3D10BufferUtils::MapBuffer(GetBehavior(), mapType, m_buffer);
}

bool VeD3D10GPUIndexBuffer::Unmap()
{
    if (!m_buffer)
    {
        LogBufferError("Attempt to unlock unallocated index buffer", __LINE__);
        return false;
    }
    m_buffer->Unmap();
    CountLock(VE_STAT_IB_LOCKS);
    return true;
}

// ---------------------------------------------------------------------------
// Constant buffers

VeD3D10ConstantBuffer::VeD3D10ConstantBuffer(int32_t behavior, uint32_t size, uint32_t cpuAccessFlags,
                                             bool shadowCopies)
    : VeConstantBuffer(behavior, size, cpuAccessFlags), m_current(nullptr), m_previous(nullptr),
      m_lastMapType(MAP_WRITE_DISCARD), m_locked(false), m_buffer(nullptr)
{
    // There are either two blocks or none, and the other methods test m_current for null to tell
    // which. A size of 0 still allocates one byte. Both blocks start zeroed and therefore equal.
    if (shadowCopies)
    {
        m_current = new uint8_t[size ? size : 1];
        m_previous = new uint8_t[size ? size : 1];
        memset(m_current, 0, size);
        memset(m_previous, 0, size);
    }
}

VeD3D10ConstantBuffer::~VeD3D10ConstantBuffer()
{
    VeD3D10ResourceUtils::ReleaseInterface(m_buffer);
    delete[] m_current;
    delete[] m_previous;
}

bool VeD3D10ConstantBuffer::Destroy()
{
    VeD3D10ResourceUtils::ReleaseInterface(m_buffer);
    return true;
}

bool VeD3D10ConstantBuffer::Create(VeCountedPtr<VeMemoryBuffer> initialData)
{
    // Checked for its size by CreateBuffer before it is read here.
    const void* bytes = initialData.IsValid() ? initialData->GetData() : nullptr;
    // The counted pointer is not moved here, unlike in the vertex and index buffers: this
    // function's own reference keeps the memory behind bytes alive for the copies below.
    if (!VeD3D10BufferUtils::CreateBuffer(GetBehavior(), GetBindFlags(), GetCPUAccessFlags(), m_size, initialData,
                                          &m_buffer))
    {
        LogBufferError("Failed to create GPU resources during constant buffer creation.", __LINE__);
        return false;
    }
    if (bytes)
    {
        // Both copies take the initial contents, so a first write-discard lock that writes the
        // same bytes again is recognised as unchanged.
        if (m_current)
        {
            memcpy(m_current, bytes, m_size);
            memcpy(m_previous, bytes, m_size);
        }
        return true;
    }
    // Without initial data the buffer is cleared through a write-discard map. The map's failure is
    // not reported, and the function still returns true.
    void* mapped = nullptr;
    if (SUCCEEDED(m_buffer->Map(D3D10_MAP_WRITE_DISCARD, 0, &mapped)) && mapped)
    {
        memset(mapped, 0, m_size);
        m_buffer->Unmap();
    }
    if (m_current)
    {
        memset(m_current, 0, m_size);
        memset(m_previous, 0, m_size);
    }
    return true;
}

void* VeD3D10ConstantBuffer::Lock(int32_t mapType, bool)
{
    // Unmap needs the map type to know whether this lock handed out CPU memory or mapped the
    // device buffer.
    m_lastMapType = mapType;
    m_locked = true;
    // The device is not mapped on this path, so no lock is counted yet. The block handed out
    // changes whenever Unmap swaps the copies, so the pointer must not be kept after Unmap.
    if (m_current && mapType == MAP_WRITE_DISCARD)
        return m_current;
    CountLock(VE_STAT_CB_LOCKS);
    return VeD3D10BufferUtils::MapBuffer(GetBehavior(), mapType, m_buffer);
}

bool VeD3D10ConstantBuffer::Unmap()
{
    if (!m_buffer)
    {
        LogBufferError("Attempt to unlock unallocated constant buffer", __LINE__);
        return false;
    }
    m_locked = false;
    // This lock mapped the device buffer itself, so the data is already in place and only the
    // unmap remains.
    if (!m_current || m_lastMapType != MAP_WRITE_DISCARD)
    {
        m_buffer->Unmap();
        return true;
    }
    // m_previous holds the bytes of the last upload. Starting from zeros, writing A uploads it and
    // swaps, which leaves A in m_previous; writing A again then compares equal and ends here
    // without a device call.
    if (memcmp(m_current, m_previous, m_size) == 0)
        return true;
    CountLock(VE_STAT_CB_LOCKS);
    void* mapped = VeD3D10BufferUtils::MapBuffer(GetBehavior(), m_lastMapType, m_buffer);
    // A refused upload (a STATIC buffer) leaves both copies as they are.
    if (!mapped)
        return false;
    memcpy(mapped, m_current, m_size);
    m_buffer->Unmap();
    // Exchanging the pointers makes the uploaded copy the reference for the next comparison
    // without a second memcpy. m_current is left with older bytes, which is why the next
    // write-discard lock has to fill the whole buffer.
    std::swap(m_current, m_previous);
    return true;
}
