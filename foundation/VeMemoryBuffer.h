// A sized block of bytes that owns its memory: vertex, index and texture data,
// compiled shaders. Usually held as VeCountedPtr<VeMemoryBuffer>.
#pragma once
#include <cstdint>

class VeMemoryBuffer
{
public:
    // Takes data over; it is released with the global delete[] with the buffer.
    VeMemoryBuffer(void* data, int size) : m_data(data), m_size(size) {}
    ~VeMemoryBuffer();

    // A new buffer with an uninitialised block of size bytes, owned by the
    // caller; null (after logging) for a negative size.
    static VeMemoryBuffer* Allocate(int size);

    void* GetData() const { return m_data; }
    int GetSize() const { return m_size; }

private:
    VeMemoryBuffer(const VeMemoryBuffer&) = delete;
    VeMemoryBuffer& operator=(const VeMemoryBuffer&) = delete;

    void* m_data;
    int32_t m_size;
};
