// Particle parameters: the five kinds evaluated against draws computed here
// from std::mt19937 (the generator VeRandom is, seeded 5489 after Reset),
// time wrapping, channels and their refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "ParticleSystem/VeParameter.h"
#include "foundation/VeRandom.h"
#include "scene/VeKeyframeCurve.h"
#include "tests/graphics/log_capture.h"

namespace {

typedef VeCountedPtr<VeAnimationCurve> CurvePtr;

// The first n values of NextFloat after Reset.
std::vector<double> Draws(size_t n)
{
    // A default-constructed std::mt19937 is seeded with 5489, so every call returns the same
    // sequence from its start. The generator is local, so calling this takes nothing from VeRandom
    // and may come before or after the code under test.
    std::mt19937 generator;
    std::vector<double> draws;
    // Dividing by 4294967295, the largest 32-bit output, makes both 0 and 1 possible results. That
    // is why the range checks in these tests include both bounds.
    for (size_t i = 0; i < n; ++i)
        draws.push_back(generator() * (1.0 / 4294967295.0));
    return draws;
}

// A float curve through the keys (time, value).
CurvePtr FloatCurve(std::initializer_list<std::pair<float, float>> keys)
{
    // The counted pointer takes the new curve over on return. AddKey receives the address of a
    // single float, which matches the FLOAT kind.
    VeKeyframeCurve* curve = new VeKeyframeCurve(VeAnimationCurve::FLOAT);
    for (const auto& key : keys)
        curve->AddKey(key.first, &key.second);
    return CurvePtr(curve);
}

// The curve has one key at time 0, and the tests that evaluate such a channel do so at time 0.
CurvePtr Constant(float value)
{
    return FloatCurve({{0.0f, value}});
}

// The non-uniform draw as the particle files define it, negative exponents
// drawing uniformly.
float Reference(float low, float high, float e, double u)
{
    // Everything is computed in double and narrowed once at the end. With low 0, high 10 and u =
    // 0.5, exponent 3 gives 10 * 0.125 = 1.25, exponent 0.5 gives 10 * (1 - 0.25) = 7.5, and
    // exponent 0 gives 5.
    const float d = high - low;
    // This test must come first: an exponent near 0 would otherwise reach the 1 / e below.
    // Exponent 1 is uniform under either formula, so it is settled here too.
    if (std::fabs(e) < 0.00001f || e < 0.0f || e == 1.0f)
        return (float)(low + u * d);
    if (e > 1.0f)
        return (float)(low + d * std::pow(u, (double)e));
    // The power is mirrored, so small draws land near high: u = 0 gives high and u = 1 gives low,
    // the reverse of the branch above.
    return (float)(low + d * (1.0 - std::pow(u, 1.0 / e)));
}

VeVector4 Splat(float v)
{
    return VeVector4(v, v, v, v);
}

}  // namespace

TEST(ParticleParameterTest, FixedIgnoresTimeAndDrawsNothing)
{
    VeParameter parameter(VeParameter::Fixed);
    parameter.SetValue(VeVector4(1, 2, 3, 4));
    // Resetting before the loop is what lets the last line of the test tell whether any evaluation
    // took a draw.
    VeRandom::Reset();
    for (float time : {0.0f, 7.5f, -3.0f})
    {
        EXPECT_EQ(parameter.GetScalar(time), 1.0f);
        float v3[3];
        parameter.GetVector3(v3, time);
        EXPECT_EQ(v3[0], 1.0f);
        EXPECT_EQ(v3[1], 2.0f);
        EXPECT_EQ(v3[2], 3.0f);
        float v4[4];
        parameter.GetVector4(v4, time);
        EXPECT_EQ(v4[3], 4.0f);
        // A fixed parameter has no curve to wrap into, so even -3 comes back unchanged.
        EXPECT_EQ(parameter.WrapTime(time), time);
    }
    // If any call above had drawn, this would return a later number of the sequence instead of the
    // first.
    EXPECT_EQ(VeRandom::NextFloat(), Draws(1)[0]) << "a fixed parameter consumed draws";
}

TEST(ParticleParameterTest, RandomDrawsOnePerComponentAroundTheCentre)
{
    VeParameter parameter(VeParameter::Random);
    parameter.SetValue(VeVector4(10, 20, 30, 40));
    // The range is the full width around the centre, not a half-width. Component 2 has range 0, so
    // it stays at 30 but still uses up its draw.
    parameter.SetRange(VeVector4(4, 2, 0, 8));
    VeRandom::Reset();
    // Seven draws cover both calls below: four for GetVector4, then three for GetVector3, which
    // therefore starts at u[4].
    const std::vector<double> u = Draws(7);
    float v4[4];
    parameter.GetVector4(v4, 0.0f);
    const float centres[4] = {10, 20, 30, 40}, ranges[4] = {4, 2, 0, 8};
    // The comparison is exact, so the expected value is computed in double and cast to float last.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(v4[k], (float)((u[k] - 0.5) * ranges[k] + centres[k])) << "component " << k;
    float v3[3];
    parameter.GetVector3(v3, 0.0f);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(v3[k], (float)((u[4 + k] - 0.5) * ranges[k] + centres[k])) << "component " << k;

    for (int i = 0; i < 2000; ++i)
    {
        const float s = parameter.GetScalar(0.0f);
        // Centre 10 with range 4 spans 8 to 12, and both ends are reachable because a draw can be
        // exactly 0 or 1.
        ASSERT_TRUE(s >= 8.0f && s <= 12.0f) << s;
    }
}

TEST(ParticleParameterTest, NonUniformRandomFollowsTheExponent)
{
    // Negative exponents draw uniformly, exponents above 1 crowd towards the
    // lower bound, those between 0 and 1 towards the upper one.
    for (float e : {0.0f, 3.0f, 0.5f, 1.0f, -2.0f, -0.000001f})
    {
        SCOPED_TRACE(e);
        VeParameter parameter(VeParameter::NonUniformRandom);
        parameter.SetLower(Splat(0));
        parameter.SetUpper(Splat(10));
        parameter.SetExponent(Splat(e));
        // Each exponent starts from the same sequence, so the four components can be compared with
        // u[0] to u[3].
        VeRandom::Reset();
        const std::vector<double> u = Draws(4);
        float v4[4];
        parameter.GetVector4(v4, 0.0f);
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(v4[k], Reference(0, 10, e, u[k])) << "component " << k;
        // Negative exponents are checked a second time against the plain formula, so the result
        // does not rest on Reference alone.
        if (e < 0.0f)
        {
            for (int k = 0; k < 4; ++k)
                EXPECT_FLOAT_EQ(v4[k], (float)(u[k] * 10.0)) << "uniform at component " << k;
        }

        double sum = 0.0;
        for (int i = 0; i < 4000; ++i)
        {
            const float s = parameter.GetScalar(0.0f);
            ASSERT_TRUE(s >= 0.0f && s <= 10.0f) << s;
            sum += s;
        }
        const double mean = sum / 4000.0;
        // For uniform u the mean of u^e is 1 / (e + 1), so exponent 3 gives 2.5. The mean of 1 -
        // u^(1/e) is also 1 / (1 + e), so exponent 0.5 gives about 6.67. The uniform cases average
        // 5.
        const double expected = e > 1.0f ? 10.0 / (e + 1.0) : e > 0.0f && e < 1.0f ? 10.0 / (1.0 + e) : 5.0;
        // The standard error of 4000 samples is about 0.05, so 0.3 leaves a wide margin, and the
        // fixed seed makes the outcome repeatable.
        EXPECT_NEAR(mean, expected, 0.3);
    }
}

TEST(ParticleParameterTest, NegativeExponentWithADrawOfZeroGivesTheLowerBound)
{
    // Seed 5222783 gives 0 as its 1956th output.
    VeParameter parameter(VeParameter::NonUniformRandom);
    parameter.SetLower(Splat(0));
    parameter.SetUpper(Splat(10));
    parameter.SetExponent(Splat(-2));
    // A draw of exactly 0 is the critical input, since 0 raised to a negative power is infinite.
    // Drawing uniformly gives the lower bound instead.
    VeRandom::Seed(5222783);
    // Skipping 1955 outputs makes the zero the next number, which GetScalar then takes.
    for (int i = 0; i < 1955; ++i)
        VeRandom::NextUInt32();
    EXPECT_EQ(parameter.GetScalar(0.0f), 0.0f);
    // The generator is shared by the whole process, so the special seed is not left behind for
    // later tests.
    VeRandom::Reset();
}

TEST(ParticleParameterTest, KeyFrameWrapsTimeByTheLongestChannel)
{
    LogCapture log;
    VeParameter parameter(VeParameter::KeyFrame);
    ASSERT_TRUE(parameter.AddKeyframeChannel(FloatCurve({{0.0f, 0.0f}, {2.0f, 4.0f}})));
    ASSERT_TRUE(parameter.AddKeyframeChannel(FloatCurve({{0.0f, 1.0f}, {1.0f, 3.0f}})));
    // The curves last 2 s and 1 s, and the longer one sets the length.
    EXPECT_EQ(parameter.GetLength(), 2.0f);
    const struct
    {
        double time;
        float wrapped;
    } cases[] = {{5.0, 1.0f}, {-0.5, 1.5f}, {0.25, 0.25f}, {2.0, 0.0f}, {-4.0, 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.time);
        const float t = parameter.WrapTime(c.time);
        EXPECT_FLOAT_EQ(t, c.wrapped);
        // Channel 0 rises from 0 to 4 in 2 s, so its value is twice the wrapped time.
        EXPECT_FLOAT_EQ(parameter.GetScalar(t), 2.0f * c.wrapped);
    }
    float v3[3];
    parameter.GetVector3(v3, 0.5f);
    EXPECT_FLOAT_EQ(v3[0], 1.0f);
    EXPECT_FLOAT_EQ(v3[1], 2.0f);
    EXPECT_EQ(v3[2], 0.0f) << "a missing channel reads 0";
    EXPECT_TRUE(log.lines.empty());

    VeParameter empty(VeParameter::KeyFramedNonUniformRandom);
    EXPECT_EQ(empty.GetLength(), 0.0f);
    // The order of these checks matters. WrapTime raises a length of 0 to 0.000001, which gives it
    // something to wrap by, and GetLength reports the raised value afterwards.
    EXPECT_LT(empty.WrapTime(3.0), 0.000001f);
    EXPECT_EQ(empty.GetLength(), 0.000001f);
    EXPECT_EQ(empty.GetScalar(0.0f), 0.0f);
}

TEST(ParticleParameterTest, KeyFramedNonUniformRandomReadsThreeChannelsPerComponent)
{
    // Component k: lower, upper and exponent from channels 3k, 3k+1, 3k+2.
    const float lower[3] = {1, -5, 2}, upper[3] = {3, 5, 4}, exponent[3] = {0, 3, 0.5f};
    VeParameter full(VeParameter::KeyFramedNonUniformRandom);
    VeParameter partial(VeParameter::KeyFramedNonUniformRandom);
    for (int k = 0; k < 3; ++k)
        for (float v : {lower[k], upper[k], exponent[k]})
        {
            EXPECT_TRUE(full.AddKeyframeChannel(Constant(v)));
            // This stops the second parameter after channels 0 to 3: all three of component 0 and
            // the lower bound of component 1.
            if (partial.GetChannelCount() < 4)
            {
                EXPECT_TRUE(partial.AddKeyframeChannel(Constant(v)));
            }
        }

    VeRandom::Reset();
    std::vector<double> u = Draws(3);
    float v3[3];
    full.GetVector3(v3, 0.0f);
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(v3[k], Reference(lower[k], upper[k], exponent[k], u[k])) << "component " << k;

    // Four channels: component 1 has only its lower bound, component 2 nothing.
    VeRandom::Reset();
    partial.GetVector3(v3, 0.0f);
    EXPECT_FLOAT_EQ(v3[0], Reference(lower[0], upper[0], exponent[0], u[0]));
    // The missing upper bound and exponent read as 0, so component 1 is uniform between -5 and 0.
    // It still takes the second draw.
    EXPECT_FLOAT_EQ(v3[1], Reference(lower[1], 0, 0, u[1]));
    EXPECT_EQ(v3[2], 0.0f);
    float v4[4];
    partial.GetVector4(v4, 0.0f);
    EXPECT_EQ(v4[3], 0.0f);
}

TEST(ParticleParameterTest, ChannelRefusals)
{
    LogCapture log;
    VeParameter parameter(VeParameter::KeyFrame);
    EXPECT_FALSE(parameter.AddKeyframeChannel(CurvePtr()));
    EXPECT_EQ(log.Count("Cannot add NULL channel to a parameter.", VE_LOG_ERROR), 1u);

    VeKeyframeCurve* vector4 = new VeKeyframeCurve(VeAnimationCurve::VECTOR4);
    const float four[4] = {1, 2, 3, 4};
    // The key at time 9 would show up in GetLength below if the length were updated before the
    // kind is checked.
    vector4->AddKey(9.0f, four);
    EXPECT_FALSE(parameter.AddKeyframeChannel(CurvePtr(vector4)));
    EXPECT_EQ(log.Count("Keyframe channel must be a curve of floats.", VE_LOG_ERROR), 1u);
    VeKeyframeCurve* integers = new VeKeyframeCurve(VeAnimationCurve::INT);
    EXPECT_FALSE(parameter.AddKeyframeChannel(CurvePtr(integers)));
    EXPECT_EQ(log.Count("Keyframe channel must be a curve of floats.", VE_LOG_ERROR), 2u);
    EXPECT_EQ(parameter.GetChannelCount(), 0u);
    EXPECT_EQ(parameter.GetLength(), 0.0f) << "a refused curve does not set the length";

    // A curve without keys writes nothing: the channel reads 0.
    ASSERT_TRUE(parameter.AddKeyframeChannel(CurvePtr(new VeKeyframeCurve(VeAnimationCurve::FLOAT))));
    EXPECT_EQ(parameter.GetScalar(0.5f), 0.0f);

    // The empty curve is channel 0, so eleven more bring the count to twelve, enough for four
    // components of three channels each.
    for (int i = 1; i < 12; ++i)
        ASSERT_TRUE(parameter.AddKeyframeChannel(Constant((float)i)));
    log.Clear();
    CurvePtr thirteenth = Constant(13);
    EXPECT_FALSE(parameter.AddKeyframeChannel(thirteenth));
    EXPECT_EQ(log.Count("Invalid number of keyframe channels.", VE_LOG_ERROR), 1u);
    EXPECT_EQ(parameter.GetChannelCount(), 12u);
    // A count of 1 means that only the local pointer still holds the curve.
    EXPECT_EQ(thirteenth.GetCount(), 1) << "the refused channel is not kept";

    // The destructor releases the channels.
    CurvePtr kept = Constant(1);
    {
        VeParameter owner(VeParameter::KeyFrame);
        owner.AddKeyframeChannel(kept);
        // One reference is the local pointer's and the other is the parameter's.
        EXPECT_EQ(kept.GetCount(), 2);
    }
    EXPECT_EQ(kept.GetCount(), 1);
}
