// The particle system: its update steps with culling by the active camera,
// bounds through its transform, the transform copy, effects and reloads,
// initialization and the process-wide settings.

#include "particle_system_support.h"

#include <cmath>

#include "ParticleSystem/VeParticleSystem.h"
#include "ParticleSystem/VeTransform.h"
#include "scene/VeCamera.h"
#include "scene/VeCameraManager.h"
#include "tests/graphics/log_capture.h"
#include "tests/scene/camera_test_support.h"

namespace {

using velko_test::RecordingRenderer;
using velko_test::RecordingSimulator;

// Pairs a particle system with raw pointers to the two recording parts it was built from, so a
// test can drive the simulator and read what the renderer was asked to do. The order of the
// members matters: they are initialized as declared, so both parts must stand before the system
// that takes them. The struct itself deletes neither.
struct System
{
    RecordingSimulator* simulator = new RecordingSimulator;
    RecordingRenderer* renderer = new RecordingRenderer;
    VeParticleSystem system{"sparks", VeParticleSystem::CPU_BILLBOARD, simulator, renderer};
};

// Unit scale and no shear, so only the move and the turn show in the results. Angles are in
// radians. Callers hand the new object straight to SetTransform and keep no pointer to it.
VeTransform* Moving(const VeVector3& translation, const VeVector3& rotation)
{
    return new VeTransform(VeTransform::World, translation, rotation, VeVector3(1, 1, 1), VeVector3(0, 0, 0));
}

class ParticleSystemTest : public ::testing::Test
{
protected:
    // The active camera is process-wide and decides culling, so one left behind by a test would
    // change what the next one simulates.
    void TearDown() override { VeCameraManager::ShutDown(); }
    // A camera at the origin looking down -z.
    void ActivateCamera()
    {
        VeCamera* camera = VeCameraManager::GetRef().CreateCamera("view");
        camera->SetPosition(VePoint3(0, 0, 0));
        camera->SetLookAt(VePoint3(0, 0, -10), VeVector3(0, 1, 0));
        VeCameraManager::GetRef().SetActiveCamera(camera);
    }
    LogCapture log;
};

}  // namespace

TEST_F(ParticleSystemTest, UpdateSteps)
{
    System s;
    // Both parts know their owner from construction on, before Initialize has run.
    EXPECT_EQ(s.simulator->GetOwner(), &s.system);
    EXPECT_EQ(s.renderer->GetOwner(), &s.system);
    EXPECT_EQ(s.system.GetObjectType(), VE_OBJECT_PARTICLE_SYSTEM);
    // A negative time is refused and leaves the clock at 0.
    EXPECT_FALSE(s.system.UpdateObject(-0.5));
    EXPECT_EQ(s.system.GetTime(), 0.0);
    // The clock is set before the check for initialization: the update fails, yet the time has
    // moved to 2.0.
    EXPECT_FALSE(s.system.UpdateObject(2.0)) << "not initialized";
    EXPECT_EQ(s.system.GetTime(), 2.0);
    ASSERT_TRUE(s.system.Initialize());

    // A disabled system reports success without reaching its simulator, so 2.5 never appears in
    // the recorded updates.
    s.system.SetEnabled(false);
    EXPECT_TRUE(s.system.UpdateObject(2.5));
    EXPECT_TRUE(s.simulator->updates.empty());
    s.system.SetEnabled(true);
    EXPECT_TRUE(s.system.UpdateObject(3.0));
    EXPECT_EQ(s.simulator->updates, (std::vector<double>{3.0}));

    // Not updated while culled: bounds behind the camera are only aged.
    ActivateCamera();
    s.system.SetUpdateWhenCulled(false);
    // The camera looks down -z, so a box from z = 20 to z = 22 lies behind it.
    s.system.UpdateBounds(VeBoundingBox(VePoint3(-1, -1, 20), VePoint3(1, 1, 22)));
    s.simulator->SetMaxParticles(10);
    // Sets the simulator's last time without counting as a recorded update; the list still holds
    // only 3.0 further down.
    s.simulator->UpdateTime(5.0);
    s.simulator->SetCount(6);
    // Going from 5.0 to 6.0 while culled keeps the six particles and moves only the last time
    // forward.
    EXPECT_TRUE(s.system.UpdateObject(6.0));
    EXPECT_EQ(s.simulator->GetNumParticles(), 6u);
    EXPECT_EQ(s.simulator->GetLastTime(), 6.0);
    // 4.0 is earlier than the last time of 6.0, so the particles are dropped even though the
    // system is still culled and nothing is simulated.
    EXPECT_TRUE(s.system.UpdateObject(4.0));
    EXPECT_EQ(s.simulator->GetNumParticles(), 0u) << "time went back";
    EXPECT_EQ(s.simulator->updates.size(), 1u);

    // In front of the camera it is simulated; culling is off with no camera.
    s.system.UpdateBounds(VeBoundingBox(VePoint3(-1, -1, -22), VePoint3(1, 1, -20)));
    EXPECT_TRUE(s.system.UpdateObject(7.0));
    EXPECT_EQ(s.simulator->updates.size(), 2u);
    s.system.UpdateBounds(VeBoundingBox(VePoint3(-1, -1, 20), VePoint3(1, 1, 22)));
    // The box is behind the camera again, so the update at 8.0 can reach the simulator only
    // because no camera is active.
    VeCameraManager::GetRef().SetActiveCamera(nullptr);
    EXPECT_TRUE(s.system.UpdateObject(8.0));
    EXPECT_EQ(s.simulator->updates.back(), 8.0);
}

TEST_F(ParticleSystemTest, BoundsFollowTheTransform)
{
    System s;
    const VeBoundingBox box(VePoint3(0, 0, 0), VePoint3(1, 1, 1));
    s.system.UpdateBounds(box);
    velko_test::ExpectNear3(s.system.GetBoundingBox().GetMinCorner(), VePoint3(0, 0, 0));
    velko_test::ExpectNear3(s.system.GetBoundingSphere().GetCenter(), VePoint3(0.5f, 0.5f, 0.5f));

    s.system.SetTransform(Moving(VeVector3(10, 0, 0), VeVector3(0, 0, 0)));
    // UpdateBounds takes the untransformed box each time: x from 0 to 1 becomes 10 to 11. The next
    // case starts again from the same box, so an earlier move must not add up.
    s.system.UpdateBounds(box);
    velko_test::ExpectNear3(s.system.GetBoundingBox().GetMinCorner(), VePoint3(10, 0, 0));
    velko_test::ExpectNear3(s.system.GetBoundingBox().GetMaxCorner(), VePoint3(11, 1, 1));

    // Turned by 45 degrees about z, every corner counts.
    s.system.SetTransform(Moving(VeVector3(0, 0, 0), VeVector3(0, 0, (float)M_PI / 4)));
    s.system.UpdateBounds(box);
    // h is both the sine and the cosine of 45 degrees, about 0.707. Corner (0, 1) turns to (-h,
    // h), (1, 0) to (h, h) and (1, 1) to (0, 2h). Turning only the minimum and maximum corners
    // would give a box of no width in x.
    const float h = std::sqrt(0.5f);
    velko_test::ExpectNear3(s.system.GetBoundingBox().GetMinCorner(), VePoint3(-h, 0, 0));
    velko_test::ExpectNear3(s.system.GetBoundingBox().GetMaxCorner(), VePoint3(h, 2 * h, 1));
}

TEST_F(ParticleSystemTest, CopyParticleTransform)
{
    System s;
    float out[16];
    // Sizes are in bytes: 64 for 16 floats, and 48 for the 12 floats of the short form chosen by
    // the last argument. In the check below, i % 5 == 0 picks the diagonal at 0, 5, 10 and 15.
    EXPECT_TRUE(s.system.CopyParticleTransform(out, 64, false));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], i % 5 == 0 ? 1.0f : 0.0f) << "identity without a transform";

    s.system.SetTransform(Moving(VeVector3(1, 2, 3), VeVector3(0, 0, 0)));
    float rows[12];
    EXPECT_TRUE(s.system.CopyParticleTransform(rows, 48, true));
    // Three rows of four, with the translation at the end of each row, at 3, 7 and 11.
    const float expectedRows[12] = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(rows[i], expectedRows[i]) << i;
    // 48 bytes are enough for the short form but not for the full one, and 47 is one byte short of
    // the short form. Each refusal logs its own error.
    EXPECT_FALSE(s.system.CopyParticleTransform(out, 48, false));
    EXPECT_FALSE(s.system.CopyParticleTransform(rows, 47, true));
    EXPECT_EQ(log.Count("Buffer too small for particle transform", VE_LOG_ERROR), 2u);
    EXPECT_TRUE(s.system.CopyParticleTransform(out, 64, false));
    // The full form is laid out the other way round from the rows: the translation sits together
    // at 12 to 14.
    EXPECT_EQ(out[12], 1.0f);
    EXPECT_EQ(out[13], 2.0f);
    EXPECT_EQ(out[14], 3.0f);
    EXPECT_EQ(out[15], 1.0f);
}

TEST_F(ParticleSystemTest, InitializeAndDraw)
{
    {
        VeParticleSystem empty("empty", VeParticleSystem::GPU_BILLBOARD, nullptr, new RecordingRenderer);
        EXPECT_FALSE(empty.Initialize());
        EXPECT_EQ(log.Count("VeParticleSystem must have a renderer and a simulator.", VE_LOG_ERROR), 1u);
    }
    {
        // The simulator is initialized first; when it fails, the renderer is never reached and the
        // system stays uninitialized.
        System failing;
        failing.simulator->initResult = false;
        EXPECT_FALSE(failing.system.Initialize());
        EXPECT_TRUE(failing.renderer->initializedWith.empty());
        EXPECT_FALSE(failing.system.IsInitialized());
    }
    System s;
    // Must come before Initialize, which passes the simulator's maximum on to the renderer.
    s.simulator->SetMaxParticles(750);
    ASSERT_TRUE(s.system.Initialize());
    EXPECT_EQ(s.renderer->initializedWith, (std::vector<uint32_t>{750}));
    EXPECT_FALSE(s.system.IsValid()) << "the simulator is not ready";
    s.simulator->SetReady(true);
    EXPECT_TRUE(s.system.IsValid());

    s.simulator->SetCount(12);
    // The recording notes the technique and the particle count; a draw without a name is noted as
    // "default".
    EXPECT_TRUE(s.system.Draw("Billboard"));
    EXPECT_TRUE(s.system.Draw());
    EXPECT_EQ(s.renderer->draws, (std::vector<std::string>{"Billboard/12", "default/12"}));
    log.Clear();
    // The unsupported call logs an error but still returns true, so the return value alone does
    // not show it.
    EXPECT_TRUE(s.system.DrawIndexedTessellated("T", 2.0f));
    EXPECT_EQ(log.Count("DrawIndexedTessellated is not supported for VeParticleSystem!", VE_LOG_ERROR), 1u);
    const VeString properties[] = {"Bright"};
    EXPECT_FALSE(s.system.HasMatchingTechnique(1, properties)) << "no effect";
}

TEST_F(ParticleSystemTest, ProcessWideSettings)
{
    EXPECT_EQ(VeParticleSystem::GetGlobalSimulationTimeScale(), 1.0f);
    EXPECT_EQ(VeParticleSystem::GetNumSimulationStepsPerFrame(), 1u);
    // These settings are static and outlive the test. The defaults checked above hold only while
    // every test that changes them puts them back, as the last two lines do.
    VeParticleSystem::SetGlobalSimulationTimeScale(0.25f);
    VeParticleSystem::SetNumSimulationStepsPerFrame(4);
    EXPECT_EQ(VeParticleSystem::GetGlobalSimulationTimeScale(), 0.25f);
    EXPECT_EQ(VeParticleSystem::GetNumSimulationStepsPerFrame(), 4u);
    VeParticleSystem::SetGlobalSimulationTimeScale(1.0f);
    VeParticleSystem::SetNumSimulationStepsPerFrame(1);
}

// Adds nothing to its base, but gives these tests a suite name of their own, since googletest
// wants one fixture class for each suite.
class ParticleSystemEffectTest : public velko_test::ParticleEffectTest
{
};

TEST_F(ParticleSystemEffectTest, EffectsReachBothPartsAndFollowReloads)
{
    const char* text = "Technique Sparks { Properties { Bright } Pass P { } }\n";
    // The same text under three names gives three separate effects, which the checks below tell
    // apart by pointer.
    VeEffectPtr first = Load("first.vefx", text);
    VeEffectPtr second = Load("second.vefx", text);
    VeEffectPtr foreign = Load("foreign.vefx", text);
    LogCapture log;
    {
        RecordingRenderer* renderer = new RecordingRenderer;
        VeParticleSystem noSimulator("a", VeParticleSystem::CPU_BILLBOARD, nullptr, renderer);
        // A missing part is logged but does not stop the other part, or the system itself, from
        // taking the effect.
        noSimulator.SetEffect(first);
        EXPECT_EQ(log.Count("Particle system simulator found to be NULL while setting effect. Something is amiss?",
                            VE_LOG_ERROR),
                  1u);
        EXPECT_EQ(renderer->GetEffect().get(), first.get());
        EXPECT_EQ(noSimulator.GetEffect().get(), first.get());
    }
    {
        RecordingSimulator* simulator = new RecordingSimulator;
        VeParticleSystem noRenderer("b", VeParticleSystem::CPU_BILLBOARD, simulator, nullptr);
        noRenderer.SetEffect(first);
        EXPECT_EQ(log.Count("Particle system renderer found to be NULL while setting effect. Something is amiss?",
                            VE_LOG_ERROR),
                  1u);
        EXPECT_EQ(simulator->GetEffect().get(), first.get());
        EXPECT_FALSE(noRenderer.Draw());
    }

    System s;
    // The system has no effect yet, so its empty handle matches the empty old one and the reload
    // goes through.
    s.system.OnEffectReload(VeEffectPtr(), second);
    EXPECT_EQ(s.system.GetEffect().get(), second.get()) << "two empty handles are the same effect";
    s.system.SetEffect(first);
    // A reload is taken only when its old effect is the one in use; foreign is not, so first
    // stays.
    s.system.OnEffectReload(foreign, second);
    EXPECT_EQ(s.system.GetEffect().get(), first.get());
    s.system.OnEffectReload(first, second);
    EXPECT_EQ(s.system.GetEffect().get(), second.get());
    EXPECT_EQ(s.renderer->GetEffect().get(), second.get());
    EXPECT_EQ(s.simulator->GetEffect().get(), second.get());

    const VeString properties[] = {"Dim", "Bright"};
    // One listed property that matches is enough. With a count of 1 only "Dim" is looked at, and
    // the technique does not have it.
    EXPECT_TRUE(s.system.HasMatchingTechnique(2, properties));
    EXPECT_FALSE(s.system.HasMatchingTechnique(1, properties));
    s.simulator->SetCount(3);
    EXPECT_TRUE(s.system.Draw(2, properties));
    EXPECT_EQ(s.renderer->draws, (std::vector<std::string>{"Sparks/3"}));
}
