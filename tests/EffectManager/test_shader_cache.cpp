// The shader cache: digests that ignore line ends and line directives, file
// names, round trips on disk, and writes that fail without leaving damage.
#include "EffectManager/VeShaderCache.h"
#include "fixtures/ZipBuilder.h"
#include "foundation/VeFileSystemArchive.h"
#include "foundation/VeZipArchive.h"
#include "foundation/file_test_support.h"
#include "graphics/log_capture.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <string>

namespace
{

using velko_test::ReadBytes;
using velko_test::TempDir;
using velko_test::WriteBytes;

std::set<std::string> ListDirectory(const std::string& path)
{
    std::set<std::string> names;
    if (DIR* dir = opendir(path.c_str()))
    {
        while (dirent* entry = readdir(dir))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

VeMD5Hash Digest(const char* text)
{
    VeMD5Hash digest;
    VeShaderCache::ComputeDigest(text, digest);
    return digest;
}

class ShaderCacheTest : public ::testing::Test
{
protected:
    // An archive left set by an earlier test could answer a Load that is expected to miss.
    void SetUp() override { VeArchive::SetGlobalArchive(nullptr); }
    void TearDown() override { VeArchive::SetGlobalArchive(nullptr); }
};

TEST_F(ShaderCacheTest, StripForDigestDropsCarriageReturnsAndLineDirectives)
{
    struct Case
    {
        const char* text;
        const char* stripped;
    } cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\n#line 12 \"x.vefx\"\nb\n", "a\nb\n"},
        {"a\n#linear x\nb", "a\nb"},
        {"a\n# line 3\nb", "a\n# line 3\nb"},
        {"a#line", "a"},
        {"a\n#line 4 \"f\"", "a\n"},
        {"#lin\n#", "#lin\n#"},
        {"x\r#line 1\r\ny", "xy"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(VeShaderCache::StripForDigest(c.text).GetText(), c.stripped) << c.text;

    EXPECT_EQ(Digest("float4 c;\r\nfloat d;\r\n"), Digest("float4 c;\nfloat d;\n"));
    // Code that only moved to another line or file keeps its digest, and so its cache entry.
    EXPECT_EQ(Digest("#line 12 \"a.vefx\"\nmain\n"), Digest("#line 40 \"b.vefx\"\nmain\n"));
    EXPECT_NE(Digest("# line 12\nmain\n"), Digest("# line 40\nmain\n"));
    VeMD5Hash plain;
    // The 5 bytes leave out the terminating null: the digest is the plain MD5 of the stripped
    // text.
    VeMD5Hash::Compute("main\n", 5, plain);
    EXPECT_EQ(Digest("#line 1\nmain\n"), plain);
}

TEST_F(ShaderCacheTest, StoresAndLoadsUnderTheSettingsName)
{
    TempDir dir;
    const std::string root = dir / "ShaderCache";
    VeShaderCache cache(new VeFileSystemArchive(root.c_str()));
    const VeMD5Hash digest = Digest("float4 main() : SV_Target { return 1; }");
    // An entry's file name is the prefix, an underscore and this hex string, which is why the
    // prefix ending in 4_0_ shows up as 4_0__ below.
    const std::string hex = digest.ToHexString().GetText();
    // The explicit length keeps the bytes after the embedded null: 4 letters, 3 control bytes and
    // 10 characters make 17. A store that stopped at the null would fail the comparison below.
    const std::string bytes("DXBC\0\1\2 byte code", 17);

    LogCapture log;
    // An entry that was never stored is an ordinary miss and must log nothing.
    EXPECT_FALSE(cache.Load("DX10_main__ps_4_0_", digest).get());
    cache.Store("DX10_main__ps_4_0_", digest, bytes.data(), (int)bytes.size());
    cache.Store("DX10_VSMain__Fa__Od__vs_4_0_", digest, "vs", 2);
    // The streamed text is evaluated only if the check fails, when there is a first line to show.
    EXPECT_TRUE(log.lines.empty()) << log.lines[0].first;

    // The cache directory is made on the first store; a file holds the bytes
    // exactly, and no temporary file stays behind.
    EXPECT_EQ(ListDirectory(root),
              (std::set<std::string>{"DX10_main__ps_4_0__" + hex, "DX10_VSMain__Fa__Od__vs_4_0__" + hex}));
    EXPECT_EQ(ReadBytes(root + "/DX10_main__ps_4_0__" + hex), bytes);

    VeCountedPtr<VeMemoryBuffer> hit = cache.Load("DX10_main__ps_4_0_", digest);
    ASSERT_TRUE(hit.get());
    EXPECT_EQ(std::string((const char*)hit->GetData(), hit->GetSize()), bytes);
    EXPECT_FALSE(cache.Load("DX10_main__ps_4_0_", Digest("other")).get());
    EXPECT_TRUE(log.lines.empty());

    // A second store of the same name replaces the file whole.
    cache.Store("DX10_main__ps_4_0_", digest, "new", 3);
    // Shorter than the 17 bytes before it, so a tail left from the old content would show.
    EXPECT_EQ(ReadBytes(root + "/DX10_main__ps_4_0__" + hex), "new");
}

TEST_F(ShaderCacheTest, FailedWritesLeaveNothingBehind)
{
    TempDir dir(true);
    const VeMD5Hash digest = Digest("code");
    const std::string name = std::string("DX10_main__ps_4_0__") + digest.ToHexString().GetText();

    // A cache directory below a regular file cannot be made. The global
    // archive still serves what it holds, but never receives a write.
    WriteBytes("blocker", "a file");
    // The entry's path inside the archive repeats the cache path, so that the global archive can
    // answer for the same name.
    const std::string zip = velko_test::ZipBuilder().Add("blocker/cache/" + name, "shipped").Build();
    WriteBytes("data.karvo", zip);
    VeArchive::SetGlobalArchive(new VeZipArchive("data.karvo"));
    {
        VeShaderCache cache(new VeFileSystemArchive("blocker/cache"));
        LogCapture log;
        // Fails because blocker is a regular file. The load below must then return the archive's
        // "shipped" and not "bytes".
        cache.Store("DX10_main__ps_4_0_", digest, "bytes", 5);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.Messages()[0], "Failed to open file: " + name + " in shader cache.");
        VeCountedPtr<VeMemoryBuffer> shipped = cache.Load("DX10_main__ps_4_0_", digest);
        ASSERT_TRUE(shipped.get());
        EXPECT_EQ(std::string((const char*)shipped->GetData(), shipped->GetSize()), "shipped");
    }
    VeArchive::SetGlobalArchive(nullptr);
    // Byte for byte the same as built, so the failed store was not redirected into the archive.
    EXPECT_EQ(ReadBytes("data.karvo"), zip);
    EXPECT_EQ(ReadBytes("blocker"), "a file");
    EXPECT_EQ(ListDirectory("."), (std::set<std::string>{"blocker", "data.karvo"}));

    // A directory standing at the final name makes the rename fail.
    ASSERT_EQ(mkdir("cache", 0755), 0);
    // The entry's own name is now a directory. A file cannot be renamed over a directory, so this
    // store gets as far as its last step, and the message speaks of writing, not opening.
    ASSERT_EQ(mkdir(("cache/" + name).c_str(), 0755), 0);
    VeShaderCache cache(new VeFileSystemArchive("cache/"));
    LogCapture log;
    cache.Store("DX10_main__ps_4_0_", digest, "bytes", 5);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.Messages()[0], "Failed to write file: " + name + " in shader cache.");
    // Only the blocking directory is left, so the temporary file was removed after the failed
    // rename.
    EXPECT_EQ(ListDirectory("cache"), std::set<std::string>{name});
    EXPECT_EQ(ListDirectory("cache/" + name), std::set<std::string>{});
}

// A hit is opened once, as the access log shows; a directory standing at
// an entry's name is listed but cannot be opened.
TEST_F(ShaderCacheTest, HitsOpenOnceAndDirectoriesAreNoEntries)
{
    TempDir dir;
    const std::string root = dir / "cache";
    const VeMD5Hash digest = Digest("code");
    const std::string name = std::string("DX10_main__ps_4_0__") + digest.ToHexString().GetText();
    VeShaderCache cache(new VeFileSystemArchive(root.c_str()));
    cache.Store("DX10_main__ps_4_0_", digest, "bytes", 5);
    // This is the name that Load looks for with the prefix P and the same digest.
    ASSERT_EQ(mkdir((root + "/P_" + digest.ToHexString().GetText()).c_str(), 0755), 0);

    const std::string logPath = dir / "access.txt";
    // Switched on after the store, so that the log holds only what the two loads open.
    VeFile::EnableFileAccessLogging(logPath.c_str());
    LogCapture log;
    VeCountedPtr<VeMemoryBuffer> hit = cache.Load("DX10_main__ps_4_0_", digest);
    EXPECT_FALSE(cache.Load("P", digest).get());
    VeFile::CloseFileAccessLog();
    ASSERT_TRUE(hit.get());
    EXPECT_EQ(std::string((const char*)hit->GetData(), hit->GetSize()), "bytes");
    // A single line: the hit opened its file once, and the failed open of the directory added no
    // line.
    EXPECT_EQ(ReadBytes(logPath), "rb " + root + "/" + name + "\n");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.Messages()[0], std::string("Failed to open file: P_") + digest.ToHexString().GetText() +
                                     " in shader cache.");
}

using velko_test::ShortArchive;

TEST_F(ShaderCacheTest, UnreadableEntriesAreMisses)
{
    const VeMD5Hash digest = Digest("code");
    const std::string name = std::string("P_") + digest.ToHexString().GetText();
    ShortArchive* archive = new ShortArchive;
    // The entry exists and opens, but reading it must fail, as the expected message shows; the
    // load then gives null rather than partial data.
    archive->Add(name, "abc");
    VeShaderCache cache(archive);

    LogCapture log;
    EXPECT_FALSE(cache.Load("P", digest).get());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.Messages()[0], "Failed to read file: " + name + " in shader cache.");
    // Lets the count of one below apply to the second cache alone.
    log.Clear();

    // Listed but not openable.
    struct Unopenable : ShortArchive
    {
        // Claims that every name exists although nothing was added, so the load passes the
        // existence check and fails at the open.
        bool FileExists(const VeString&, VeString*) override { return true; }
    };
    VeShaderCache other(new Unopenable);
    EXPECT_FALSE(other.Load("P", digest).get());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.Messages()[0], "Failed to open file: " + name + " in shader cache.");
}

} // namespace
