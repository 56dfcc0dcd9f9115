#pragma once
// The API-independent buffers: vertex, index and constant buffers. They hold
// size and layout, keep the resource statistics from construction to
// destruction, and refuse views. The API subclasses own the API buffers and
// do creation, locking and unlocking.

#include <cstdint>

#include "foundation/VeCountedPtr.h"
#include "graphics/VeGPUResource.h"

class VeMemoryBuffer;

class VeGPUBuffer : public VeGPUResource
{
public:
    uint32_t GetBufferSize() const { return m_size; }

    // Buffers have no views.
    VeGPUSamplingResourceViewPtr GetDefaultSamplingView() override;
    bool ValidateViewDescription(const VeGPUResourceViewDescription& description) override;

    virtual bool IsVertexBuffer() const = 0;
    virtual bool IsIndexBuffer() const = 0;
    // Makes the API buffer from the initial data (empty for none).
    virtual bool Create(VeCountedPtr<VeMemoryBuffer> initialData) = 0;
    // The buffer's bytes, or null when the lock is refused.
    virtual void* Lock(int32_t mapType, bool flag) = 0;

protected:
    VeGPUBuffer(uint32_t bindFlags, int32_t behavior, uint32_t cpuAccessFlags, uint32_t size)
        : VeGPUResource(GPU_RESOURCE_BUFFER, bindFlags, behavior, cpuAccessFlags), m_size(size)
    {
    }

    VeGPUSamplingResourceView* CreateSamplingView(const VeGPUResourceViewDescription& description) override;
    VeGPURenderableResourceView* CreateRenderableView(const VeGPUResourceViewDescription& description) override;

    uint32_t m_size;
};

class VeGPUVertexBuffer : public VeGPUBuffer
{
public:
    ~VeGPUVertexBuffer() override;

    bool IsVertexBuffer() const override { return true; }
    bool IsIndexBuffer() const override { return false; }

    uint32_t GetVertexSize() const { return m_vertexSize; }
    uint32_t GetNumVertices() const { return m_vertexCount; }
    // Reinterprets the buffer with another vertex size; the vertex count
    // becomes the buffer size divided by it. A size of 0 is refused.
    void OverrideVertexSize(uint32_t nVertexSize);

    // Constructed by the API subclasses. BIND_VERTEX_BUFFER is always added
    // to the given bind flags.
    VeGPUVertexBuffer(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags, uint32_t nVertexSize,
                      uint32_t nVertexCount);

protected:
    uint32_t m_vertexSize;
    uint32_t m_vertexCount;
};

class VeGPUIndexBuffer : public VeGPUBuffer
{
public:
    ~VeGPUIndexBuffer() override;

    bool IsVertexBuffer() const override { return false; }
    bool IsIndexBuffer() const override { return true; }

    uint32_t GetElementSize() const { return m_elementSize; }
    uint32_t GetIndexCount() const { return m_indexCount; }

    // Constructed by the API subclasses; the bind flags are BIND_INDEX_BUFFER.
    VeGPUIndexBuffer(int32_t behavior, uint32_t elementSize, uint32_t indexCount, uint32_t cpuAccessFlags);

protected:
    uint32_t m_elementSize;
    uint32_t m_indexCount;
};

class VeConstantBuffer : public VeGPUBuffer
{
public:
    ~VeConstantBuffer() override;

    bool IsVertexBuffer() const override { return false; }
    bool IsIndexBuffer() const override { return false; }

    // Constructed by the API subclasses; the bind flags are BIND_CONSTANT_BUFFER.
    VeConstantBuffer(int32_t behavior, uint32_t size, uint32_t cpuAccessFlags);
};

typedef VeCountedPtr<VeGPUIndexBuffer> VeGPUIndexBufferPtr;
