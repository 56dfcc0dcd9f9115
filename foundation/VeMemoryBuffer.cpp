#include "foundation/VeMemoryBuffer.h"
#include "foundation/VeLogManager.h"

#include <new>

VeMemoryBuffer::~VeMemoryBuffer()
{
    delete[] static_cast<char*>(m_data);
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
