#pragma once
// The Direct3D 10 buffers: vertex, index and constant buffers, each owning
// one ID3D10Buffer. A constant buffer can keep two CPU copies of its
// contents, so that a write-discard lock that leaves the bytes as they were
// uploads nothing.

#include <cstdint>
#include <d3d10.h>

#include "graphics/VeGPUBuffer.h"

class VeD3D10GPUVertexBuffer : public VeGPUVertexBuffer
{
public:
    VeD3D10GPUVertexBuffer(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags, uint32_t nVertexSize,
                           uint32_t nVertexCount);
    ~VeD3D10GPUVertexBuffer() override;

    bool Destroy() override;
    int64_t GetHandle() const override { return (int64_t)(intptr_t)m_buffer; }
    bool Unmap() override;
    bool Create(VeCountedPtr<VeMemoryBuffer> initialData) override;
    // The flag is not used.
    void* Lock(int32_t mapType, bool flag) override;

    ID3D10Buffer* GetD3D10Buffer() const { return m_buffer; }

private:
    ID3D10Buffer* m_buffer;
};

class VeD3D10GPUIndexBuffer : public VeGPUIndexBuffer
{
public:
    // An element size other than 1, 2 or 4 is reported and leaves the index
    // format DXGI_FORMAT_UNKNOWN.
    VeD3D10GPUIndexBuffer(int32_t behavior, uint32_t elementSize, uint32_t indexCount, uint32_t cpuAccessFlags);
    ~VeD3D10GPUIndexBuffer() override;

    bool Destroy() override;
    int64_t GetHandle() const override { return (int64_t)(intptr_t)m_buffer; }
    bool Unmap() override;
    bool Create(VeCountedPtr<VeMemoryBuffer> initialData) override;
    // The flag is not used.
    void* Lock(int32_t mapType, bool flag) override;

    ID3D10Buffer* GetD3D10Buffer() const { return m_buffer; }
    // The format with which the buffer is bound for drawing.
    DXGI_FORMAT GetIndexFormat() const { return m_format; }

private:
    ID3D10Buffer* m_buffer;
    DXGI_FORMAT m_format;
};

class VeD3D10ConstantBuffer : public VeConstantBuffer
{
public:
    // With shadowCopies, two blocks of the buffer's size hold the contents
    // on the CPU side.
    VeD3D10ConstantBuffer(int32_t behavior, uint32_t size, uint32_t cpuAccessFlags, bool shadowCopies);
    ~VeD3D10ConstantBuffer() override;

    bool Destroy() override;
    int64_t GetHandle() const override { return (int64_t)(intptr_t)m_buffer; }
    // With shadow copies after a write-discard lock: uploads the current copy
    // when it differs from the one uploaded last. False when the buffer or
    // that upload is refused.
    bool Unmap() override;
    bool Create(VeCountedPtr<VeMemoryBuffer> initialData) override;
    // With shadow copies, a write-discard lock hands out the current copy
    // without touching the device; the caller writes the whole buffer.
    void* Lock(int32_t mapType, bool flag) override;

    ID3D10Buffer* GetD3D10Buffer() const { return m_buffer; }
    bool HasShadowCopies() const { return m_current != nullptr; }
    bool IsLocked() const { return m_locked; }

private:
    VeD3D10ConstantBuffer(const VeD3D10ConstantBuffer&) = delete;
    VeD3D10ConstantBuffer& operator=(const VeD3D10ConstantBuffer&) = delete;

    uint8_t* m_current;
    uint8_t* m_previous;
    int32_t m_lastMapType;
    bool m_locked;
    ID3D10Buffer* m_buffer;
};
