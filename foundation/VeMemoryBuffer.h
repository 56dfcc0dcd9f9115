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
    // A new buffer holding a copy of size bytes at data; null as Allocate.
    static VeMemoryBuffer* Copy(const void* data, int size);

    void* GetData() const { return m_data; }
    int GetSize() const { return m_size; }

    // The block as a bare pointer for a script, which may hand it back to
    // file reads and writes. The buffer records it with its size until the
    // buffer goes, so a pointer that is stale or not a buffer's is refused.
    void* ExposeData() const;
    // The size of the live exposed block that starts at data, or -1.
    static int FindExposedData(const void* data);
    // Records a block that no memory buffer owns (a curve key's value) under
    // its owner, which forgets it (ForgetExposedBlocks) when the block moves
    // or dies.
    static void ExposeBlock(const void* data, int size, const void* owner);
    static void ForgetExposedBlocks(const void* owner);

private:
    VeMemoryBuffer(const VeMemoryBuffer&) = delete;
    VeMemoryBuffer& operator=(const VeMemoryBuffer&) = delete;

    void* m_data;
    int32_t m_size;
};
