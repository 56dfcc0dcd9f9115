#include "file_test_support.h"
#include "fixtures/ZipBuilder.h"
#include "foundation/VeZipArchive.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace velko_test;

namespace
{

// Zip dates are local time: every test runs in UTC, without a global archive,
// in a directory of its own, recording the log.
class ZipTest : public ::testing::Test
{
protected:
    ZipTest() : tz("TZ", "UTC") { tzset(); }
    ~ZipTest() override { tzset(); }

    void SetUp() override
    {
        VeArchive::SetGlobalArchive(nullptr);
        VeLogManager::GetRef()->AddListener(&log);
    }
    void TearDown() override
    {
        VeLogManager::GetRef()->RemoveListener(&log);
        VeArchive::SetGlobalArchive(nullptr);
    }

    // How many log lines contain text.
    int Logged(const std::string& text) const
    {
        return (int)std::count_if(log.lines.begin(), log.lines.end(),
                                  [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    ScopedEnv tz;
    TempDir dir;
    RecordingListener log;
};

// The whole entry, "<null>" when it does not open, "<error>" when it cannot be read.
std::string ReadEntry(VeArchive& archive, const char* name, const char* mode = "rb")
{
    VeFile* file = archive.OpenFile(name, mode);
    if (!file)
        return "<null>";
    int size = 0;
    char* buffer = VeFile::ReadFileToBuffer(file, &size);
    delete file;
    if (!buffer)
        return "<error>";
    std::string bytes(buffer, (size_t)size);
    delete[] buffer;
    return bytes;
}

bool WriteEntry(VeArchive& archive, const char* name, const std::string& bytes, const char* mode = "wb")
{
    VeFile* file = archive.OpenFile(name, mode);
    if (!file)
        return false;
    bool ok = file->Write(bytes.data(), (int)bytes.size());
    delete file;
    return ok;
}

std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    uint32_t x = 12345;
    for (size_t i = 0; i < size; ++i)
    {
        x = x * 1103515245u + 12345u;
        bytes[i] = (char)((i % 7 == 0) ? (x >> 24) : 'a' + i % 13);
    }
    return bytes;
}

int64_t Utc(int year, int month, int day, int hour, int minute, int second)
{
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return (int64_t)timegm(&t);
}

} // namespace

TEST_F(ZipTest, ReadsEntriesDirectoriesAndSeparators)
{
    const std::string big = Pattern(300000);
    ZipBuilder()
        .Add("a.txt", "alpha")
        .AddDirectory("dir")
        .Add("dir/b.txt", "beta", ZipBuilder::STORED)
        .Add("empty", "")
        .Add("big.bin", big)
        .Write(dir / "data.zip");

    VeZipArchive archive((dir.Path() + "\\data.zip").c_str());
    EXPECT_STREQ(archive.GetName().GetText(), (dir / "data.zip").c_str());

    VeString full;
    EXPECT_TRUE(archive.FileExists("dir\\b.txt", &full));
    EXPECT_EQ(std::string(full.GetText()), dir / "data.zip/dir/b.txt");
    EXPECT_TRUE(archive.FileExists("dir", &full)); // its explicit directory entry
    EXPECT_EQ(std::string(full.GetText()), dir / "data.zip/dir");
    full = "untouched";
    EXPECT_FALSE(archive.FileExists("b.txt", &full));
    EXPECT_STREQ(full.GetText(), "untouched");

    EXPECT_EQ(ReadEntry(archive, "a.txt"), "alpha");
    EXPECT_EQ(ReadEntry(archive, "dir\\b.txt", "r"), "beta");
    EXPECT_EQ(ReadEntry(archive, "empty"), "");
    EXPECT_EQ(ReadEntry(archive, "big.bin"), big);
    EXPECT_EQ(ReadEntry(archive, "missing"), "<null>");

    // Reading in pieces, past the end, and what an input file refuses.
    VeFile* file = archive.OpenFile("a.txt", "R");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->IsValid());
    EXPECT_STREQ(file->GetFileName().GetText(), "a.txt");
    EXPECT_EQ(file->GetSize(), 5);
    char buffer[16] = {};
    EXPECT_EQ(file->Read(buffer, 0), 0);
    EXPECT_EQ(file->Read(buffer, 2), 2);
    EXPECT_EQ(file->Read(buffer + 2, -1), -1); // never taken as a huge unsigned count
    EXPECT_EQ(file->Read(buffer + 2, 10), 3);
    EXPECT_STREQ(buffer, "alpha");
    EXPECT_EQ(file->Read(buffer, 10), 0);
    EXPECT_FALSE(file->Seek(0, 0));
    EXPECT_FALSE(file->Write("x", 1));
    EXPECT_TRUE(file->Flush());
    file->Close();
    EXPECT_FALSE(file->IsValid());
    EXPECT_EQ(file->Read(buffer, 1), 0);
    delete file;
    EXPECT_EQ(ReadEntry(archive, "a.txt"), "alpha"); // the handle is free again
}

TEST_F(ZipTest, EntryNamesAreExactBytes)
{
    const std::string longName = std::string(4000, 'n') + ".txt";
    ZipBuilder()
        .Add("twice.txt", "first")
        .Add("Readme.txt", "mixed")
        .Add("README.txt", "upper")
        .Add(longName, "hidden")
        .Add("caf\xE9.txt", "latin")
        .Add(std::string(2047, 'k'), "longest")
        .Add(std::string(2048, 'k'), "too long")
        .Add("twice.txt", "second")
        .Write(dir / "names.zip");

    VeZipArchive archive((dir / "names.zip").c_str());
    struct Case
    {
        std::string name;
        std::string content;
    } cases[] = {
        {"twice.txt", "second"},        // the later of two entries wins
        {"Readme.txt", "mixed"},        // names differing in case are distinct
        {"README.txt", "upper"},        //
        {"readme.txt", "<null>"},       // and lookups are case-sensitive
        {"caf\xE9.txt", "latin"},       // bytes above 0x7F are kept as they are
        {std::string(2047, 'k'), "longest"},
        {std::string(2048, 'k'), "<null>"}, // over-long names are skipped, not overrun
        {longName, "<null>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name.substr(0, 20));
        EXPECT_EQ(archive.FileExists(c.name.c_str(), nullptr), c.content != "<null>");
        EXPECT_EQ(ReadEntry(archive, c.name.c_str()), c.content);
    }
    EXPECT_EQ(Logged("skipping an entry with a name of 4004 bytes"), 1);
    EXPECT_EQ(Logged("skipping an entry with a name of 2048 bytes"), 1);
}

TEST_F(ZipTest, TimeStampsAreEntryDatesInLocalTime)
{
    ZipDate date;
    date.year = 2021;
    date.month = 3;
    date.day = 4;
    date.hour = 5;
    date.minute = 6;
    date.second = 8;
    ZipBuilder().SetDate(date).Add("dated.txt", "x").Write(dir / "dates.zip");

    VeZipArchive archive((dir / "dates.zip").c_str());
    int64_t time = -7;
    EXPECT_TRUE(archive.GetTimeStamp("dated.txt", time));
    EXPECT_EQ(time, Utc(2021, 3, 4, 5, 6, 8));
    time = -7;
    EXPECT_FALSE(archive.GetTimeStamp("missing.txt", time));
    EXPECT_EQ(time, -7);
    EXPECT_EQ(ReadEntry(archive, "dated.txt"), "x"); // the time stamp's file is closed again
}

TEST_F(ZipTest, ModeStrings)
{
    ZipBuilder().Add("a.txt", "alpha").Write(dir / "m.zip");
    FakeArchive* global = new FakeArchive;
    global->Add((dir / "m.zip/a.txt"), "from global");
    VeArchive::SetGlobalArchive(global);

    VeZipArchive archive((dir / "m.zip").c_str());
    EXPECT_EQ(archive.OpenFile("a.txt", "r+w"), nullptr);
    EXPECT_EQ(Logged("Opening a file in a zip archive for reading and writing is not supported"), 1);
    EXPECT_EQ(archive.OpenFile("a.txt", "a"), nullptr);
    EXPECT_EQ(archive.OpenFile("a.txt", ""), nullptr);
    EXPECT_EQ(Logged("VeZipArchive::OpenFile(): Invalid access mode string"), 2);
    EXPECT_TRUE(global->calls.empty()); // neither is retried in the global archive
}

TEST_F(ZipTest, GlobalArchiveFallback)
{
    // A missing archive with no global archive: silent opens, a FileExists error.
    {
        VeZipArchive missing((dir / "missing.zip").c_str());
        EXPECT_EQ(ReadEntry(missing, "a.txt"), "<null>");
        int64_t time = 0;
        EXPECT_FALSE(missing.GetTimeStamp("a.txt", time));
        EXPECT_TRUE(log.lines.empty());
        EXPECT_FALSE(missing.FileExists("a.txt", nullptr));
        EXPECT_EQ(Logged("Couldn't open zip archive for reading!!  FileExists() fails!!"), 1);
    }

    ZipBuilder().Add("Readme.txt", "mixed").Write(dir / "present.zip");
    FakeArchive* global = new FakeArchive;
    global->Add(dir / "present.zip/README.TXT", "case from global", 77);
    global->Add(dir / "missing.zip/a.txt", "a from global", 88);
    VeArchive::SetGlobalArchive(global);

    VeZipArchive present((dir / "present.zip").c_str());
    EXPECT_EQ(ReadEntry(present, "README.TXT"), "case from global");
    EXPECT_FALSE(present.FileExists("README.TXT", nullptr)); // an open archive does not ask
    int64_t time = 0;
    EXPECT_TRUE(present.GetTimeStamp("README.TXT", time));
    EXPECT_EQ(time, 77);

    VeZipArchive missing((dir.Path() + "\\missing.zip").c_str());
    VeString full;
    EXPECT_TRUE(missing.FileExists("a.txt", &full));
    EXPECT_STREQ(full.GetText(), ("fake.karvo/" + dir / "missing.zip/a.txt").c_str());
    EXPECT_EQ(ReadEntry(missing, "a.txt"), "a from global");
    EXPECT_TRUE(missing.GetTimeStamp("a.txt", time));
    EXPECT_EQ(time, 88);
    EXPECT_EQ(ReadEntry(missing, "b.txt"), "<null>");
    EXPECT_EQ(global->calls.back(), "open rb " + dir / "missing.zip/b.txt");
    EXPECT_EQ(Logged("Couldn't open"), 1); // only the one from before
}

TEST_F(ZipTest, NestedLookupInTheDataArchive)
{
    TempDir work(true);
    ZipBuilder()
        .Add("models/x.veo2/manifest.txt", "items 2\n")
        .Add("top.txt", "top")
        .Write("Velko.karvo");
    VeArchive::SetGlobalArchive(VeArchive::CreateArchive("Velko.karvo"));

    VeZipArchive model("models\\x.veo2");
    VeString full;
    EXPECT_TRUE(model.FileExists("manifest.txt", &full));
    EXPECT_STREQ(full.GetText(), "Velko.karvo/models/x.veo2/manifest.txt");
    EXPECT_EQ(ReadEntry(model, "manifest.txt", "r"), "items 2\n");
    EXPECT_EQ(ReadEntry(model, "other.txt", "r"), "<null>");
    int64_t time = 0;
    EXPECT_TRUE(model.GetTimeStamp("manifest.txt", time));

    // Through the file layer, and the data archive never asks itself.
    VeFile* file = VeFile::Open("top.txt", "r");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(VeFile::ReadFileToString(file), VeString("top\n"));
    delete file;
    EXPECT_EQ(VeFile::Open("nowhere.txt", "r"), nullptr);
    EXPECT_FALSE(VeFile::Exists("nowhere.txt"));
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(ZipTest, DamagedArchivesFailCleanly)
{
    ZipLayout layout;
    const std::string good = ZipBuilder().Add("a.txt", Pattern(5000)).Add("b.txt", "bravo").Build(&layout);

    std::string badCentral = good;
    badCentral[layout.centralDirectoryOffset] = 'X';
    std::string badOffset = good; // the central directory's offset points past the end
    badOffset[layout.endRecordOffset + 19] = '\x7F';
    // a.txt claiming another uncompressed size, in both of its headers.
    auto withSize = [&](const char* size) {
        std::string bytes = good;
        memcpy(&bytes[layout.localHeaderOffsets[0] + 22], size, 4);
        memcpy(&bytes[layout.centralDirectoryOffset + 24], size, 4);
        return bytes;
    };
    const std::string hugeSize = withSize("\x00\x00\x00\x80");  // 2 GiB
    const std::string shortSize = withSize("\x00\x20\x00\x00"); // more than its data holds
    std::string badData = good;
    for (size_t i = 40; i < 80; ++i)
        badData[i] = (char)0xFF;

    struct Case
    {
        const char* what;
        std::string bytes;
        bool opens;      // the archive file opens as a zip
        const char* a;   // what reading a.txt gives
    } cases[] = {
        {"not a zip", "just some text, no zip at all", false, "<null>"},
        {"empty file", "", false, "<null>"},
        {"truncated", good.substr(0, good.size() / 2), false, "<null>"},
        {"truncated end record", good.substr(0, good.size() - 5), false, "<null>"},
        {"bad central directory", badCentral, true, "<null>"},
        {"central directory out of range", badOffset, false, "<null>"},
        {"huge size", hugeSize, true, "<null>"},
        {"short data", shortSize, true, "<error>"},
        {"bad deflate data", badData, true, "<error>"},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = dir / ("damaged" + std::to_string(index++) + ".zip");
        WriteBytes(path, c.bytes);
        log.lines.clear();
        VeZipArchive archive(path.c_str());
        EXPECT_EQ(ReadEntry(archive, "a.txt"), c.a);
        EXPECT_EQ(ReadEntry(archive, "a.txt"), c.a);
        archive.FileExists("b.txt", nullptr);
        EXPECT_EQ(Logged("Couldn't open zip archive for reading"), c.opens ? 0 : 1);
        // Adding entries to what is no zip leaves the file as it was (an
        // empty file simply receives them).
        if (!c.opens && !c.bytes.empty())
        {
            EXPECT_FALSE(WriteEntry(archive, "new.txt", "new"));
            EXPECT_EQ(ReadBytes(path), c.bytes);
            EXPECT_EQ(Logged("Cannot add entries to zip archive"), 1);
        }
    }

    // A directory named like an archive opens as nothing.
    mkdir((dir / "folder.zip").c_str(), 0777);
    VeZipArchive folder((dir / "folder.zip").c_str());
    EXPECT_EQ(ReadEntry(folder, "a.txt"), "<null>");
    log.lines.clear();
    EXPECT_FALSE(folder.FileExists("a.txt", nullptr));
    EXPECT_EQ(Logged("Couldn't open zip archive for reading"), 1);
}

// A central directory whose last record is damaged (its name length points
// past the directory) reads as far as it goes: the entries before it are kept,
// and one error names the archive and how many of its entries were read.
// Adding to such an archive would write an entry no reader finds: refused,
// and the file stays as it was.
TEST_F(ZipTest, CentralDirectoryBreakingOff)
{
    ZipBuilder builder;
    for (int i = 1; i <= 7; ++i)
        builder.Add("e" + std::to_string(i) + ".txt", "entry " + std::to_string(i));
    ZipLayout layout;
    std::string bytes = builder.Build(&layout);
    const size_t last = layout.centralDirectoryOffset + 6 * (46 + 6);
    ASSERT_EQ(bytes.compare(last, 4, "PK\x01\x02"), 0);
    for (const char* length : {"\xFF\xFF", "\x00\x01"})
    {
        SCOPED_TRACE((unsigned char)length[1]);
        memcpy(&bytes[last + 28], length, 2);
        const std::string path = dir / "broken.zip";
        WriteBytes(path, bytes);
        log.lines.clear();
        {
            VeZipArchive archive(path.c_str());
            for (int i = 1; i <= 6; ++i)
                EXPECT_EQ(ReadEntry(archive, ("e" + std::to_string(i) + ".txt").c_str()), "entry " + std::to_string(i));
            EXPECT_FALSE(archive.FileExists("e7.txt", nullptr));
            EXPECT_EQ(Logged("ERROR: "), 1);
            EXPECT_EQ(Logged(path + " is damaged: 6 of its 7 entries"), 1);

            EXPECT_FALSE(WriteEntry(archive, "new.txt", "new"));
            EXPECT_EQ(Logged("Cannot add entries to zip archive " + path + ": "), 1);
        }
        // A fresh object, writing first, is refused as well.
        VeZipArchive writer(path.c_str());
        EXPECT_FALSE(WriteEntry(writer, "new.txt", "new"));
        EXPECT_EQ(Logged("Cannot add entries to zip archive " + path + ": "), 2);
        EXPECT_EQ(ReadBytes(path), bytes);
    }
}

// Archives of 2 GiB and more: entry sizes are checked against the file's
// 64-bit size. Each file is sparse, the zip at its end after a hole (as a
// self-extracting archive puts it after its program).
TEST_F(ZipTest, ArchivesBeyondTwoAndFourGigabytes)
{
    const std::string data = Pattern(3000);
    ZipLayout layout;
    const std::string good = ZipBuilder().Add("a.bin", data, ZipBuilder::STORED).Add("b.txt", "bravo").Build(&layout);
    std::string claiming = good; // a.bin claims 3.75 GiB of stored data, in both headers
    memcpy(&claiming[layout.localHeaderOffsets[0] + 18], "\x00\x00\x00\xF0", 4);
    memcpy(&claiming[layout.localHeaderOffsets[0] + 22], "\x00\x00\x00\xF0", 4);
    memcpy(&claiming[layout.centralDirectoryOffset + 20], "\x00\x00\x00\xF0", 4);
    memcpy(&claiming[layout.centralDirectoryOffset + 24], "\x00\x00\x00\xF0", 4);

    struct Case
    {
        const char* what;
        int64_t size;
        const std::string& bytes;
        const char* a; // what reading a.bin gives ("" for its data)
    } cases[] = {
        {"4 GiB + 100 bytes, good entries", (int64_t(1) << 32) + 100, good, ""},
        {"3 GiB, an entry larger than the file", int64_t(3) << 30, claiming, "<null>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "sparse.zip";
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fseeko(f, (off_t)(c.size - (int64_t)c.bytes.size()), SEEK_SET), 0);
        ASSERT_EQ(fwrite(c.bytes.data(), 1, c.bytes.size(), f), c.bytes.size());
        ASSERT_EQ(fclose(f), 0);
        log.lines.clear();
        {
            VeZipArchive archive(path.c_str());
            EXPECT_EQ(ReadEntry(archive, "a.bin"), *c.a ? std::string(c.a) : data);
            EXPECT_EQ(ReadEntry(archive, "b.txt"), "bravo");
        }
        EXPECT_EQ(Logged("Zip entry a.bin is damaged"), *c.a ? 1 : 0);
        remove(path.c_str());
    }
}

TEST_F(ZipTest, CreateNewAndWrite)
{
    const std::string path = dir / "new.zip";
    WriteBytes(path, "an old file that is replaced");
    VeZipArchive* archive = VeZipArchive::CreateNew(path.c_str());
    ASSERT_NE(archive, nullptr);
    std::vector<ZipEntry> entries;
    ASSERT_TRUE(ReadZipFile(path, entries));
    EXPECT_TRUE(entries.empty());

    const std::string big = Pattern(200000);
    const int64_t before = (int64_t)time(nullptr);
    EXPECT_TRUE(WriteEntry(*archive, "sub\\one.txt", "hello", "w"));
    EXPECT_TRUE(WriteEntry(*archive, "two.bin", big, "Wb"));
    VeFile* file = archive->OpenFile("three.txt", "wt");
    ASSERT_NE(file, nullptr);
    char buffer[4];
    EXPECT_EQ(file->Read(buffer, 4), -1);
    EXPECT_FALSE(file->Seek(0, 0));
    EXPECT_EQ(file->GetSize(), 0);
    EXPECT_TRUE(file->Flush());
    EXPECT_FALSE(file->Write("x", -1));
    EXPECT_TRUE(file->Write(VeString("three")));
    delete file;
    // A name the reader could never serve is refused.
    EXPECT_FALSE(WriteEntry(*archive, std::string(4000, 'n').c_str(), "long"));
    EXPECT_EQ(Logged("Zip entry names are limited to 2047 bytes"), 1);
    delete archive;
    const int64_t after = (int64_t)time(nullptr);

    ASSERT_TRUE(ReadZipFile(path, entries));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "sub/one.txt");
    EXPECT_EQ(entries[0].data, "hello");
    EXPECT_EQ(entries[1].name, "two.bin");
    EXPECT_EQ(entries[1].data, big);
    EXPECT_EQ(entries[2].data, "three");
    for (const ZipEntry& e : entries)
    {
        EXPECT_EQ(e.method, 8);
        const ZipDate& d = e.date;
        const int64_t stamp = Utc(d.year, d.month, d.day, d.hour, d.minute, d.second);
        EXPECT_GE(stamp, before - 2);
        EXPECT_LE(stamp, after);
    }

    // Its entries read back through a new archive object, dated the same.
    VeZipArchive reread(path.c_str());
    EXPECT_EQ(ReadEntry(reread, "sub/one.txt"), "hello");
    int64_t stamp = 0;
    EXPECT_TRUE(reread.GetTimeStamp("two.bin", stamp));
    EXPECT_GE(stamp, before - 2);
    EXPECT_LE(stamp, after);

    EXPECT_EQ(VeZipArchive::CreateNew((dir / "no/such/dir/x.zip").c_str()), nullptr);
}

TEST_F(ZipTest, AddingKeepsEarlierEntriesReadable)
{
    const std::string path = dir / "add.zip";
    const std::string big = Pattern(100000);
    ZipBuilder().Add("a.txt", "alpha").Add("b.bin", big).Add("c.txt", "charlie", ZipBuilder::STORED).Write(path);

    VeZipArchive archive(path.c_str());
    EXPECT_EQ(ReadEntry(archive, "a.txt"), "alpha"); // scans
    EXPECT_TRUE(WriteEntry(archive, "d.txt", "delta"));
    EXPECT_TRUE(WriteEntry(archive, "a.txt", "alpha again"));
    // Every entry scanned before is still found where it now lies; entries
    // written since stay unknown to this object.
    EXPECT_EQ(ReadEntry(archive, "c.txt"), "charlie");
    EXPECT_EQ(ReadEntry(archive, "b.bin"), big);
    EXPECT_EQ(ReadEntry(archive, "a.txt"), "alpha");
    EXPECT_FALSE(archive.FileExists("d.txt", nullptr));
    EXPECT_EQ(ReadEntry(archive, "d.txt"), "<null>");
    // And again after a second round of writing.
    EXPECT_TRUE(WriteEntry(archive, "e.txt", "echo"));
    EXPECT_EQ(ReadEntry(archive, "b.bin"), big);

    std::vector<ZipEntry> entries;
    std::string error;
    ASSERT_TRUE(ReadZipFile(path, entries, &error)) << error;
    ASSERT_EQ(entries.size(), 6u);
    const char* names[] = {"a.txt", "b.bin", "c.txt", "d.txt", "a.txt", "e.txt"};
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].name, names[i]);
    EXPECT_EQ(entries[1].data, big);

    VeZipArchive fresh(path.c_str());
    EXPECT_EQ(ReadEntry(fresh, "a.txt"), "alpha again");
    EXPECT_EQ(ReadEntry(fresh, "d.txt"), "delta");
    EXPECT_EQ(ReadEntry(fresh, "e.txt"), "echo");
}

TEST_F(ZipTest, ReadAndWriteHandlesSwitch)
{
    const std::string path = dir / "switch.zip";
    ZipBuilder().Add("a.txt", "alpha").Write(path);
    VeZipArchive archive(path.c_str());

    VeFile* input = archive.OpenFile("a.txt", "r");
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(archive.OpenFile("b.txt", "w"), nullptr);
    EXPECT_EQ(Logged("Cannot obtain write handle to zip archive.  There are outstanding input files open."), 1);
    delete input;

    VeFile* output = archive.OpenFile("b.txt", "w");
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(output->Write("bravo", 5));
    EXPECT_EQ(archive.OpenFile("a.txt", "r"), nullptr);
    EXPECT_FALSE(archive.FileExists("a.txt", nullptr));
    EXPECT_EQ(Logged("Cannot obtain read handle to zip archive.  There are outstanding output files open."), 2);
    delete output;

    // Reading finalises what was written; a new object sees it.
    EXPECT_EQ(ReadEntry(archive, "a.txt"), "alpha");
    std::vector<ZipEntry> entries;
    ASSERT_TRUE(ReadZipFile(path, entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].data, "bravo");

    // An archive first used for writing sees what it wrote at its first scan.
    VeZipArchive writer((dir / "fresh.zip").c_str());
    EXPECT_TRUE(WriteEntry(writer, "x.txt", "xray"));
    EXPECT_EQ(ReadEntry(writer, "x.txt"), "xray");
}

TEST_F(ZipTest, AccessLog)
{
    ZipBuilder().Add("a.txt", "alpha").Write(dir / "log.zip");
    const std::string logPath = dir / "access.txt";
    VeFile::EnableFileAccessLogging(logPath.c_str());
    {
        const std::string passed = dir.Path() + "\\log.zip";
        VeZipArchive archive(passed.c_str());
        EXPECT_EQ(ReadEntry(archive, "a.txt", "rb"), "alpha");
        EXPECT_EQ(ReadEntry(archive, "none.txt", "r"), "<null>");
        EXPECT_TRUE(WriteEntry(archive, "w.txt", "w", "w"));
    }
    VeFile::CloseFileAccessLog();
    const std::string zip = dir / "log.zip";
    EXPECT_EQ(ReadBytes(logPath), "r " + dir.Path() + "\\log.zip\n" + "zip_rb " + zip + " a.txt\n" + "zip_w " +
                                      zip + " w.txt\n");
}
