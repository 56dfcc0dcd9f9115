/*
 * Computes the components of a particle parameter from fixed values, random ranges or float
 * curves, according to the kind given at construction. Curves are added through
 * AddKeyframeChannel, which also tracks the longest one so that WrapKeyframedTime can loop a time
 * over it. Evaluate uses its time as given, so looping is up to the caller.
 */
#include "ParticleSystem/VeParameter.h"

#include <cmath>

#include "foundation/VeLogManager.h"
#include "foundation/VeRandom.h"
#include "scene/VeAnimationCurve.h"

namespace
{

void LogError(const char* text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

}  // namespace

VeParameter::VeParameter(int32_t kind)
    : m_kind(kind), m_value(), m_range(), m_lower(), m_upper(), m_exponent(), m_length(0.0f)
{
}

VeParameter::~VeParameter() {}

bool VeParameter::AddKeyframeChannel(VeCountedPtr<VeAnimationCurve> curve)
{
    if (!curve.IsValid())
    {
        LogError("Cannot add NULL channel to a parameter.", __LINE__);
        return false;
    }
    if (m_channels.GetCount() >= MAX_CHANNELS)
    {
        LogError("Invalid number of keyframe channels.", __LINE__);
        return false;
    }
    // Channels come from archives: a curve of another type would be read as
    // float bits or not at all.
    if (curve->GetDataType() != VeAnimationCurve::FLOAT)
    {
        LogError("Keyframe channel must be a curve of floats.", __LINE__);
        return false;
    }
    const float length = curve->GetAnimationLength();
    if (length > m_length)
        m_length = length;
    m_channels.PushBack(curve);
    return true;
}

float VeParameter::WrapKeyframedTime(double time)
{
    // A zero length would make fmod return NaN. The remainder keeps the sign of the time, so a
    // negative one is shifted up: with length 2, time 5 gives 1 and time -0.5 gives 1.5.
    if (m_length == 0.0f)
        m_length = 0.000001f;
    const float r = std::fmod((float)time, m_length);
    return r < 0.0f ? r + m_length : r;
}

float VeParameter::Channel(uint32_t index, float time) const
{
    float value = 0.0f;
    if (index < m_channels.GetCount())
        m_channels[index]->GetValueFloat(time, value);
    return value;
}

float VeParameter::NonUniform(float low, float high, float exponent)
{
    const float d = high - low;
    const double u = VeRandom::NextFloat();
    // Negative exponents draw uniformly: u to the power 1/e would fall below
    // low, and to minus infinity at u = 0.
    if (std::fabs(exponent) < 0.00001f || exponent < 0.0f)
        return (float)(low + u * d);
    // Exponents above 1 crowd the draws towards low and those below 1 towards high. From 0 to 10
    // with u = 0.5, exponent 2 gives 10 * 0.25 = 2.5 and exponent 0.5 gives 10 * (1 - 0.25) = 7.5.
    if (exponent > 1.0f)
        return (float)(low + d * std::pow(u, (double)exponent));
    if (exponent < 1.0f)
        return (float)(low + d * (1.0 - std::pow(u, 1.0 / exponent)));
    return (float)(low + u * d);
}

float VeParameter::Evaluate(uint32_t k, float time) const
{
    switch (m_kind)
    {
    case Fixed:
        return m_value[k];
    case Random:
        return RandomComponent(k);
    case NonUniformRandom:
        return NonUniform(m_lower[k], m_upper[k], m_exponent[k]);
    case KeyFrame:
        return Channel(k, time);
    case KeyFramedNonUniformRandom:
    {
        // Each component takes three channels in a row, low, high and exponent, so component 1
        // reads 3, 4 and 5. A missing exponent channel reads as 0, which makes the draw uniform.
        const float low = Channel(3 * k, time);
        const float high = Channel(3 * k + 1, time);
        return NonUniform(low, high, Channel(3 * k + 2, time));
    }
    default:
        return 0.0f;
    }
}

void VeParameter::Evaluate(float* out, uint32_t count, float time) const
{
    // The kind is chosen once for all components of the call (the fixed and
    // uniform kinds are done inline).
    switch (m_kind)
    {
    case NonUniformRandom:
        for (uint32_t k = 0; k < count; ++k)
            out[k] = NonUniform(m_lower[k], m_upper[k], m_exponent[k]);
        return;
    default:
        for (uint32_t k = 0; k < count; ++k)
            out[k] = Evaluate(k, time);
        return;
    }
}

