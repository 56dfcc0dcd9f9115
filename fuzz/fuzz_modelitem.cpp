// libFuzzer target: the first byte chooses an item reader (VB, IB, texture,
// binary or text data block), the rest is the item file, served as a member
// of an in-memory archive. Every item that loads must hold exactly what its
// fields declare and never more bytes than the member, and its digest is
// computed.
#include "foundation/file_test_support.h"
#include "fuzz_support.h"
#include "scene/VeModelDataSerializer.h"

#include <cstdlib>
#include <string>

using velko_test::FakeArchive;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velko_fuzz::SilenceStandardOutput();
    return 0;
}

namespace
{

int64_t Size(const VeMemoryBufferPtr& buffer)
{
    return buffer.IsValid() ? buffer->GetSize() : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string member(reinterpret_cast<const char*>(data) + 1, size - 1);
    const int64_t memberSize = static_cast<int64_t>(member.size());
    FakeArchive archive;
    archive.Add("item.bin", member);
    VeModelDataSerializer serializer;
    VeCountedPtr<VeModelDataItem> item;
    int64_t expected = 0;
    switch (data[0] % 5)
    {
    case 0:
    {
        VeCountedPtr<VeModelVB> vb = VeModelDataSerializer::ReadVB(&archive, &serializer, "v", "item.bin");
        if (vb.IsValid())
            expected = static_cast<int64_t>(vb->vertexCount) * vb->vertexSize;
        item = vb;
        break;
    }
    case 1:
    {
        VeCountedPtr<VeModelIB> ib = VeModelDataSerializer::ReadIB(&archive, &serializer, "i", "item.bin");
        if (ib.IsValid())
            expected = static_cast<int64_t>(ib->indexCount) * ib->indexSize;
        item = ib;
        break;
    }
    case 2:
    {
        VeCountedPtr<VeModelTexture> tex = VeModelDataSerializer::ReadTexture(&archive, &serializer, "t", "item.bin");
        // The declared data size is the word before the texels.
        if (tex.IsValid())
        {
            const int64_t metadata = Size(tex->metadata);
            const size_t at = static_cast<size_t>(12 + metadata + 12);
            uint32_t declared = 0;
            for (int i = 0; i < 4; ++i)
                declared |= static_cast<uint32_t>(static_cast<uint8_t>(member[at + i])) << (8 * i);
            expected = declared;
        }
        item = tex;
        break;
    }
    case 3:
    {
        VeCountedPtr<VeModelADB> adb =
            VeModelDataSerializer::ReadADB(&archive, &serializer, "a", "item.bin", "BoundingBox");
        if (adb.IsValid())
            expected = adb->dataSize;
        item = adb;
        break;
    }
    default:
    {
        VeCountedPtr<VeModelADB> adb = VeModelDataSerializer::ReadTextADB(&archive, "item.bin", "a", "MorphTargetInfo");
        if (adb.IsValid())
        {
            if (!adb->isText || adb->data.IsValid() || adb->metadata.IsValid() || adb->text.GetLength() > memberSize)
                abort();
            expected = 0;
        }
        item = adb;
        break;
    }
    }
    if (!item.IsValid())
        return 0;
    if (Size(item->data) != expected || Size(item->data) > memberSize || Size(item->metadata) > memberSize)
        abort();
    VeMD5Hash digest;
    item->ComputeDigest(digest);
    return 0;
}
