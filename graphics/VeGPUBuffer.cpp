/*
 * Gives vertex, index and constant buffers their byte size and bind flags, and counts them while
 * they live. Each constructor adds m_size to the resource statistics and the matching destructor
 * takes the same m_size out, so it must not change in between. Requests through the view cache are
 * validated first and then end in factories that log and return null.
 */
#include "graphics/VeGPUBuffer.h"

#include "foundation/VeLogManager.h"

namespace {

// The caller passes its own line, since __LINE__ in here would be the same for every message.
void LogBufferError(const char* text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

}  // namespace

VeGPUSamplingResourceViewPtr VeGPUBuffer::GetDefaultSamplingView()
{
    LogBufferError("View creation not yet supported for buffers.", __LINE__);
    return VeGPUSamplingResourceViewPtr();
}

// Reached from the view cache after validation; the null makes GetCachedView log its own failure
// as well and cache nothing.
VeGPUSamplingResourceView* VeGPUBuffer::CreateSamplingView(const VeGPUResourceViewDescription&)
{
    LogBufferError("View creation is not yet supported for buffers.", __LINE__);
    return nullptr;
}

VeGPURenderableResourceView* VeGPUBuffer::CreateRenderableView(const VeGPUResourceViewDescription&)
{
    LogBufferError("View creation is not supported for this class of buffer.", __LINE__);
    return nullptr;
}

bool VeGPUBuffer::ValidateViewDescription(const VeGPUResourceViewDescription& description)
{
    if (description.GetViewType() == VE_DEPTH_STENCIL_VIEW)
    {
        LogBufferError("Buffers only support sampling or render target views.", __LINE__);
        return false;
    }
    if (description.GetResourceType() != GetType())
    {
        LogBufferError("View's resource type does not match actual resource type.", __LINE__);
        return false;
    }
    // The bind flags are tested last: a buffer with only BIND_VERTEX_BUFFER (1) fails a sampling
    // view there, as 1 & 8 is 0.
    return VeGPUResource::ValidateViewDescription(description);
}

VeGPUVertexBuffer::VeGPUVertexBuffer(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags,
                                     uint32_t nVertexSize, uint32_t nVertexCount)
    : VeGPUBuffer(bindFlags | BIND_VERTEX_BUFFER, behavior, cpuAccessFlags, nVertexSize * nVertexCount),
      m_vertexSize(nVertexSize), m_vertexCount(nVertexCount)
{
    // 100 vertices of 32 bytes add 1 to VE_STAT_VBCOUNT and 3200 to VE_STAT_VBSIZE, the index
    // after it.
    AddToStats(VE_STAT_VBCOUNT, m_size, false);
}

VeGPUVertexBuffer::~VeGPUVertexBuffer()
{
    RemoveFromStats(VE_STAT_VBCOUNT, m_size, false);
}

void VeGPUVertexBuffer::OverrideVertexSize(uint32_t nVertexSize)
{
    if (nVertexSize == 0)
    {
        LogBufferError("A vertex size of 0 is not allowed; the vertex buffer is left as it was.", __LINE__);
        return;
    }
    m_vertexSize = nVertexSize;
    // The division drops a partial last vertex: 100 bytes at size 32 give 3 vertices. m_size stays
    // as it was counted.
    m_vertexCount = m_size / nVertexSize;
}

VeGPUIndexBuffer::VeGPUIndexBuffer(int32_t behavior, uint32_t elementSize, uint32_t indexCount,
                                   uint32_t cpuAccessFlags)
    : VeGPUBuffer(BIND_INDEX_BUFFER, behavior, cpuAccessFlags, elementSize * indexCount), m_elementSize(elementSize),
      m_indexCount(indexCount)
{
    AddToStats(VE_STAT_IBCOUNT, m_size, false);
}

VeGPUIndexBuffer::~VeGPUIndexBuffer()
{
    RemoveFromStats(VE_STAT_IBCOUNT, m_size, false);
}

VeConstantBuffer::VeConstantBuffer(int32_t behavior, uint32_t size, uint32_t cpuAccessFlags)
    : VeGPUBuffer(BIND_CONSTANT_BUFFER, behavior, cpuAccessFlags, size)
{
    AddToStats(VE_STAT_CBCOUNT, m_size, false);
}

VeConstantBuffer::~VeConstantBuffer()
{
    RemoveFromStats(VE_STAT_CBCOUNT, m_size, false);
}
