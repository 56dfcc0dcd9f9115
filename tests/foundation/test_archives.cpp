/*
 * Checks how archives turn a name into a file: the archive class chosen from a path, directory
 * archives on a real disk, their fallback to the global archive, and a search path that tries
 * archives in order. Real files are written under the fixture's temporary directory, while a
 * FakeArchive plays the global archive and records the requests it gets. The global archive is
 * shared by the whole process, so the fixture clears it around each test. Archives ask it by full
 * path, root included, which is why the expected names start with the directory.
 */
#include "file_test_support.h"
#include "fixtures/ZipBuilder.h"
#include "foundation/VeFileSystemArchive.h"
#include "foundation/VeSearchPath.h"
#include "foundation/VeZipArchive.h"

#include <gtest/gtest.h>

#include <utime.h>

using namespace velko_test;

namespace
{

class ArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override { VeArchive::SetGlobalArchive(nullptr); }
    void TearDown() override { VeArchive::SetGlobalArchive(nullptr); }

    // GoogleTest builds a new fixture for each test, so each starts with an empty directory,
    // removed after TearDown when this member is destroyed.
    TempDir dir;
};

// Gives "<null>" when the open fails, which keeps a missing file apart from an empty one. The
// caller owns the opened file, so it is deleted here once its text is copied.
std::string ReadAll(VeArchive& archive, const std::string& name)
{
    VeFile* file = archive.OpenFile(name.c_str(), "rb");
    if (!file)
        return "<null>";
    std::string text = VeFile::ReadFileToString(file).GetText();
    delete file;
    return text;
}

} // namespace

TEST_F(ArchiveTest, CreateArchiveChoosesByName)
{
    // The suffix counts in any letter case, needs its dot ("azip" is no zip) and must end the
    // path, so "a.zip.bak" and "a.karvo/" become directory archives.
    struct Case
    {
        const char* path;
        bool zip;
    } cases[] = {
        {"data.zip", true},    {"DATA.ZIP", true},     {"x.Karvo", true},      {"Velko.karvo", true},
        {"dir\\a.zIp", true},  {".zip", true},         {"zip", false},         {"a.zip.bak", false},
        {"a.zi", false},       {"karvo", false},       {"", false},            {"plain/dir", false},
        {"azip", false},       {"a.karvo/", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        VeArchive* archive = VeArchive::CreateArchive(c.path);
        ASSERT_NE(archive, nullptr);
        EXPECT_EQ(dynamic_cast<VeZipArchive*>(archive) != nullptr, c.zip);
        EXPECT_EQ(dynamic_cast<VeFileSystemArchive*>(archive) != nullptr, !c.zip);
        delete archive;
    }
    // The name alone decides: nothing is opened or created.
    VeArchive* archive = VeArchive::CreateArchive((dir / "absent.zip").c_str());
    delete archive;
    EXPECT_NE(access((dir / "absent.zip").c_str(), F_OK), 0);
}

TEST_F(ArchiveTest, DirectoryArchiveResolvesUnderItsRoot)
{
    mkdir((dir / "sub").c_str(), 0777);
    WriteBytes(dir / "sub/a.txt", "alpha\n");
    // The fields are access time, then modification time. They differ so that reading back 1234567
    // proves the modification time is the one reported.
    struct utimbuf times = {1000000, 1234567};
    utime((dir / "sub/a.txt").c_str(), &times);

    // The root is normalised: the backslash becomes a slash and a closing slash is added, so names
    // can simply be appended.
    VeFileSystemArchive archive((dir.Path() + "\\sub").c_str());
    EXPECT_EQ(std::string(archive.GetName().GetText()), dir / "sub/");
    VeString full;
    EXPECT_TRUE(archive.FileExists("a.txt", &full));
    EXPECT_EQ(std::string(full.GetText()), dir / "sub/a.txt");
    EXPECT_TRUE(archive.FileExists("", nullptr)); // the root itself, a directory
    // A failed lookup must leave the caller's string as it was.
    full = "untouched";
    EXPECT_FALSE(archive.FileExists("b.txt", &full));
    EXPECT_STREQ(full.GetText(), "untouched");
    EXPECT_EQ(ReadAll(archive, "a.txt"), "alpha\n");
    EXPECT_EQ(ReadAll(archive, "b.txt"), "<null>");
    int64_t time = 0;
    EXPECT_TRUE(archive.GetTimeStamp("a.txt", time));
    EXPECT_EQ(time, 1234567);
    EXPECT_FALSE(archive.GetTimeStamp("b.txt", time));

    // A root already ending in a separator keeps it; an empty root is the working directory.
    EXPECT_STREQ(VeFileSystemArchive("x/").GetName().GetText(), "x/");
    TempDir work(true);
    WriteBytes("here.txt", "here\n");
    VeFileSystemArchive cwd("");
    // An empty root gets no slash; with one, "here.txt" would turn into "/here.txt" at the top of
    // the file system.
    EXPECT_STREQ(cwd.GetName().GetText(), "");
    EXPECT_TRUE(cwd.FileExists("here.txt", &full));
    EXPECT_STREQ(full.GetText(), "here.txt");
    EXPECT_EQ(ReadAll(cwd, "here.txt"), "here\n");
}

TEST_F(ArchiveTest, DirectoryArchiveWritesCreateOneLevel)
{
    // The directory does not exist yet; opening a file for writing creates it.
    VeFileSystemArchive out((dir / "made").c_str());
    VeFile* file = out.OpenFile("new.txt", "wt");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Write(VeString("new")));
    delete file;
    EXPECT_EQ(ReadBytes(dir / "made/new.txt"), "new");

    // Appending creates nothing; two missing levels are not made.
    VeFileSystemArchive append((dir / "appended").c_str());
    EXPECT_EQ(append.OpenFile("x.txt", "a"), nullptr);
    EXPECT_NE(access((dir / "appended").c_str(), F_OK), 0);
    VeFileSystemArchive deep((dir / "one/two").c_str());
    // SetUp left no global archive, so a refused write gives null. With one set, the write would
    // go there, as the next test shows.
    EXPECT_EQ(deep.OpenFile("x.txt", "w"), nullptr);
    EXPECT_NE(access((dir / "one").c_str(), F_OK), 0);
}

TEST_F(ArchiveTest, DirectoryArchiveFallsBackToTheGlobalArchive)
{
    FakeArchive* global = new FakeArchive;
    // Directory r is never created on disk, so whatever is found below it comes from the global
    // archive.
    const std::string root = dir / "r/";
    global->Add(root + "only.txt", "global\n", 55);
    VeArchive::SetGlobalArchive(global);

    VeFileSystemArchive archive((dir / "r").c_str());
    VeString full;
    EXPECT_TRUE(archive.FileExists("only.txt", &full));
    EXPECT_EQ(std::string(full.GetText()), root + "only.txt"); // the full path, not the global archive's
    EXPECT_EQ(ReadAll(archive, "only.txt"), "global\n");
    int64_t time = 0;
    EXPECT_TRUE(archive.GetTimeStamp("only.txt", time));
    EXPECT_EQ(time, 55);
    EXPECT_FALSE(archive.FileExists("none.txt", nullptr));
    EXPECT_EQ(global->calls.back(), "exists " + root + "none.txt");

    // A write the disk refuses becomes an entry of the global archive.
    VeFileSystemArchive deep((dir / "x/y").c_str());
    VeFile* file = deep.OpenFile("w.txt", "w");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Write(VeString("kept")));
    delete file;
    EXPECT_EQ(global->written[dir / "x/y/w.txt"], "kept");

    // The global archive itself never asks itself.
    VeFileSystemArchive* self = new VeFileSystemArchive(dir.Path().c_str());
    // From here the archive is its own fallback; without a check for that, a miss would call
    // itself without end.
    VeArchive::SetGlobalArchive(self);
    EXPECT_FALSE(self->FileExists("none.txt", nullptr));
    EXPECT_EQ(self->OpenFile("none.txt", "r"), nullptr);
    EXPECT_FALSE(self->GetTimeStamp("none.txt", time));
    // The empty name is the root directory, which exists on disk, so the archive still answers for
    // itself.
    EXPECT_TRUE(self->GetTimeStamp("", time));
}

TEST_F(ArchiveTest, SearchPathFirstHitWins)
{
    VeSearchPath empty;
    EXPECT_STREQ(empty.GetName().GetText(), "VeSearchPath");
    int64_t time = 0;
    EXPECT_FALSE(empty.FileExists("x", nullptr));
    EXPECT_EQ(empty.OpenFile("x", "r"), nullptr);
    EXPECT_FALSE(empty.GetTimeStamp("x", time));

    mkdir((dir / "A").c_str(), 0777);
    mkdir((dir / "B").c_str(), 0777);
    WriteBytes(dir / "A/both.txt", "A\n");
    WriteBytes(dir / "B/both.txt", "B\n");
    WriteBytes(dir / "B/b.txt", "only B\n");
    // The upper-case suffix still selects a zip archive. Its "both.txt" must lose to the one in A,
    // which is added first.
    ZipBuilder().Add("z.txt", "in zip\n").Add("both.txt", "zip\n").Write(dir / "C.ZIP");

    VeSearchPath path;
    path.AddArchive((dir / "A").c_str());
    path.AddArchive((dir / "B").c_str());
    path.AddArchive((dir / "C.ZIP").c_str());
    EXPECT_EQ(ReadAll(path, "both.txt"), "A\n");
    EXPECT_EQ(ReadAll(path, "b.txt"), "only B\n");
    EXPECT_EQ(ReadAll(path, "z.txt"), "in zip\n");
    VeString full;
    EXPECT_TRUE(path.FileExists("b.txt", &full));
    EXPECT_EQ(std::string(full.GetText()), dir / "B/b.txt");
    EXPECT_TRUE(path.FileExists("z.txt", &full));
    // An entry's full path is the zip's own path, a slash and the entry name.
    EXPECT_EQ(std::string(full.GetText()), dir / "C.ZIP/z.txt");
    EXPECT_TRUE(path.GetTimeStamp("b.txt", time));
    EXPECT_FALSE(path.FileExists("none.txt", nullptr));

    // Each archive asks the global archive before the next archive is tried.
    FakeArchive* global = new FakeArchive;
    // A has no b.txt on disk but B has. A's fallback finds this entry first, so it wins over B's
    // real file.
    global->Add(dir / "A/b.txt", "A's in global\n");
    VeArchive::SetGlobalArchive(global);
    EXPECT_EQ(ReadAll(path, "b.txt"), "A's in global\n");
    global->calls.clear();
    EXPECT_EQ(ReadAll(path, "none.txt"), "<null>");
    // A complete miss asks the global archive once for each of the three archives, in the order
    // they were added, the zip included. The global archive was set after they were added, so it
    // is looked up at each request.
    const std::vector<std::string> expected = {"open rb " + dir / "A/none.txt", "open rb " + dir / "B/none.txt",
                                               "open rb " + dir / "C.ZIP/none.txt"};
    EXPECT_EQ(global->calls, expected);
}
