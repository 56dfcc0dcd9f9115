#pragma once
// A particle parameter: one to four floats given as a fixed value, a uniform
// random value, a non-uniform random value, values of animation curves at a
// time, or non-uniform random values whose bounds and exponent come from
// curves. Emitters, actions and renderers read them; the particle-file
// builder makes and fills them. Random draws come from the process-wide
// VeRandom generator, one per component, in component order.

#include <cstdint>

#include "foundation/VeArray.h"
#include "foundation/VeCountedPtr.h"
#include "foundation/VeRandom.h"
#include "foundation/VeVector.h"

class VeAnimationCurve;

class VeParameter
{
public:
    enum Kind : int32_t
    {
        Fixed = 0,
        Random = 1,
        NonUniformRandom = 2,
        KeyFrame = 3,
        KeyFramedNonUniformRandom = 4
    };

    // At most this many channels: four components of three curves each.
    static constexpr uint32_t MAX_CHANNELS = 12;

    explicit VeParameter(int32_t kind);
    virtual ~VeParameter();

    int32_t GetKind() const { return m_kind; }

    // Fixed: the value; Random: the centre.
    void SetValue(const VeVector4& value) { Store(m_value, value); }
    // Random: the full width of the interval.
    void SetRange(const VeVector4& range) { Store(m_range, range); }
    // NonUniformRandom: the bounds and the exponent.
    void SetLower(const VeVector4& lower) { Store(m_lower, lower); }
    void SetUpper(const VeVector4& upper) { Store(m_upper, upper); }
    void SetExponent(const VeVector4& exponent) { Store(m_exponent, exponent); }
    VeVector4 GetValue() const { return Load(m_value); }
    VeVector4 GetRange() const { return Load(m_range); }
    VeVector4 GetLower() const { return Load(m_lower); }
    VeVector4 GetUpper() const { return Load(m_upper); }
    VeVector4 GetExponent() const { return Load(m_exponent); }

    // Appends a float curve; the length grows to the longest channel.
    // Refuses an empty handle, a thirteenth channel and a curve of another
    // type, with an error.
    bool AddKeyframeChannel(VeCountedPtr<VeAnimationCurve> curve);
    uint32_t GetChannelCount() const { return m_channels.GetCount(); }
    float GetLength() const { return m_length; }

    // The parameter time for a demo time: unchanged for the plain kinds,
    // wrapped into [0, length) for the keyframed ones.
    float WrapTime(double time)
    {
        if (m_kind != KeyFrame && m_kind != KeyFramedNonUniformRandom)
            return (float)time;
        return WrapKeyframedTime(time);
    }

    // The fixed and uniform kinds are evaluated here; the others out of line.
    float GetScalar(float time) const
    {
        if (m_kind == Fixed)
            return m_value[0];
        if (m_kind == Random)
            return RandomComponent(0);
        return Evaluate(0, time);
    }
    void GetVector3(float* out, float time) const { GetComponents(out, 3, time); }
    void GetVector4(float* out, float time) const { GetComponents(out, 4, time); }

private:
    float WrapKeyframedTime(double time);
    float RandomComponent(uint32_t k) const
    {
        return (float)((VeRandom::NextFloat() - 0.5) * m_range[k] + m_value[k]);
    }
    void GetComponents(float* out, uint32_t count, float time) const
    {
        if (m_kind == Fixed)
        {
            for (uint32_t k = 0; k < count; ++k)
                out[k] = m_value[k];
        }
        else if (m_kind == Random)
        {
            for (uint32_t k = 0; k < count; ++k)
                out[k] = RandomComponent(k);
        }
        else
            Evaluate(out, count, time);
    }
    // Component k at the time; draws a random number when the kind needs one.
    float Evaluate(uint32_t k, float time) const;
    // Components 0 to count - 1 in order, for the kinds not done inline.
    void Evaluate(float* out, uint32_t count, float time) const;
    // The channel's value at the time; 0 for a missing channel or one that
    // writes nothing.
    float Channel(uint32_t index, float time) const;
    static float NonUniform(float low, float high, float exponent);
    static void Store(float* to, const VeVector4& v)
    {
        to[0] = v.x;
        to[1] = v.y;
        to[2] = v.z;
        to[3] = v.w;
    }
    static VeVector4 Load(const float* v) { return VeVector4(v[0], v[1], v[2], v[3]); }

    int32_t m_kind;
    float m_value[4];
    float m_range[4];
    float m_lower[4];
    float m_upper[4];
    float m_exponent[4];
    VeArray<VeCountedPtr<VeAnimationCurve>> m_channels;
    float m_length;
};
