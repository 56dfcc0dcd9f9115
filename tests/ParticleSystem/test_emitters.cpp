// The shape emitter on particles held in plain records: how many particles
// each call creates, and what it writes into each.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "ParticleSystem/VeDomain.h"
#include "ParticleSystem/VeDomainEmitter.h"
#include "ParticleSystem/VeParameter.h"
#include "ParticleSystem/VeParticleSystem.h"
#include "foundation/VeMemory.h"
#include "foundation/VeRandom.h"
#include "scene/VeKeyframeCurve.h"
#include "tests/ParticleSystem/particle_records.h"
#include "tests/graphics/log_capture.h"

namespace {

using velko_test::NewFixedParameter;
using velko_test::NewRandomParameter;
using velko_test::RecordSimulator;
typedef VeParticleSimulator S;

struct Draws
{
    Draws() : generator(5489) { VeRandom::Reset(); }
    double Next() { return generator() / 4294967295.0; }
    std::mt19937 generator;
};

VeBoxDomain* UnitBox()
{
    VeBoxDomain* box = new VeBoxDomain;
    box->SetDim(VeVector3(2, 2, 2));
    return box;
}

// A shape emitter of the given rate in a simulator of the given capacity,
// which adds what it emits to its count as the simulators do.
struct Rig
{
    explicit Rig(float rate, uint32_t capacity = 100) : simulator(capacity), emitter(new VeDomainEmitter)
    {
        emitter->SetEmissionRate(NewFixedParameter(rate));
        emitter->SetDomain(UnitBox());
        simulator.AddEmitter(emitter);
    }
    int32_t Emit(double time)
    {
        const int32_t n = emitter->Emit(time);
        simulator.SetCount(simulator.GetNumParticles() + (uint32_t)n);
        return n;
    }
    RecordSimulator simulator;
    VeDomainEmitter* emitter;
};

bool SentinelAt(const RecordSimulator& s, uint32_t attribute, uint32_t i, uint8_t byte)
{
    const VeParticleAttributeLayout& layout = s.GetAttributeLayout(attribute);
    for (uint32_t b = 0; b < layout.size; ++b)
        if (layout.At(i)[b] != byte)
            return false;
    return true;
}

}  // namespace

TEST(ParticleEmitterTest, Defaults)
{
    VeDomainEmitter emitter;
    EXPECT_EQ(emitter.GetKind(), 4);
    EXPECT_TRUE(emitter.IsEnabled());
    EXPECT_EQ(emitter.GetMaxParticles(), 0);
    EXPECT_EQ(emitter.GetEmittedCount(), 0);
    EXPECT_EQ(emitter.GetEmissionRate()->GetScalar(0), 0.0f);
    EXPECT_EQ(emitter.GetDomain(), nullptr);
    EXPECT_FALSE(emitter.GetAddEmitterVelocity());
    EXPECT_EQ(emitter.GetEmitterVelocityScale()->GetValue(), VeVector4(1, 1, 1, 0));
    EXPECT_EQ(emitter.GetTransform().GetKind(), VeTransform::World);
    for (uint32_t a = 0; a < S::NUM_ATTRIBUTES; ++a)
    {
        EXPECT_FALSE(emitter.GetAttributes().IsEnabled(a));
        EXPECT_EQ(emitter.GetAttributes().Get(a)->GetScalar(0), 0.0f);
    }
    EXPECT_EQ(emitter.Emit(1.0), 0) << "no simulator";
    // Replacing a parameter or the domain deletes the old one: the live
    // bytes stay as they were.
    uint32_t live = VeGetCurrentMemoryUsage();
    EXPECT_TRUE(emitter.GetAttributes().Set(S::COLOR, NewFixedParameter(1)));
    EXPECT_TRUE(emitter.GetAttributes().Set(S::COLOR, NewFixedParameter(2)));
    EXPECT_EQ(VeGetCurrentMemoryUsage(), live);
    EXPECT_FALSE(emitter.GetAttributes().Set(S::NUM_ATTRIBUTES, nullptr));
    EXPECT_TRUE(emitter.GetAttributes().IsEnabled(S::COLOR));
    emitter.SetDomain(UnitBox());
    live = VeGetCurrentMemoryUsage();
    emitter.SetDomain(UnitBox());
    EXPECT_EQ(VeGetCurrentMemoryUsage(), live);
    EXPECT_TRUE(emitter.SetAddEmitterVelocity(NewFixedParameter(3)));
    EXPECT_TRUE(emitter.GetAddEmitterVelocity());
}

TEST(ParticleEmitterTest, CountsAndCarry)
{
    // Rate 10 at 60 steps per second: one particle every sixth step.
    {
        Rig rig(10);
        for (int k = 1; k <= 60; ++k)
        {
            SCOPED_TRACE(k);
            EXPECT_EQ(rig.Emit(k / 60.0), k % 6 == 0 ? 1 : 0);
            EXPECT_NEAR(rig.emitter->GetCarry(), (k % 6) / 6.0, 1e-5);
        }
        EXPECT_EQ(rig.emitter->GetEmittedCount(), 10);
        // A step at the same time: nothing, the carry unchanged.
        const float carry = rig.emitter->GetCarry();
        EXPECT_EQ(rig.Emit(1.0), 0);
        EXPECT_EQ(rig.emitter->GetCarry(), carry);
    }
    // The global time scale stretches each step.
    {
        VeParticleSystem::SetGlobalSimulationTimeScale(2.0f);
        Rig rig(10);
        EXPECT_EQ(rig.Emit(0.25), 5);
        VeParticleSystem::SetGlobalSimulationTimeScale(1.0f);
    }
    // Backwards time: 0, then a burst measured from 0, capped by the free slots.
    {
        Rig rig(10, 20);
        EXPECT_EQ(rig.Emit(0.5), 5);
        EXPECT_EQ(rig.Emit(0.2), 0);
        EXPECT_EQ(rig.emitter->GetLastTime(), 0.0);
        EXPECT_EQ(rig.Emit(3.0), 15);
        EXPECT_EQ(rig.simulator.GetNumParticles(), 20u);
    }
    // A lifetime limit of 5 against a step that would make 8.
    {
        Rig rig(8);
        rig.emitter->SetMaxParticles(5);
        EXPECT_EQ(rig.Emit(1.0), 5);
        EXPECT_EQ(rig.Emit(2.0), 0);
        EXPECT_EQ(rig.Emit(5.0), 0);
        EXPECT_EQ(rig.emitter->GetEmittedCount(), 5);
    }
    // No free slots: nothing, only the fraction carries; also when the live
    // count already exceeds the maximum.
    {
        Rig rig(10, 4);
        rig.simulator.SetCount(4);
        EXPECT_EQ(rig.Emit(0.25), 0);
        EXPECT_FLOAT_EQ(rig.emitter->GetCarry(), 0.5f);
        rig.simulator.SetCount(9);
        EXPECT_EQ(rig.Emit(1.0), 0);
        EXPECT_NEAR(rig.emitter->GetCarry(), 0.0f, 1e-6);
    }
    // Negative and zero rates: never a negative count.
    for (float rate : {-10.0f, 0.0f})
    {
        Rig rig(rate);
        EXPECT_EQ(rig.Emit(1.0), 0);
        EXPECT_EQ(rig.Emit(3.5), 0);
        EXPECT_EQ(rig.emitter->GetEmittedCount(), 0);
    }
    // A rate beyond any count is capped, not overflowed.
    {
        Rig rig(1e30f, 7);
        EXPECT_EQ(rig.Emit(1.0), 7);
    }
    VeRandom::Reset();
}

TEST(ParticleEmitterTest, DrawsInOrderAndWritesOnlyItsAttributes)
{
    Rig rig(3);
    rig.simulator.Fill(0xAB);
    rig.emitter->GetAttributes().Set(S::VELOCITY, NewRandomParameter(VeVector4(0, 1, 0, 0), VeVector4(2, 2, 2, 0)));
    rig.emitter->GetAttributes().Set(S::COLOR,
                                     NewRandomParameter(VeVector4(0.5f, 0.5f, 0.5f, 1), VeVector4(1, 1, 1, 0)));
    rig.simulator.SetCount(2);
    Draws draws;
    ASSERT_EQ(rig.Emit(1.0), 3);
    for (uint32_t i = 2; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        // Generate's three draws, the path spread, the velocity, the colour.
        float position[3];
        for (float& p : position)
            p = ((float)draws.Next() - 0.5f) * 2.0f;
        draws.Next();
        for (uint32_t k = 0; k < 3; ++k)
        {
            EXPECT_FLOAT_EQ(rig.simulator.Get(S::POSITION, i, k), position[k]);
            EXPECT_FLOAT_EQ(rig.simulator.Get(S::OLD_POSITION, i, k), position[k]);
        }
        const float centre[3] = {0, 1, 0};
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(rig.simulator.Get(S::VELOCITY, i, k), (float)((draws.Next() - 0.5) * 2 + centre[k]));
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(rig.simulator.Get(S::COLOR, i, k),
                            (float)((draws.Next() - 0.5) * (k < 3 ? 1 : 0) + (k < 3 ? 0.5 : 1)));
        EXPECT_EQ(rig.simulator.Get(S::TIME_SCALE, i), 1.0f);
        EXPECT_EQ(rig.simulator.Get(S::SIZE, i), 1.0f);
        for (uint32_t a : {S::ROTATION, S::TOTAL_LIFETIME, S::LIFETIME, S::TEX_FRAME, S::ID})
            EXPECT_TRUE(SentinelAt(rig.simulator, a, i, 0xAB)) << S::ATTRIBUTE_NAMES[a];
    }
    EXPECT_EQ(VeRandom::NextUInt32(), draws.generator());
    // The records before and after the new ones are untouched.
    for (uint32_t i : {0u, 1u, 5u})
        for (uint32_t a = 0; a < S::NUM_ATTRIBUTES; ++a)
            EXPECT_TRUE(SentinelAt(rig.simulator, a, i, 0xAB));

    // Enabled scalar entries, LifeTime restarting the age.
    rig.emitter->GetAttributes().Set(S::LIFETIME, NewFixedParameter(4));
    rig.emitter->GetAttributes().Set(S::TIME_SCALE, NewFixedParameter(0.5f));
    rig.emitter->GetAttributes().Set(S::SIZE, NewFixedParameter(3));
    rig.emitter->GetAttributes().Set(S::TEX_FRAME, NewFixedParameter(6));
    rig.emitter->GetAttributes().Set(S::ROTATION, NewFixedParameter(1, 2, 3, 4));
    ASSERT_EQ(rig.Emit(1.5), 1);
    EXPECT_EQ(rig.simulator.Get(S::TOTAL_LIFETIME, 5), 4.0f);
    EXPECT_EQ(rig.simulator.Get(S::LIFETIME, 5), 0.0f);
    EXPECT_EQ(rig.simulator.Get(S::TIME_SCALE, 5), 0.5f);
    EXPECT_EQ(rig.simulator.Get(S::SIZE, 5), 3.0f);
    EXPECT_EQ(rig.simulator.Get(S::TEX_FRAME, 5), 6.0f);
    EXPECT_EQ(rig.simulator.Get(S::ROTATION, 5, 3), 4.0f);
    EXPECT_TRUE(SentinelAt(rig.simulator, S::ID, 5, 0xAB));
    VeRandom::Reset();
}

TEST(ParticleEmitterTest, MovingEmitterTurnsVelocitiesAndSpreadsPositions)
{
    // The local matrix turns 90 degrees about z and scales by 2; the curve
    // moves it along x at 2 units per second.
    VeKeyframeCurve* curve = new VeKeyframeCurve(VeAnimationCurve::MATRIX);
    for (float t : {0.0f, 10.0f})
    {
        VeMatrix4 m;
        m.MakeTranslation(2 * t, 0, 0);
        curve->AddKey(t, &m);
    }
    const VeCountedPtr<VeAnimationCurve> path(curve);
    const struct
    {
        const char* name;
        bool velocityEntry, addEmitterVelocity;
        VeVector3 velocity;
    } cases[] = {
        {"turned by R", true, false, {0, 1, 0}},
        {"with the emitter velocity x 0.5", true, true, {1, 1, 0}},
        {"no Velocity entry: nothing added", false, true, {0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig(0);
        rig.simulator.Fill(0);
        VeTransform transform(VeTransform::Animation, VeVector3(0, 0, 0), VeVector3(0, 0, 1.5707963f),
                              VeVector3(2, 2, 2), VeVector3(0, 0, 0));
        ASSERT_TRUE(transform.SetAnimation(path, 0.0));
        rig.emitter->SetTransform(transform);
        rig.emitter->SetDomain(new VePlaneDomain);
        if (c.velocityEntry)
            rig.emitter->GetAttributes().Set(S::VELOCITY, NewFixedParameter(1, 0, 0));
        if (c.addEmitterVelocity)
            rig.emitter->SetAddEmitterVelocity(NewFixedParameter(0.5f));
        EXPECT_EQ(rig.Emit(1.0), 0);
        rig.emitter->SetEmissionRate(NewFixedParameter(4));
        Draws draws;
        ASSERT_EQ(rig.Emit(1.5), 2);
        for (uint32_t i = 0; i < 2; ++i)
        {
            // The plane's centre at the current matrix, moved back along the
            // path by u x dt.
            const float u = (float)draws.Next();
            EXPECT_NEAR(rig.simulator.Get(S::POSITION, i, 0), 3.0f - 2.0f * (u * 0.5f), 1e-5);
            EXPECT_NEAR(rig.simulator.Get(S::POSITION, i, 1), 0.0f, 1e-5);
            for (uint32_t k = 0; k < 3; ++k)
                EXPECT_NEAR(rig.simulator.Get(S::VELOCITY, i, k), (&c.velocity.x)[k], 1e-5);
        }
    }
}

TEST(ParticleEmitterTest, WithoutAShapeNothingIsEmitted)
{
    LogCapture log;
    RecordSimulator simulator(10);
    VeDomainEmitter* emitter = new VeDomainEmitter;
    emitter->SetName("Sparks");
    emitter->SetEmissionRate(NewFixedParameter(10));
    simulator.AddEmitter(emitter);
    EXPECT_EQ(emitter->Emit(0.25), 0);
    EXPECT_FLOAT_EQ(emitter->GetCarry(), 0.5f);
    EXPECT_EQ(emitter->Emit(0.5), 0);
    EXPECT_EQ(emitter->Emit(1.0), 0);
    EXPECT_EQ(emitter->GetLastTime(), 1.0);
    EXPECT_EQ(emitter->GetEmittedCount(), 0);
    EXPECT_EQ(log.Count("Shape emitter has no shape: Sparks", VE_LOG_ERROR), 1u);
}
