#pragma once
// Where particle simulators get their memory: a CPU buffer for the particle
// records and a GPU vertex buffer for the vertices they fill for drawing.
// The default manager makes a fresh buffer on every request; the fixed-set
// manager hands buffers out of pools filled beforehand, so that many particle
// systems can share a bounded amount of memory by taking and returning them.

#include <cstdint>

#include "foundation/VeArray.h"
#include "foundation/VeCountedPtr.h"
#include "foundation/VeHashMap.h"
#include "graphics/VeGPUBuffer.h"

class VeParticleBufferManager
{
public:
    virtual void* AllocCPUBuffer(uint32_t bytes) = 0;
    virtual void ReleaseCPUBuffer(void* buffer) = 0;
    // out receives the buffer (empty on failure) and is returned.
    virtual VeGPUVertexBufferPtr AllocGPUVertexBuffer(VeGPUVertexBufferPtr& out, uint32_t vertexSize,
                                                      uint32_t vertexCount) = 0;
    virtual void ReleaseGPUVertexBuffer(VeGPUVertexBufferPtr buffer) = 0;
};

class VeDefaultParticleBufferManager : public VeParticleBufferManager
{
public:
    // The one process-wide manager, used for groups made without a manager
    // of their own.
    static VeDefaultParticleBufferManager* GetInstance();

    // A new block from the engine's allocator.
    void* AllocCPUBuffer(uint32_t bytes) override;
    // Frees a block this manager handed out; null is ignored, any other
    // pointer is refused with an error and not freed.
    void ReleaseCPUBuffer(void* buffer) override;
    // A new dynamic vertex buffer of vertexCount vertices of vertexSize bytes.
    VeGPUVertexBufferPtr AllocGPUVertexBuffer(VeGPUVertexBufferPtr& out, uint32_t vertexSize,
                                              uint32_t vertexCount) override;
    // Drops the handle; the buffer goes with its last holder.
    void ReleaseGPUVertexBuffer(VeGPUVertexBufferPtr buffer) override;

    // Blocks handed out and not yet given back.
    uint32_t GetOutstandingCPUBufferCount() const { return m_blocks.GetCount(); }

private:
    // Blocks handed out and not yet released: only those may be freed.
    VeHashMap<const void*, uint32_t, VePointerHash> m_blocks;
};

class VeFixedSetParticleBufferManager : public VeParticleBufferManager
{
public:
    VeFixedSetParticleBufferManager();
    // Frees every CPU block and releases every vertex buffer, in use or not.
    virtual ~VeFixedSetParticleBufferManager();

    // Adds a free CPU block of that size; true when the entry was appended.
    bool PreAllocCPUBuffer(uint32_t bytes);
    // Adds a free vertex buffer of bytes one-byte vertices; the entry is
    // appended (with an empty handle) also when creation fails.
    void PreAllocGPUVertexBuffer(uint32_t bytes);

    // The best-fitting free block, or null with an error.
    void* AllocCPUBuffer(uint32_t bytes) override;
    // Frees the entry of the block; other pointers change nothing.
    void ReleaseCPUBuffer(void* buffer) override;
    // The best-fitting free vertex buffer for vertexSize x vertexCount bytes,
    // reinterpreted with vertexSize; empty with an error.
    VeGPUVertexBufferPtr AllocGPUVertexBuffer(VeGPUVertexBufferPtr& out, uint32_t vertexSize,
                                              uint32_t vertexCount) override;
    // Frees the entry holding the same buffer; other buffers change nothing.
    void ReleaseGPUVertexBuffer(VeGPUVertexBufferPtr buffer) override;

    // The pools' entries in the order added (indices below the counts).
    uint32_t GetCPUBufferCount() const { return m_cpuBuffers.GetCount(); }
    const void* GetCPUBuffer(uint32_t i) const { return m_cpuBuffers[i].buffer; }
    bool IsCPUBufferInUse(uint32_t i) const { return m_cpuBuffers[i].inUse; }
    uint32_t GetGPUVertexBufferCount() const { return m_vertexBuffers.GetCount(); }
    const VeGPUVertexBufferPtr& GetGPUVertexBuffer(uint32_t i) const { return m_vertexBuffers[i].buffer; }
    bool IsGPUVertexBufferInUse(uint32_t i) const { return m_vertexBuffers[i].inUse; }

private:
    struct CPUEntry
    {
        int32_t size;
        bool inUse;
        void* buffer;
    };
    struct VertexEntry
    {
        int32_t size;
        bool inUse;
        VeGPUVertexBufferPtr buffer;
    };

    VeFixedSetParticleBufferManager(const VeFixedSetParticleBufferManager&) = delete;
    VeFixedSetParticleBufferManager& operator=(const VeFixedSetParticleBufferManager&) = delete;

    // Index of the free entry with the least waste (the earliest of equal
    // ones), or -1 when none is large enough.
    template <class Entry>
    static int32_t BestFit(const VeArray<Entry>& entries, uint32_t bytes);

    VeArray<CPUEntry> m_cpuBuffers;
    VeArray<VertexEntry> m_vertexBuffers;
};
