// libFuzzer target: fuzzed bytes read as curve streams back to back until a
// read gives null. Every curve read is evaluated (values, gradients, cut
// queries) at its ends, between keys and at NaN, read key by key, written,
// read back and written again (the two writes must agree byte for byte),
// then compressed and evaluated again.
#include "fuzz_support.h"
#include "foundation/file_test_support.h"
#include "scene/VeAnimationCurveSerializer.h"
#include "scene/VeKeyframeCurve.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

using velko_test::MemoryFile;

namespace
{

void Evaluate(const VeKeyframeCurve& curve)
{
    const uint32_t n = curve.GetNumKeys();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float first = n ? curve.GetKeyTime(0) : 0.0f;
    const float last = curve.GetAnimationLength();
    const float times[] = {first, last, (first + last) / 2, first - 1, last + 1, nan, -1e30f, 1e30f};
    uint8_t out[64];
    for (float t : times)
    {
        curve.GetValue(t, out);
        curve.GetGradient(t, out, 2.0f);
        uint32_t index = 0;
        if (curve.HasCutAtTime(t, &index) && index + 1 >= n)
            abort();
        for (float u : times)
            curve.HasCutInTimeInterval(t, u);
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        curve.GetKeyValueRaw(i, out);
        curve.GetCutTypeAtKey(i);
        curve.GetValue(curve.GetKeyTime(i), out);
    }
}

std::string Write(const VeAnimationCurve& curve)
{
    std::string bytes;
    MemoryFile file("out.an", "", &bytes);
    if (!VeAnimationCurveSerializer::Write(&curve, &file))
        abort();
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velko_fuzz::SilenceStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MemoryFile file("fuzz.an", std::string(reinterpret_cast<const char*>(data), size), nullptr);
    for (;;)
    {
        std::unique_ptr<VeAnimationCurve> read(VeAnimationCurveSerializer::Read(&file));
        VeKeyframeCurve* curve = dynamic_cast<VeKeyframeCurve*>(read.get());
        if (!curve)
            break;
        Evaluate(*curve);
        const std::string first = Write(*curve);
        MemoryFile again("again.an", first, nullptr);
        std::unique_ptr<VeAnimationCurve> back(VeAnimationCurveSerializer::Read(&again));
        if (!back || Write(*back) != first)
            abort();
        // A key added to a copy repacks a read layout first.
        VeKeyframeCurve grown(*curve);
        const float value[16] = {};
        grown.AddKey(grown.GetAnimationLength(), value);
        Evaluate(grown);
        curve->Compress(0.01f);
        Evaluate(*curve);
    }
    return 0;
}
