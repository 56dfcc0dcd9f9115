// libFuzzer target: fuzzed text scanned to its end as a particle file, then
// parsed whole with the builder base as the parse target.
#include "ParticleSystem/VeParticleBuilderBase.h"
#include "ParticleSystem/VeParticleParser.h"
#include "ParticleSystem/VeParticleScanner.h"
#include "fuzz_support.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (velko_fuzz::SilenceStandardOutput(), true);
    (void)quiet;
    const std::string text((const char*)data, size);
    VeString contents;
    contents.Assign(text.data(), 0, (int)text.size());

    VeParticleBuilderBase scanned;
    BeginParticleFileScan("fuzz.zip", contents, &scanned);
    VeParticleTokens::Value value = {};
    for (int i = 0; i < 1000000 && NextParticleToken(value) != 0; ++i)
    {
        if (value.text)
            delete value.text;
        value = VeParticleTokens::Value();
    }
    EndParticleFileScan();

    VeParticleBuilderBase parsed;
    BeginParticleFileScan("fuzz.zip", contents, &parsed);
    ParseParticleFile();
    EndParticleFileScan();
    return 0;
}
