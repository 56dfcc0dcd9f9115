// The particle actions on particles held in plain records, and their uploads
// and the emitters' to an effect loaded for real.

#include "particle_system_support.h"

#include <cmath>
#include <random>

#include "EffectManager/VeEffectParameter.h"
#include "ParticleSystem/VeDomainEmitter.h"
#include "ParticleSystem/VeParameter.h"
#include "ParticleSystem/VeParticleActions.h"
#include "foundation/VeRandom.h"
#include "scene/VeKeyframeCurve.h"
#include "tests/ParticleSystem/particle_records.h"
#include "tests/graphics/log_capture.h"

namespace {

using velko_test::NewFixedParameter;
using velko_test::RecordSimulator;
typedef VeParticleSimulator S;
typedef VeCountedPtr<VeAnimationCurve> CurvePtr;

CurvePtr FloatCurve(std::initializer_list<std::pair<float, float>> keys)
{
    VeKeyframeCurve* curve = new VeKeyframeCurve(VeAnimationCurve::FLOAT);
    for (const auto& key : keys)
        curve->AddKey(key.first, &key.second);
    return CurvePtr(curve);
}

// A keyframed parameter whose component k is curve k.
VeParameter* Keyed(std::initializer_list<CurvePtr> curves)
{
    // The tests pass the returned pointer straight to a setter and never delete it themselves. A
    // refused channel is recorded as a failure, but the parameter is still returned.
    VeParameter* p = new VeParameter(VeParameter::KeyFrame);
    for (const CurvePtr& curve : curves)
        EXPECT_TRUE(p->AddKeyframeChannel(curve));
    return p;
}

// The generator's sequence as the foundation scales it.
struct Draws
{
    // Constructing this also resets the shared generator, so both sequences start together. It has
    // to be created before the calls whose draws are to be predicted.
    Draws() : generator(5489) { VeRandom::Reset(); }
    // The result stays in double, so callers can do the whole calculation before narrowing it to
    // float.
    double Next() { return generator() / 4294967295.0; }
    std::mt19937 generator;
};

std::vector<float> Velocity(const RecordSimulator& s, uint32_t i)
{
    return {s.Get(S::VELOCITY, i, 0), s.Get(S::VELOCITY, i, 1), s.Get(S::VELOCITY, i, 2)};
}

}  // namespace

TEST(ParticleActionTest, ConstAccelAddsTheStepIncrement)
{
    RecordSimulator simulator(4);
    VeConstAccelAction* action = new VeConstAccelAction;
    EXPECT_EQ(action->GetKind(), 7);
    EXPECT_TRUE(action->IsEnabled());
    ASSERT_TRUE(simulator.AddAction(action));
    EXPECT_TRUE(action->SetAccel(NewFixedParameter(0, -9.8f, 0)));
    // Setting null is refused and leaves the earlier parameter in place, as the step below shows
    // by still using -9.8.
    EXPECT_FALSE(action->SetAccel(nullptr)) << "the Accel is kept";
    simulator.Set(S::VELOCITY, 1, {1, 2, 3});
    simulator.Set(S::VELOCITY, 2, {7, 7, 7});
    // The increment is fixed here for the whole step: -9.8 * 0.5 = -4.9, which Apply then adds to
    // one particle's velocity.
    action->BeginStep(2.0, 0.5f);
    action->Apply(1);
    EXPECT_EQ(Velocity(simulator, 1), (std::vector<float>{1, 2 - 4.9f, 3}));
    EXPECT_EQ(Velocity(simulator, 2), (std::vector<float>{7, 7, 7})) << "only the particle applied to";

    // A keyframed Accel is read at the time wrapped into its 2 s curve.
    action->SetAccel(Keyed({FloatCurve({{0, 0}}), FloatCurve({{0, 0}, {2, -20}})}));
    simulator.Set(S::VELOCITY, 0, {0, 0, 0});
    // Time 3 wraps to 1 in the 2 s curve, halfway from 0 to -20, so the acceleration is -10 and
    // the increment -5.
    action->BeginStep(3.0, 0.5f);
    // The action keeps the time as given; wrapping affects only the reading of the curve.
    EXPECT_EQ(action->GetTime(), 3.0);
    action->Apply(0);
    EXPECT_FLOAT_EQ(simulator.Get(S::VELOCITY, 0, 1), -10.0f * 0.5f);
    EXPECT_EQ(simulator.Get(S::VELOCITY, 0, 0), 0.0f);
}

TEST(ParticleActionTest, DampingNeverReversesNorDropsBelowThreshold)
{
    const struct
    {
        const char* name;
        std::vector<float> v;
        float stepTime, coefficient, threshold;
    } cases[] = {
        {"fast, stepTime x Coefficient above 1", {30, 40, 0}, 0.5f, 5, 10},
        {"fast, a gentle step", {30, 40, 0}, 0.01f, 5, 10},
        {"below Threshold keeps its speed", {3, 4, 0}, 0.5f, 5, 10},
        {"at rest", {0, 0, 0}, 0.5f, 5, 10},
        {"Threshold 0", {3, 4, 0}, 0.1f, 5, 0},
        {"Threshold 0, stepTime x Coefficient above 1", {3, 4, 0}, 0.5f, 5, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordSimulator simulator(1);
        VeDampingAction* action = new VeDampingAction;
        EXPECT_EQ(action->GetKind(), 11);
        // The defaults are checked before the case overwrites them, and the last part of this test
        // relies on them.
        EXPECT_EQ(action->GetCoefficient(), 5.0f);
        EXPECT_EQ(action->GetThreshold(), 10.0f);
        simulator.AddAction(action);
        action->SetCoefficient(c.coefficient);
        action->SetThreshold(c.threshold);
        simulator.Set(S::VELOCITY, 0, c.v);
        action->BeginStep(1.0, c.stepTime);
        action->Apply(0);

        const float speed = std::sqrt(c.v[0] * c.v[0] + c.v[1] * c.v[1] + c.v[2] * c.v[2]);
        // Speed 50 with Threshold 10 gives a limit of about 0.2, the factor that slows the
        // particle to 10. The small addend avoids 0 / 0 for a particle at rest, and the cap at 1
        // keeps a slow particle from being sped up.
        const float limit = std::min(c.threshold / (speed + 0.00001f), 1.0f);
        // In the first case 1 - 0.5 * 5 = -1.5, so the limit of 0.2 wins. In the gentle step 0.95
        // wins. With Threshold 0 the limit is 0, so the same large step stops the particle instead
        // of turning it round.
        const float factor = std::max(1.0f - c.stepTime * c.coefficient, limit);
        const std::vector<float> after = Velocity(simulator, 0);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_FLOAT_EQ(after[k], c.v[k] * factor);
            // The product of old and new component is negative only if the sign has flipped, and
            // it is 0 for a component that was 0.
            EXPECT_GE(after[k] * c.v[k], 0.0f) << "never reversed";
        }
        const float newSpeed = std::sqrt(after[0] * after[0] + after[1] * after[1] + after[2] * after[2]);
        // The small addend in the limit lets the result end slightly under Threshold, hence the
        // factor 0.9999.
        if (speed > c.threshold)
            EXPECT_GE(newSpeed, c.threshold * 0.9999f);
        else
            EXPECT_NEAR(newSpeed, speed, 0.0001f);
    }
    // The fast particle of a big step ends at about Threshold.
    RecordSimulator simulator(1);
    VeDampingAction* action = new VeDampingAction;
    simulator.AddAction(action);
    simulator.Set(S::VELOCITY, 0, {30, 40, 0});
    // With the default Coefficient 5 and Threshold 10, 1 - 5 is negative, so the factor is 10 / 50
    // and (30, 40) becomes (6, 8).
    action->BeginStep(0.0, 1.0f);
    action->Apply(0);
    EXPECT_NEAR(simulator.Get(S::VELOCITY, 0, 0), 6.0f, 0.0001f);
    EXPECT_NEAR(simulator.Get(S::VELOCITY, 0, 1), 8.0f, 0.0001f);
}

TEST(ParticleActionTest, WanderDrawsThreeNumbersPerParticle)
{
    // Magnitude 0: nothing moves, yet 30 draws are taken for 10 particles.
    {
        RecordSimulator simulator(10);
        VeWanderAction* action = new VeWanderAction;
        EXPECT_EQ(action->GetKind(), 8);
        simulator.AddAction(action);
        for (uint32_t i = 0; i < 10; ++i)
            simulator.Set(S::VELOCITY, i, {(float)i, 1, -2});
        Draws expected;
        action->BeginStep(0.0, 0.1f);
        // No Magnitude has been set, so the scale is 0 and every offset drawn below is multiplied
        // away.
        EXPECT_EQ(action->GetStepScale(), 0.0f);
        for (int32_t i = 0; i < 10; ++i)
            action->Apply(i);
        for (uint32_t i = 0; i < 10; ++i)
            EXPECT_EQ(Velocity(simulator, i), (std::vector<float>{(float)i, 1, -2}));
        // The reference generator is moved past three draws for each of ten particles. The next
        // raw output then matches only if Apply took exactly 30, so skipping draws at scale 0
        // would fail here.
        for (int n = 0; n < 30; ++n)
            expected.generator();
        EXPECT_EQ(VeRandom::NextUInt32(), expected.generator()) << "the 31st draw";
    }
    // Magnitude 2 over stepTime 0.25: scale 1, offsets u - 0.5 in x, y, z order.
    {
        RecordSimulator simulator(3);
        VeWanderAction* action = new VeWanderAction;
        simulator.AddAction(action);
        action->SetMagnitude(NewFixedParameter(2));
        Draws expected;
        action->BeginStep(0.0, 0.25f);
        EXPECT_EQ(action->GetStepScale(), 1.0f);
        for (int32_t i = 0; i < 3; ++i)
            action->Apply(i);
        // The loops must follow the order of drawing: all three components of a particle before
        // the next particle, so particle 1 uses draws 4 to 6. The comparison also relies on the
        // velocities starting at 0.
        for (uint32_t i = 0; i < 3; ++i)
            for (uint32_t k = 0; k < 3; ++k)
                EXPECT_EQ(simulator.Get(S::VELOCITY, i, k), (float)((expected.Next() - 0.5) * 1.0));
    }
    // This puts the shared generator back at the start of its sequence for whatever runs next.
    VeRandom::Reset();
}

TEST(ParticleActionTest, AttribAnimReadsTheAgeOnce)
{
    RecordSimulator simulator(2);
    VeAttribAnimAction* action = new VeAttribAnimAction;
    EXPECT_EQ(action->GetKind(), 13);
    simulator.AddAction(action);
    // Colour = (age, 2 age, 0, 1), Size = 1 + 2 age, over a 10 s curve.
    CurvePtr ramp = FloatCurve({{0, 0}, {10, 10}});
    EXPECT_TRUE(action->GetEntries().Set(S::COLOR, Keyed({ramp, FloatCurve({{0, 0}, {10, 20}}),
                                                          FloatCurve({{0, 0}}), FloatCurve({{0, 1}})})));
    EXPECT_TRUE(action->GetEntries().Set(S::SIZE, Keyed({FloatCurve({{0, 1}, {10, 21}})})));
    EXPECT_TRUE(action->GetEntries().Set(S::VELOCITY, NewFixedParameter(5, 5, 5))) << "accepted, animates nothing";
    for (uint32_t i = 0; i < 2; ++i)
    {
        // LIFETIME holds the age at which the curves are read. The values in TOTAL_LIFETIME,
        // TEX_FRAME and VELOCITY are there to show whether Apply touches them.
        simulator.Set(S::LIFETIME, i, {2.5f});
        simulator.Set(S::TOTAL_LIFETIME, i, {9});
        simulator.Set(S::TEX_FRAME, i, {-7});
        simulator.Set(S::VELOCITY, i, {1, 2, 3});
    }
    // No BeginStep is needed first, because the curves are read at the particle's own age. At 2.5
    // the ramp gives 2.5, the second curve 5 and Size 1 + 2 * 2.5 = 6.
    action->Apply(0);
    EXPECT_FLOAT_EQ(simulator.Get(S::COLOR, 0, 0), 2.5f);
    EXPECT_FLOAT_EQ(simulator.Get(S::COLOR, 0, 1), 5.0f);
    EXPECT_EQ(simulator.Get(S::COLOR, 0, 3), 1.0f);
    EXPECT_FLOAT_EQ(simulator.Get(S::SIZE, 0), 6.0f);
    EXPECT_EQ(simulator.Get(S::LIFETIME, 0), 2.5f);
    EXPECT_EQ(simulator.Get(S::TOTAL_LIFETIME, 0), 9.0f);
    EXPECT_EQ(simulator.Get(S::TEX_FRAME, 0), -7.0f) << "a disabled entry leaves its attribute";
    EXPECT_EQ(Velocity(simulator, 0), (std::vector<float>{1, 2, 3}));

    // A LifeTime entry restarts the age; Size still reads the age before.
    action->GetEntries().Set(S::LIFETIME, NewFixedParameter(7));
    // Particle 1 was not touched by the first Apply, so its age is still 2.5. The entry writes 7
    // to the total and 0 to the age, yet Size comes out as 6; reading the age again after the
    // restart would give 1.
    action->Apply(1);
    EXPECT_EQ(simulator.Get(S::TOTAL_LIFETIME, 1), 7.0f);
    EXPECT_EQ(simulator.Get(S::LIFETIME, 1), 0.0f);
    EXPECT_FLOAT_EQ(simulator.Get(S::SIZE, 1), 6.0f);
    EXPECT_FLOAT_EQ(simulator.Get(S::COLOR, 1, 0), 2.5f);
}

namespace {

// The fixture adds nothing to its base and only gives these tests a suite name of their own.
class ParticleActionUploadTest : public velko_test::ParticleEffectTest
{
};

// The vectors and floats start at 9, so a value that was never uploaded can be told from one that
// was.
const char* const kUploadEffect =
    "Vector Spray_Accel(9, 9, 9, 9)\nFloat Spray_Magnitude(9)\nFloat Drag_Coefficient(9)\nFloat Drag_Threshold(9)\n"
    "Vector Anim_Color(9, 9, 9, 9)\nVector Anim_Lifetime(9, 9, 9, 9)\nFloat Anim_Size(9)\nMatrix Em_Transform()\n"
    "Technique T { Pass P { } }\n";

// The parameter is dereferenced unchecked and its storage is read as four floats, so the name must
// exist in the effect and be declared as Vector.
VeVector4 VectorOf(const VeEffectPtr& effect, const char* name)
{
    return *(const VeVector4*)effect->GetParameter(name)->GetValuePtr();
}

// This has the same precondition as VectorOf, but for a name declared as Float.
float FloatOf(const VeEffectPtr& effect, const char* name)
{
    return *(const float*)effect->GetParameter(name)->GetValuePtr();
}

}  // namespace

TEST_F(ParticleActionUploadTest, ValuesReachTheNamedParameters)
{
    LogCapture log;
    VeEffectPtr effect = Load("actions.vefx", kUploadEffect);
    ASSERT_TRUE(effect.IsValid());

    VeConstAccelAction accel;
    // The action's name is the prefix of the parameter name: Spray and Accel meet in Spray_Accel.
    accel.SetName("Spray");
    accel.SetAccel(NewFixedParameter(0, -9.8f, 1));
    // With a step of 0.5 the increment is -4.9, so the -9.8 expected below tells the two values
    // apart.
    accel.BeginStep(5.0, 0.5f);
    accel.SetEffectParameters(effect);
    const VeVector4 a = VectorOf(effect, "Spray_Accel");
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_EQ(a.y, -9.8f) << "the acceleration, not the step increment";
    EXPECT_EQ(a.z, 1.0f);

    // Without a BeginStep a keyframed Accel is read at the wrapped time 0.
    VeConstAccelAction keyed;
    keyed.SetName("Spray");
    keyed.SetAccel(Keyed({FloatCurve({{0, 3}, {2, 5}}), FloatCurve({{0, 4}, {2, 0}})}));
    // The first keys, 3 and 4, are expected. They differ from the end keys 5 and 0 and from the
    // values uploaded by the action before.
    keyed.SetEffectParameters(effect);
    EXPECT_EQ(VectorOf(effect, "Spray_Accel").x, 3.0f);
    EXPECT_EQ(VectorOf(effect, "Spray_Accel").y, 4.0f);

    VeWanderAction wander;
    // Sharing the name Spray with the acceleration is no conflict, because the suffixes differ.
    wander.SetName("Spray");
    wander.SetMagnitude(NewFixedParameter(2.5f));
    wander.SetEffectParameters(effect);
    EXPECT_EQ(FloatOf(effect, "Spray_Magnitude"), 2.5f);

    VeDampingAction drag;
    drag.SetName("Drag");
    drag.SetCoefficient(1.5f);
    // Both values are uploaded, including the Threshold that was left at its default of 10.
    drag.SetEffectParameters(effect);
    EXPECT_EQ(FloatOf(effect, "Drag_Coefficient"), 1.5f);
    EXPECT_EQ(FloatOf(effect, "Drag_Threshold"), 10.0f);

    // Only enabled entries at time 0; the effect has no Anim_TexFrame.
    VeAttribAnimAction anim;
    anim.SetName("Anim");
    anim.GetEntries().Set(S::COLOR, Keyed({FloatCurve({{0, 0.25f}, {1, 1}})}));
    anim.GetEntries().Set(S::LIFETIME, NewFixedParameter(4, 5, 6, 7));
    anim.GetEntries().Set(S::TEX_FRAME, NewFixedParameter(3));
    anim.SetEffectParameters(effect);
    EXPECT_EQ(VectorOf(effect, "Anim_Color").x, 0.25f);
    // The keyed colour has a single channel, so y reads 0 and replaces the initial 9: the whole
    // vector is written, not only the components that have a curve.
    EXPECT_EQ(VectorOf(effect, "Anim_Color").y, 0.0f);
    const VeVector4 lifetime = VectorOf(effect, "Anim_Lifetime");
    EXPECT_EQ(lifetime.x, 4.0f);
    EXPECT_EQ(lifetime.w, 7.0f);
    EXPECT_EQ(FloatOf(effect, "Anim_Size"), 9.0f) << "a disabled entry uploads nothing";
    EXPECT_TRUE(log.lines.empty()) << "a missing name is skipped quietly";

    // The emitter's transform at the time.
    VeDomainEmitter emitter;
    emitter.SetName("Em");
    emitter.SetTransform(VeTransform(VeTransform::World, VeVector3(1, 2, 3), VeVector3(0, 0.5f, 0),
                                     VeVector3(1, 1, 1), VeVector3(0, 0, 0)));
    emitter.SetEffectParameters(effect, 2.0);
    // All sixteen elements are compared, so the rotation and the translation must both arrive.
    EXPECT_EQ(*(const VeMatrix4*)effect->GetParameter("Em_Transform")->GetValuePtr(),
              emitter.GetTransform().GetMatrix());
    // The translation is in the last column, so row 1, column 3 holds its y component, 2. This
    // also shows that the comparison above was not between two identity matrices.
    EXPECT_EQ(emitter.GetTransform().GetMatrix().Get(1, 3), 2.0f);
    VeDomainEmitter unnamed;
    // There is nothing to compare here; the test only requires the call to return normally.
    unnamed.SetEffectParameters(effect, 2.0);

    // No effect at all: nothing happens.
    anim.SetEffectParameters(VeEffectPtr());
    // An empty effect pointer must be accepted, both by an action that has begun a step and by one
    // that has not.
    accel.SetEffectParameters(VeEffectPtr());
}
