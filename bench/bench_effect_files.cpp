// Scanning a 5,000-line effect text to its end against a minimal hand-written
// tokenizer over the same bytes (words, numbers, punctuation and comments,
// one std::string per word).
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
    std::string text = "#define SLOT 2\n#define SCALE 0.5\n// Generated effect text.\n"
                       "StartHLSL Common\n";
    for (int i = 0; i < 100; ++i)
        text += "float4 Helper" + std::to_string(i) + "(float4 v) { return v * " + std::to_string(i) + ".0; }\n";
    text += "EndHLSL\n";
    int lines = 104;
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

void BM_ScanEffect_Velko(benchmark::State& state)
{
    const VeString text = EffectText().c_str();
    for (auto _ : state)
    {
        TestPlatformBuilder builder;
        VeEffectScanner::Start("bench.vefx", text, &builder);
        VeEffectTokenValue value;
        int tokens = 0;
        while (VeEffectScanner::NextToken(value) != 0)
        {
            delete value.text;
            delete value.codeBlock;
            ++tokens;
        }
        VeEffectScanner::Reset();
        benchmark::DoNotOptimize(tokens);
    }
}

// Words, numbers, punctuation and both comment forms; the HLSL blocks are
// tokenized like the rest.
void BM_ScanEffect_Peer(benchmark::State& state)
{
    const std::string text = EffectText();
    for (auto _ : state)
    {
        std::vector<std::string> words;
        size_t i = 0, n = text.size();
        int tokens = 0;
        while (i < n)
        {
            const char c = text[i];
            if (c == '/' && i + 1 < n && text[i + 1] == '/')
            {
                while (i < n && text[i] != '\n')
                    ++i;
            }
            else if (c == '/' && i + 1 < n && text[i + 1] == '*')
            {
                i += 2;
                while (i + 1 < n && !(text[i] == '*' && text[i + 1] == '/'))
                    ++i;
                i += 2;
            }
            else if (isalpha((unsigned char)c) || c == '_' || c == '#')
            {
                size_t start = i++;
                while (i < n && (isalnum((unsigned char)text[i]) || text[i] == '_'))
                    ++i;
                words.emplace_back(text, start, i - start);
                ++tokens;
            }
            else if (isdigit((unsigned char)c))
            {
                while (i < n && (isalnum((unsigned char)text[i]) || text[i] == '.'))
                    ++i;
                ++tokens;
            }
            else
            {
                if (!isspace((unsigned char)c))
                    ++tokens;
                ++i;
            }
        }
        benchmark::DoNotOptimize(tokens);
        benchmark::DoNotOptimize(words.data());
    }
}

} // namespace

BENCHMARK(BM_ScanEffect_Velko)->Name("ScanEffect/Velko");
BENCHMARK(BM_ScanEffect_Peer)->Name("ScanEffect/Peer");
