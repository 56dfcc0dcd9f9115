// The movie kit's in-memory files and the engine's file-open callback.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "fixtures/ZipBuilder.h"
#include "foundation/VeZipArchive.h"
#include "foundation/file_test_support.h"
#include "graphics/log_capture.h"
#include "overlays/VeFlashFile.h"

using velko_test::TempDir;
using velko_test::WriteBytes;

namespace {

// A file over the bytes 0, 1, ..., size - 1.
VeBufferedFlashInputFile* CountingFile(int size)
{
    // The callers keep just the file pointer, so freeing this array is left to the file.
    char* data = new char[size];
    for (int i = 0; i < size; ++i)
        data[i] = (char)i;
    return new VeBufferedFlashInputFile("count.bin", data, size);
}

std::string ReadAll(GFile* file)
{
    // Chunks of 7 make the file serve many short reads with a partial one at the end: 3012 bytes
    // are 430 full chunks and 2 bytes. The loop stops at 0, the end, and also at -1, which a
    // closed file returns. Appending by count keeps NUL bytes.
    std::string text;
    char chunk[7];
    int32_t n;
    while ((n = file->Read(chunk, sizeof chunk)) > 0)
        text.append(chunk, n);
    return text;
}

}  // namespace

TEST(FlashFile, ReadSkipAndSeekTable)
{
    // Each row starts at a position, does one operation, and expects a
    // result and the position after it.
    enum Op { READ, SKIP, LSEEK, SEEK };
    // Reads and skips return the number of bytes moved, seeks the new position. The origin is 0
    // for the start, 1 for the position and 2 for the end; the READ and SKIP rows do not use it.
    struct Case
    {
        const char* what;
        int32_t start;
        Op op;
        int64_t argument;
        int32_t origin;
        int64_t result;
        int32_t position;
    };
    // Results are clamped to 0..100 rather than refused: 5 past the end gives 100, and -5 from the
    // start gives 0. Negative counts move nothing, and an unknown origin leaves the position at
    // 50. INT64_MAX from the end would overflow if it were simply added to 100, so the limit has
    // to be tested without that sum.
    const Case cases[] = {
        {"read cut at the end", 90, READ, 100, 0, 10, 100},
        {"read at the end", 100, READ, 100, 0, 0, 100},
        {"negative read", 50, READ, -4, 0, 0, 50},
        {"skip cut at the end", 90, SKIP, 100, 0, 10, 100},
        {"skip at the end", 100, SKIP, 1, 0, 0, 100},
        {"negative skip", 50, SKIP, -4, 0, 0, 50},
        {"before the start", 50, LSEEK, -5, 0, 0, 0},
        {"past the end", 50, LSEEK, 5, 2, 100, 100},
        {"back from the end", 50, LSEEK, -30, 2, 70, 70},
        {"from the position", 50, LSEEK, 3, 1, 53, 53},
        {"far back from the position", 50, LSEEK, INT64_MIN, 1, 0, 0},
        {"far on from the end", 50, LSEEK, INT64_MAX, 2, 100, 100},
        {"unknown origin", 50, LSEEK, 3, 7, 50, 50},
        {"32-bit seek", 50, SEEK, -5, 0, 0, 0},
        {"32-bit seek from the end", 50, SEEK, -1, 2, 99, 99},
        {"32-bit seek from the position", 10, SEEK, 3, 1, 13, 13},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new file for each row, so no position carries over from the row before.
        VeBufferedFlashInputFile* file = CountingFile(100);
        ASSERT_EQ(file->LSeek(c.start, 0), c.start);
        // Larger than the biggest read asked for, so even a read that failed to stop at the end
        // would stay within the buffer.
        char buffer[128] = {};
        int64_t result = 0;
        switch (c.op)
        {
        case READ:
            result = file->Read(buffer, (int32_t)c.argument);
            break;
        case SKIP:
            result = file->SkipBytes((int32_t)c.argument);
            break;
        case LSEEK:
            result = file->LSeek(c.argument, c.origin);
            break;
        case SEEK:
            result = file->Seek((int32_t)c.argument, c.origin);
            break;
        }
        EXPECT_EQ(result, c.result);
        // The three views of the position must agree after every operation: at 70, Tell and LTell
        // give 70 and BytesAvailable gives 30.
        EXPECT_EQ(file->Tell(), c.position);
        EXPECT_EQ(file->LTell(), c.position);
        EXPECT_EQ(file->BytesAvailable(), 100 - c.position);
        if (c.op == READ)
        {
            // Byte k of the file has the value k, so a read from 90 must deliver 90 to 99. This
            // catches a right count taken from the wrong place.
            for (int i = 0; i < result; ++i)
                EXPECT_EQ(buffer[i], (char)(c.start + i));
        }
        file->Release();
    }
}

// The file is read-only: writing and copying return -1 and resizing returns false, while Flush
// succeeds with nothing to do.
TEST(FlashFile, FixedResultsAndClose)
{
    VeBufferedFlashInputFile* file = CountingFile(100);
    EXPECT_STREQ(file->GetFilePath(), "count.bin");
    EXPECT_TRUE(file->IsValid());
    EXPECT_FALSE(file->IsWritable());
    EXPECT_EQ(file->GetLength(), 100);
    EXPECT_EQ(file->LGetLength(), 100);
    EXPECT_EQ(file->GetErrorCode(), 0);
    EXPECT_EQ(file->Write("x", 1), -1);
    EXPECT_TRUE(file->Flush());
    EXPECT_FALSE(file->ChangeSize(10));
    EXPECT_EQ(file->CopyFromStream(file, 10), -1);

    // Moves off 0, so that the position of 0 after Close shows a real reset.
    file->SkipBytes(40);
    EXPECT_TRUE(file->Close());
    EXPECT_FALSE(file->IsValid());
    EXPECT_EQ(file->GetLength(), 0);
    EXPECT_EQ(file->Tell(), 0);
    char buffer[4];
    // A closed file answers -1, unlike an open file at its end, which answers 0. A reader can tell
    // the two apart.
    EXPECT_EQ(file->Read(buffer, 4), -1);
    EXPECT_EQ(file->SkipBytes(4), -1);
    EXPECT_EQ(file->LSeek(0, 0), -1);
    EXPECT_EQ(file->Seek(0, 0), -1);
    // Closing twice is allowed, and Close does not free the object: the calls above still use it,
    // and Release is still due.
    EXPECT_TRUE(file->Close());
    file->Release();
}

// The global archive is shared by the whole process, so it is cleared before and after each test.
// Otherwise one test's archive could answer another's file name.
class FlashFileOpen : public ::testing::Test
{
protected:
    void SetUp() override { VeArchive::SetGlobalArchive(nullptr); }
    void TearDown() override { VeArchive::SetGlobalArchive(nullptr); }

    TempDir dir{true};
    LogCapture log;
};

TEST_F(FlashFileOpen, FileOnDisk)
{
    // The NUL and the \r\n would expose a reader that treats the data as a C string or translates
    // line ends. The length is given because the literal holds that NUL.
    const std::string bytes = std::string("movie\0data\r\n", 12) + std::string(3000, 'x');
    WriteBytes("movie.txt", bytes);
    GFile* file = VeOpenFlashFile("movie.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->GetFilePath(), "movie.txt");
    EXPECT_EQ(file->GetLength(), (int32_t)bytes.size());
    EXPECT_EQ(file->Tell(), 0);
    EXPECT_EQ(ReadAll(file), bytes);
    // The caller's one Release frees the file (ASan sees any leak or second free).
    EXPECT_EQ(file->GetRefCount(), 1);
    file->Release();
    EXPECT_TRUE(log.lines.empty());

    WriteBytes("empty.txt", "");
    file = VeOpenFlashFile("empty.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->IsValid());
    EXPECT_EQ(file->GetLength(), 0);
    char c;
    // An empty file opens as a valid one and reads 0 bytes, unlike a missing file, which gives a
    // null pointer.
    EXPECT_EQ(file->Read(&c, 1), 0);
    file->Release();
}

TEST_F(FlashFileOpen, MissingFile)
{
    EXPECT_EQ(VeOpenFlashFile("x"), nullptr);
    // One failed open must log one line, not one for each place searched.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.Has("Can't open file \"x\"", VE_LOG_ERROR));
}

TEST_F(FlashFileOpen, FileOnlyInTheGlobalArchive)
{
    // One archive written by Python's zipfile (deflated), one by the fixture
    // builder (stored): the movie exists only inside each.
    const std::string movie = "stage {width = 320, height = 180}\n" + std::string(5000, '-') + "\n";
    WriteBytes("movie.src", movie);
    // Single quotes guard the interpreter's path and double quotes the program, so the program
    // itself may use single quotes.
    const std::string command = std::string("'" VELKO_PYTHON3 "' -c \"import zipfile; "
                                            "z = zipfile.ZipFile('python.zip', 'w', zipfile.ZIP_DEFLATED); "
                                            "z.write('movie.src', 'UI/menu.movie'); z.close()\"");
    ASSERT_EQ(system(command.c_str()), 0);
    ASSERT_TRUE(velko_test::ZipBuilder()
                    .Add("UI/menu.movie", movie, velko_test::ZipBuilder::STORED)
                    .Write("builder.zip"));
    // Python needed the movie as a file. With it gone, the archives hold the copies to be read.
    remove("movie.src");

    for (const char* archive : {"python.zip", "builder.zip"})
    {
        SCOPED_TRACE(archive);
        // The archive is handed over and not deleted here; setting null at the end of the pass
        // removes it before the next one is installed.
        VeArchive::SetGlobalArchive(new VeZipArchive(archive));
        GFile* file = VeOpenFlashFile("UI/menu.movie");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->GetLength(), (int32_t)movie.size());
        EXPECT_EQ(ReadAll(file), movie);
        file->Release();
        VeArchive::SetGlobalArchive(nullptr);
    }
    // A movie found in the archive is a success, so its absence from the disk must not be logged
    // as an error.
    EXPECT_EQ(log.Count("", VE_LOG_ERROR), 0u);
}
