/*
 * Serves a block of file data held in memory to the movie player through its file interface.
 * VeOpenFlashFile reads the whole engine file and closes it before handing the block on, so reads,
 * skips and seeks only move m_position, which stays within [0, m_length]. After Close, Read,
 * SkipBytes and LSeek return -1.
 */
#include "overlays/VeFlashFile.h"

#include <climits>
#include <cstring>

#include "foundation/VeFile.h"
#include "foundation/VeLogManager.h"

// Without a block the length is 0 whatever the caller passed, so the length queries agree with
// IsValid.
VeBufferedFlashInputFile::VeBufferedFlashInputFile(const VeString& path, char* data, int32_t length)
    : m_data(data), m_length(data ? length : 0), m_position(0), m_path(path)
{
}

VeBufferedFlashInputFile::~VeBufferedFlashInputFile()
{
    delete[] m_data;
}

int32_t VeBufferedFlashInputFile::Available(int32_t count) const
{
    if (count <= 0)
        return 0;
    const int32_t left = m_length - m_position;
    return count < left ? count : left;
}

int32_t VeBufferedFlashInputFile::Read(void* destination, int32_t count)
{
    if (!m_data)
        return -1;
    const int32_t n = Available(count);
    if (n > 0)
        memcpy(destination, m_data + m_position, (size_t)n);
    m_position += n;
    return n;
}

int32_t VeBufferedFlashInputFile::SkipBytes(int32_t count)
{
    if (!m_data)
        return -1;
    const int32_t n = Available(count);
    m_position += n;
    return n;
}

int64_t VeBufferedFlashInputFile::LSeek(int64_t offset, int32_t origin)
{
    if (!m_data)
        return -1;
    int64_t base;
    switch (origin)
    {
    case SEEK_FROM_START:
        base = 0;
        break;
    case SEEK_FROM_CURRENT:
        base = m_position;
        break;
    case SEEK_FROM_END:
        base = m_length;
        break;
    default:
        return m_position;
    }
    // base lies in [0, length], so comparing the offset with the room on
    // either side never overflows.
    int64_t position;
    // With length 100 and position 40, a relative offset of -50 gives 0, one of 70 gives 100 and
    // one of 25 gives 65.
    if (offset <= -base)
        position = 0;
    else if (offset >= (int64_t)m_length - base)
        position = m_length;
    else
        position = base + offset;
    m_position = (int32_t)position;
    return position;
}

bool VeBufferedFlashInputFile::Close()
{
    // Clearing the pointer makes a second Close, and the destructor's delete[], do nothing.
    delete[] m_data;
    m_data = nullptr;
    m_length = 0;
    m_position = 0;
    return true;
}

GFile* VeOpenFlashFile(const char* path)
{
    const VeString name(path ? path : "");
    VeFile* file = VeFile::Open(name, "rb");
    if (!file)
    {
        VeString message;
        message.Format("Can't open file \"%s\"", name.GetText());
        VeLogManager::GetRef()->Log(message, VE_LOG_ERROR, __FILE__, __LINE__);
        return nullptr;
    }
    // A length the kit's signed 32-bit interface cannot carry is refused.
    const int size = file->GetSize();
    int length = 0;
    // A negative size leaves data null, so it shares the message of a failed read.
    char* data = size >= 0 ? VeFile::ReadFileToBuffer(file, &length) : nullptr;
    delete file;
    if (!data)
    {
        VeString message;
        message.Format("Can't read file \"%s\"", name.GetText());
        VeLogManager::GetRef()->Log(message, VE_LOG_ERROR, __FILE__, __LINE__);
        return nullptr;
    }
    return new VeBufferedFlashInputFile(name, data, length);
}
