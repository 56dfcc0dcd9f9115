#include "foundation/VeMemoryBuffer.h"
#include "foundation/VeLogManager.h"

#include <cstring>
#include <new>
#include <unordered_map>

namespace
{
// Exposed blocks by address; a buffer exposes only its own block. The table
// is never freed: buffers may go after the static objects at exit.
std::unordered_map<const void*, const VeMemoryBuffer*>& ExposedBlocks()
{
    static auto* blocks = new std::unordered_map<const void*, const VeMemoryBuffer*>();
    return *blocks;
}
}  // namespace

VeMemoryBuffer::~VeMemoryBuffer()
{
    auto& blocks = ExposedBlocks();
    if (!blocks.empty())
    {
        auto it = blocks.find(m_data);
        if (it != blocks.end() && it->second == this)
            blocks.erase(it);
    }
    delete[] static_cast<char*>(m_data);
}

void* VeMemoryBuffer::ExposeData() const
{
    if (m_data)
        ExposedBlocks()[m_data] = this;
    return m_data;
}

int VeMemoryBuffer::FindExposedData(const void* data)
{
    auto& blocks = ExposedBlocks();
    auto it = blocks.find(data);
    return it == blocks.end() ? -1 : it->second->GetSize();
}

VeMemoryBuffer* VeMemoryBuffer::Allocate(int size)
{
    if (size < 0)
    {
        VeString message;
        message.Format("Invalid buffer size %d!\n", size);
        VeLogManager::GetRef()->Log(message, VE_LOG_ERROR, __FILE__, __LINE__);
        return nullptr;
    }
    char* data = new (std::nothrow) char[(size_t)size];
    if (!data)
    {
        VeLogManager::GetRef()->Log("Out of memory!\n", VE_LOG_ERROR, __FILE__, __LINE__);
        return nullptr;
    }
    return new VeMemoryBuffer(data, size);
}

VeMemoryBuffer* VeMemoryBuffer::Copy(const void* data, int size)
{
    VeMemoryBuffer* buffer = Allocate(size);
    if (buffer && size > 0)
        memcpy(buffer->GetData(), data, (size_t)size);
    return buffer;
}
