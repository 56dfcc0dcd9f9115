// Scanning a 5,000-line effect text to its end against a minimal hand-written
// tokenizer over the same bytes (words, numbers, punctuation and comments,
// one std::string per word); parsing a 5,000-line file of declarations into
// the base builder against scanning the same text; building 20 techniques of
// 3 passes with 8 render states each, two override techniques loaded, against
// the same text parsed with a builder that only answers true.
#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParser.h"
#include "EffectManager/VeEffectPassOverrideData.h"
#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffectCodeBlock.h"
#include "EffectManager/VeEffectTechnique.h"
#include "EffectManager/VeVertexStreamDecl.h"
#include "EffectManager/VeEffectScanner.h"
#include "EffectManager/test_platform_builder.h"

#include <benchmark/benchmark.h>

#include <cctype>
#include <string>
#include <vector>

namespace
{

// Declarations, comments, macros and two HLSL blocks.
std::string EffectText()
{
    // SLOT and SCALE are used by the Float lines below, so the scanner has macros to deal with
    // throughout the text.
    std::string text = "#define SLOT 2\n#define SCALE 0.5\n// Generated effect text.\n"
                       "StartHLSL Common\n";
    for (int i = 0; i < 100; ++i)
        text += "float4 Helper" + std::to_string(i) + "(float4 v) { return v * " + std::to_string(i) + ".0; }\n";
    text += "EndHLSL\n";
    int lines = 104;
    // Each round adds five lines. Counting from 104, 960 rounds bring the count to 4,904, and the
    // 97 lines of the Pixel block then take the text to about 5,000.
    for (int i = 0; lines < 4900; ++i)
    {
        text += "/* Parameter block " + std::to_string(i) + " */\n";
        text += "Float f" + std::to_string(i) + "(SCALE) <Slot = SLOT, Name = Bright>\n";
        text += "Vector v" + std::to_string(i) + "(1.0, 2.0, 3.0, 4.0) // colour\n";
        text += "Texture2D t" + std::to_string(i) + " <BindRT = Env" + std::to_string(i) + ">\n";
        text += "Int n" + std::to_string(i) + "[4](1, 2, 0x10, -3)\n";
        lines += 5;
    }
    text += "StartHLSL Pixel\n";
    for (int i = 0; i < 95; ++i)
        text += "float4 Shade" + std::to_string(i) + "(float2 uv) : SV_Target { return Helper0(uv.xyxy); }\n";
    text += "EndHLSL\n";
    return text;
}

// Returns the number of tokens before the scanner's 0, which marks the end of the text. The
// scanner keeps its state between static calls, so Start and Reset must enclose the loop.
int Scan(const VeString& text)
{
    TestPlatformBuilder builder;
    VeEffectScanner::Start("bench.vefx", text, &builder);
    VeEffectTokenValue value;
    int tokens = 0;
    while (VeEffectScanner::NextToken(value) != 0)
    {
        // The caller owns what a token carries. Both pointers are deleted after every token, which
        // relies on each being either null or a fresh allocation.
        delete value.text;
        delete value.codeBlock;
        ++tokens;
    }
    // Done while the builder passed to Start is still in scope.
    VeEffectScanner::Reset();
    return tokens;
}

void BM_ScanEffect_Velko(benchmark::State& state)
{
    // The text is generated and converted once, outside the timed loop.
    const VeString text = EffectText().c_str();
    for (auto _ : state)
        benchmark::DoNotOptimize(Scan(text));
}

// Words, numbers, punctuation and both comment forms; the HLSL blocks are
// tokenized like the rest.
void BM_ScanEffect_Peer(benchmark::State& state)
{
    const std::string text = EffectText();
    for (auto _ : state)
    {
        // Created anew in each iteration, so growing the vector and allocating the strings are
        // part of the measured time.
        std::vector<std::string> words;
        size_t i = 0, n = text.size();
        int tokens = 0;
        while (i < n)
        {
            // The first character selects the branch. Comments are tested first, since a lone '/'
            // would otherwise count as punctuation.
            const char c = text[i];
            if (c == '/' && i + 1 < n && text[i + 1] == '/')
            {
                // Stops on the newline itself, which the last branch then skips as white space.
                while (i < n && text[i] != '\n')
                    ++i;
            }
            else if (c == '/' && i + 1 < n && text[i + 1] == '*')
            {
                i += 2;
                while (i + 1 < n && !(text[i] == '*' && text[i + 1] == '/'))
                    ++i;
                // Passes the closing pair. In an unclosed comment this moves i beyond n, which the
                // outer test i < n still handles.
                i += 2;
            }
            else if (isalpha((unsigned char)c) || c == '_' || c == '#')
            {
                // The first character is already accepted, so '#' can only begin a word: "#define"
                // is one word. The casts to unsigned char are needed because the ctype functions
                // are undefined for negative values.
                size_t start = i++;
                while (i < n && (isalnum((unsigned char)text[i]) || text[i] == '_'))
                    ++i;
                words.emplace_back(text, start, i - start);
                ++tokens;
            }
            else if (isdigit((unsigned char)c))
            {
                // Letters and dots are taken too, so "0x10" and "0.5" are one token each. A sign
                // is not: "-3" counts as two tokens, '-' and '3'.
                while (i < n && (isalnum((unsigned char)text[i]) || text[i] == '.'))
                    ++i;
                ++tokens;
            }
            else
            {
                // Every punctuation character is a token of its own; white space only moves the
                // position on.
                if (!isspace((unsigned char)c))
                    ++tokens;
                ++i;
            }
        }
        // The count and the words are both handed over, so the compiler cannot discard the work
        // that produced them.
        benchmark::DoNotOptimize(tokens);
        benchmark::DoNotOptimize(words.data());
    }
}

// Parse takes no arguments: it works on the text and builder that Start gave the scanner, so the
// three calls must keep this order. The caller owns the returned effect, except with TrueBuilder,
// whose result must be neither deleted nor read.
VeEffect* ParseText(const VeString& text, VeEffectBuilder& builder)
{
    VeEffectScanner::Start("bench.vefx", text, &builder);
    VeEffect* effect = VeEffectParser::Parse();
    VeEffectScanner::Reset();
    return effect;
}

// Constants, textures, streams, stream maps and annotations.
std::string DeclarationText()
{
    std::string text;
    // Six lines a round, so 834 rounds give 5,004 lines. The round number in each name keeps the
    // declarations distinct.
    for (int i = 0, lines = 0; lines < 5000; ++i)
    {
        const std::string n = std::to_string(i);
        text += "Float f" + n + "(0.5) <Slot = 2, Name = Bright>\n";
        text += "Vector v" + n + "(1.0, 2.0, 3.0, 4.0)\n";
        text += "VectorI n" + n + "[4](1, 2 * 3, 0x10, -3) <Flag>\n";
        text += "Texture2D t" + n + " <Usage = Diffuse, Size = (1, 2, 3, 4)>\n";
        text += "Stream S" + n + " <K> { float3 position POSITION, half2 uv <N = 1>, ubyte4 colour }\n";
        text += "StreamMap M" + n + " { S" + n + ", S" + n + " }\n";
        lines += 6;
    }
    return text;
}

void BM_ParseDeclarations_Velko(benchmark::State& state)
{
    const VeString text = DeclarationText().c_str();
    // Fetched ahead of the loop so that anything the first call has to set up is not charged to
    // the first parse.
    VeEffectManager::GetRef();
    for (auto _ : state)
    {
        // A new builder for each parse, so no declarations carry over from the previous iteration.
        // Its construction is timed.
        TestPlatformBuilder builder;
        VeEffect* effect = ParseText(text, builder);
        if (!effect)
            state.SkipWithError("parse failed");
        // Tearing the effect down is not part of the parse.
        state.PauseTiming();
        delete effect;
        // The builder goes out of scope after this, so its destruction is timed, unlike that of
        // the effect.
        state.ResumeTiming();
    }
}

void BM_ParseDeclarations_Peer(benchmark::State& state)
{
    const VeString text = DeclarationText().c_str();
    for (auto _ : state)
        benchmark::DoNotOptimize(Scan(text));
}

std::string TechniqueText()
{
    std::string text;
    // 20 techniques of 3 passes make 60 passes and 480 render states. The values are a mix of
    // words, booleans, integers and one vector of four numbers.
    for (int t = 0; t < 20; ++t)
    {
        text += "Technique T" + std::to_string(t) + "\n{\n";
        for (int p = 0; p < 3; ++p)
            text += "    Pass P" + std::to_string(p) +
                    "\n    {\n        CullMode = BACK\n        ZEnable = true\n        ZWriteEnable = false\n"
                    "        ZFunc = LESSEQUAL\n        ZBias = 2\n        StencilRef = 3\n"
                    "        BlendFactor = (1.0, 0.5, 0.0, 1.0)\n        SrcBlend = SRCALPHA\n    }\n";
        text += "}\n";
    }
    return text;
}

// Answers true to everything and keeps nothing; the parse's result is a
// marker that is never read.
class TrueBuilder : public VeEffectBuilder
{
public:
    TrueBuilder() : VeEffectBuilder(false) {}
    bool SetArtNotes(const VeString&) override { return true; }
    // The builder takes ownership of blocks, annotations and vertex elements passed by non-const
    // pointer, so these overrides delete them; keeping nothing would otherwise leak on each parse.
    bool AddCodeBlock(VeEffectCodeBlock* block) override { delete block; return true; }
    bool AddTexture(const VeString&, int32_t, VeAnnotationMap* a) override { delete a; return true; }
    bool SetOptions(VeAnnotationMap* a) override { delete a; return true; }
    bool AddVertexStream(const VeString&, const VeArray<VeVertexElement*>& e, VeAnnotationMap* a) override
    {
        // The array is only borrowed, but the elements it points to are owned here, so each is
        // deleted.
        for (VeVertexElement* element : e)
            delete element;
        delete a;
        return true;
    }
    bool AddStreamMap(const VeString&, const VeArray<VeString>&, VeAnnotationMap* a) override { delete a; return true; }
    bool StartTechnique(const VeString&, bool) override { return true; }
    bool StartTechnique(const VeString&, const VeString&, bool) override { return true; }
    bool EndTechnique() override { return true; }
    bool AddTechniqueProperty(const VeString&) override { return true; }
    bool StartPass(const VeString&) override { return true; }
    bool EndPass() override { return true; }
    bool SetStreamMap(const VeString&) override { return true; }
    bool SetStreamOutMap(const VeString&) override { return true; }
    bool ResetStreamOutMap() override { return true; }
    bool SetRenderState(const VeString&, const VeVector4&) override { return true; }
    bool SetRenderState(const VeString&, float) override { return true; }
    bool SetRenderState(const VeString&, int32_t) override { return true; }
    bool SetRenderState(const VeString&, bool) override { return true; }
    bool SetRenderState(const VeString&, const VeString&) override { return true; }
    // Both pointers are const and stay with the caller, so nothing is deleted here.
    bool SetShader(int32_t, const VeEffectCodeBlock*, const VeAnnotationMap*) override { return true; }
    bool ResetShader(int32_t) override { return true; }
    bool SetBinaryShaderPair(const VeString&) override { return true; }
    bool StartSampler(const VeString&, VeAnnotationMap* a) override { delete a; return true; }
    bool EndSampler() override { return true; }
    bool SetSamplerTexture(const VeString&) override { return true; }
    bool AddIncludedFile(const VeString&) override { return true; }
    // The one question answered with false: no file has been included yet.
    bool IsFileIncluded(const VeString&) override { return false; }
    bool Finalize() override { return true; }
    // Any non-null pointer tells a finished parse from a failed one. This one points at the
    // builder, which lives on the stack of the benchmark loop.
    VeEffect* GetEffect() override { return reinterpret_cast<VeEffect*>(this); }
    bool CompileShader(int32_t, const VeString&, const VeString&, int32_t, const VeAnnotationMap*,
                       const VeHashMap<VeString, VeString>&) override
    {
        return true;
    }
    bool CreateBinaryShaderPair(const void*, uint32_t) override { return true; }
    bool ResetPassShader(int32_t) override { return true; }
    // The creation hooks return null because no override in this class calls them or uses what
    // they make.
    VeEffect* CreateEffect() override { return nullptr; }
    VeEffectTechnique* CreateTechnique(const VeString&, bool, VeEffectTechnique*) override { return nullptr; }
    VeEffectPass* CreatePass(const VeString&, VeEffectTechnique*) override { return nullptr; }
    bool CreatePassResources() override { return true; }
    VeSampler* CreateSampler(const VeString&, VeEffect*, const VeAnnotationMap* a, VeSampler*) override
    {
        delete a;
        return nullptr;
    }
};

// Registers two override techniques with the shared manager, where they remain for the rest of the
// process.
void LoadTwoOverrides()
{
    VeEffectManager* manager = VeEffectManager::GetRef();
    // The library may call the benchmark function several times. Appending the pair again would
    // add more override passes and upset the expected total of 180.
    if (manager->GetNumOverrideTechniques() == 2)
        return;
    VeEffectPassOverrideData* wire = new VeEffectPassOverrideData("Wireframe");
    // ZEnable is also set by the passes in the text, while FillMode is not, so this override
    // covers both a state that is present and one that is missing.
    wire->AddEnumState("FillMode", "WIREFRAME");
    wire->AddBoolState("ZEnable", false);
    // The manager is given the raw pointer and nothing here deletes it afterwards.
    manager->AppendOverrideTechnique(wire->GetName(), wire);
    VeEffectPassOverrideData* flat = new VeEffectPassOverrideData("Flat");
    flat->AddIntState("ZBias", 1);
    flat->AddEnumState("CullMode", "NONE");
    manager->AppendOverrideTechnique(flat->GetName(), flat);
}

void BM_BuildTechniques_Velko(benchmark::State& state)
{
    const VeString text = TechniqueText().c_str();
    // Has to come before the first parse, because the override passes counted below depend on the
    // techniques loaded by then.
    LoadTwoOverrides();
    size_t passes = 0;
    for (auto _ : state)
    {
        TestPlatformBuilder builder;
        VeEffect* effect = ParseText(text, builder);
        if (!effect)
            state.SkipWithError("parse failed");
        // Counting the passes and deleting the effect are both left out of the time.
        state.PauseTiming();
        // Reset for each parse, so the final value describes the last effect alone. After a failed
        // parse the loop is skipped and the count stays 0.
        passes = 0;
        for (uint32_t t = 0; effect && t < effect->GetTechniques().GetCount(); ++t)
        {
            const VeEffectTechnique* technique = effect->GetTechniques()[t];
            passes += technique->GetOwnPasses().GetCount();
            for (uint32_t k = 0; k < technique->GetNumOverrideLists(); ++k)
                passes += technique->GetOverridePasses(k).GetCount();
        }
        delete effect;
        state.ResumeTiming();
    }
    // 20 techniques with 3 passes give 60 of their own, and each of the two overrides adds another
    // 60: 180 in all.
    state.counters["done"] = passes == 180 ? 1 : 0;
}

void BM_BuildTechniques_Peer(benchmark::State& state)
{
    const VeString text = TechniqueText().c_str();
    for (auto _ : state)
    {
        // Made inside the loop as on the Velko side, so both pay for a new builder in each
        // iteration. No overrides are loaded, as this builder creates no passes to apply them to.
        TrueBuilder builder;
        benchmark::DoNotOptimize(ParseText(text, builder));
    }
}

} // namespace

// Registered first, so the two overrides may already be loaded when the later benchmarks run; the
// declaration text has no techniques for them to affect.
BENCHMARK(BM_BuildTechniques_Velko)->Name("BuildTechniques/Velko");
BENCHMARK(BM_BuildTechniques_Peer)->Name("BuildTechniques/Peer");
BENCHMARK(BM_ParseDeclarations_Velko)->Name("ParseDeclarations/Velko");
BENCHMARK(BM_ParseDeclarations_Peer)->Name("ParseDeclarations/Peer");
BENCHMARK(BM_ScanEffect_Velko)->Name("ScanEffect/Velko");
BENCHMARK(BM_ScanEffect_Peer)->Name("ScanEffect/Peer");
