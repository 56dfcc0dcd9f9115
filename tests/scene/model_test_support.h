/*
 * Turns model data into text that tests can compare, and serves one set of archive members through
 * three interchangeable sources. Describe and Bytes give marker strings for missing input instead
 * of failing, so a mismatch shows up in the comparison itself. MemberArchive builds its source in
 * the constructor and owns it together with any temporary directory behind it.
 */
#pragma once
// What the model-data tests share: item fields and bytes as text, and the
// three kinds of archive an object archive's members are read through.
#include "fixtures/ObjectArchiveBuilder.h"
#include "foundation/VeFileSystemArchive.h"
#include "foundation/VeZipArchive.h"
#include "foundation/file_test_support.h"
#include "scene/VeModelDataItem.h"

#include <memory>
#include <string>

namespace velko_test
{

// size bytes of a pattern that differs by seed.
inline std::string Pattern(size_t size, int seed = 1)
{
    std::string bytes(size, '\0');
    // Seed 1 starts 14, 21, 28 and wraps at 256, so index 35 gives 259 & 0xFF = 3. The sequence
    // repeats every 256 bytes, and seeds that differ by a multiple of 256 give the same bytes.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + seed * 13 + 1) & 0xFF);
    return bytes;
}

inline std::string Bytes(const VeMemoryBufferPtr& buffer)
{
    // Keeps a missing buffer distinct from a valid one of size 0, which gives an empty string.
    if (!buffer.IsValid())
        return "<none>";
    // The explicit length keeps zero bytes inside the data.
    return std::string(static_cast<const char*>(buffer->GetData()), static_cast<size_t>(buffer->GetSize()));
}

// The item's kind and fields in one line.
inline std::string Describe(const VeModelDataItem* item)
{
    if (!item)
        return "<no item>";
    std::string text = std::string(item->name.GetText()) + " from " + item->fileName.GetText() + ": ";
    // The type tag decides which static_cast is valid. A "Quad" buffer of three 12-byte vertices
    // ends in "VB 3 x 12".
    switch (item->GetType())
    {
    case VeModelDataItem::VB:
    {
        const VeModelVB* vb = static_cast<const VeModelVB*>(item);
        return text + "VB " + std::to_string(vb->vertexCount) + " x " + std::to_string(vb->vertexSize);
    }
    case VeModelDataItem::IB:
    {
        const VeModelIB* ib = static_cast<const VeModelIB*>(item);
        return text + "IB " + std::to_string(ib->indexCount) + " x " + std::to_string(ib->indexSize);
    }
    case VeModelDataItem::TEX:
    {
        const VeModelTextureDesc& d = static_cast<const VeModelTexture*>(item)->desc;
        return text + "TEX format " + std::to_string(d.format) + " dim " + std::to_string(d.dimension) + " " +
               std::to_string(d.width) + "x" + std::to_string(d.height) + "x" + std::to_string(d.depth) + " mips " +
               std::to_string(d.mipLevels) + " array " + std::to_string(d.arraySize);
    }
    case VeModelDataItem::ADB:
    {
        const VeModelADB* adb = static_cast<const VeModelADB*>(item);
        return text + (adb->isText ? "text ADB " : "ADB ") + adb->usage.GetText() + " size " +
               std::to_string(adb->dataSize) + " version " + std::to_string(adb->formatVersion);
    }
    }
    // Reached by types that have no case above.
    return text + "?";
}

// An object archive's members behind a VeArchive: in memory, as a directory
// on disk, or zipped.
class MemberArchive
{
public:
    enum Kind
    {
        MEMORY,
        DIRECTORY,
        ZIP
    };
    static const char* KindName(Kind kind) { return kind == MEMORY ? "memory" : kind == DIRECTORY ? "directory" : "zip"; }

    MemberArchive(Kind kind, const ZipMembers& members)
    {
        if (kind == MEMORY)
        {
            // This kind needs no disk, so m_dir stays null.
            FakeArchive* fake = new FakeArchive();
            for (const auto& m : members)
                fake->Add(m.first, m.second);
            m_archive.reset(fake);
            return;
        }
        m_dir.reset(new TempDir());
        if (kind == DIRECTORY)
        {
            for (const auto& m : members)
                WriteBytes(*m_dir / m.first, m.second);
            m_archive.reset(new VeFileSystemArchive(m_dir->Path().c_str()));
            return;
        }
        ZipBuilder().AddMembers(members).Write(*m_dir / "object.veo2");
        m_archive.reset(new VeZipArchive((*m_dir / "object.veo2").c_str()));
    }
    // The pointer is borrowed and valid only while this object lives.
    VeArchive* Get() const { return m_archive.get(); }

private:
    // Declared before m_archive so that it is destroyed after it: the archive goes while the
    // directory holding its files still exists.
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<VeArchive> m_archive;
};

} // namespace velko_test
