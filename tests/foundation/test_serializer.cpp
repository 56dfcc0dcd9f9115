/*
 * Checks the owning memory buffer and the serializer that reads typed arrays and blocks from a
 * file. The fixture writes a ten-byte file and records log messages, so each test can compare both
 * the result and the errors reported. Bad files, buffers and counts are refused with a message,
 * whereas reading past the end of the file is quiet. The serializer does not release the files it
 * is given; the tests delete them.
 */
#include "file_test_support.h"
#include "foundation/VeMemory.h"
#include "foundation/VeMemoryBuffer.h"
#include "foundation/VeSerializer.h"

#include <gtest/gtest.h>

using namespace velko_test;

namespace
{

class SerializerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The archive setting is global, so it is cleared in case an earlier test left one behind.
        VeArchive::SetGlobalArchive(nullptr);
        VeLogManager::GetRef()->AddListener(&log);
        // Ten bytes: 01 00 02 00 03 00 04 00 05 00.
        WriteBytes(path, std::string("\x01\x00\x02\x00\x03\x00\x04\x00\x05\x00", 10));
    }
    void TearDown() override { VeLogManager::GetRef()->RemoveListener(&log); }

    // The messages logged since the last call, one per line, without what precedes them.
    std::vector<std::string> Messages()
    {
        std::vector<std::string> messages;
        for (const std::string& line : log.lines)
        {
            size_t at = line.find("ERROR: ");
            // Skips the seven characters of "ERROR: " and stops before the newline. A line without
            // the tag is returned whole, so an unexpected message still shows up in the
            // comparison.
            messages.push_back(at == std::string::npos ? line : line.substr(at + 7, line.find('\n', at) - at - 7));
        }
        log.lines.clear();
        return messages;
    }

    TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in declaration
    // order.
    const std::string path = dir / "ten.bin";
    RecordingListener log;
};

typedef std::vector<std::string> Lines;

} // namespace

TEST_F(SerializerTest, MemoryBufferOwnsItsBlock)
{
    VeMemoryBuffer* empty = VeMemoryBuffer::Allocate(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetSize(), 0);
    delete empty;

    const uint32_t before = VeGetCurrentMemoryUsage();
    VeMemoryBuffer* buffer = VeMemoryBuffer::Allocate(1000);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetSize(), 1000);
    ASSERT_NE(buffer->GetData(), nullptr);
    EXPECT_EQ(VeGetBlockSize(buffer->GetData()), 1000u);
    memset(buffer->GetData(), 0xAB, 1000);
    delete buffer;
    char* block = new char[300];
    delete new VeMemoryBuffer(block, 300); // the block is taken over and released with it
    EXPECT_EQ(VeGetCurrentMemoryUsage(), before);

    EXPECT_EQ(VeMemoryBuffer::Allocate(-1), nullptr);
    EXPECT_EQ(VeMemoryBuffer::Allocate(INT32_MIN), nullptr);
    EXPECT_EQ(Messages(), (Lines{"Invalid buffer size -1!", "Invalid buffer size -2147483648!"}));
}

TEST_F(SerializerTest, FileAndBufferChecks)
{
    VeSerializer serializer;
    uint8_t bytes[16];
    // Null is accepted as a way to have no file; it is the reads afterwards that fail and log.
    EXPECT_TRUE(serializer.SetFile(nullptr));
    EXPECT_FALSE(serializer.ReadUInt8Array(bytes, 1));
    EXPECT_FALSE(serializer.ReadUInt32Array(nullptr, 1)); // the file message comes first
    EXPECT_EQ(Messages(), (Lines{"File handle is invalid!", "File handle is invalid!"}));

    VeFile* closed = VeFile::Open(path.c_str(), "rb");
    ASSERT_NE(closed, nullptr);
    closed->Close();
    // A closed file is refused, and the serializer is left without a usable one, as the next read
    // shows.
    EXPECT_FALSE(serializer.SetFile(closed));
    EXPECT_FALSE(serializer.ReadBlock(bytes, 1, 1));
    EXPECT_EQ(Messages(), (Lines{"File object is invalid!", "File handle is invalid!"}));
    delete closed;

    VeFile* file = VeFile::Open(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(serializer.SetFile(file));
    EXPECT_FALSE(serializer.ReadUInt16Array(nullptr, 1));
    // The pointer is checked before the count, so a null buffer fails even when nothing would be
    // read. A valid buffer with count 0 succeeds.
    EXPECT_FALSE(serializer.ReadBlock(nullptr, 1, 0));
    EXPECT_EQ(Messages(), (Lines{"Buffer pointer is NULL!", "Buffer pointer is NULL!"}));
    EXPECT_TRUE(serializer.ReadUInt8Array(bytes, 0));
    EXPECT_TRUE(Messages().empty());
    delete file;
}

TEST_F(SerializerTest, ShortReadsAndCounts)
{
    VeFile* file = VeFile::Open(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    VeSerializer serializer;
    ASSERT_TRUE(serializer.SetFile(file));

    // Counts that overflow or are negative are refused before anything is read.
    uint32_t words[4] = {};
    // 0x40000001 words of 4 bytes come to 0x100000004, which wraps to 4 in 32 bits and would look
    // like a tiny read.
    EXPECT_FALSE(serializer.ReadUInt32Array(words, 0x40000001));
    EXPECT_FALSE(serializer.ReadUInt16Array((uint16_t*)words, -1));
    // The product of -4 and -4 is a harmless-looking 16, so each factor has to be checked by
    // itself. In the next call 0x10000 * 0x10000 wraps to 0.
    EXPECT_FALSE(serializer.ReadBlock(words, -4, -4));
    EXPECT_FALSE(serializer.ReadBlock(words, 0x10000, 0x10000));
    EXPECT_EQ(Messages().size(), 4u);

    uint16_t halves[2] = {};
    // Reading 1 and 2 here also shows that the refused calls did not move the file position.
    EXPECT_TRUE(serializer.ReadUInt16Array(halves, 2));
    EXPECT_EQ(halves[0], 1);
    EXPECT_EQ(halves[1], 2);
    file->Seek(0, 0);

    // Ten bytes left: three words are a failure, twelve bytes a block read.
    EXPECT_FALSE(serializer.ReadUInt32Array(words, 3));
    file->Seek(0, 0);
    uint8_t bytes[12];
    memset(bytes, 0xEE, sizeof(bytes));
    EXPECT_TRUE(serializer.ReadBlock(bytes, 1, 12));
    EXPECT_EQ(bytes[8], 5);
    EXPECT_EQ(bytes[9], 0);
    EXPECT_EQ(bytes[10], 0xEE); // left as it was
    EXPECT_EQ(bytes[11], 0xEE);
    EXPECT_TRUE(Messages().empty()); // short reads are quiet
    delete file;

    // A read error fails even the block read.
    VeFile* writeOnly = VeFile::Open((dir / "w.bin").c_str(), "wb");
    ASSERT_NE(writeOnly, nullptr);
    ASSERT_TRUE(serializer.SetFile(writeOnly));
    EXPECT_FALSE(serializer.ReadBlock(bytes, 4, 2));
    EXPECT_FALSE(serializer.ReadUInt8Array(bytes, 2));
    delete writeOnly;
}
