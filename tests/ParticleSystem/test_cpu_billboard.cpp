// The CPU billboard simulator and renderer on the Direct3D 10 device, with
// effects loaded for real: stepping, killing, bounding and sorting particles,
// the vertex buffer read back from the device, buffer managers, the shared
// index and texcoord buffers, draws and pixels.

#include "particle_system_support.h"

#include <cmath>

#include "EffectManager/VeEffectParameter.h"
#include "ParticleSystem/VeCPUBillboardParticleRenderer.h"
#include "ParticleSystem/VeCPUBillboardParticleSimulator.h"
#include "ParticleSystem/VeDomain.h"
#include "ParticleSystem/VeDomainEmitter.h"
#include "ParticleSystem/VeParticleBufferManager.h"
#include "ParticleSystem/VeParticleSystem.h"
#include "ParticleSystem/VeTransform.h"
#include "foundation/VeRandom.h"
#include "scene/VeCamera.h"
#include "scene/VeCameraManager.h"
#include "tests/EffectManager/d3d10_draw_support.h"
#include "tests/ParticleSystem/billboard_effect.h"
#include "tests/ParticleSystem/particle_records.h"
#include "tests/graphics/log_capture.h"

namespace {

typedef VeParticleSimulator S;
using velko_test::NewFixedParameter;

// The billboard effect with a second technique of two passes.
const std::string kBillboardText =
    std::string(velko_test::kBillboardEffect) + "Technique Twice { Pass A { } Pass B { } }\n";
// Points into the string above, which must therefore be defined first and stay unchanged. Inside
// this namespace the name stands for the extended text, not for velko_test's constant.
const char* const kBillboardEffect = kBillboardText.c_str();

// Has no particleTex stream, so a renderer of this effect takes no texcoord buffer.
const char* const kNoTexEffect = "Stream particles { float3 PsPosition, float4 PsColor, float4 PsTimeAndSize }\n"
                                 "Technique Billboard { Pass P { } }\n";
// Declares the texcoord as float2 where the renderer demands half2.
const char* const kFloatTexEffect = "Stream particles { float3 PsPosition, float4 PsColor, float4 PsTimeAndSize }\n"
                                    "Stream particleTex { float2 TexCoord }\nTechnique Billboard { Pass P { } }\n";
// Extra is not one of the particle attributes, so its 16 bytes come on top of the usual 92: the
// 108 quoted in the expected error.
const char* const kExtraEffect = "Stream particles { float3 PsPosition, float4 Extra }\n"
                                 "Technique Billboard { Pass P { } }\n";

// Position 12, colour 16, time and size 16 bytes.
const uint32_t kVertexSize = 44;

// Opens the particle count to the tests, which write records by hand instead of waiting for an
// emitter.
class TestSimulator : public VeCPUBillboardParticleSimulator
{
public:
    using VeCPUBillboardParticleSimulator::VeCPUBillboardParticleSimulator;
    void SetCount(uint32_t n) { m_particleCount = n; }
};

// Records what a step asks of an action.
class StepRecorder : public VeParticleAction
{
public:
    // Called once per simulation step with that step's time and length, before the Apply calls.
    void BeginStep(double time, float stepTime) override { begins.push_back({time, stepTime}); }
    void Apply(int32_t i) override { applied.push_back(i); }
    void SetEffectParameters(VeEffectPtr) override {}
    void EndStep() override { ++ends; }
    std::vector<std::pair<double, float>> begins;
    std::vector<int32_t> applied;
    int ends = 0;
};

// A CPU billboard system of the effect.
struct Rig
{
    // The simulator and renderer are handed to the system and not deleted here, so the raw
    // pointers are good only while the system lives. The particle limit is set before any
    // Initialize because the buffers are sized from it.
    Rig(VeEffectPtr effect, uint32_t maxParticles, VeParticleBufferManager* manager = nullptr, bool sort = false)
        : simulator(new TestSimulator(manager ? manager : VeDefaultParticleBufferManager::GetInstance())),
          renderer(new VeCPUBillboardParticleRenderer),
          system(new VeParticleSystem("Sparks", 2, simulator, renderer))
    {
        simulator->SetMaxParticles(maxParticles);
        simulator->SetSort(sort);
        system->SetEffect(effect);
    }
    // A particle of the given place, motion and age, alive for long.
    void Put(uint32_t i, VeVector3 p, VeVector3 v = {0, 0, 0}, float age = 0, float total = 100, float scale = 1)
    {
        // Each vector is copied from its x onwards, which relies on x, y and z lying together as
        // 12 bytes. Initialize must have run, as the layout points into the record block, and the
        // particle counts only once SetCount includes it. Old position and the remaining
        // attributes keep what they had.
        Write(S::POSITION, i, &p.x, 12);
        Write(S::VELOCITY, i, &v.x, 12);
        Write(S::LIFETIME, i, &age, 4);
        Write(S::TOTAL_LIFETIME, i, &total, 4);
        Write(S::TIME_SCALE, i, &scale, 4);
        const float size = 0.1f, color[4] = {1, 0, 0, 1};
        Write(S::SIZE, i, &size, 4);
        Write(S::COLOR, i, color, 16);
    }
    void Write(uint32_t a, uint32_t i, const void* v, uint32_t n)
    {
        // There is no range check: the caller keeps i below the particle limit and n within the
        // attribute's size.
        memcpy(simulator->GetAttributeLayout(a).At(i), v, n);
    }
    float Get(uint32_t a, uint32_t i, uint32_t k = 0) const
    {
        float v;
        memcpy(&v, simulator->GetAttributeLayout(a).At(i) + 4 * k, 4);
        return v;
    }
    TestSimulator* simulator;
    VeCPUBillboardParticleRenderer* renderer;
    std::unique_ptr<VeParticleSystem> system;
};

class CpuBillboardTest : public velko_test::ParticleEffectTest
{
protected:
    // The active camera, the time scale and the steps per frame are shared by the whole process.
    // They are put back here so that a test that stops early can't change the next one.
    void TearDown() override
    {
        VeCameraManager::ShutDown();
        VeParticleSystem::SetGlobalSimulationTimeScale(1.0f);
        VeParticleSystem::SetNumSimulationStepsPerFrame(1);
        velko_test::ParticleEffectTest::TearDown();
    }
    // Looks down the negative z axis, so from the default place a particle with a smaller z is
    // farther away.
    VeCamera* ActivateCamera(VePoint3 at = VePoint3(0, 0, 0))
    {
        VeCamera* camera = VeCameraManager::GetRef().CreateCamera("view");
        camera->SetPosition(at);
        camera->SetLookAt(VePoint3(0, 0, -10), VeVector3(0, 1, 0));
        VeCameraManager::GetRef().SetActiveCamera(camera);
        return camera;
    }
    VeEffectPtr Billboard() { return Load("billboard.vefx", kBillboardEffect); }
    // The vertex buffer's bytes as floats.
    std::vector<float> Vertices(const Rig& rig)
    {
        // Reads the whole buffer, not just the live part: a limit of 8 particles gives 32
        // vertices, 1408 bytes or 352 floats. Vertices past the current count may be left over
        // from an earlier fill.
        const std::vector<uint8_t> bytes = ReadBuffer((ID3D10Buffer*)(intptr_t)rig.simulator->GetVB()->GetHandle());
        std::vector<float> floats(bytes.size() / 4);
        memcpy(floats.data(), bytes.data(), floats.size() * 4);
        return floats;
    }
    // The position of vertex k in the buffer.
    static VeVector3 VertexPosition(const std::vector<float>& floats, uint32_t k)
    {
        // A vertex is 44 / 4 = 11 floats, and a particle has four of them, so the second particle
        // starts at vertex 4, float 44.
        const size_t f = (size_t)k * kVertexSize / 4;
        return VeVector3(floats[f], floats[f + 1], floats[f + 2]);
    }
};

}  // namespace

TEST_F(CpuBillboardTest, InitializeLaysTheRecordOut)
{
    Rig rig(Billboard(), 8);
    ASSERT_TRUE(rig.system->Initialize());
    EXPECT_TRUE(rig.system->IsValid());
    EXPECT_EQ(rig.simulator->GetVertexSize(), kVertexSize);
    EXPECT_EQ(rig.simulator->GetRecordSize(), 92u);
    // Listed by attribute number, not by place. What the vertex needs sits in bytes 0 to 43, so
    // that part of a record can be copied out as a vertex in one piece; the other attributes fill
    // bytes 44 to 91.
    const int offsets[S::NUM_ATTRIBUTES] = {0, 44, 56, 72, 12, 28, 32, 36, 40, 84, 88};
    for (uint32_t a = 0; a < S::NUM_ATTRIBUTES; ++a)
    {
        const VeParticleAttributeLayout& entry = rig.simulator->GetAttributeLayout(a);
        EXPECT_EQ(entry.stride, 92u) << a;
        EXPECT_EQ((int)entry.offset, offsets[a]) << a;
        EXPECT_EQ(entry.base, rig.simulator->GetRecords() + offsets[a]) << a;
    }
    // Four corners for each of the 8 particles.
    EXPECT_EQ(rig.simulator->GetVB()->GetNumVertices(), 32u);
    EXPECT_TRUE(rig.simulator->SetWarmUpVB(VeGPUVertexBufferPtr(), 3));
    // A starting value far from any ordinary camera, so that the first one seen counts as having
    // moved.
    EXPECT_EQ(rig.simulator->GetLastCameraPosition(), VePoint3(-1e30f, -1e30f, -1e30f));
}

TEST_F(CpuBillboardTest, StepsAgeMoveKillAndBound)
{
    // Without an active camera an update neither ages nor moves particles.
    ActivateCamera();
    // Time scale 0.5, one step 1.0 -> 1.1: ages + 0.05 x TimeScale, moves 0.05 x velocity.
    {
        SCOPED_TRACE("time scale");
        Rig rig(Billboard(), 8);
        ASSERT_TRUE(rig.system->Initialize());
        // Sets the clock without simulating, so the update below covers 0.1 and not 1.1.
        rig.simulator->UpdateTime(1.0);
        rig.Put(0, {1, 2, 3}, {10, 0, -20}, 0.5f, 100, 2);
        rig.simulator->SetCount(1);
        VeParticleSystem::SetGlobalSimulationTimeScale(0.5f);
        ASSERT_TRUE(rig.simulator->Update(1.1));
        // The step is 0.1 x 0.5 = 0.05. The particle's own time scale of 2 doubles its ageing, 0.5
        // + 0.1 = 0.6, but not its motion: x goes from 1 to 1.5 and z from 3 to 2.
        EXPECT_NEAR(rig.Get(S::LIFETIME, 0), 0.5f + 0.05f * 2, 1e-5);
        EXPECT_NEAR(rig.Get(S::POSITION, 0, 0), 1 + 0.5f, 1e-5);
        EXPECT_NEAR(rig.Get(S::POSITION, 0, 2), 3 - 1.0f, 1e-5);
        // Holds the place from before the step.
        EXPECT_EQ(rig.Get(S::OLD_POSITION, 0, 0), 1.0f);
        VeParticleSystem::SetGlobalSimulationTimeScale(1.0f);
    }
    // Two steps per frame, 1.0 -> 1.2: steps at 1.1 and 1.2.
    {
        SCOPED_TRACE("two steps");
        Rig rig(Billboard(), 8);
        StepRecorder* recorder = new StepRecorder;
        rig.simulator->AddAction(recorder);
        ASSERT_TRUE(rig.system->Initialize());
        rig.simulator->UpdateTime(1.0);
        VeParticleSystem::SetNumSimulationStepsPerFrame(2);
        rig.simulator->Update(1.2);
        // The 0.2 is split into two steps of 0.1, and BeginStep gets the time at which each step
        // ends.
        ASSERT_EQ(recorder->begins.size(), 2u);
        EXPECT_NEAR(recorder->begins[0].first, 1.1, 1e-12);
        EXPECT_NEAR(recorder->begins[1].first, 1.2, 1e-12);
        EXPECT_NEAR(recorder->begins[1].second, 0.1f, 1e-6);
        EXPECT_EQ(recorder->ends, 2);
        // Compared exactly: the clock takes the time passed in, not a sum of steps that could have
        // picked up rounding.
        EXPECT_EQ(rig.simulator->GetLastTime(), 1.2);
        VeParticleSystem::SetNumSimulationStepsPerFrame(1);
    }
    // Death at exactly TotalLifetime: the last particle takes the index and is
    // aged and moved in the same step.
    {
        SCOPED_TRACE("death");
        Rig rig(Billboard(), 8);
        ASSERT_TRUE(rig.system->Initialize());
        // The clock stands at 0 after Initialize, so the update is one step of 0.25 and the age
        // reaches exactly 1.0. Quarters are exact in binary, which is why the checks below can
        // compare for equality.
        rig.Put(0, {0, 0, 0}, {0, 0, 0}, 0.75f, 1.0f);
        rig.Put(1, {5, 0, 0}, {1, 0, 0}, 0.0f);
        rig.Put(2, {9, 0, 0}, {2, 0, 0}, 0.0f);
        rig.simulator->SetCount(3);
        rig.simulator->Update(0.25);
        ASSERT_EQ(rig.simulator->GetParticleCount(), 2u);
        // Particle 2 moved into index 0 and then on from 9 by 2 x 0.25. If the loop went on to the
        // next index after the swap, it would still read 9 with age 0.
        EXPECT_EQ(rig.Get(S::POSITION, 0, 0), 9.5f);
        EXPECT_EQ(rig.Get(S::LIFETIME, 0), 0.25f);
        EXPECT_EQ(rig.Get(S::POSITION, 1, 0), 5.25f);
        // SimulationSkip 2 on the two left: Apply on 0 then on 1, with the sum
        // of the two last step times.
        StepRecorder* recorder = new StepRecorder;
        rig.simulator->AddAction(recorder);
        rig.simulator->SetSimulationSkip(2);
        rig.Put(2, {0, 0, 0});
        rig.Put(3, {0, 0, 0});
        // Two particles survived and two were just added, so there are four from here on.
        rig.simulator->SetCount(4);
        rig.simulator->Update(0.5);
        rig.simulator->Update(1.0);
        // With a skip of 2 each step applies to every second particle: 1 and 3 in the first step,
        // 0 and 2 in the next. Over two steps each one gets its turn once.
        ASSERT_EQ(recorder->applied, (std::vector<int32_t>{1, 3, 0, 2}));
        // The steps last 0.25 and 0.5. A particle visited every other step must be given the time
        // of both, or its action would run too slowly.
        EXPECT_FLOAT_EQ(recorder->begins[1].second, 0.25f + 0.5f);
    }
    // BoundingBoxSkip 3 with five particles bounds 0 and 3 only, moved by the
    // system's transform.
    {
        SCOPED_TRACE("bounds");
        Rig rig(Billboard(), 8);
        rig.system->SetTransform(new VeTransform(VeTransform::World, VeVector3(100, 0, 0), VeVector3(0, 0, 0),
                                                 VeVector3(1, 1, 1), VeVector3(0, 0, 0)));
        ASSERT_TRUE(rig.system->Initialize());
        rig.simulator->SetBoundingBoxSkip(3);
        // The particles at -50, 60 and 70 are the ones skipped, and would widen the box at once if
        // they were visited. The two that count, at x 1 and 4, give 101 and 104 after the
        // transform.
        const float xs[5] = {1, -50, 60, 4, 70};
        for (uint32_t i = 0; i < 5; ++i)
            rig.Put(i, {xs[i], (float)i, 0});
        rig.simulator->SetCount(5);
        rig.simulator->Update(0.1);
        const VeBoundingBox& box = rig.system->GetBoundingBox();
        EXPECT_EQ(box.GetMinCorner(), VePoint3(101, 0, 0));
        EXPECT_EQ(box.GetMaxCorner(), VePoint3(104, 3, 0));
    }
}

TEST_F(CpuBillboardTest, BackwardsTimeAndNoCamera)
{
    LogCapture log;
    Rig rig(Billboard(), 8);
    // The emitter goes to the simulator and is not deleted here. Ten particles a second with a
    // lifetime of 100 means none dies during the test.
    VeDomainEmitter* emitter = new VeDomainEmitter;
    VeBoxDomain* box = new VeBoxDomain;
    box->SetDim(VeVector3(1, 1, 1));
    emitter->SetDomain(box);
    emitter->SetEmissionRate(NewFixedParameter(10));
    emitter->GetAttributes().Set(S::LIFETIME, NewFixedParameter(100));
    rig.simulator->AddEmitter(emitter);
    ASSERT_TRUE(rig.system->Initialize());

    // No camera: the message; the emitted particles stay, unaged.
    rig.simulator->Update(0.2);
    EXPECT_EQ(log.Count("There is no current camera!\n", VE_LOG_ERROR), 1u);
    // 0.2 x 10 gives two particles: emission runs even though the rest of the step is left out.
    ASSERT_EQ(rig.simulator->GetParticleCount(), 2u);
    EXPECT_EQ(rig.Get(S::LIFETIME, 0), 0.0f);
    // Sort on without a camera: filled in index order.
    rig.simulator->SetSort(true);
    // Overwrites the two emitted particles with places that can be told apart in the buffer.
    rig.Put(0, {1, 0, 0});
    rig.Put(1, {2, 0, 0});
    rig.simulator->Update(0.25);
    std::vector<float> v = Vertices(rig);
    // Vertices 0 and 4 are the first corners of particles 0 and 1. With no camera there is no
    // distance to sort by.
    EXPECT_EQ(VertexPosition(v, 0).x, 1.0f);
    EXPECT_EQ(VertexPosition(v, 4).x, 2.0f);

    // An earlier time: no particles, nothing filled until time moves on.
    ActivateCamera();
    rig.simulator->SetSort(false);
    // The clock stood at 0.25, so this goes backwards and the particles are dropped. The buffer
    // keeps its old vertices, which do no harm while the count is 0.
    rig.simulator->Update(0.1);
    EXPECT_EQ(rig.simulator->GetParticleCount(), 0u);
    EXPECT_EQ(Vertices(rig), v);
}

TEST_F(CpuBillboardTest, WarmUpLeavesAgedParticlesAtTimeZero)
{
    ActivateCamera();
    Rig rig(Billboard(), 50);
    VeDomainEmitter* emitter = new VeDomainEmitter;
    emitter->SetDomain(new VePlaneDomain);
    emitter->SetEmissionRate(NewFixedParameter(30));
    emitter->GetAttributes().Set(S::LIFETIME, NewFixedParameter(100));
    rig.simulator->AddEmitter(emitter);
    // Initialize runs the warm-up itself, so the time must be set before it.
    rig.simulator->SetWarmUpTime(0.5f);
    ASSERT_TRUE(rig.system->Initialize());
    // The clock is back at 0 although half a second was simulated, so the first real update starts
    // from 0 with particles already in flight.
    EXPECT_EQ(rig.simulator->GetLastTime(), 0.0);
    // 30 a second for 0.5 would give about 15, well below the limit of 50; the bound leaves room
    // for how the steps round.
    ASSERT_GT(rig.simulator->GetParticleCount(), 10u);
    // The emitter starts from 0 itself, so the oldest particles are about as
    // old as the warm-up; all have aged.
    float oldest = 0, youngest = 100;
    for (uint32_t i = 0; i < rig.simulator->GetParticleCount(); ++i)
    {
        oldest = std::max(oldest, rig.Get(S::LIFETIME, i));
        youngest = std::min(youngest, rig.Get(S::LIFETIME, i));
    }
    // The first particle may appear up to one emission interval late, 1/30 or about 0.033, which
    // the tolerance covers.
    EXPECT_NEAR(oldest, 0.5f, 0.04f);
    EXPECT_GT(youngest, 0.0f);
}

TEST_F(CpuBillboardTest, VertexBufferHoldsFourCopiesInSortedOrder)
{
    LogCapture log;
    VeCamera* camera = ActivateCamera();
    // Sorting is on and the limit is 4, so the three particles do not fill the buffer.
    Rig rig(Billboard(), 4, nullptr, true);
    ASSERT_TRUE(rig.system->Initialize());
    rig.Put(0, {0, 0, -1});
    rig.Put(1, {0, 0, -5});
    rig.Put(2, {0, 0, -3});
    rig.simulator->SetCount(3);
    rig.simulator->Update(0.1);
    std::vector<float> v = Vertices(rig);
    // Farthest first, so that nearer particles are drawn over farther ones. The four corners of a
    // particle are copies of one vertex, hence k / 4.
    const float order[3] = {-5, -3, -1};
    for (uint32_t k = 0; k < 12; ++k)
        EXPECT_EQ(VertexPosition(v, k).z, order[k / 4]) << k;
    // The first vertex equals the start of record 1, at byte 92. Sorting therefore changes the
    // order in which records are copied out and leaves the records where they are.
    EXPECT_EQ(memcmp(&v[0], rig.simulator->GetRecords() + 92, kVertexSize), 0) << "the record's vertex bytes";

    // Neither time nor camera moving: the buffer stays as it was.
    rig.Put(1, {0, 0, -7});
    rig.simulator->Update(0.1);
    EXPECT_EQ(Vertices(rig), v);
    // A camera move of 0.2 re-sorts and refills.
    camera->SetPosition(VePoint3(0, 0.2f, 0));
    // The time is still 0.1, so the camera's move alone causes the refill, and the -7 written
    // earlier now shows.
    rig.simulator->Update(0.1);
    EXPECT_EQ(VertexPosition(Vertices(rig), 0).z, -7.0f);
    EXPECT_EQ(rig.simulator->GetLastCameraPosition(), VePoint3(0, 0.2f, 0));

    VeD3D10Hooks::FailNextCall("ID3D10Buffer::Map", E_FAIL);
    // Time has to move on here, or the buffer would not be mapped and the failure set up above
    // would not be met.
    rig.simulator->Update(0.2);
    EXPECT_EQ(log.Count("Error locking vertex buffer", VE_LOG_ERROR), 1u);
}

TEST_F(CpuBillboardTest, BufferManagers)
{
    LogCapture log;
    ActivateCamera();
    VeEffectPtr effect = Billboard();
    // Exactly two systems' worth of 10 particles.
    VeFixedSetParticleBufferManager pool;
    for (int k = 0; k < 2; ++k)
    {
        // 920 bytes of records and 1760 bytes of vertices, four vertices to a particle. Both fit
        // 10 particles exactly, so each system uses up one entry of each pool.
        pool.PreAllocCPUBuffer(10 * 92);
        pool.PreAllocGPUVertexBuffer(40 * kVertexSize);
    }
    {
        // The rigs live in an inner block so that they are gone before the pool is checked, and
        // before it is destroyed.
        Rig a(effect, 10, &pool), b(effect, 10, &pool);
        ASSERT_TRUE(a.system->Initialize());
        ASSERT_TRUE(b.system->Initialize());
        a.Put(0, {1, 1, 1});
        a.simulator->SetCount(1);
        // A second Initialize gives its buffers back first.
        ASSERT_TRUE(a.system->Initialize());
        EXPECT_EQ(a.simulator->GetParticleCount(), 0u);
        // Both entries were taken when the second Initialize ran. Had it asked for new buffers
        // before giving back its own, it would have failed.
        EXPECT_TRUE(pool.IsCPUBufferInUse(0) && pool.IsCPUBufferInUse(1));

        a.Put(0, {1, 1, 1});
        a.simulator->SetCount(1);
        // Both systems leave a written particle in their block, so whichever block the next system
        // gets is a used one.
        b.Put(0, {1, 1, 1}, {2, 2, 2});
        b.simulator->ReleaseDynamicBuffers();
        // Without buffers the system is invalid and an update refuses to run, until
        // AllocDynamicBuffers succeeds again.
        EXPECT_FALSE(b.system->IsValid());
        EXPECT_FALSE(b.simulator->Update(1.0));
        a.simulator->ReleaseDynamicBuffers();
        Rig c(effect, 10, &pool);
        ASSERT_TRUE(c.system->Initialize());
        // The block comes cleared: what an emitter does not write reads 0,
        // not the particle the block held before.
        for (uint32_t attribute : {S::POSITION, S::VELOCITY, S::COLOR, S::SIZE})
            EXPECT_EQ(c.Get(attribute, 0), 0.0f) << attribute;
        // Takes the one entry left, the other being held by c.
        ASSERT_TRUE(b.simulator->AllocDynamicBuffers(&pool));
        EXPECT_EQ(b.simulator->GetParticleCount(), 0u) << "the receiving system starts empty";
        EXPECT_TRUE(b.system->IsValid());
        EXPECT_FALSE(a.simulator->AllocDynamicBuffers(&pool)) << "both entries are taken";
    }
    // Destroying the rigs gave back whatever they still held, including a, which had released its
    // buffers before.
    for (uint32_t k = 0; k < 2; ++k)
        EXPECT_FALSE(pool.IsCPUBufferInUse(k) || pool.IsGPUVertexBufferInUse(k));

    // Each row meets a different check. 50,000,000 records of 92 bytes come to 4.6 billion bytes,
    // more than 32 bits can hold. Eleven particles need 1936 bytes of vertices where 1760 exist.
    // Their records would not fit either, so the message shows that the vertex buffer is asked for
    // first.
    const struct
    {
        const char* effect;
        uint32_t maxParticles;
        const char* message;
    } failures[] = {
        {kBillboardEffect, 50000000, "Too many particles for the CPU billboard simulator: 50000000"},
        {kExtraEffect, 10, "Particle attribute stream does not fit the CPU particle record: 108"},
        {kBillboardEffect, 11, "Error allocating particle vertex buffer"},
    };
    int n = 0;
    for (const auto& f : failures)
    {
        SCOPED_TRACE(f.message);
        LogCapture caseLog;
        // Declared before the rig so that it outlives the simulator that uses it.
        VeFixedSetParticleBufferManager small;
        small.PreAllocCPUBuffer(10 * 92);
        small.PreAllocGPUVertexBuffer(40 * kVertexSize);
        Rig rig(Load("failing" + std::to_string(n++) + ".vefx", f.effect), f.maxParticles, &small);
        EXPECT_FALSE(rig.system->Initialize());
        EXPECT_EQ(caseLog.Count(f.message, VE_LOG_ERROR), 1u);
    }
    // With the vertex request met, the missing record block is what fails.
    VeFixedSetParticleBufferManager noRecords;
    noRecords.PreAllocGPUVertexBuffer(40 * kVertexSize);
    Rig rig(effect, 10, &noRecords);
    EXPECT_FALSE(rig.system->Initialize());
    EXPECT_EQ(log.Count("Error allocating particle buffer", VE_LOG_ERROR), 1u);
}

namespace {

typedef VeCPUBillboardParticleRenderer R;

class CpuBillboardRendererTest : public CpuBillboardTest
{
protected:
    // Expects Initialize to succeed even when a shared buffer can't be made or the texcoord stream
    // is refused; those cases show in the log and in UsesIndexBuffer and UsesTexCoordBuffer.
    // Passing false gives a renderer that never joined the shared buffers.
    std::unique_ptr<R> NewRenderer(VeEffectPtr effect, uint32_t maxParticles, bool initialize = true)
    {
        std::unique_ptr<R> r(new R);
        r->SetEffect(effect);
        if (initialize)
        {
            EXPECT_TRUE(r->Initialize(maxParticles));
        }
        return r;
    }
    std::vector<uint8_t> IndexBytes()
    {
        // Needs at least one initialised renderer alive, as the shared buffer goes away with its
        // last user.
        return ReadBuffer((ID3D10Buffer*)(intptr_t)R::GetSharedIndexBuffer()->GetHandle());
    }
};

}  // namespace

TEST_F(CpuBillboardRendererTest, SharedIndexAndTexCoordBuffers)
{
    VeEffectPtr effect = Billboard();
    const uint32_t ibBefore = Stats().GetValue(VE_STAT_IBCOUNT);
    const uint32_t vbBefore = Stats().GetValue(VE_STAT_VBCOUNT);
    {
        std::unique_ptr<R> two = NewRenderer(effect, 2);
        EXPECT_TRUE(two->IsInitialized());
        EXPECT_TRUE(two->UsesIndexBuffer() && two->UsesTexCoordBuffer());
        EXPECT_EQ(R::GetSharedIndexBuffer()->GetElementSize(), 2u);
        const std::vector<uint8_t> bytes = IndexBytes();
        // 2 particles x 6 indices x 2 bytes.
        ASSERT_EQ(bytes.size(), 24u);
        std::vector<uint16_t> indices(12);
        memcpy(indices.data(), bytes.data(), 24);
        // Two triangles per quad, sharing the diagonal from corner 0 to corner 2. The second
        // particle repeats the pattern four vertices further on.
        EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
        const std::vector<uint8_t> tex = ReadBuffer((ID3D10Buffer*)(intptr_t)R::GetSharedTexCoordBuffer()->GetHandle());
        ASSERT_EQ(tex.size(), 32u);
        std::vector<uint16_t> corners(16);
        memcpy(corners.data(), tex.data(), 32);
        // The corners run (0,0), (1,0), (1,1), (0,1) for each particle, where 0x3C00 is 1.0 as a
        // half float. Their order has to agree with the index pattern above.
        EXPECT_EQ(corners, (std::vector<uint16_t>{0, 0, 0x3C00, 0, 0x3C00, 0x3C00, 0, 0x3C00, 0, 0, 0x3C00, 0, 0x3C00,
                                                  0x3C00, 0, 0x3C00}));
    }
    EXPECT_FALSE(R::GetSharedIndexBuffer().IsValid()) << "released with the last user";
    EXPECT_FALSE(R::GetSharedTexCoordBuffer().IsValid());
    EXPECT_EQ(Stats().GetValue(VE_STAT_IBCOUNT), ibBefore);
    EXPECT_EQ(Stats().GetValue(VE_STAT_VBCOUNT), vbBefore);

    // 16384 particles have 65536 vertices, so the highest index is 65535 and still fits 16 bits.
    // One particle more reaches 65539 and needs 4-byte indices.
    for (uint32_t n : {16384u, 16385u})
    {
        // Destroyed at the end of each round, so the next size starts without a shared buffer.
        std::unique_ptr<R> r = NewRenderer(effect, n);
        EXPECT_EQ(R::GetSharedIndexBuffer()->GetElementSize(), n == 16384u ? 2u : 4u) << n;
        EXPECT_EQ(R::GetSharedIndexBuffer()->GetIndexCount(), 6 * n);
    }

    // 100 after 1,000 shares; 2,000 replaces both for everyone.
    std::unique_ptr<R> thousand = NewRenderer(effect, 1000);
    // Keeping this handle holds the old buffer alive, so its address can't be reused and the
    // comparison after the replacement means something.
    const VeGPUIndexBufferPtr first = R::GetSharedIndexBuffer();
    std::unique_ptr<R> hundred = NewRenderer(effect, 100);
    EXPECT_EQ(R::GetSharedIndexBuffer().get(), first.get());
    EXPECT_EQ(R::GetIndexBufferUsers(), 2u);
    std::unique_ptr<R> twoThousand = NewRenderer(effect, 2000);
    EXPECT_NE(R::GetSharedIndexBuffer().get(), first.get());
    // 6 x 2000 indices here and 4 x 2000 vertices below. The users stay at three because the
    // earlier renderers go on to use the bigger buffers without joining again.
    EXPECT_EQ(R::GetSharedIndexBuffer()->GetIndexCount(), 12000u);
    EXPECT_EQ(R::GetSharedTexCoordBuffer()->GetNumVertices(), 8000u);
    EXPECT_EQ(R::GetIndexBufferUsers(), 3u);

    // A failed bigger buffer keeps the old one for the others; this renderer
    // does not join.
    LogCapture log;
    // The index buffer is the first thing the next Initialize creates, so it is the one that
    // fails.
    VeD3D10Hooks::FailNextCall("ID3D10Device::CreateBuffer", E_OUTOFMEMORY);
    const VeGPUIndexBufferPtr current = R::GetSharedIndexBuffer();
    std::unique_ptr<R> failed = NewRenderer(effect, 5000);
    EXPECT_EQ(log.Count("Can't create billboard particle index buffer", VE_LOG_ERROR), 1u);
    EXPECT_EQ(R::GetSharedIndexBuffer().get(), current.get());
    EXPECT_FALSE(failed->UsesIndexBuffer());
    EXPECT_EQ(R::GetIndexBufferUsers(), 3u);
    // It never joined the index buffer's users, so destroying it must not lower their count, which
    // is checked just below.
    failed.reset();
    // One never initialised leaves nothing; a second Initialize counts once.
    NewRenderer(effect, 10, false).reset();
    EXPECT_EQ(R::GetIndexBufferUsers(), 3u);
    // Counting this renderer twice would keep the shared buffers alive after the last one is gone.
    hundred->Initialize(100);
    EXPECT_EQ(R::GetIndexBufferUsers(), 3u);
    EXPECT_EQ(R::GetTexCoordBufferUsers(), 3u);
    thousand.reset();
    hundred.reset();
    twoThousand.reset();
    EXPECT_EQ(R::GetIndexBufferUsers(), 0u);
    EXPECT_FALSE(R::GetSharedIndexBuffer().IsValid());
    // The handles named first and current still hold the buffers for 1,000 and 2,000 particles.
    EXPECT_EQ(Stats().GetValue(VE_STAT_IBCOUNT), ibBefore + 2) << "only the test's handles are left";
}

TEST_F(CpuBillboardRendererTest, TexCoordStreamChecks)
{
    LogCapture log;
    std::unique_ptr<R> plain = NewRenderer(Load("notex.vefx", kNoTexEffect), 4);
    EXPECT_FALSE(plain->UsesTexCoordBuffer());
    EXPECT_TRUE(plain->UsesIndexBuffer());
    // A wrong element type is reported, but the renderer still initialises and still uses the
    // index buffer check-free part of the setup.
    std::unique_ptr<R> wrong = NewRenderer(Load("floattex.vefx", kFloatTexEffect), 4);
    EXPECT_EQ(log.Count("Element in particle texture stream must be of type half2", VE_LOG_ERROR), 1u);
    EXPECT_FALSE(wrong->UsesTexCoordBuffer());

    // Without a texcoord buffer in the process the draw reports the state.
    Rig rig(Load("notex2.vefx", kNoTexEffect), 4);
    ActivateCamera();
    ASSERT_TRUE(rig.system->Initialize());
    rig.Put(0, {0, 0, 0});
    rig.simulator->SetCount(1);
    rig.simulator->Update(0.1);
    // The draw reports success even though the state could not be applied; the log entry is the
    // sign that something was missing.
    EXPECT_TRUE(rig.system->Draw());
    EXPECT_EQ(log.Count("Unable to apply VeCPUBillboardParticleRenderer state.\n", VE_LOG_ERROR), 1u);
}

TEST_F(CpuBillboardRendererTest, DrawCalls)
{
    LogCapture log;
    ActivateCamera();
    Rig rig(Billboard(), 8);
    ASSERT_TRUE(rig.system->Initialize());
    for (uint32_t i = 0; i < 3; ++i)
        rig.Put(i, {0, 0, 0});
    rig.simulator->SetCount(3);
    rig.simulator->Update(0.1);

    // A null vertex buffer is an error and returns false, while a count of 0 with a valid buffer
    // below succeeds without drawing.
    EXPECT_FALSE(rig.renderer->Draw(VeGPUVertexBufferPtr(), 3));
    EXPECT_EQ(log.Count("ERROR: Unable to draw particle system.", VE_LOG_ERROR), 1u);
    // Restarts the record of device calls, so the checks below don't see those made during setup.
    StartCallLog();
    EXPECT_TRUE(rig.renderer->Draw(rig.simulator->GetVB(), 0));
    EXPECT_TRUE(Calls("ID3D10Device::Draw").empty()) << "count 0 draws nothing";
    EXPECT_TRUE(rig.system->Draw());
    const std::vector<std::string> draws = Calls("ID3D10Device::DrawIndexed");
    ASSERT_EQ(draws.size(), 1u);
    // 3 particles x 6 indices, starting at index 0 and vertex 0.
    EXPECT_EQ(draws[0], "ID3D10Device::DrawIndexed(18, 0, 0)");
    EXPECT_EQ(Calls("ID3D10Device::IASetPrimitiveTopology").back(),
              "ID3D10Device::IASetPrimitiveTopology(" + std::to_string(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST) + ")");

    // Two passes draw twice; a failing pass ends the technique.
    StartCallLog();
    EXPECT_TRUE(rig.renderer->Draw(VeString("Twice"), rig.simulator->GetVB(), 3));
    EXPECT_EQ(Calls("ID3D10Device::DrawIndexed").size(), 2u);
    // An unknown technique fails in Begin, before any pass is drawn.
    EXPECT_FALSE(rig.renderer->Draw(VeString("Missing"), rig.simulator->GetVB(), 3));
    EXPECT_EQ(log.Count("VeEffect::Begin failed", VE_LOG_ERROR), 1u);
}

TEST_F(CpuBillboardRendererTest, RedParticlesReachThePixels)
{
    ActivateCamera();
    velko_test::Target target(manager, Device());
    Rig rig(Billboard(), 16);
    VeDomainEmitter* emitter = new VeDomainEmitter;
    // A point emitter at (-0.5, 0.5): every particle's quad covers the same
    // upper-left square of the target.
    VeBoxDomain* box = new VeBoxDomain;
    box->SetCenter(VeVector3(-0.5f, 0.5f, -1));
    emitter->SetDomain(box);
    // Ten frames of 1/30 at 20 a second give about six particles, below the limit of 16.
    emitter->SetEmissionRate(NewFixedParameter(20));
    emitter->GetAttributes().Set(S::LIFETIME, NewFixedParameter(100));
    emitter->GetAttributes().Set(S::COLOR, NewFixedParameter(1, 0, 0, 1));
    emitter->GetAttributes().Set(S::SIZE, NewFixedParameter(0.25f));
    rig.simulator->AddEmitter(emitter);
    // Keeps UpdateObject simulating even if the system is not seen as visible.
    rig.system->SetUpdateWhenCulled(true);
    ASSERT_TRUE(rig.system->Initialize());
    // Frame times start at 1/30 and not at 0, so the first frame already has a step to simulate.
    for (int frame = 1; frame <= 10; ++frame)
        rig.system->UpdateObject(frame / 30.0);
    ASSERT_GT(rig.simulator->GetParticleCount(), 0u);
    target.Clear();
    ASSERT_TRUE(rig.system->Draw());
    // Clip x in [-0.75, -0.25] and y in [0.25, 0.75]: pixels 8 to 24 of 64.
    velko_test::ExpectColour(target.Pixel(16, 16), 255, 0, 0, 255);
    // Mirror positions to the right of and below the square, and one pixel close to the corner,
    // must stay clear. Together they show that the quad has the right size and place, and that y
    // is not flipped.
    velko_test::ExpectColour(target.Pixel(40, 16), 0, 0, 0, 0);
    // Prints the particles' records when the pixel is wrong and their count otherwise. It only
    // writes to stderr and doesn't affect the result.
    if (target.Pixel(40, 16)[0] != 0) {
        for (uint32_t i = 0; i < rig.simulator->GetParticleCount(); ++i) fprintf(stderr, "p %f %f %f v %f %f %f size %f life %f/%f\n", rig.Get(S::POSITION, i), rig.Get(S::POSITION, i, 1), rig.Get(S::POSITION, i, 2), rig.Get(S::VELOCITY, i), rig.Get(S::VELOCITY, i, 1), rig.Get(S::VELOCITY, i, 2), rig.Get(S::SIZE, i), rig.Get(S::LIFETIME, i), rig.Get(S::TOTAL_LIFETIME, i));
    } else fprintf(stderr, "ok count %u\n", rig.simulator->GetParticleCount());
    velko_test::ExpectColour(target.Pixel(16, 40), 0, 0, 0, 0);
    velko_test::ExpectColour(target.Pixel(4, 4), 0, 0, 0, 0);

    // Disabled: nothing new appears.
    rig.system->SetEnabled(false);
    // Turns the clock back to 0 so that the same ten frame times run forwards again.
    rig.simulator->UpdateTime(0.0);
    for (int frame = 1; frame <= 10; ++frame)
        rig.system->UpdateObject(frame / 30.0);
    target.Clear();
    // Drawing a disabled system still returns true; the cleared pixel shows that nothing was
    // drawn.
    ASSERT_TRUE(rig.system->Draw());
    velko_test::ExpectColour(target.Pixel(16, 16), 0, 0, 0, 0);
    // Unbinds the effect's shaders from the device before the rig and its effect go away.
    VeD3D10Device::SetShaders(nullptr, nullptr, nullptr);
}
