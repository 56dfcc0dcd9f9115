// Reading particle files and the parse context: the reader's three reports,
// members of zip archives, texts cut at a NUL byte, and the file error report
// that names the archive and the line.

#include "particle_file_support.h"

#include <memory>

#include "fixtures/ZipBuilder.h"
#include "foundation/VeZipArchive.h"
#include "foundation/file_test_support.h"

namespace {

using velko_test::Logged;
using velko_test::LoggedLine;

// Read returns -1 whatever it is asked for, which takes ReadParticleFile into its failure branch.
// The name given to MemoryFile, broken.txt, is the one the expected message quotes.
class FailingFile : public velko_test::MemoryFile
{
public:
    FailingFile() : MemoryFile("broken.txt", "text", nullptr) {}
    int Read(void*, int) override { return -1; }
};

}  // namespace

// Three refused calls each log one error and leave the target string as it was. The expected
// source is the parser's own file, because no scan is running that could supply an archive name.
TEST(ParticleReaderTest, ReaderReportsAtItsOwnSource)
{
    LogCapture log;
    velko_test::MemoryFile good("particleFile.txt", "Velko Particle Editor Project 1.0\n", nullptr);
    VeString text = "kept";
    EXPECT_FALSE(ReadParticleFile(nullptr, good));
    FailingFile broken;
    EXPECT_FALSE(ReadParticleFile(&text, broken));
    EXPECT_STREQ(text.GetText(), "kept");
    // Closing comes after the first call on purpose: there the file was still open, so that
    // failure was down to the null target. Now the target is good and the closed file is the
    // cause.
    good.Close();
    EXPECT_FALSE(ReadParticleFile(&text, good));
    EXPECT_STREQ(text.GetText(), "kept");
    const std::vector<std::string> expected = {"pFileContents is NULL", "Error reading particle file \"broken.txt\"",
                                               "rParticleFile is is invalid"};
    EXPECT_EQ(log.Messages(), expected);
    for (const LoggedLine& line : Logged(log))
    {
        EXPECT_EQ(line.source, "ParticleSystem/VeParticleParser.cpp");
        EXPECT_GT(line.line, 0);
        EXPECT_EQ(line.level, VE_LOG_ERROR);
    }

    // An empty file is a success, not a read error, and it replaces the old text with an empty
    // one. A caller must therefore go by the return value and not by the text being empty.
    velko_test::MemoryFile empty("particleFile.txt", "", nullptr);
    text = "kept";
    EXPECT_TRUE(ReadParticleFile(&text, empty));
    EXPECT_TRUE(text.IsEmpty());
}

TEST(ParticleReaderTest, ReadsAZipMemberWhole)
{
    velko_test::TempDir dir;
    std::string body = "Velko Particle Editor Project 1.0\n";
    // The 2000 lines bring the body to about 73,000 bytes, so a reader that stopped after one
    // small block would return a shorter text and fail the comparison.
    for (int i = 0; i < 2000; ++i)
        body += "// line " + std::to_string(i) + " of a long particle file\n";
    ASSERT_TRUE(velko_test::ZipBuilder()
                    .Add("texturemapping.txt", "0 gTex a.dds\n", velko_test::ZipBuilder::STORED)
                    .Add("particleFile.txt", body)
                    .Write(dir / "A.zip"));
    VeZipArchive archive(VeString((dir / "A.zip").c_str()));
    // The member is declared after the archive, so it is destroyed first and never outlives the
    // archive it was opened from.
    std::unique_ptr<VeFile> member(archive.OpenFile("particleFile.txt", "r"));
    ASSERT_TRUE(member);
    VeString text;
    ASSERT_TRUE(ReadParticleFile(&text, *member));
    // The string is built from pointer and length, so a NUL byte in the text could not cut the
    // comparison short.
    EXPECT_EQ(std::string(text.GetText(), text.GetLength()), body);
}

TEST(ParticleReaderTest, ContextNamesTheArchiveAndTheLine)
{
    LogCapture log;
    // With no scan begun, the name falls back to a placeholder and the line to 0, and the report
    // below is still logged under them.
    EXPECT_STREQ(GetParticleFileName().GetText(), "<none>");
    ReportParticleFileError("outside");

    std::string text = "Velko Particle Editor Project 1.0\n";
    for (int i = 2; i < 12; ++i)
        text += "\n";
    text += "here";
    BeginParticleFileScan("A.zip", VeString(text.c_str()), nullptr);
    EXPECT_STREQ(GetParticleFileName().GetText(), "A.zip");
    VeParticleTokens::Value value = {};
    EXPECT_EQ(NextParticleToken(value), VeParticleTokens::T_HEADER);
    EXPECT_EQ(NextParticleToken(value), VeParticleTokens::T_FLOAT);
    // Fetching this token takes the scanner across all the blank lines, so the current line is 12
    // from here on.
    EXPECT_EQ(NextParticleToken(value), VeParticleTokens::T_ID);
    // The text of an identifier token is a heap string that belongs to the caller.
    delete value.text;
    ReportParticleFileError(VeString("on line twelve"));
    ReportParticleFileWarning("a warning");
    // Messages are never formats.
    ReportParticleFileError("%s%n%d");
    // The second call has no scan left to end and must do no harm. The report after it shows the
    // name and line back at their defaults.
    EndParticleFileScan();
    EndParticleFileScan();
    ReportParticleFileError(VeString("after"));

    const std::vector<LoggedLine> lines = Logged(log);
    // This has to stop the test on a mismatch, since the loop below uses the log's size to index a
    // table of five rows.
    ASSERT_EQ(lines.size(), 5u);
    const struct
    {
        const char* source;
        int line;
        int level;
        const char* message;
    } expected[] = {
        {"<none>", 0, VE_LOG_ERROR, "outside"},
        {"A.zip", 12, VE_LOG_ERROR, "on line twelve"},
        {"A.zip", 12, VE_LOG_WARNING, "a warning"},
        {"A.zip", 12, VE_LOG_ERROR, "%s%n%d"},
        {"<none>", 0, VE_LOG_ERROR, "after"},
    };
    for (size_t i = 0; i < lines.size(); ++i)
    {
        EXPECT_EQ(lines[i].source, expected[i].source) << i;
        EXPECT_EQ(lines[i].line, expected[i].line) << i;
        EXPECT_EQ(lines[i].level, expected[i].level) << i;
        EXPECT_EQ(lines[i].message, expected[i].message) << i;
    }
    EXPECT_EQ(GetParticleFileLine(), 0);
    EXPECT_EQ(GetParticleBuilder(), nullptr);
}

TEST(ParticleReaderTest, TextEndsAtItsFirstNul)
{
    VeString text;
    // The explicit length of 7 keeps the NUL and the three characters after it in the string.
    // Without it the text would end after "a b" and the test would show nothing.
    text.Assign("a b\0c d", 0, 7);
    ASSERT_EQ(text.GetLength(), 7);
    BeginParticleFileScan("nul.zip", text, nullptr);
    std::vector<std::string> ids;
    VeParticleTokens::Value value = {};
    // The loop stops at the first token that is not an identifier, so "c" and "d" would turn up in
    // the list if scanning went on past the NUL.
    while (NextParticleToken(value) == VeParticleTokens::T_ID)
    {
        ids.push_back(value.text->GetText());
        delete value.text;
    }
    EndParticleFileScan();
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));

    // A new scan starts in normal mode at the start, whatever the last one did.
    EXPECT_EQ(velko_test::Scan("x \"open"), "T_ID x END");
    // The scan before this one ended inside an open string. If that state were carried over, y
    // would be taken as string text and no T_ID would come out.
    EXPECT_EQ(velko_test::Scan("y"), "T_ID y END");
}
