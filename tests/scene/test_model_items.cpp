// The item readers: item files written byte by byte by the fixture builder,
// read through an in-memory archive, a directory and a zip, against the item
// each must give or the message it must log.
#include "scene/VeModelDataSerializer.h"
#include "tests/graphics/log_capture.h"
#include "tests/scene/model_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velko_test;

namespace
{

// Builds item files with chosen sizes, versions and cuts, runs the matching reader on them and
// checks the item or the logged error. Read maps a Reader value to one of the serializer's
// functions, while Header and Cut describe how a file's start is to be altered. The large table
// runs once for each kind of archive, so a reader must behave the same whatever the source. A row
// either expects a refusal and stops there, or goes on to compare fields, data, metadata and
// digest.
enum Reader
{
    READ_VB,
    READ_IB,
    READ_TEX,
    READ_ADB,
    READ_TEXT_ADB
};

// The name and usage are fixed here, and the expected descriptions in the table depend on them.
// The text reader takes the file before the name, the reverse of the others, and needs no
// serializer. The serializer is local, so the returned item must remain usable after it is gone.
VeCountedPtr<VeModelDataItem> Read(Reader reader, VeArchive* archive, const char* file)
{
    VeModelDataSerializer serializer;
    switch (reader)
    {
    case READ_VB:
        return VeModelDataSerializer::ReadVB(archive, &serializer, "item", file);
    case READ_IB:
        return VeModelDataSerializer::ReadIB(archive, &serializer, "item", file);
    case READ_TEX:
        return VeModelDataSerializer::ReadTexture(archive, &serializer, "item", file);
    case READ_ADB:
        return VeModelDataSerializer::ReadADB(archive, &serializer, "item", file, "BoundingBox");
    case READ_TEXT_ADB:
        return VeModelDataSerializer::ReadTextADB(archive, file, "item", "MorphTargetInfo");
    }
    return VeCountedPtr<VeModelDataItem>();
}

// A metadata size of -1 keeps the real length of the metadata; another value is declared as given,
// such as 1000 for the two bytes "xy". Likewise, -1 for the cut leaves the file whole.
ItemHeader Header(uint32_t fileVersion, uint32_t formatVersion, const std::string& metadata = "",
                  int64_t metadataSize = -1, int64_t truncateAt = -1)
{
    ItemHeader h;
    h.fileVersion = fileVersion;
    h.formatVersion = formatVersion;
    h.metadata = metadata;
    h.metadataSize = metadataSize;
    h.truncateAt = truncateAt;
    return h;
}

// Positions count from the start of the file. Without metadata the header takes 12 bytes, so a
// vertex count occupies bytes 12 to 15 and a vertex size 16 to 19. Cutting at 14 therefore splits
// the count, and cutting at 18 splits the size.
ItemHeader Cut(int64_t at)
{
    return Header(1, 1, "", -1, at);
}

const char* const kVersion = "Unsupported file version.  You may need to re-build Velko.";

} // namespace

TEST(ModelItemReaders, ReadItemFiles)
{
    const std::string data300 = Pattern(300);
    // Ten vertices of 32 bytes declare 320 bytes, but the file has 300. The item still loads with
    // the declared size, and the 20 bytes that weren't read must be zero.
    const std::string expected320 = data300 + std::string(20, '\0');
    const std::string data12 = Pattern(12, 2);
    ItemTextureDesc cube;
    cube.dimension = 2;
    cube.width = cube.height = 4;
    cube.mipLevels = 3;
    cube.arraySize = 6;
    cube.format = 71;
    struct Row
    {
        const char* name;
        Reader reader;
        std::string file; // "<missing>": no member
        std::string message; // empty: the item loads
        std::string fields;
        std::string data;
        std::string metadata;
    };
    const std::string vb = "item from it.bin: VB ";
    // Sizes must be multiplied in more than 32 bits. For 0x40000001 vertices of 4 bytes the
    // product is 4294967300, which wraps to 4, exactly the number of data bytes present, so a
    // 32-bit product would let the file load. Counts and sizes from 0x80000000 up are refused as
    // soon as they are read, even when the other factor is 0.
    const Row rows[] = {
        {"VB, no metadata", READ_VB, VBFile(4, 8, Pattern(32)), "", vb + "4 x 8", Pattern(32), "<none>"},
        {"VB, 16 bytes of metadata", READ_VB, VBFile(2, 4, Pattern(8), Header(1, 1, Pattern(16, 9))), "",
         vb + "2 x 4", Pattern(8), Pattern(16, 9)},
        {"first word 2, nothing after it", READ_VB, std::string("\x02\0\0\0", 4), kVersion, "", "", ""},
        {"item-format version 2", READ_VB, VBFile(1, 4, Pattern(4), Header(1, 2)), kVersion, "", "", ""},
        {"file version 2 refused by every reader", READ_TEX, TextureFile({}, 4, Pattern(4), Header(2, 1)), kVersion,
         "", "", ""},
        {"header cut in its metadata size", READ_IB, IBFile(1, 2, "ab", Cut(10)), "", "", "", ""},
        {"metadata size beyond the member", READ_VB, VBFile(1, 4, Pattern(4), Header(1, 1, "xy", 1000)),
         "Error reading item metadata.", "", "", ""},
        {"metadata size 0xFFFFFFFF", READ_ADB, ADBFile(0, 1, "", Header(1, 1, "", 0xFFFFFFFFu)),
         "Error reading item metadata.", "", "", ""},
        {"VB 10 x 32 with 300 data bytes", READ_VB, VBFile(10, 32, data300), "", vb + "10 x 32", expected320,
         "<none>"},
        {"the same VB in a member of 100 bytes", READ_VB, VBFile(10, 32, data300, Cut(100)),
         "Error reading vertex data.", "", "", ""},
        {"VB count cut inside its word", READ_VB, VBFile(10, 32, data300, Cut(14)), "Error reading vertex count.", "",
         "", ""},
        {"VB size cut inside its word", READ_VB, VBFile(10, 32, data300, Cut(18)), "Error reading vertex size.", "",
         "", ""},
        {"VB count beyond 32-bit signed", READ_VB, VBFile(0x80000000u, 0, ""), "Error reading vertex count.", "", "",
         ""},
        {"VB size beyond 32-bit signed", READ_VB, VBFile(0, 0x80000000u, ""), "Error reading vertex size.", "", "",
         ""},
        {"VB of 0x40000001 x 4 wrapping to 4 in 32 bits", READ_VB, VBFile(0x40000001u, 4, Pattern(4)),
         "Error reading vertex data.", "", "", ""},
        {"VB of no vertices", READ_VB, VBFile(0, 16, ""), "", vb + "0 x 16", "", "<none>"},
        {"IB of 6 indices of 2 bytes, 14 data bytes", READ_IB, IBFile(6, 2, data12 + "zz"), "",
         "item from it.bin: IB 6 x 2", data12, "<none>"},
        {"IB of index size 3 loads", READ_IB, IBFile(2, 3, Pattern(6)), "", "item from it.bin: IB 2 x 3", Pattern(6),
         "<none>"},
        {"IB count cut", READ_IB, IBFile(6, 2, data12, Cut(13)), "Error reading index count.", "", "", ""},
        {"IB size missing", READ_IB, IBFile(6, 2, data12, Cut(16)), "Error reading index size.", "", "", ""},
        {"IB data beyond the member", READ_IB, IBFile(100, 4, data12), "Error reading index data.", "", "", ""},
        {"texture", READ_TEX, TextureFile(cube, 24, Pattern(24)), "",
         "item from it.bin: TEX format 71 dim 2 4x4x1 mips 3 array 6", Pattern(24), "<none>"},
        {"texture cut inside its description", READ_TEX, TextureFile(cube, 24, Pattern(24), Cut(19)),
         "Error reading texture description.", "", "", ""},
        {"texture data size cut", READ_TEX, TextureFile(cube, 24, Pattern(24), Cut(26)),
         "Error reading texture description.", "", "", ""},
        {"texture data size 0xFFFFFFFF", READ_TEX, TextureFile(cube, 0xFFFFFFFFu, Pattern(24)), "Out of memory", "",
         "", ""},
        {"texture data shorter than declared", READ_TEX, TextureFile(cube, 30, Pattern(24)), "",
         "item from it.bin: TEX format 71 dim 2 4x4x1 mips 3 array 6", Pattern(24) + std::string(6, '\0'), "<none>"},
        {"binary ADB", READ_ADB, ADBFile(24, 7, Pattern(24), Header(1, 1, "meta")), "",
         "item from it.bin: ADB BoundingBox size 24 version 7", Pattern(24), "meta"},
        {"ADB size cut", READ_ADB, ADBFile(24, 7, Pattern(24), Cut(15)), "Error reading ADB size.", "", "", ""},
        {"ADB version cut", READ_ADB, ADBFile(24, 7, Pattern(24), Cut(19)), "Error reading ADB version.", "", "", ""},
        {"ADB size beyond the member", READ_ADB, ADBFile(2000, 7, Pattern(24)), "Error reading ADB data.", "", "", ""},
        {"ADB size beyond 32-bit signed", READ_ADB, ADBFile(0x90000000u, 7, ""), "Error reading ADB size.", "", "", ""},
        {"text ADB", READ_TEXT_ADB, "MorphTarget a 1\r\nMorphTarget b 2\n", "",
         "item from it.bin: text ADB MorphTargetInfo size 0 version 0", "<none>", "<none>"},
        {"empty text ADB", READ_TEXT_ADB, "", "", "item from it.bin: text ADB MorphTargetInfo size 0 version 0",
         "<none>", "<none>"},
        {"missing member", READ_VB, "<missing>", "File: it.bin not found in archive.", "", "", ""},
        {"missing text member", READ_TEXT_ADB, "<missing>", "File: it.bin not found in archive.", "", "", ""},
    };
    for (MemberArchive::Kind kind : {MemberArchive::MEMORY, MemberArchive::DIRECTORY, MemberArchive::ZIP})
        for (const Row& row : rows)
        {
            SCOPED_TRACE(std::string(MemberArchive::KindName(kind)) + ": " + row.name);
            // The second member keeps the archive from being empty in the rows without "it.bin",
            // so these test a failed lookup and not an empty directory or zip.
            ZipMembers members = {{"other.bin", "x"}};
            if (row.file != "<missing>")
                members.emplace_back("it.bin", row.file);
            MemberArchive archive(kind, members);
            LogCapture log;
            VeCountedPtr<VeModelDataItem> item = Read(row.reader, archive.Get(), "it.bin");
            // Empty fields also mark a refusal, because a header cut within its metadata size
            // gives no item and logs nothing. Judged by its message alone, that row would be taken
            // for one that loads.
            if (!row.message.empty() || row.fields.empty())
            {
                EXPECT_FALSE(item.IsValid()) << Describe(item.get());
                const std::vector<std::string> expected =
                    row.message.empty() ? std::vector<std::string>() : std::vector<std::string>{row.message};
                EXPECT_EQ(log.Messages(), expected);
                for (const auto& line : log.lines)
                    EXPECT_EQ(line.second, VE_LOG_ERROR);
                continue;
            }
            ASSERT_TRUE(item.IsValid());
            // The streamed text is evaluated only when the check fails, so the first line is not
            // indexed while the list is empty.
            EXPECT_TRUE(log.lines.empty()) << log.lines[0].first;
            EXPECT_EQ(Describe(item.get()), row.fields);
            EXPECT_EQ(Bytes(item->data), row.data);
            EXPECT_EQ(Bytes(item->metadata), row.metadata);
            if (row.reader == READ_TEXT_ADB)
            {
                // The text is kept as it stands in the file, including its CR LF line ends. The
                // cast holds because the text reader gives a VeModelADB.
                EXPECT_EQ(static_cast<const VeModelADB*>(item.get())->text.GetText(), row.file);
            }
            // The digest covers the payload: the data block, or the text.
            VeMD5Hash digest;
            item->ComputeDigest(digest);
            EXPECT_EQ(digest.ToHexString().GetText(), DigestHex(row.reader == READ_TEXT_ADB ? row.file : row.data));
        }
}

TEST(ModelItemReaders, MessagesNameTheSerializerSource)
{
    FakeArchive archive;
    // The header declares 50 bytes of metadata that are not in the file, so reading stops there
    // with a single error.
    archive.Add("v.bin", VBFile(1, 4, "", Header(1, 1, "", 50)));
    LogCapture log;
    VeModelDataSerializer serializer;
    EXPECT_FALSE(VeModelDataSerializer::ReadVB(&archive, &serializer, "v", "v.bin").IsValid());
    ASSERT_EQ(log.lines.size(), 1u);
    // Looks at the whole captured line, since the source name is not part of the bare message that
    // Messages returns for comparison.
    EXPECT_NE(log.lines[0].first.find("VeModelDataSerializer"), std::string::npos) << log.lines[0].first;
    // The member was opened with mode "r".
    EXPECT_EQ(archive.calls, std::vector<std::string>{"open r v.bin"});
}
