// Expansion of $include and $insert in shader code, with the line directives
// that keep compiler messages at the effect file's lines.
#include "EffectManager/VeShaderCodePreprocessor.h"
#include "graphics/log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

struct BlockSpec
{
    const char* name;
    const char* code;
    int language;
    const char* file;
    int line;
};

// The effect's kept blocks, owned here.
class Blocks
{
public:
    explicit Blocks(const std::vector<BlockSpec>& specs)
    {
        for (const BlockSpec& s : specs)
        {
            m_owned.emplace_back(Make(s));
            // The array only borrows the pointers. They stay valid when m_owned grows or is moved,
            // because the blocks themselves live on the heap.
            m_array.PushBack(m_owned.back().get());
        }
    }
    // The caller owns the result: Blocks and the tests each put it into a unique_ptr.
    static VeEffectCodeBlock* Make(const BlockSpec& s)
    {
        VeEffectCodeBlock* b = new VeEffectCodeBlock;
        b->name = s.name;
        b->code = VeString(s.code);
        b->language = s.language;
        b->fileName = s.file;
        b->startLine = s.line;
        return b;
    }
    const VeArray<VeEffectCodeBlock*>* Array() const { return &m_array; }

private:
    std::vector<std::unique_ptr<VeEffectCodeBlock>> m_owned;
    VeArray<VeEffectCodeBlock*> m_array;
};

const int HLSL = VE_SHADING_LANGUAGE_HLSL;
const int GLSL = VE_SHADING_LANGUAGE_GLSL;

// A shader body at line 10 of fx.vefx, expanded against blocks.
bool Expand(const Blocks& blocks, const char* code, std::string& out, int language = HLSL)
{
    std::unique_ptr<VeEffectCodeBlock> shader(Blocks::Make({"", code, language, "fx.vefx", 10}));
    VeShaderCodePreprocessor preprocessor;
    preprocessor.SetCodeBlocks(blocks.Array());
    VeString text;
    const bool ok = preprocessor.Process(shader.get(), &text);
    // Copied on failure too, so that the error test can check how much text was produced.
    out = text.GetText();
    return ok;
}

const Blocks& Library()
{
    // Built once and shared by the tests, which only read it. The second A checks that the first
    // one wins, and G can be found for GLSL only.
    static Blocks blocks({
        {"A", "float a;\n", HLSL, "lib.vefx", 3},
        {"Self", "s1\n$include \"Self\"\ns2\n", HLSL, "lib.vefx", 20},
        {"NoFeed", "x", HLSL, "lib.vefx", 7},
        {"q\"x\\y", "quoted\n", HLSL, "lib.vefx", 30},
        {"a\\b", "single\n", HLSL, "lib.vefx", 31},
        {"G", "vec4 c;\n", GLSL, "glsl.vefx", 5},
        {"A", "second A\n", HLSL, "other.vefx", 1},
    });
    return blocks;
}

TEST(ShaderCodePreprocessor, ExpandsBlocksWithLineDirectives)
{
    struct Case
    {
        const char* what;
        const char* code;
        int language;
        const char* expected;
    } cases[] = {
        {"a block included twice comes once", "$include \"A\"\n$include  \t\"A\"\nmain\n", HLSL,
         "#line 10 \"fx.vefx\"\n#line 3 \"lib.vefx\"\nfloat a;\n#line 10 \"fx.vefx\"\n\n\nmain\n"},
        {"a block inserted twice comes twice", "$insert \"A\"\n$insert \"A\"\n$include \"A\"\n", HLSL,
         "#line 10 \"fx.vefx\"\n#line 3 \"lib.vefx\"\nfloat a;\n#line 10 \"fx.vefx\"\n\n"
         "#line 3 \"lib.vefx\"\nfloat a;\n#line 11 \"fx.vefx\"\n\n\n"},
        {"a block including itself stops after one level", "$include \"Self\"\n", HLSL,
         "#line 10 \"fx.vefx\"\n#line 20 \"lib.vefx\"\ns1\n\ns2\n#line 10 \"fx.vefx\"\n\n"},
        {"directives inside comments stay text",
         "// $include \"A\"\n/* $insert \"A\" /* $include \"A\" */ $include \"A\"\n*/ $include \"NoFeed\" y\n", HLSL,
         "#line 10 \"fx.vefx\"\n// $include \"A\"\n/* $insert \"A\" /* $include \"A\" */ $include \"A\"\n*/ "
         "\n#line 7 \"lib.vefx\"\nx\n#line 12 \"fx.vefx\"\n y\n"},
        {"escaped quote and backslash in a name", "$include \"q\\\"x\\\\y\"$include \"a\\b\"", HLSL,
         "#line 10 \"fx.vefx\"\n#line 30 \"lib.vefx\"\nquoted\n#line 10 \"fx.vefx\"\n"
         "#line 31 \"lib.vefx\"\nsingle\n#line 10 \"fx.vefx\"\n"},
        {"a line feed ends the included text before the directive", "a $include \"NoFeed\"b\n", HLSL,
         "#line 10 \"fx.vefx\"\na \n#line 7 \"lib.vefx\"\nx\n#line 10 \"fx.vefx\"\nb\n"},
        {"GLSL directives carry no file and are one lower", "$include \"G\"\nvoid main() {}\n", GLSL,
         "#line 9\n#line 4\nvec4 c;\n#line 9\n\nvoid main() {}\n"},
        {"the name may follow on the next line", "$include \n  \"A\"\nrest\n", HLSL,
         "#line 10 \"fx.vefx\"\n\n#line 3 \"lib.vefx\"\nfloat a;\n#line 11 \"fx.vefx\"\n\nrest\n"},
        {"directive words without a blank are plain text", "$includeA \"A\" $insert\n$ x $include", HLSL,
         "#line 10 \"fx.vefx\"\n$includeA \"A\" $insert\n$ x $include"},
        {"the first block of a name wins", "$insert \"A\"", HLSL,
         "#line 10 \"fx.vefx\"\n#line 3 \"lib.vefx\"\nfloat a;\n#line 10 \"fx.vefx\"\n"},
    };
    for (const Case& c : cases)
    {
        std::string out;
        EXPECT_TRUE(Expand(Library(), c.code, out, c.language)) << c.what;
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

TEST(ShaderCodePreprocessor, AppendsToTheOutput)
{
    std::unique_ptr<VeEffectCodeBlock> shader(Blocks::Make({"", "b\n", HLSL, "fx.vefx", 4}));
    VeShaderCodePreprocessor preprocessor;
    // Has no line end, so a line feed must be added before the directive, which has to begin a
    // line of its own.
    VeString text = "#define X 1";
    ASSERT_TRUE(preprocessor.Process(shader.get(), &text));
    EXPECT_STREQ(text.GetText(), "#define X 1\n#line 4 \"fx.vefx\"\nb\n");
    EXPECT_FALSE(preprocessor.Process(shader.get(), nullptr));
}

// Blocks B0 .. B<n-1>, each inserting the next twice, and a leaf of 1 KiB.
Blocks DoublingChain(int levels)
{
    // Static, so the characters that the specs point to outlive this call; the next call replaces
    // them.
    static std::vector<std::string> codes;
    static std::vector<std::string> names;
    codes.clear();
    names.clear();
    for (int i = 0; i <= levels; ++i)
        names.push_back("B" + std::to_string(i));
    for (int i = 0; i < levels; ++i)
        codes.push_back("$insert \"" + names[i + 1] + "\"\n$insert \"" + names[i + 1] + "\"\n");
    // The leaf comes last, at index levels, and is the one block with no further $insert.
    codes.push_back(std::string(1024, 'x') + "\n");
    std::vector<BlockSpec> specs;
    // The pointers are taken only now that both vectors are full, since growth could move the
    // strings and leave earlier pointers dangling.
    for (int i = 0; i <= levels; ++i)
        specs.push_back({names[i].c_str(), codes[i].c_str(), HLSL, "chain.vefx", 100 + i});
    return Blocks(specs);
}

TEST(ShaderCodePreprocessor, ReportsErrorsAtTheTopBuffersPosition)
{
    const Blocks recursive({{"R", "r\n$insert \"R\"\n", HLSL, "lib.vefx", 40}});
    // 24 doublings would give 2^24 copies of the 1 KiB leaf, about 16 GiB, so the size limit must
    // stop the expansion early.
    const Blocks chain = DoublingChain(24);
    struct Case
    {
        // A reference, so the two sets above must outlive the table; Library returns a static
        // object.
        const Blocks& blocks;
        const char* code;
        int language;
        const char* message;
        const char* position;
    } cases[] = {
        {Library(), "$include x", HLSL, "Missing name string after $include", "fx.vefx(11)"},
        {Library(), "\n$insert\t=", HLSL, "Missing name string after $insert", "fx.vefx(12)"},
        {Library(), "$include \"A\n\"", HLSL, "Unterminated string!", "fx.vefx(11)"},
        {Library(), "$include \"A", HLSL, "Unterminated string!", "fx.vefx(11)"},
        {Library(), "/* a\n/* b */\n", HLSL, "Unterminated block comment!", "fx.vefx(13)"},
        {Library(), "\n$include \"Nope\"", HLSL,
         "Trying to $include undefined code block \"Nope\", or shading language does not match", "fx.vefx(12)"},
        {Library(), "$insert \"A\"", GLSL,
         "Trying to $insert undefined code block \"A\", or shading language does not match", "fx.vefx(11)"},
        {recursive, "$insert \"R\"", HLSL, "Recursive $insert detected for code block\"R\"", "lib.vefx(42)"},
        {chain, "$insert \"B0\"", HLSL, "Shader code too large after $include/$insert expansion", "chain.vefx("},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        std::string out;
        EXPECT_FALSE(Expand(c.blocks, c.code, out, c.language)) << c.message;
        // One message even when the error arises deep inside nested blocks.
        ASSERT_EQ(log.lines.size(), 1u) << c.message;
        EXPECT_EQ(log.Messages()[0], c.message);
        EXPECT_EQ(log.lines[0].second, VE_LOG_ERROR);
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(log.lines[0].first.rfind(c.position, 0), 0u) << log.lines[0].first;
        // Allows the limit plus 2048 bytes, room for one leaf of 1025 bytes and some directives,
        // so expansion has to stop soon after the limit is passed.
        EXPECT_LE(out.size(), size_t(VeShaderCodePreprocessor::kMaxExpandedSize) + 2048);

        // The next run starts afresh.
        ASSERT_TRUE(Expand(Library(), "$include \"A\"/* */", out));
        EXPECT_EQ(out, "#line 10 \"fx.vefx\"\n#line 3 \"lib.vefx\"\nfloat a;\n#line 10 \"fx.vefx\"\n/* */");
    }
}

TEST(ShaderCodePreprocessor, FindCodeBlockNeedsTheArray)
{
    VeShaderCodePreprocessor preprocessor;
    {
        LogCapture log;
        // Without an array the lookup logs an error and gives null instead of reading through an
        // unset pointer.
        EXPECT_EQ(preprocessor.FindCodeBlock("A", HLSL), nullptr);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].first.find("ERROR: Code block array not set\n"), std::string::npos);
    }
    preprocessor.SetCodeBlocks(Library().Array());
    const VeEffectCodeBlock* a = preprocessor.FindCodeBlock("A", HLSL);
    ASSERT_NE(a, nullptr);
    // The first A in the array, not the one from other.vefx.
    EXPECT_STREQ(a->fileName.GetText(), "lib.vefx");
    EXPECT_EQ(preprocessor.FindCodeBlock("a", HLSL), nullptr);
    // The name exists, but the block is GLSL; name and language both have to match.
    EXPECT_EQ(preprocessor.FindCodeBlock("G", HLSL), nullptr);
    EXPECT_NE(preprocessor.FindCodeBlock("G", GLSL), nullptr);
}

} // namespace
