/*
 * Reads arrays from the file attached by SetFile, after CheckRead has tested file, buffer and
 * size. The typed readers go through ReadArray, which demands the full byte count, while ReadBlock
 * tolerates a short read. Failed checks are logged; a read that fails or falls short shows only in
 * the return value.
 */
#include "foundation/VeSerializer.h"
#include "foundation/VeFile.h"
#include "foundation/VeLogManager.h"

#include <climits>

namespace
{

void LogError(const VeString& message, int line)
{
    VeLogManager::GetRef()->Log(message, VE_LOG_ERROR, __FILE__, line);
}

} // namespace

VeSerializer::VeSerializer() : m_versionTag("[VeSerializer_v1.0]"), m_file(nullptr)
{
}

bool VeSerializer::SetFile(VeFile* file)
{
    m_file = file;
    // Null detaches the current file and counts as success; later reads then fail in CheckRead.
    if (file && !file->IsValid())
    {
        LogError("File object is invalid!\n", __LINE__);
        return false;
    }
    return true;
}

bool VeSerializer::CheckRead(const void* buffer, int elementSize, int count, int* bytes)
{
    if (!m_file || !m_file->IsValid())
    {
        LogError("File handle is invalid!\n", __LINE__);
        return false;
    }
    if (!buffer)
    {
        LogError("Buffer pointer is NULL!\n", __LINE__);
        return false;
    }
    // Counts come from the files being read: the size is formed in 64 bits
    // so that a damaged count can neither wrap nor turn negative.
    const int64_t n = (int64_t)elementSize * (int64_t)count;
    // The signs are tested separately because two negatives give a positive product. For example,
    // 0x40000000 elements of 4 bytes make 4294967296, which 32 bits would wrap to 0; here it
    // exceeds INT_MAX and is refused.
    if (elementSize < 0 || count < 0 || n > INT_MAX)
    {
        VeString message;
        message.Format("Invalid read of %d elements of %d bytes!\n", count, elementSize);
        LogError(message, __LINE__);
        return false;
    }
    *bytes = (int)n;
    return true;
}

bool VeSerializer::ReadArray(void* buffer, int elementSize, int count)
{
    int bytes = 0;
    if (!CheckRead(buffer, elementSize, count, &bytes))
        return false;
    // Zero bytes succeed without calling Read, though CheckRead still requires a valid file and a
    // non-null buffer.
    return bytes == 0 || m_file->Read(buffer, bytes) == bytes;
}

bool VeSerializer::ReadUInt32Array(uint32_t* buffer, int count)
{
    return ReadArray(buffer, 4, count);
}

bool VeSerializer::ReadUInt16Array(uint16_t* buffer, int count)
{
    return ReadArray(buffer, 2, count);
}

bool VeSerializer::ReadUInt8Array(uint8_t* buffer, int count)
{
    return ReadArray(buffer, 1, count);
}

bool VeSerializer::ReadBlock(void* buffer, int elementSize, int count)
{
    int bytes = 0;
    if (!CheckRead(buffer, elementSize, count, &bytes))
        return false;
    return bytes == 0 || m_file->Read(buffer, bytes) >= 0;
}
