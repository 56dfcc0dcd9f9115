// The effect-file scanner: tokens with their values and places, the
// preprocessor's directives and macros, code capture, includes and errors.
#include "EffectManager/VeEffectCodeBlock.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParser.h"
#include "EffectManager/VeEffectScanner.h"
#include "foundation/file_test_support.h"
#include "graphics/log_capture.h"
#include "test_platform_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

// Indexed by code - T_ART_NOTES, so the order must match the token enum entry for entry. A name
// that is missing or out of place gives every later token the wrong name, and a short table is
// read past its end by Describe.
const char* const kTokenNames[] = {
    "T_ART_NOTES", "T_OPTIONS", "T_STREAM", "T_STREAM_MAP", "T_STREAM_OUT_MAP", "T_START_HLSL", "T_END_HLSL",
    "T_START_GLSL", "T_END_GLSL", "T_TECHNIQUE", "T_PASS", "T_PROPERTIES", "T_VERTEX_SHADER", "T_END_VERTEX_SHADER",
    "T_GEOMETRY_SHADER", "T_END_GEOMETRY_SHADER", "T_PIXEL_SHADER", "T_END_PIXEL_SHADER", "T_BINARY_SHADER_PAIR",
    "T_NULL", "T_SEMICOLON", "T_TEXT_BLOCK", "T_CODE_BLOCK", "T_ID", "T_FLOAT", "T_STRING", "T_BOOL", "T_INTEGER",
    "T_CONSTANT_TYPE_MATRIX", "T_CONSTANT_TYPE_FLOAT", "T_CONSTANT_TYPE_INT", "T_CONSTANT_TYPE_BOOL",
    "T_CONSTANT_TYPE_VECTOR", "T_CONSTANT_TYPE_VECTOR_INT", "T_CONSTANT_TYPE_VECTOR_BOOL", "T_TEXTURE_2D",
    "T_TEXTURE_3D", "T_TEXTURE_CUBE", "T_TEXTURE_2D_ARRAY", "T_SAMPLER", "T_TEXTURE", "T_STREAM_TYPE_FLOAT",
    "T_STREAM_TYPE_FLOAT2", "T_STREAM_TYPE_FLOAT3", "T_STREAM_TYPE_FLOAT4", "T_STREAM_TYPE_UBYTE4",
    "T_STREAM_TYPE_DEC3N", "T_STREAM_TYPE_HALF", "T_STREAM_TYPE_HALF2", "T_STREAM_TYPE_HALF3", "T_STREAM_TYPE_HALF4",
    "T_STREAM_TYPE_UDEC3", "T_STREAM_TYPE_SHORT", "T_STREAM_TYPE_SHORT2", "T_STREAM_TYPE_SHORT3",
    "T_STREAM_TYPE_SHORT4"};

// Makes line ends visible so that an expected value fits on one line. Tabs, quotes and backslashes
// pass through unchanged, which is why the expected string for "a\tb" holds a real tab.
std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
    return out;
}

// %g drops trailing zeros and a bare point, so 1.0 prints as "1" and -0.25 as "-0.25"; the
// expected strings depend on that form.
std::string Short(float v)
{
    char text[32];
    snprintf(text, sizeof(text), "%g", v);
    return text;
}

// One token as "NAME(value)@line", with "file:" before the line when the
// file is not the main one, "fx.vefx".
std::string Describe(int code, const VeEffectTokenValue& v)
{
    // Codes outside the named range are single characters and print quoted, as in '['. Scan leaves
    // its loop on code 0 before it calls here.
    std::string out = code == 0 ? "$end"
                      : code >= T_ART_NOTES && code <= T_STREAM_TYPE_SHORT4
                          ? kTokenNames[code - T_ART_NOTES]
                          : "'" + std::string(1, (char)code) + "'";
    switch (code)
    {
    case T_INTEGER: out += "(" + std::to_string(v.integer) + ")"; break;
    case T_FLOAT: out += "(" + Short(v.number) + ")"; break;
    case T_BOOL:
    // Both technique keywords give one token code and the flag tells them apart: Technique is
    // false, BaseTechnique is true.
    case T_TECHNIQUE: out += v.boolean ? "(true)" : "(false)"; break;
    case T_ID:
    case T_STRING:
    case T_TEXT_BLOCK: out += "(" + Escape(v.text->GetText()) + ")"; break;
    // Prints file:startLine+lineCount. A last line counts only if it holds text: the HLSL case
    // captures two full lines and the blanks before EndHLSL, giving 2+3, while the vertex shader
    // case ends on a line break and gives 1+3.
    case T_CODE_BLOCK:
        out += "(" + std::string(v.codeBlock->fileName.GetText()) + ":" + std::to_string(v.codeBlock->startLine) +
               "+" + std::to_string(v.codeBlock->lineCount) + " \"" + Escape(v.codeBlock->code.GetText()) + "\")";
        break;
    }
    // Describe takes ownership of both pointers although v is const, so the caller must not use
    // them afterwards. Both are deleted whatever the code is, so a token that does not use one has
    // to leave it null.
    delete v.text;
    delete v.codeBlock;
    // The place comes from the scanner's shared state, not from the token, so a token has to be
    // described before the next one is read.
    const std::string file = VeEffectScanner::GetCurrentFileName().GetText();
    out += "@" + (file == "fx.vefx" ? std::string() : file + ":") + std::to_string(VeEffectScanner::GetCurrentLine());
    return out;
}

// Scans the text started as "fx.vefx" to its end; after a ')' token it
// begins a shader body ending in EndVertexShader, as the grammar does. Scanner
// errors follow as "| <source position> <message>".
std::string Scan(const std::string& text, TestPlatformBuilder& builder, bool captureAfterParen = false)
{
    // Created before Start so that it also catches messages logged before the first token.
    LogCapture log;
    VeEffectScanner::Start("fx.vefx", VeString(text.c_str()), &builder);
    std::string out;
    // The bound makes a scanner that never reaches its end fail the comparison instead of hanging
    // the test.
    for (int i = 0; i < 100000; ++i)
    {
        // A fresh value for each token, since Describe has deleted what the previous one pointed
        // to.
        VeEffectTokenValue value;
        const int code = VeEffectScanner::NextToken(value);
        if (code == 0)
            break;
        out += (out.empty() ? "" : " ") + Describe(code, value);
        if (captureAfterParen && code == ')')
            VeEffectScanner::BeginCodeBlock("EndVertexShader");
    }
    // All errors go after all tokens, whatever order they happened in. The part of the position
    // before " : " is kept, and the whole of it if that mark is absent.
    for (size_t i = 0; i < log.lines.size(); ++i)
    {
        const std::string& line = log.lines[i].first;
        out += (out.empty() ? "| " : " | ") + line.substr(0, line.find(" : ")) + " " + log.Messages()[i];
    }
    return out;
}

// The scanner keeps its macros, place and open states in static storage, so it is reset on both
// sides of each test to keep one test from changing the next.
class EffectScanner : public ::testing::Test
{
protected:
    void SetUp() override { VeEffectScanner::Reset(); }
    void TearDown() override
    {
        VeEffectScanner::Reset();
        VeEffectManager::ShutDown();
    }
};

TEST_F(EffectScanner, TokensMacrosAndDirectives)
{
    // Some rules the cases fix: a minus touching a digit belongs to the number, so "1-2" gives 1
    // and -2. Decimals clamp to the int range while 0xFFFFFFFF wraps to -1. There are no
    // exponents, so 1.5e3 is 1.5 and then e3. Macro text is rescanned with what follows it, so A.5
    // with A as 1 reads as 1.5. Comments nest.
    struct Case
    {
        const char* text;
        const char* tokens;
        bool capture = false;
    } cases[] = {
        {"1-2 1 - 2", "T_INTEGER(1)@1 T_INTEGER(-2)@1 T_INTEGER(1)@1 '-'@1 T_INTEGER(2)@1"},
        {"0xFFFFFFFF 0b101 0X10 0x 0b2", "T_INTEGER(-1)@1 T_INTEGER(5)@1 T_INTEGER(0)@1 T_ID(X10)@1 T_INTEGER(0)@1 "
                                        "T_ID(x)@1 T_INTEGER(0)@1 T_ID(b2)@1"},
        {"99999999999 -99999999999 2147483647 -2147483648",
         "T_INTEGER(2147483647)@1 T_INTEGER(-2147483648)@1 T_INTEGER(2147483647)@1 T_INTEGER(-2147483648)@1"},
        {"1. -2.5 .5 -.25 1.5e3 3..5", "T_FLOAT(1)@1 T_FLOAT(-2.5)@1 T_FLOAT(0.5)@1 T_FLOAT(-0.25)@1 T_FLOAT(1.5)@1 "
                                      "T_ID(e3)@1 T_FLOAT(3)@1 T_FLOAT(0.5)@1"},
        {"Technique2 Technique BaseTechnique true false NULL Texture2DArray half4;",
         "T_ID(Technique2)@1 T_TECHNIQUE(false)@1 T_TECHNIQUE(true)@1 T_BOOL(true)@1 T_BOOL(false)@1 T_NULL@1 "
         "T_TEXTURE_2D_ARRAY@1 T_STREAM_TYPE_HALF4@1 T_SEMICOLON@1"},
        {"\"a\\tb\\q\\\"\" {}[]<>=,:()+*/", "T_STRING(a\tbq\")@1 '{'@1 '}'@1 '['@1 ']'@1 '<'@1 '>'@1 '='@1 ','@1 "
                                           "':'@1 '('@1 ')'@1 '+'@1 '*'@1 '/'@1"},
        {"#define N 4\nFloat a[N]", "T_CONSTANT_TYPE_FLOAT@2 T_ID(a)@2 '['@2 T_INTEGER(4)@2 ']'@2"},
        {"#define N 4 // four\n[N]", "'['@2 T_INTEGER(4)@2 ']'@2"},
        {"  \t#define M 7\nM #undef M\n#undef M\nM", "T_INTEGER(7)@2 | fx.vefx(2) Invalid character: # (ASCII: 35)"},
        {"#define A 1\n#undef A\nA #define A 2", "T_ID(A)@3 | fx.vefx(3) Invalid character: # (ASCII: 35)"},
        {"#define A 1\nA.5 #define", "T_FLOAT(1.5)@2 | fx.vefx(2) Invalid character: # (ASCII: 35)"},
        {"#define E\n[E]", "'['@2 ']'@2"},
        {"/* a /* b */ c */ d // e\nf", "T_ID(d)@1 T_ID(f)@2"},
        {"#ifdef U\n#ifdef X\nFloat\n#endif\nInt\n#endif\nBool", "T_CONSTANT_TYPE_BOOL@7"},
        {"#define D\n#ifndef D\nx /* #ifdef Q */\n#endif y\n#endif z\n#ifdef D\nw\n#endif\nv",
         "T_ID(z)@5 T_ID(w)@7 T_ID(v)@9"},
        {"x\n  #error \"stop \\\"here\\\"\"\ny", "T_ID(x)@1 | fx.vefx(2)   #error \"stop \\\"here\\\"\""},
        {"StartHLSL Common // c\n#define X 1\nX\n  EndHLSL X\nX",
         "T_START_HLSL@1 T_ID(Common)@1 T_CODE_BLOCK(fx.vefx:2+3 \"#define X 1\\nX\\n  \")@4 T_END_HLSL@4 "
         "T_ID(X)@4 T_ID(X)@5"},
        {"StartGLSL G\nvoid main() {} EndGLSL", "T_START_GLSL@1 T_ID(G)@1"},
        {"VertexShader(HLSL) // note\n#ifdef Y\nfloat4 main() {}\nEndVertexShader\nx",
         "T_VERTEX_SHADER@1 '('@1 T_ID(HLSL)@1 ')'@1 "
         "T_CODE_BLOCK(fx.vefx:1+3 \" // note\\n#ifdef Y\\nfloat4 main() {}\\n\")@4 T_END_VERTEX_SHADER@4 T_ID(x)@5",
         true},
        {"ArtNotes\n  // c\n{ a \\} b\n} x", "T_ART_NOTES@1 T_TEXT_BLOCK( a } b\\n)@4 T_ID(x)@4"},
        {"Float\r\nInt\r\n\r\nBool", "T_CONSTANT_TYPE_FLOAT@1 T_CONSTANT_TYPE_INT@2 T_CONSTANT_TYPE_BOOL@4"},
        {"x \xE9", "T_ID(x)@1 | fx.vefx(1) Invalid character: \xE9 (ASCII: -23)"},
        {"x %", "T_ID(x)@1 | fx.vefx(1) Invalid character: % (ASCII: 37)"},
        {"\"abc\nx", "| fx.vefx(1) Unterminated string!"},
        {"a /* b\n/* */", "T_ID(a)@1 | fx.vefx(2) Unterminated block comment!"},
        {"#ifndef U\n#endif\n#ifdef U\n", "| fx.vefx(4) Unterminated #ifdef/#ifndef block!"},
        {"ArtNotes { x", "T_ART_NOTES@1 | fx.vefx(1) Unterminated art notes!"},
        {"#define 3", "| fx.vefx(1) Missing identifier after #define"},
        {"#undef ;", "| fx.vefx(1) Missing identifier after #undef"},
        {"#include x", "| fx.vefx(1) Missing file name string after #include"},
        {"#include \"a\nb\"", "| fx.vefx(1) Unterminated string"},
        {"#include \"a", "| fx.vefx(1) Unterminated string"},
        {"#define A A\nA", "| fx.vefx(2) Macro expansion nested too deeply: A"},
    };
    for (const Case& c : cases)
    {
        TestPlatformBuilder builder;
        // SetUp runs once for the whole table, so without this a macro or an unfinished comment
        // from one case would reach the next.
        VeEffectScanner::Reset();
        EXPECT_EQ(Scan(c.text, builder, c.capture), c.tokens) << Escape(c.text);
        // The expected error flag is derived from the expected text: " | " marks an error after
        // some tokens, and a leading "| " marks one before any token. Thus every logged error must
        // also reach the builder.
        EXPECT_EQ(builder.HasParseError(), std::string(c.tokens).find(" | ") != std::string::npos ||
                                               std::string(c.tokens).rfind("| ", 0) == 0)
            << Escape(c.text);
    }
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST_F(EffectScanner, MacroExpansionIsBounded)
{
    // A macro at the very start of the text, and values of any length.
    TestPlatformBuilder builder;
    // Defined before Scan calls Start, so this also shows that Start keeps existing macros.
    VeEffectScanner::DefineMacro("M", "Float");
    // The value is 100004 characters long. Its digits form one number that clamps to 2147483647.
    VeEffectScanner::DefineMacro("L", std::string(100000, '1').insert(0, "[ ").append(" ]").c_str());
    std::string tokens = Scan("M x L", builder);
    EXPECT_EQ(tokens, "T_CONSTANT_TYPE_FLOAT@1 T_ID(x)@1 '['@1 T_INTEGER(2147483647)@1 ']'@1");
    // Expanding a macro must leave its table entry as it was.
    EXPECT_STREQ(VeEffectScanner::GetMacroTable().Find("M").Get()->value.GetText(), "Float");

    // Names that expand through each other without end stop at 64 levels.
    VeEffectScanner::Reset();
    TestPlatformBuilder looping;
    tokens = Scan("#define A B\n#define B x A\nA", looping);
    // A becomes B and B becomes "x A", so each x costs two levels: 64 levels give 32 of them, and
    // the next A is refused.
    EXPECT_EQ(Count(tokens, "T_ID(x)@3"), 32u);
    EXPECT_NE(tokens.find(" | fx.vefx(3) Macro expansion nested too deeply: A"), std::string::npos) << tokens;
    EXPECT_TRUE(looping.HasParseError());

    // Macros that each double the text stop at the bound on pushed-back text.
    VeEffectScanner::Reset();
    std::string text;
    for (int i = 0; i < 24; ++i)
        text += "#define D" + std::to_string(i) + " D" + std::to_string(i + 1) + " D" + std::to_string(i + 1) +
                " /*" + std::string(1000, '.') + "*/\n";
    text += "D0";
    TestPlatformBuilder doubling;
    tokens = Scan(text, doubling);
    // 43 characters reach just past the "D", leaving out its number, so the test does not depend
    // on which macro hits the bound.
    EXPECT_EQ(tokens.substr(tokens.rfind(" | "), 43), " | fx.vefx(25) Macro expansion too large: D");
    EXPECT_TRUE(doubling.HasParseError());
}

TEST_F(EffectScanner, DefineValueRunsToTheComment)
{
    TestPlatformBuilder builder;
    // Blanks between name and value are dropped, while those inside and after the value are kept:
    // N becomes "4 " with the space before the comment. E has neither value nor line end and is
    // still defined, as empty text. The table outlives the scan until Reset.
    Scan("#define N 4 // four\n#define T\ttab and  blanks  \n#define E", builder);
    const VeHashMap<VeString, VeString>& macros = VeEffectScanner::GetMacroTable();
    EXPECT_STREQ(macros.Find("N").Get()->value.GetText(), "4 ");
    EXPECT_STREQ(macros.Find("T").Get()->value.GetText(), "tab and  blanks  ");
    EXPECT_STREQ(macros.Find("E").Get()->value.GetText(), "");
}

TEST_F(EffectScanner, ResetEndsEveryStateOfAFailedScan)
{
    TestPlatformBuilder failed;
    // Two openings and one closing leave the comment one level deep at the end of the text. If
    // Reset kept that depth, the next scan would begin inside a comment.
    EXPECT_EQ(Scan("Float /* a /* b */", failed), "T_CONSTANT_TYPE_FLOAT@1 | fx.vefx(1) Unterminated block comment!");
    VeEffectScanner::Reset();
    TestPlatformBuilder next;
    // Once the depth is back at zero, a stray closing mark is no error and comes out as two plain
    // tokens.
    EXPECT_EQ(Scan("/* a */ Int /* b /* c */ d */ Bool */", next),
              "T_CONSTANT_TYPE_INT@1 T_CONSTANT_TYPE_BOOL@1 '*'@1 '/'@1");
    EXPECT_FALSE(next.HasParseError());
    // The end of input keeps the main file's place.
    EXPECT_STREQ(VeEffectScanner::GetCurrentFileName().GetText(), "fx.vefx");
    EXPECT_EQ(VeEffectScanner::GetCurrentLine(), 1);
    VeEffectScanner::Reset();
    EXPECT_STREQ(VeEffectScanner::GetCurrentFileName().GetText(), "<none>");
    EXPECT_EQ(VeEffectScanner::GetCurrentLine(), 0);
}

// A tree of effect files on the manager's search path.
class IncludeTree : public EffectScanner
{
protected:
    void SetUp() override
    {
        // The base reset comes first, so the search path is added to a clean start; the base
        // TearDown then shuts the manager down while the directory still exists.
        EffectScanner::SetUp();
        // Holds c.vefx in some tests and also serves as the name that exists but cannot be opened.
        mkdir((dir / "sub").c_str(), 0755);
        velko_test::WriteBytes(dir / "b.vefx", "Int b1\nInt b2\n");
        VeEffectManager::GetRef()->AddSearchPath(dir.Path().c_str());
        // The trailing slash lets the tests build an expected full path by plain joining.
        root = dir.Path() + "/";
    }
    velko_test::TempDir dir;
    std::string root;
};

TEST_F(IncludeTree, FilesAreReadOnceAndNamedByTheirFullPaths)
{
    velko_test::WriteBytes(dir / "sub/c.vefx", "#include \"b.vefx\"\r\nBool c2\r\n");
    TestPlatformBuilder builder;
    const std::string tokens =
        Scan("Float a1\n#include \"b.vefx\" Float a2\nFloat a3 #include \"sub/c.vefx\"\nFloat a4\n"
             "#include \"b.vefx\"\nVector a6",
             builder);
    const std::string b = root + "b.vefx:", c = root + "sub/c.vefx:";
    EXPECT_EQ(tokens, "T_CONSTANT_TYPE_FLOAT@1 T_ID(a1)@1 T_CONSTANT_TYPE_INT@" + b + "1 T_ID(b1)@" + b +
                          "1 T_CONSTANT_TYPE_INT@" + b + "2 T_ID(b2)@" + b +
                          "2 T_CONSTANT_TYPE_FLOAT@2 T_ID(a2)@2 T_CONSTANT_TYPE_FLOAT@3 T_ID(a3)@3 "
                          "T_CONSTANT_TYPE_BOOL@" + c + "2 T_ID(c2)@" + c +
                          "2 T_CONSTANT_TYPE_FLOAT@4 T_ID(a4)@4 T_CONSTANT_TYPE_VECTOR@6 T_ID(a6)@6");
    ASSERT_NE(builder.GetEffect(), nullptr);
    // Lists each file once, in the order of first inclusion, by full path and not by the name
    // written in the directive.
    const VeArray<VeString>& included = builder.GetEffect()->GetIncludedFileNames();
    ASSERT_EQ(included.GetCount(), 2u);
    EXPECT_EQ(std::string(included[0].GetText()), root + "b.vefx");
    EXPECT_EQ(std::string(included[1].GetText()), root + "sub/c.vefx");
}

TEST_F(IncludeTree, ErrorsNameTheFileAndLineWhereTheyStand)
{
    velko_test::WriteBytes(dir / "sub/c.vefx", "#include \"b.vefx\"\nBool c2\n%\n");
    TestPlatformBuilder inner;
    std::string tokens = Scan("Float a1\n#include \"sub/c.vefx\"\nFloat a3\n", inner);
    // Everything from the first separator on is compared, so this also proves that exactly one
    // error was logged.
    EXPECT_EQ(tokens.substr(tokens.find(" | ")), " | " + root + "sub/c.vefx(3) Invalid character: % (ASCII: 37)");
    EXPECT_TRUE(inner.HasParseError());

    VeEffectScanner::Reset();
    TestPlatformBuilder missing;
    // The error carries the line of the directive, and the scan ends there: Int y gives no tokens.
    tokens = Scan("Float x\n\n  #include \"nope.vefx\"\nInt y", missing);
    EXPECT_EQ(tokens, "T_CONSTANT_TYPE_FLOAT@1 T_ID(x)@1 | fx.vefx(3) Cannot find include file \"nope.vefx\"");
    EXPECT_TRUE(missing.HasParseError());

    // A directory under the name exists but does not open as a file.
    VeEffectScanner::Reset();
    TestPlatformBuilder unreadable;
    // The message repeats the name as written, not the full path it was found under.
    tokens = Scan("#include \"sub\"", unreadable);
    EXPECT_EQ(tokens, "| fx.vefx(1) Error opening include file \"sub\"");
}

TEST_F(IncludeTree, WithoutAnEffectIncludedFilesAreRefused)
{
    TestPlatformBuilder builder(false, false);
    LogCapture log;
    EXPECT_FALSE(builder.IsFileIncluded("a.vefx"));
    EXPECT_FALSE(builder.AddIncludedFile("a.vefx"));
    EXPECT_EQ(builder.GetEffect(), nullptr);
    // Each of the two refused calls logs one message; asserting the count first keeps the index
    // below in range.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.Messages()[1], "VeEffectBuilder::AddIncludedFile: the builder has no effect to build");
}

// A file whose reads fail.
class FailingFile : public velko_test::MemoryFile
{
public:
    // The file has contents and a name, so only the failing Read can cause the error.
    FailingFile() : MemoryFile("broken.vefx", "text", nullptr) {}
    int Read(void*, int) override { return -1; }
};

TEST_F(EffectScanner, ReadEffectFileReportsAtTheEngineSource)
{
    LogCapture log;
    velko_test::MemoryFile good("good.vefx", "Float f\n", nullptr);
    VeString text;
    EXPECT_TRUE(VeEffectParser::ReadEffectFile(&good, &text));
    EXPECT_STREQ(text.GetText(), "Float f\n");
    EXPECT_TRUE(log.lines.empty());

    // The failing calls run in the order of the expected list: no output string, a closed file, a
    // null file, then a failed read. A closed file and a null one give the same message.
    EXPECT_FALSE(VeEffectParser::ReadEffectFile(&good, nullptr));
    good.Close();
    EXPECT_FALSE(VeEffectParser::ReadEffectFile(&good, &text));
    EXPECT_FALSE(VeEffectParser::ReadEffectFile(nullptr, &text));
    FailingFile broken;
    EXPECT_FALSE(VeEffectParser::ReadEffectFile(&broken, &text));
    const std::vector<std::string> expected = {"pFileContents is NULL", "rEffectFile is is invalid",
                                               "rEffectFile is is invalid",
                                               "Error reading effect file \"broken.vefx\""};
    // Comparing the whole list shows that each failure logs exactly once. The texts must match to
    // the letter, repeated words included.
    EXPECT_EQ(log.Messages(), expected);
    // Unlike scan errors, which name the effect file, these must start with the parser's own
    // source path; rfind from position 0 is a prefix test.
    for (const auto& line : log.lines)
        EXPECT_EQ(line.first.rfind("EffectManager/VeEffectParser.cpp(", 0), 0u) << line.first;
}

} // namespace
