#pragma once
// The readers of an object archive's binary item files. All numbers are
// little-endian with no padding. Every item file but a text data block
// starts with the common header
//   uint32 file version (1), uint32 item-format version (1),
//   uint32 metadata size m, m bytes of metadata
// followed by the body of its kind:
//   VB   uint32 vertex count n, uint32 vertex size s, n x s bytes
//   IB   uint32 index count n, uint8 index size s, n x s bytes
//   ADB  uint32 data size n, uint32 data version, n bytes
//   TEX  uint16 format, uint8 dimension, uint16 width, height, depth,
//        uint8 mip levels, uint16 array size, uint32 data size n, n bytes
// A text data block is the whole member as text.
//
// Sizes come from outside: each is formed in 64 bits and no block may be
// larger than the member that holds it, so an item always holds what its
// fields say and nothing is allocated beyond what the archive really holds.
// A data block shorter than declared still loads, its missing bytes zero.
// A reader returns the new item, or an empty handle after logging; it never
// returns a partly filled item.

#include "foundation/VeCountedPtr.h"
#include "foundation/VeSerializer.h"
#include "foundation/VeString.h"
#include "scene/VeModelDataItem.h"

#include <cstdint>

class VeArchive;

class VeModelDataSerializer : public VeSerializer
{
public:
    VeModelDataSerializer();

    static VeCountedPtr<VeModelVB> ReadVB(VeArchive* archive, VeModelDataSerializer* serializer,
                                          const VeString& name, const VeString& fileName);
    static VeCountedPtr<VeModelIB> ReadIB(VeArchive* archive, VeModelDataSerializer* serializer,
                                          const VeString& name, const VeString& fileName);
    static VeCountedPtr<VeModelADB> ReadADB(VeArchive* archive, VeModelDataSerializer* serializer,
                                            const VeString& name, const VeString& fileName, const VeString& usage);
    static VeCountedPtr<VeModelADB> ReadTextADB(VeArchive* archive, const VeString& fileName, const VeString& name,
                                                const VeString& usage);
    static VeCountedPtr<VeModelTexture> ReadTexture(VeArchive* archive, VeModelDataSerializer* serializer,
                                                    const VeString& name, const VeString& fileName);

    // Reads the common header from the attached file: false (after logging
    // when the file version is wrong) on any failure. *metadata stays empty
    // when the header declares no metadata.
    bool ReadHeader(uint32_t* formatVersion, VeMemoryBufferPtr* metadata);

private:
    class ItemFile;

    // A zero-filled block of size bytes read from the attached file, or an
    // empty handle when size exceeds the member or the read fails.
    VeMemoryBufferPtr ReadDataBlock(int64_t size);
    // ReadHeader and the item-format version check.
    bool ReadCheckedHeader(VeMemoryBufferPtr* metadata);

    // The attached member's size as its file reports it; -1 when it cannot
    // be read.
    int64_t m_memberSize;
};
