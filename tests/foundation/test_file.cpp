/*
 * Checks file access on disk and through a global archive, the text and buffer readers built on
 * it, and the log of opened files. VeFile tries the disk first and passes the request to the
 * global archive when the disk cannot meet it. Tests write to a temporary directory, and the
 * fixture clears the global archive around each test because the whole process shares it.
 * SetGlobalArchive takes ownership, so an archive that is replaced gets deleted. The last tests
 * call the Windows file and counter functions directly.
 */
#include "file_test_support.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <utime.h>

using namespace velko_test;

namespace
{

// Every test starts and ends without a global archive.
class FileTest : public ::testing::Test
{
protected:
    // Installing null also deletes whatever archive was in place, so no test sees the entries of
    // another.
    void SetUp() override { VeArchive::SetGlobalArchive(nullptr); }
    void TearDown() override { VeArchive::SetGlobalArchive(nullptr); }

    TempDir dir;
};

void SetModificationTime(const std::string& path, time_t t)
{
    // Access and modification time both get t, which gives the timestamp checks a fixed number to
    // expect.
    struct utimbuf times = {t, t};
    utime(path.c_str(), &times);
}

} // namespace

TEST_F(FileTest, WriteReadSeekAndSize)
{
    const std::string path = dir / "data.bin";
    VeFile* out = VeFile::Open(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->IsValid());
    EXPECT_STREQ(out->GetFileName().GetText(), path.c_str());
    // The string goes out without a terminator, so 6 + 5 bytes make the size of 11 found below.
    EXPECT_TRUE(out->Write(VeString("hello ")));
    EXPECT_TRUE(out->Write("world", 5));
    EXPECT_TRUE(out->Flush());
    delete out;

    VeFile* in = VeFile::Open(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->GetSize(), 11);
    // The zero fill ends the text for the string comparison, as Read stores just the bytes of the
    // file.
    char buffer[32] = {};
    EXPECT_EQ(in->Read(buffer, 5), 5);
    EXPECT_EQ(in->GetSize(), 11); // the position is kept
    EXPECT_EQ(in->Read(buffer + 5, 20), 6);
    EXPECT_STREQ(buffer, "hello world");
    EXPECT_TRUE(in->Seek(0, 0));
    EXPECT_EQ(in->Read(buffer, 1), 1);
    EXPECT_EQ(buffer[0], 'h');
    // Origin 2 counts from the end and 0 from the start, as in fseek, so two bytes remain here. At
    // the very end Read gives 0, which keeps it apart from the -1 of an error.
    EXPECT_TRUE(in->Seek(-2, 2));
    EXPECT_EQ(in->Read(buffer, 10), 2);
    EXPECT_TRUE(in->Seek(0, 2));
    EXPECT_EQ(in->Read(buffer, 10), 0);

    // A closed file fails quietly, and closing again does nothing.
    in->Close();
    in->Close();
    EXPECT_FALSE(in->IsValid());
    EXPECT_EQ(in->Read(buffer, 1), 0);
    EXPECT_FALSE(in->Write("x", 1));
    EXPECT_FALSE(in->Seek(0, 0));
    EXPECT_EQ(in->GetSize(), 0);
    EXPECT_FALSE(in->Flush());
    delete in;
}

// The size is where the stream's end lies now: with bytes still waiting to
// be written, and after the end was reached and the file then grew (a read
// afterwards delivers what was added).
TEST_F(FileTest, SizeCountsPendingWritesAndGrowthAfterTheEnd)
{
    const std::string path = dir / "grow.bin";
    WriteBytes(path, "hello");
    VeFile* in = VeFile::Open(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    char buffer[32] = {};
    // Asking for 10 bytes of 5 makes the stream meet its end, a state that must not keep the later
    // read from finding the 6 added bytes.
    EXPECT_EQ(in->Read(buffer, 10), 5);
    VeFile* appender = VeFile::Open(path.c_str(), "ab");
    ASSERT_NE(appender, nullptr);
    EXPECT_TRUE(appender->Write(" world", 6));
    EXPECT_TRUE(appender->Flush());
    EXPECT_EQ(in->GetSize(), 11);
    EXPECT_EQ(in->Read(buffer + 5, 10), 6);
    EXPECT_STREQ(buffer, "hello world");
    delete in;

    EXPECT_TRUE(appender->Write("!", 1));
    EXPECT_EQ(appender->GetSize(), 12);
    // Closing writes out the pending byte, so the next stream finds its end at 12 and its two
    // bytes make 14.
    delete appender;
    VeFile* update = VeFile::Open(path.c_str(), "r+b");
    ASSERT_NE(update, nullptr);
    EXPECT_TRUE(update->Seek(0, 2));
    EXPECT_TRUE(update->Write("??", 2));
    EXPECT_EQ(update->GetSize(), 14);
    delete update;
    EXPECT_EQ(ReadBytes(path), "hello world!??");
}

TEST_F(FileTest, ReadErrorsAndNegativeCounts)
{
    RecordingListener listener;
    VeLogManager::GetRef()->AddListener(&listener);

    const std::string path = dir / "w.txt";
    VeFile* f = VeFile::Open(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    char buffer[8];
    // Reading a stream opened only for writing fails with the run time's reason.
    EXPECT_EQ(f->Read(buffer, 4), -1);
    ASSERT_EQ(listener.lines.size(), 1u);
    EXPECT_NE(listener.lines[0].find("ERROR: ERROR reading file: Bad file descriptor\n"), std::string::npos);
    EXPECT_EQ(listener.levels[0], VE_LOG_ERROR);
    // The helpers report a failed read each in their own way: null, false and an empty string.
    EXPECT_EQ(VeFile::ReadFileToBuffer(f, nullptr), nullptr);
    VeStringList lines;
    EXPECT_FALSE(VeFile::ReadTextLines(f, lines));
    EXPECT_STREQ(VeFile::ReadFileToString(f).GetText(), "");
    delete f;

    WriteBytes(path, "abc");
    f = VeFile::Open(path.c_str(), "r");
    // A negative count is refused without moving the position, so the next read still gets all 3
    // bytes.
    EXPECT_EQ(f->Read(buffer, -1), -1);
    EXPECT_EQ(f->Read(buffer, 3), 3);
    EXPECT_FALSE(f->Write(buffer, -1));
    delete f;

    VeLogManager::GetRef()->RemoveListener(&listener);
}

TEST_F(FileTest, MissingFilesDirectoriesAndSeparators)
{
    RecordingListener listener;
    VeLogManager::GetRef()->AddListener(&listener);

    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0777), 0);
    WriteBytes(dir / "sub/a.txt", "x");
    SetModificationTime(dir / "sub/a.txt", 1234567890);

    // A directory exists, but never opens as a file.
    EXPECT_TRUE(VeFile::Exists((dir / "sub").c_str()));
    // On Linux fopen accepts a directory for reading and just the later reads fail, so Open has to
    // turn it down itself.
    EXPECT_EQ(VeFile::Open((dir / "sub").c_str(), "r"), nullptr);
    EXPECT_EQ(VeFile::Open((dir / "sub").c_str(), "rb"), nullptr);

    // Back-slashes separate like slashes.
    std::string windowsPath = dir.Path() + "\\sub\\a.txt";
    EXPECT_TRUE(VeFile::Exists(windowsPath.c_str()));
    int64_t time = 0;
    EXPECT_TRUE(VeFile::GetTimeStamp(windowsPath.c_str(), time));
    EXPECT_EQ(time, 1234567890);
    VeFile* f = VeFile::Open(windowsPath.c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->GetFileName().GetText(), windowsPath.c_str());
    delete f;

    // Missing names, with no global archive: false, null, the time untouched.
    time = 77;
    EXPECT_FALSE(VeFile::Exists((dir / "none").c_str()));
    EXPECT_FALSE(VeFile::GetTimeStamp((dir / "none").c_str(), time));
    EXPECT_EQ(time, 77);
    EXPECT_EQ(VeFile::Open((dir / "none").c_str(), "r"), nullptr);
    EXPECT_EQ(VeFile::Open((dir / "no/such/dir/x.txt").c_str(), "wt"), nullptr);

    // None of this is worth a log line.
    EXPECT_TRUE(listener.lines.empty());
    VeLogManager::GetRef()->RemoveListener(&listener);
}

TEST_F(FileTest, GlobalArchiveFallback)
{
    FakeArchive* archive = new FakeArchive;
    archive->Add("data/model.txt", "inside", 555);
    WriteBytes(dir / "disk.txt", "on disk");
    // Ownership passes to the global slot here; the raw pointer stays usable until TearDown
    // installs null.
    VeArchive::SetGlobalArchive(archive);

    // Found on disk: the archive is not asked.
    VeFile* f = VeFile::Open((dir / "disk.txt").c_str(), "r");
    ASSERT_NE(f, nullptr);
    // ReadFileToString ends each line with a line feed, so a file without one gains it.
    EXPECT_STREQ(VeFile::ReadFileToString(f).GetText(), "on disk\n");
    delete f;
    EXPECT_TRUE(VeFile::Exists((dir / "disk.txt").c_str()));
    EXPECT_TRUE(archive->calls.empty());

    // Missing on disk: the same request goes to the archive.
    f = VeFile::Open("data/model.txt", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(VeFile::ReadFileToString(f).GetText(), "inside\n");
    delete f;
    EXPECT_TRUE(VeFile::Exists("data/model.txt"));
    EXPECT_FALSE(VeFile::Exists("data/none.txt"));
    int64_t time = 0;
    EXPECT_TRUE(VeFile::GetTimeStamp("data/model.txt", time));
    EXPECT_EQ(time, 555);
    time = 9;
    EXPECT_FALSE(VeFile::GetTimeStamp("data/none.txt", time));
    EXPECT_EQ(time, 9);
    EXPECT_EQ(VeFile::Open("data/none.txt", "rb"), nullptr);

    // A file that cannot be created on disk is written into the archive.
    std::string unwritable = dir / "no/such/dir/out.txt";
    // The parent directories do not exist, so creation on disk fails and the request goes on to
    // the archive under the same name.
    f = VeFile::Open(unwritable.c_str(), "wt");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->Write(VeString("entry")));
    delete f;
    EXPECT_EQ(archive->written[unwritable], "entry");

    // The full list also proves that nothing was asked about disk.txt and that each miss on disk
    // made one request.
    EXPECT_EQ(archive->calls, (std::vector<std::string>{
                                  "open r data/model.txt", "exists data/model.txt", "exists data/none.txt",
                                  "time data/model.txt", "time data/none.txt", "open rb data/none.txt",
                                  "open wt " + unwritable}));
}

TEST_F(FileTest, ReadFileToBuffer)
{
    WriteBytes(dir / "empty", "");
    WriteBytes(dir / "text", "a\r\nb");

    int size = -1;
    VeFile* f = VeFile::Open((dir / "empty").c_str(), "r");
    char* buffer = VeFile::ReadFileToBuffer(f, &size);
    // An empty file still yields a buffer, holding just the terminator, because null stands for
    // failure. The caller frees it with delete[], and the size leaves the terminator out.
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(buffer[0], 0);
    delete[] buffer;
    delete f;

    // Text mode keeps CR LF here; the whole file is read from its start.
    f = VeFile::Open((dir / "text").c_str(), "rt");
    char skip;
    f->Read(&skip, 1);
    // One byte was already read, so a size of 4 shows that the function goes back to the start
    // first.
    buffer = VeFile::ReadFileToBuffer(f, &size);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, 4);
    EXPECT_STREQ(buffer, "a\r\nb");
    delete[] buffer;
    f->Close();
    size = -1;
    // The size is set to 0 on failure too, so the -1 does not survive.
    EXPECT_EQ(VeFile::ReadFileToBuffer(f, &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(VeFile::ReadFileToBuffer(nullptr, nullptr), nullptr);
    delete f;
}

// A file that grows between the size query and the read: it delivers one
// byte more than GetSize reported.
class GrowingFile : public MemoryFile
{
public:
    GrowingFile() : MemoryFile("growing", "0123456789", nullptr) {}
    int GetSize() override { return 9; }
};

TEST_F(FileTest, ReadFileToBufferOfAGrowingFile)
{
    GrowingFile f;
    int size = 0;
    // A buffer made for the reported 9 bytes and a terminator would be filled by the 10 bytes
    // read, with no place left for the terminator.
    char* buffer = VeFile::ReadFileToBuffer(&f, &size);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, 10);
    EXPECT_STREQ(buffer, "0123456789");
    delete[] buffer;
}

TEST_F(FileTest, ReadTextLinesAndString)
{
    struct Case { std::string bytes; std::vector<std::string> lines; const char* joined; };
    // CR LF is one line break, while LF CR is two and makes an empty line between them. A break at
    // the end adds no further line, and text after the last break still counts as one. A NUL stays
    // inside its line; the joined text, compared as a C string, ends there.
    const Case cases[] = {
        {"a\r\nb", {"a", "b"}, "a\nb\n"},
        {"a\n\nb\n", {"a", "", "b"}, "a\n\nb\n"},
        {"\r\r", {"", ""}, "\n\n"},
        {"a\n\rb", {"a", "", "b"}, "a\n\nb\n"},
        {"a\rb\r\n", {"a", "b"}, "a\nb\n"},
        {"", {}, ""},
        {std::string("x\0y", 3), {std::string("x\0y", 3)}, "x"},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        // The index goes up before the checks, so a failure message shows one more than the file
        // name: lines0 reports 1.
        std::string name = dir / ("lines" + std::to_string(index++));
        WriteBytes(name, c.bytes);
        VeFile* f = VeFile::Open(name.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        VeStringList lines;
        // Lines are appended to what the list already holds, so this entry must come first in the
        // result.
        lines.PushBack("kept");
        EXPECT_TRUE(VeFile::ReadTextLines(f, lines));
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        std::vector<std::string> got;
        for (const VeString& s : lines)
            got.push_back(std::string(s.GetText(), s.GetLength()));
        EXPECT_EQ(got, expected) << index;
        // The file was read to its end just above, so this result depends on ReadFileToString
        // starting again from the beginning.
        EXPECT_STREQ(VeFile::ReadFileToString(f).GetText(), c.joined) << index;
        delete f;
    }
}

TEST_F(FileTest, FileAccessLog)
{
    const std::string logPath = dir / "VelkoFileAccessLog.txt";
    const std::string a = dir / "a.txt";
    VeFile::EnableFileAccessLogging(logPath.c_str());
    // Deleting the result closes the file at once. This open also creates a.txt, without which the
    // next one would fail and leave no line.
    delete VeFile::Open(a.c_str(), "wt");
    delete VeFile::Open(a.c_str(), "r");
    EXPECT_EQ(VeFile::Open((dir / "missing").c_str(), "r"), nullptr);
    VeFile::LogFileAccess("script.lua", "zip_r");
    // A failed access is not logged, just like the failed open of the missing file above.
    VeFile::LogFileAccess("failed.lua", "r", false);
    // Lines are on disk at once, before the log is closed.
    EXPECT_EQ(ReadBytes(logPath), "wt " + a + "\nr " + a + "\nzip_r script.lua\n");
    VeFile::CloseFileAccessLog();
    VeFile::CloseFileAccessLog();

    // Closed: nothing more is written; enabling again starts afresh.
    delete VeFile::Open(a.c_str(), "r");
    VeFile::LogFileAccess("late", "r");
    EXPECT_EQ(ReadBytes(logPath), "wt " + a + "\nr " + a + "\nzip_r script.lua\n");
    VeFile::EnableFileAccessLogging(logPath.c_str());
    delete VeFile::Open(a.c_str(), "rb");
    VeFile::CloseFileAccessLog();
    EXPECT_EQ(ReadBytes(logPath), "rb " + a + "\n");
}

TEST_F(FileTest, FileAccessLogThatCannotBeCreated)
{
    RecordingListener listener;
    VeLogManager::GetRef()->AddListener(&listener);
    // The path is a directory; a '%' in it is text, not a format.
    const std::string path = dir / "100%s";
    // An existing directory cannot be opened for writing, which is what makes creating the log
    // fail.
    ASSERT_EQ(mkdir(path.c_str(), 0777), 0);
    VeFile::EnableFileAccessLogging(path.c_str());
    ASSERT_EQ(listener.lines.size(), 1u);
    EXPECT_NE(listener.lines[0].find("ERROR: Error opening file access log file " + path + "\n"), std::string::npos);
    VeFile::LogFileAccess("x", "r");
    VeFile::CloseFileAccessLog();
    VeLogManager::GetRef()->RemoveListener(&listener);
}

TEST_F(FileTest, SetGlobalArchiveOwnsTheArchive)
{
    int firstDeleted = 0, secondDeleted = 0;
    FakeArchive* first = new FakeArchive(&firstDeleted);
    FakeArchive* second = new FakeArchive(&secondDeleted);
    VeArchive::SetGlobalArchive(first);
    // Installing the same archive again must not delete it, or the global pointer would dangle.
    VeArchive::SetGlobalArchive(first);
    EXPECT_EQ(firstDeleted, 0);
    EXPECT_EQ(VeArchive::GetGlobalArchive(), first);
    VeArchive::SetGlobalArchive(second);
    EXPECT_EQ(firstDeleted, 1);
    EXPECT_EQ(VeArchive::GetGlobalArchive(), second);
    VeArchive::SetGlobalArchive(nullptr);
    EXPECT_EQ(secondDeleted, 1);
    EXPECT_EQ(VeArchive::GetGlobalArchive(), nullptr);

    // Whatever is installed at process exit is deleted then.
    const std::string marker = dir / "deleted";
    // The child process has memory of its own, so a counter raised there would not be seen here;
    // the marker file carries the result across. Calling exit runs the clean-up at process end
    // that deletes the archive.
    EXPECT_EXIT(
        {
            struct MarkingArchive : FakeArchive
            {
                std::string path;
                ~MarkingArchive() override { WriteBytes(path, "yes"); }
            };
            MarkingArchive* archive = new MarkingArchive;
            archive->path = marker;
            VeArchive::SetGlobalArchive(archive);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadBytes(marker), "yes");
}

TEST(WindowsSystem, FileServices)
{
    TempDir dir;
    WriteBytes(dir / "f", "12345");
    SetModificationTime(dir / "f", 987654321);
    std::string windowsPath = dir.Path() + "\\f";

    struct _stat64i32 status;
    ASSERT_EQ(_stat64i32(windowsPath.c_str(), &status), 0);
    EXPECT_EQ(status.st_mtime, 987654321);
    EXPECT_EQ(status.st_size, 5);
    EXPECT_EQ(_stat64i32((dir / "none").c_str(), &status), -1);
    EXPECT_EQ(_access(windowsPath.c_str(), 0), 0);
    EXPECT_EQ(_access((dir / "none").c_str(), 0), -1);

    EXPECT_EQ(_mkdir((dir.Path() + "\\d").c_str()), 0);
    // The directory already exists from the call above, which named it with a back-slash, so this
    // one fails.
    EXPECT_EQ(_mkdir((dir / "d").c_str()), -1);
    FILE* f = nullptr;
    EXPECT_NE(fopen_s(&f, (dir / "d").c_str(), "r"), 0);
    EXPECT_EQ(f, nullptr);
    ASSERT_EQ(fopen_s(&f, windowsPath.c_str(), "rt"), 0);
    fclose(f);
}

TEST(WindowsSystem, PerformanceCounter)
{
    LARGE_INTEGER frequency, a, b;
    EXPECT_TRUE(QueryPerformanceFrequency(&frequency));
    // A billion ticks a second make one tick a nanosecond, which is also the unit of the raw count
    // when the frequency is unavailable.
    EXPECT_EQ(frequency.QuadPart, 1000000000);
    EXPECT_TRUE(QueryPerformanceCounter(&a));
    EXPECT_TRUE(QueryPerformanceCounter(&b));
    EXPECT_GE(b.QuadPart, a.QuadPart);

    VeWin32ForceZeroPerformanceFrequency(true);
    EXPECT_FALSE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency.QuadPart, 0);
    // The forced failure lasts until it is turned off, so leaving it on would affect later users
    // of the counter in this process.
    VeWin32ForceZeroPerformanceFrequency(false);
    EXPECT_TRUE(QueryPerformanceFrequency(&frequency));
}
