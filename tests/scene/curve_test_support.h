// Helpers of the curve tests: curves built from plain values, raw reads of
// evaluations, and curve streams as files in memory.
#pragma once
#include "fixtures/CurveStream.h"
#include "foundation/file_test_support.h"
#include "scene/VeAnimationCurveSerializer.h"
#include "scene/VeKeyframeCurve.h"
#include "tests/graphics/log_capture.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velko_test
{

typedef std::unique_ptr<VeKeyframeCurve> CurveHolder;
typedef std::vector<std::pair<float, std::string>> KeyList;

inline CurveHolder MakeCurve(VeAnimationCurve::DataType type, const KeyList& keys,
                             VeKeyframeCurve::InterpolationMode mode = VeKeyframeCurve::LINEAR)
{
    CurveHolder curve(new VeKeyframeCurve(type, mode));
    for (const auto& key : keys)
        curve->AddKey(key.first, key.second.data());
    return curve;
}

// A counted curve of the type with one key per (time, floats) pair.
inline VeCountedPtr<VeAnimationCurve> CountedCurve(VeAnimationCurve::DataType type,
                                                   const std::vector<std::pair<float, std::vector<float>>>& keys,
                                                   VeKeyframeCurve::InterpolationMode mode = VeKeyframeCurve::LINEAR)
{
    VeKeyframeCurve* curve = new VeKeyframeCurve(type, mode);
    for (const auto& key : keys)
        curve->AddKey(key.first, key.second.data());
    return VeCountedPtr<VeAnimationCurve>(curve);
}

inline CurveHolder FloatCurve(const std::vector<std::pair<float, float>>& keys)
{
    KeyList list;
    for (const auto& key : keys)
        list.emplace_back(key.first, FloatBytes({key.second}));
    return MakeCurve(VeAnimationCurve::FLOAT, list);
}

// The bytes GetValue (or GetGradient) writes over a buffer of size bytes
// filled with 0xAB, so that bytes left unwritten show.
inline std::string ValueBytes(const VeAnimationCurve& curve, float time, size_t size = 64)
{
    std::string out(size, '\xAB');
    curve.GetValue(time, &out[0]);
    return out.substr(0, size);
}

inline std::string GradientBytes(const VeAnimationCurve& curve, float time, float scale, size_t size = 64)
{
    std::string out(size, '\xAB');
    curve.GetGradient(time, &out[0], scale);
    return out;
}

inline std::string Untouched(size_t size = 64)
{
    return std::string(size, '\xAB');
}

inline std::string KeyBytes(const VeKeyframeCurve& curve, uint32_t i)
{
    std::string out(VeAnimationCurve::GetValueSize(curve.GetDataType()), '\0');
    curve.GetKeyValueRaw(i, &out[0]);
    return out;
}

inline float FloatAt(const std::string& bytes, size_t component = 0)
{
    float f;
    memcpy(&f, bytes.data() + 4 * component, 4);
    return f;
}

// Reads one stream from bytes through the serializer.
inline std::unique_ptr<VeAnimationCurve> ReadStream(const std::string& bytes)
{
    MemoryFile file("curve.an", bytes, nullptr);
    return std::unique_ptr<VeAnimationCurve>(VeAnimationCurveSerializer::Read(&file));
}

inline std::string WriteStream(const VeAnimationCurve& curve)
{
    std::string bytes;
    MemoryFile file("curve.an", "", &bytes);
    EXPECT_TRUE(VeAnimationCurveSerializer::Write(&curve, &file));
    return bytes;
}

inline VeKeyframeCurve* AsKeyframe(const std::unique_ptr<VeAnimationCurve>& curve)
{
    return dynamic_cast<VeKeyframeCurve*>(curve.get());
}

} // namespace velko_test
