// libFuzzer target: fuzzed text scanned to its end as an effect file, then
// parsed whole, with the test platform builder; includes are resolved in a
// small fixture directory on the effect manager's search path.
#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParser.h"
#include "EffectManager/VeEffectScanner.h"
#include "EffectManager/test_platform_builder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

void WriteFile(const std::string& path, const char* text)
{
    if (FILE* f = fopen(path.c_str(), "wb"))
    {
        fputs(text, f);
        fclose(f);
    }
}

// Include files: one plain, one including the other, one with a shader.
void MakeIncludes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    char pattern[] = "/tmp/velko_fuzz_effect_XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir)
        return;
    const std::string root = dir;
    WriteFile(root + "/a.vefx", "#define FROM_A 1\nFloat a <Slot = FROM_A>\n");
    WriteFile(root + "/b.vefx", "#include \"a.vefx\"\nStartHLSL Common\nfloat4 c;\nEndHLSL\n");
    WriteFile(root + "/c.vefx", "/* open");
    VeEffectManager::GetRef()->AddSearchPath(root.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MakeIncludes();
    const std::string text((const char*)data, size);

    TestPlatformBuilder scanned;
    VeEffectScanner::Start("fuzz.vefx", VeString(text.c_str()), &scanned);
    VeEffectScanner::DefineMacro("VE_3D_API_D3D10", "1");
    VeEffectTokenValue value;
    for (int i = 0; i < 1000000 && VeEffectScanner::NextToken(value) != 0; ++i)
    {
        delete value.text;
        delete value.codeBlock;
    }
    VeEffectScanner::Reset();

    TestPlatformBuilder parsed;
    VeEffectScanner::Start("fuzz.vefx", VeString(text.c_str()), &parsed);
    VeEffectScanner::DefineMacro("VE_3D_API_D3D10", "1");
    delete VeEffectParser::Parse();
    VeEffectScanner::Reset();
    return 0;
}
