/*
 * Allocates byte blocks and keeps a process-wide table of the blocks handed out as bare pointers,
 * so that a returning pointer can be matched to a size. ExposeData ties an entry to its buffer and
 * ExposeBlock to another owner; the destructor and ForgetExposedBlocks take entries out again. A
 * second table counts the entries of each non-buffer owner and must change in step with the first.
 */
#include "foundation/VeMemoryBuffer.h"
#include "foundation/VeLogManager.h"

#include <cstring>
#include <iterator>
#include <new>
#include <unordered_map>

namespace
{
// An exposed block: a buffer's own (its size read from the buffer) or one
// that another owner recorded with its size.
struct ExposedBlock
{
    const void* owner;
    const VeMemoryBuffer* buffer;
    int size;
};

// Exposed blocks by address, and how many each owner that is not a buffer
// recorded. The tables are never freed: buffers may go after the static
// objects at exit.
std::unordered_map<const void*, ExposedBlock>& ExposedBlocks()
{
    static auto* blocks = new std::unordered_map<const void*, ExposedBlock>();
    return *blocks;
}

std::unordered_map<const void*, int>& BlockOwners()
{
    static auto* owners = new std::unordered_map<const void*, int>();
    return *owners;
}

// Drops the owner's row when its count reaches 0, so a missing row tells ForgetExposedBlocks that
// there is nothing to scan for.
void Erase(std::unordered_map<const void*, ExposedBlock>::iterator it)
{
    auto& blocks = ExposedBlocks();
    if (!it->second.buffer)
    {
        auto owner = BlockOwners().find(it->second.owner);
        if (owner != BlockOwners().end() && --owner->second == 0)
            BlockOwners().erase(owner);
    }
    blocks.erase(it);
}
}  // namespace

VeMemoryBuffer::~VeMemoryBuffer()
{
    auto& blocks = ExposedBlocks();
    if (!blocks.empty())
    {
        // The entry goes before the memory does; otherwise FindExposedData would ask a dead buffer
        // for its size. An entry that another owner recorded at this address stays.
        auto it = blocks.find(m_data);
        if (it != blocks.end() && it->second.buffer == this)
            blocks.erase(it);
    }
    delete[] static_cast<char*>(m_data);
}

void* VeMemoryBuffer::ExposeData() const
{
    if (m_data)
    {
        auto& blocks = ExposedBlocks();
        auto it = blocks.find(m_data);
        if (it != blocks.end())
            Erase(it);
        // Size 0 is a filler: with a buffer set, FindExposedData reads the buffer's own size.
        blocks[m_data] = ExposedBlock{this, this, 0};
    }
    return m_data;
}

int VeMemoryBuffer::FindExposedData(const void* data)
{
    auto& blocks = ExposedBlocks();
    auto it = blocks.find(data);
    if (it == blocks.end())
        return -1;
    return it->second.buffer ? it->second.buffer->GetSize() : it->second.size;
}

void VeMemoryBuffer::ExposeBlock(const void* data, int size, const void* owner)
{
    if (!data || size < 0)
        return;
    auto& blocks = ExposedBlocks();
    auto it = blocks.find(data);
    // Removing the old entry first keeps the counts right: an owner that records one address twice
    // ends at 1, not 2.
    if (it != blocks.end())
        Erase(it);
    blocks[data] = ExposedBlock{owner, nullptr, size};
    ++BlockOwners()[owner];
}

void VeMemoryBuffer::ForgetExposedBlocks(const void* owner)
{
    auto& owners = BlockOwners();
    if (owners.find(owner) == owners.end())
        return;
    auto& blocks = ExposedBlocks();
    for (auto it = blocks.begin(); it != blocks.end();)
    {
        // Taken before Erase, which invalidates the iterator to the erased entry.
        auto next = std::next(it);
        if (!it->second.buffer && it->second.owner == owner)
            Erase(it);
        it = next;
    }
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
    // With size 0 data is not read, so it may be null.
    if (buffer && size > 0)
        memcpy(buffer->GetData(), data, (size_t)size);
    return buffer;
}
