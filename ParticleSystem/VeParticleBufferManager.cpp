/*
 * Supplies particle memory in two ways. The default manager allocates on request and records its
 * CPU blocks, so that a release can be checked against the record before anything is freed. The
 * fixed-set manager must be filled through its PreAlloc methods first; after that, taking and
 * releasing only flip an entry's in-use flag, and the memory stays in the pool until the manager
 * is destroyed. Its CPU and vertex pools share one best-fit search, which counts in bytes.
 */
#include "ParticleSystem/VeParticleBufferManager.h"

#include "foundation/VeLogManager.h"
#include "foundation/VeMemory.h"
#include "foundation/VeString.h"
#include "graphics/VeGPUResourceManager.h"

#include <new>

namespace
{

void LogError(const VeString& text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

void LogRequestFailure(const char* function, uint32_t bytes, int line)
{
    VeString text;
    text.Format("%s(): Error satisfying request (%d bytes)", function, (int)bytes);
    LogError(text, line);
}

// A dynamic vertex buffer without initial data or name; empty on failure.
VeGPUVertexBufferPtr CreateDynamicVertexBuffer(uint32_t vertexSize, uint32_t vertexCount)
{
    return VeGPUResourceManager::GetRef()->CreateResourceVertex(VeGPUResource::GPU_RESOURCE_DYNAMIC, vertexSize,
                                                                vertexCount, VeCountedPtr<VeMemoryBuffer>(),
                                                                VeGPUResource::BIND_VERTEX_BUFFER, VeString());
}

}  // namespace

VeDefaultParticleBufferManager* VeDefaultParticleBufferManager::GetInstance()
{
    // Never destroyed: groups give their buffers back as late as the exit
    // handlers' shut-down of the engine, after the destructors of statics
    // made later than those handlers were registered have run.
    alignas(VeDefaultParticleBufferManager) static unsigned char storage[sizeof(VeDefaultParticleBufferManager)];
    // The function-local static makes the construction happen once, on the first call. Placement
    // new into static storage registers no destructor to run at exit.
    static VeDefaultParticleBufferManager* instance = new (storage) VeDefaultParticleBufferManager();
    return instance;
}

void* VeDefaultParticleBufferManager::AllocCPUBuffer(uint32_t bytes)
{
    void* block = VeAlloc(bytes);
    m_blocks.Insert(block, bytes);
    return block;
}

void VeDefaultParticleBufferManager::ReleaseCPUBuffer(void* buffer)
{
    if (!buffer)
        return;
    // Erasing the record before freeing makes a second release of the same pointer end here
    // instead of freeing the block twice.
    if (!m_blocks.Erase(buffer))
    {
        LogError("VeDefaultParticleBufferManager::ReleaseCPUBuffer(): Unknown buffer", __LINE__);
        return;
    }
    VeFree(buffer);
}

VeGPUVertexBufferPtr VeDefaultParticleBufferManager::AllocGPUVertexBuffer(VeGPUVertexBufferPtr& out,
                                                                          uint32_t vertexSize, uint32_t vertexCount)
{
    out = CreateDynamicVertexBuffer(vertexSize, vertexCount);
    return out;
}

void VeDefaultParticleBufferManager::ReleaseGPUVertexBuffer(VeGPUVertexBufferPtr buffer)
{
    (void)buffer;
}

VeFixedSetParticleBufferManager::VeFixedSetParticleBufferManager() {}

VeFixedSetParticleBufferManager::~VeFixedSetParticleBufferManager()
{
    // Vertex buffers need no loop, because their counted handles are dropped with the array.
    for (CPUEntry& entry : m_cpuBuffers)
        VeFree(entry.buffer);
}

bool VeFixedSetParticleBufferManager::PreAllocCPUBuffer(uint32_t bytes)
{
    CPUEntry entry = {(int32_t)bytes, false, VeAlloc(bytes)};
    if (m_cpuBuffers.PushBack(entry))
        return true;
    // Without an entry nothing would refer to the block any more, so it is freed at once.
    VeFree(entry.buffer);
    return false;
}

void VeFixedSetParticleBufferManager::PreAllocGPUVertexBuffer(uint32_t bytes)
{
    // With one-byte vertices the vertex count equals the size in bytes, so BestFit can compare
    // bytes in either pool.
    VertexEntry entry = {(int32_t)bytes, false, CreateDynamicVertexBuffer(1, bytes)};
    m_vertexBuffers.PushBack(entry);
}

template <class Entry>
int32_t VeFixedSetParticleBufferManager::BestFit(const VeArray<Entry>& entries, uint32_t bytes)
{
    // For a request of 60 bytes and free entries of 100, 64 and 64, the wastes are 40, 4 and 4.
    // The strict comparison below keeps the first of the two equal ones, so the result is index 1.
    int32_t best = -1;
    uint32_t bestWaste = 4200000000u;
    for (uint32_t i = 0; i < entries.GetCount(); ++i)
    {
        const Entry& entry = entries[i];
        if (entry.inUse || (uint32_t)entry.size < bytes)
            continue;
        const uint32_t waste = (uint32_t)entry.size - bytes;
        if (waste < bestWaste)
        {
            bestWaste = waste;
            best = (int32_t)i;
        }
    }
    return best;
}

void* VeFixedSetParticleBufferManager::AllocCPUBuffer(uint32_t bytes)
{
    const int32_t index = BestFit(m_cpuBuffers, bytes);
    if (index < 0)
    {
        LogRequestFailure("VeFixedSetParticleBufferManager::AllocCPUBuffer", bytes, __LINE__);
        return nullptr;
    }
    // The whole entry is taken, whatever the request: 60 bytes served from a block of 100 hold all
    // 100 until the release.
    m_cpuBuffers[index].inUse = true;
    return m_cpuBuffers[index].buffer;
}

void VeFixedSetParticleBufferManager::ReleaseCPUBuffer(void* buffer)
{
    if (!buffer)
        return;
    for (CPUEntry& entry : m_cpuBuffers)
    {
        if (entry.buffer == buffer)
        {
            entry.inUse = false;
            return;
        }
    }
}

VeGPUVertexBufferPtr VeFixedSetParticleBufferManager::AllocGPUVertexBuffer(VeGPUVertexBufferPtr& out,
                                                                           uint32_t vertexSize, uint32_t vertexCount)
{
    // A request beyond 32 bits fits no entry.
    const uint64_t wanted = (uint64_t)vertexSize * vertexCount;
    // The product is formed in 64 bits because 65536 vertices of 65536 bytes would wrap to 0 in 32
    // bits and fit any free entry. When clamped, this value serves only the error message.
    const uint32_t bytes = wanted > UINT32_MAX ? UINT32_MAX : (uint32_t)wanted;
    const int32_t index = wanted > UINT32_MAX ? -1 : BestFit(m_vertexBuffers, bytes);
    if (index >= 0)
    {
        VertexEntry& entry = m_vertexBuffers[index];
        // An entry whose creation failed is taken too, and stays taken.
        entry.inUse = true;
        if (entry.buffer.IsValid())
        {
            // The buffer was created with one-byte vertices or last used with another size, so it
            // must be given this request's vertex size before it goes out.
            entry.buffer->OverrideVertexSize(vertexSize);
            out = entry.buffer;
            return out;
        }
    }
    // Reached when no entry fits and also when the chosen entry holds an empty handle. Clearing
    // out keeps the caller from going on with an earlier buffer.
    LogRequestFailure("VeFixedSetParticleBufferManager::AllocGPUVertexBuffer", bytes, __LINE__);
    out = VeGPUVertexBufferPtr();
    return out;
}

void VeFixedSetParticleBufferManager::ReleaseGPUVertexBuffer(VeGPUVertexBufferPtr buffer)
{
    // An entry whose creation failed holds an empty handle as well, so without this test an empty
    // argument would match it and mark it free.
    if (!buffer.IsValid())
        return;
    for (VertexEntry& entry : m_vertexBuffers)
    {
        if (entry.buffer.get() == buffer.get())
        {
            entry.inUse = false;
            return;
        }
    }
}
