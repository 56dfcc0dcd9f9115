/*
 * Reads the item files of an archive into vertex buffer, index buffer, texture and data block
 * objects. A binary reader attaches the member to the serializer through ItemFile, checks the
 * common header, reads the fields of its type in file order and fetches the payload with
 * ReadDataBlock, which limits it by the member size ItemFile recorded. That size and the attached
 * file are state of the serializer, so it can serve only one item at a time. Text blocks bypass
 * the serializer and take the whole member. A failed read gives an empty pointer.
 */
#include "scene/VeModelDataSerializer.h"

#include "foundation/VeArchive.h"
#include "foundation/VeFile.h"
#include "foundation/VeLogManager.h"

#include <climits>
#include <cstring>
#include <memory>

namespace
{

const char* const kVersionError = "Unsupported file version.  You may need to re-build Velko.";

void LogError(const VeString& text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

// A null archive is treated like a missing member. The caller owns the returned file.
VeFile* OpenMember(VeArchive* archive, const VeString& fileName)
{
    VeFile* file = archive ? archive->OpenFile(fileName, "r") : nullptr;
    if (!file)
        LogError("File: " + fileName + " not found in archive.", __LINE__);
    return file;
}

} // namespace

// An item's member, open and attached to the serializer while the reader
// runs; detached, closed and deleted on every way out.
class VeModelDataSerializer::ItemFile
{
public:
    // Without a serializer the archive is not even asked for the member, and IsOpen stays false.
    ItemFile(VeArchive* archive, VeModelDataSerializer* serializer, const VeString& fileName)
        : m_serializer(serializer), m_file(serializer ? OpenMember(archive, fileName) : nullptr)
    {
        if (!m_file)
            return;
        m_attached = serializer->SetFile(m_file.get());
        // An unknown size is recorded as -1, which makes ReadDataBlock refuse even a block of 0
        // bytes, since 0 > -1.
        const int size = m_file->GetSize();
        serializer->m_memberSize = size < 0 ? -1 : size;
    }
    ~ItemFile()
    {
        if (m_serializer && m_file)
        {
            // This body runs before m_file is destroyed, so the serializer lets go of the file
            // while it still exists.
            m_serializer->SetFile(nullptr);
            m_serializer->m_memberSize = -1;
        }
    }
    bool IsOpen() const { return m_file && m_attached; }

private:
    VeModelDataSerializer* m_serializer;
    std::unique_ptr<VeFile> m_file;
    bool m_attached = false;
};

VeModelDataSerializer::VeModelDataSerializer() : m_memberSize(-1) {}

VeMemoryBufferPtr VeModelDataSerializer::ReadDataBlock(int64_t size)
{
    // The limit is the size of the whole member, not what is left of it. A vertex buffer without
    // metadata has 20 bytes before its data, so in a member of 100 bytes a block of 90 passes, 80
    // bytes can be read and the last 10 stay zero. The INT_MAX test makes the casts to int below
    // lossless.
    if (size < 0 || size > m_memberSize || size > INT_MAX)
        return VeMemoryBufferPtr();
    VeMemoryBufferPtr block(VeMemoryBuffer::Allocate(static_cast<int>(size)));
    if (!block.IsValid())
        return block;
    // A short read counts as success; the bytes it did not supply stay zero.
    std::memset(block->GetData(), 0, static_cast<size_t>(size));
    if (!ReadBlock(block->GetData(), 1, static_cast<int>(size)))
        return VeMemoryBufferPtr();
    return block;
}

// The header is the file version, the item's format version, the metadata's byte count and the
// metadata itself. Only the file version is judged here; the format version is left to
// ReadCheckedHeader. On failure the metadata is empty.
bool VeModelDataSerializer::ReadHeader(uint32_t* formatVersion, VeMemoryBufferPtr* metadata)
{
    *metadata = VeMemoryBufferPtr();
    uint32_t fileVersion = 0;
    if (!ReadUInt32Array(&fileVersion, 1))
        return false;
    if (fileVersion != 1)
    {
        LogError(kVersionError, __LINE__);
        return false;
    }
    uint32_t words[2];
    if (!ReadUInt32Array(words, 2))
        return false;
    *formatVersion = words[0];
    // A count of 0 is valid and leaves the metadata empty, so callers cannot take an empty pointer
    // for an error.
    if (words[1] != 0)
    {
        *metadata = ReadDataBlock(words[1]);
        if (!metadata->IsValid())
        {
            LogError("Error reading item metadata.", __LINE__);
            return false;
        }
    }
    return true;
}

bool VeModelDataSerializer::ReadCheckedHeader(VeMemoryBufferPtr* metadata)
{
    uint32_t formatVersion = 0;
    if (!ReadHeader(&formatVersion, metadata))
        return false;
    // The metadata has already been read by now, so it is dropped again to leave nothing behind on
    // failure.
    if (formatVersion != 1)
    {
        LogError(kVersionError, __LINE__);
        *metadata = VeMemoryBufferPtr();
        return false;
    }
    return true;
}

namespace
{

// Reads one uint32 that must fit a signed 32-bit field; logs message when
// it cannot be read or does not fit.
bool ReadCount(VeModelDataSerializer* serializer, int32_t* out, const char* message, int line)
{
    // Read unsigned so that a value such as 2147483648 is refused instead of turning into a
    // negative count. The line is passed in so that the log names the caller's place.
    uint32_t value = 0;
    if (!serializer->ReadUInt32Array(&value, 1) || value > static_cast<uint32_t>(INT32_MAX))
    {
        LogError(message, line);
        return false;
    }
    *out = static_cast<int32_t>(value);
    return true;
}

} // namespace

VeCountedPtr<VeModelVB> VeModelDataSerializer::ReadVB(VeArchive* archive, VeModelDataSerializer* serializer,
                                                      const VeString& name, const VeString& fileName)
{
    ItemFile file(archive, serializer, fileName);
    VeMemoryBufferPtr metadata;
    if (!file.IsOpen() || !serializer->ReadCheckedHeader(&metadata))
        return VeCountedPtr<VeModelVB>();
    int32_t count = 0, size = 0;
    if (!ReadCount(serializer, &count, "Error reading vertex count.", __LINE__) ||
        !ReadCount(serializer, &size, "Error reading vertex size.", __LINE__))
        return VeCountedPtr<VeModelVB>();
    // The product is taken in 64 bits: 65536 vertices of 65536 bytes give 4294967296, which
    // ReadDataBlock refuses, where 32 bits could not hold it.
    VeMemoryBufferPtr data = serializer->ReadDataBlock(static_cast<int64_t>(count) * size);
    if (!data.IsValid())
    {
        LogError("Error reading vertex data.", __LINE__);
        return VeCountedPtr<VeModelVB>();
    }
    // The constructor takes size before count, the reverse of their order in the file.
    return VeCountedPtr<VeModelVB>(new VeModelVB(name, metadata, data, fileName, size, count));
}

VeCountedPtr<VeModelIB> VeModelDataSerializer::ReadIB(VeArchive* archive, VeModelDataSerializer* serializer,
                                                      const VeString& name, const VeString& fileName)
{
    ItemFile file(archive, serializer, fileName);
    VeMemoryBufferPtr metadata;
    if (!file.IsOpen() || !serializer->ReadCheckedHeader(&metadata))
        return VeCountedPtr<VeModelIB>();
    int32_t count = 0;
    if (!ReadCount(serializer, &count, "Error reading index count.", __LINE__))
        return VeCountedPtr<VeModelIB>();
    // The index size is a single byte in the file, so ReadCount, which consumes four, does not fit
    // here.
    uint8_t size = 0;
    if (!serializer->ReadUInt8Array(&size, 1))
    {
        LogError("Error reading index size.", __LINE__);
        return VeCountedPtr<VeModelIB>();
    }
    VeMemoryBufferPtr data = serializer->ReadDataBlock(static_cast<int64_t>(count) * size);
    if (!data.IsValid())
    {
        LogError("Error reading index data.", __LINE__);
        return VeCountedPtr<VeModelIB>();
    }
    return VeCountedPtr<VeModelIB>(new VeModelIB(name, metadata, data, fileName, size, count));
}

VeCountedPtr<VeModelADB> VeModelDataSerializer::ReadADB(VeArchive* archive, VeModelDataSerializer* serializer,
                                                        const VeString& name, const VeString& fileName,
                                                        const VeString& usage)
{
    ItemFile file(archive, serializer, fileName);
    VeMemoryBufferPtr metadata;
    if (!file.IsOpen() || !serializer->ReadCheckedHeader(&metadata))
        return VeCountedPtr<VeModelADB>();
    int32_t size = 0;
    if (!ReadCount(serializer, &size, "Error reading ADB size.", __LINE__))
        return VeCountedPtr<VeModelADB>();
    // This is the block's own version, stored between its size and its data. Unlike the header's
    // format version, it is passed on without being compared to anything.
    uint32_t version = 0;
    if (!serializer->ReadUInt32Array(&version, 1))
    {
        LogError("Error reading ADB version.", __LINE__);
        return VeCountedPtr<VeModelADB>();
    }
    VeMemoryBufferPtr data = serializer->ReadDataBlock(size);
    if (!data.IsValid())
    {
        LogError("Error reading ADB data.", __LINE__);
        return VeCountedPtr<VeModelADB>();
    }
    return VeCountedPtr<VeModelADB>(
        new VeModelADB(name, metadata, data, fileName, usage, size, static_cast<int32_t>(version)));
}

// The file name comes before the item name here, the reverse of the other readers; both are
// strings, so swapped arguments would still compile. There is no header to check, because the
// whole member is the text.
VeCountedPtr<VeModelADB> VeModelDataSerializer::ReadTextADB(VeArchive* archive, const VeString& fileName,
                                                            const VeString& name, const VeString& usage)
{
    int size = 0;
    char* buffer = nullptr;
    {
        std::unique_ptr<VeFile> file(OpenMember(archive, fileName));
        if (!file)
            return VeCountedPtr<VeModelADB>();
        buffer = VeFile::ReadFileToBuffer(file.get(), &size);
    }
    // Only a null buffer is an error; a buffer with size 0 gives a block with empty text.
    if (!buffer)
    {
        LogError("Error reading ADB text data", __LINE__);
        return VeCountedPtr<VeModelADB>();
    }
    VeString text;
    if (size > 0)
        text.Assign(buffer, 0, size);
    delete[] buffer;
    return VeCountedPtr<VeModelADB>(new VeModelADB(name, fileName, usage, text));
}

VeCountedPtr<VeModelTexture> VeModelDataSerializer::ReadTexture(VeArchive* archive, VeModelDataSerializer* serializer,
                                                                const VeString& name, const VeString& fileName)
{
    ItemFile file(archive, serializer, fileName);
    VeMemoryBufferPtr metadata;
    if (!file.IsOpen() || !serializer->ReadCheckedHeader(&metadata))
        return VeCountedPtr<VeModelTexture>();
    VeModelTextureDesc desc;
    uint16_t format = 0;
    uint8_t dimension = 0;
    uint16_t extent[3] = {0, 0, 0};
    uint32_t dataSize = 0;
    // The operands run left to right and stop at the first failure, so their order is the file's
    // layout: 2 + 1 + 6 + 1 + 2 + 4 = 16 bytes. Reordering them would misread every later field.
    if (!serializer->ReadUInt16Array(&format, 1) || !serializer->ReadUInt8Array(&dimension, 1) ||
        !serializer->ReadUInt16Array(extent, 3) || !serializer->ReadUInt8Array(&desc.mipLevels, 1) ||
        !serializer->ReadUInt16Array(&desc.arraySize, 1) || !serializer->ReadUInt32Array(&dataSize, 1))
    {
        LogError("Error reading texture description.", __LINE__);
        return VeCountedPtr<VeModelTexture>();
    }
    // Format and dimension go through locals of the file's width because their fields in the
    // description are 32 bits wide.
    desc.format = format;
    desc.dimension = dimension;
    desc.width = extent[0];
    desc.height = extent[1];
    desc.depth = extent[2];
    // A data size the member cannot hold is a block that cannot be held.
    if (static_cast<int64_t>(dataSize) > serializer->m_memberSize)
    {
        // ReadDataBlock would refuse such a size as well; testing it first only gives this case
        // its own message.
        LogError("Out of memory", __LINE__);
        return VeCountedPtr<VeModelTexture>();
    }
    VeMemoryBufferPtr data = serializer->ReadDataBlock(dataSize);
    if (!data.IsValid())
    {
        LogError("Error reading texture data.", __LINE__);
        return VeCountedPtr<VeModelTexture>();
    }
    return VeCountedPtr<VeModelTexture>(new VeModelTexture(name, metadata, data, fileName, desc));
}
