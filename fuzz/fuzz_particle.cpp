// libFuzzer target for particle files, in two modes chosen by the first
// byte. Even: the whole input scanned to its end, then parsed with the
// builder base as the parse target. Odd: the rest of the input parsed with
// the particle builder into a group, with an empty texture map and an
// in-memory animation set holding curves of every data type; no device, so
// Shader lines are refused. The builder and the group are deleted after.
#include "ParticleSystem/VeParticleBuilder.h"
#include "ParticleSystem/VeParticleBuilderBase.h"
#include "ParticleSystem/VeParticleGroup.h"
#include "ParticleSystem/VeParticleParser.h"
#include "ParticleSystem/VeParticleScanner.h"
#include "fuzz_support.h"
#include "scene/VeAnimationSet.h"
#include "scene/VeKeyframeCurve.h"

#include <cstdint>
#include <memory>
#include <string>

namespace
{

void ScanAndParse(const VeString& contents)
{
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
}

VeCountedPtr<VeAnimationCurve> Curve(VeAnimationCurve::DataType type)
{
    VeKeyframeCurve* curve = new VeKeyframeCurve(type);
    const float value[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    curve->AddKey(0.0f, value);
    curve->AddKey(1.0f, value);
    return VeCountedPtr<VeAnimationCurve>(curve);
}

// Curves under the names the builder looks up for systems "s" and "Fire"
// with an emitter or action "e", each name in several data types.
VeCountedPtr<VeAnimationSet> Curves()
{
    VeCountedPtr<VeAnimationSet> set(new VeAnimationSet());
    const VeAnimationCurve::DataType types[] = {VeAnimationCurve::FLOAT,   VeAnimationCurve::VECTOR3,
                                                VeAnimationCurve::VECTOR4, VeAnimationCurve::MATRIX,
                                                VeAnimationCurve::INT,     VeAnimationCurve::BOOL,
                                                VeAnimationCurve::QUATERNION};
    int k = 0;
    for (const char* system : {"s", "Fire"})
    {
        for (const char* suffix : {".Color.0.effectParam", ".Color.1.effectParam", ".e.Size.0.emitterParam",
                                   ".e.Accel.0.actionParam", ".e.Speed.0.emitterParam"})
            set->AddCurve((std::string(system) + suffix).c_str(), Curve(types[k++ % 7]));
        set->AddCurve((std::string(system) + ".transform").c_str(), Curve(VeAnimationCurve::MATRIX));
        set->AddCurve((std::string(system) + ".e.transform").c_str(), Curve(types[k++ % 7]));
    }
    return set;
}

void Build(const VeString& contents)
{
    static VeCountedPtr<VeAnimationSet> set = Curves();
    std::unique_ptr<VeParticleGroup> group(new VeParticleGroup("fuzz"));
    VeParticleTextureMap map;
    std::unique_ptr<VeParticleBuilder> builder(new VeParticleBuilder(group.get(), set, map, nullptr));
    BeginParticleFileScan("fuzz.zip", contents, builder.get());
    ParseParticleFile();
    EndParticleFileScan();
    builder.reset();
    group.reset();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (velko_fuzz::SilenceStandardOutput(), true);
    (void)quiet;
    const bool building = size > 0 && (data[0] & 1) != 0;
    const std::string text = building ? std::string((const char*)data + 1, size - 1) : std::string((const char*)data, size);
    VeString contents;
    contents.Assign(text.data(), 0, (int)text.size());
    if (building)
        Build(contents);
    else
        ScanAndParse(contents);
    return 0;
}
