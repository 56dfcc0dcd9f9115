// The particle simulator base: the attribute layout from effects loaded for
// real, time, the sort buffer and the camera-distance sort, warm-up, the
// settings' refusals, and emitters and actions.

#include "particle_system_support.h"

#include <algorithm>
#include <random>

#include "tests/graphics/log_capture.h"

namespace {

using velko_test::CountingAction;
using velko_test::CountingEmitter;
using velko_test::Deletions;
using velko_test::RecordingSimulator;
typedef VeParticleSimulator S;

class ParticleLayoutTest : public velko_test::ParticleEffectTest
{
};

// One stream declaration and the layout it must give. An attribute lies either in the vertex
// described by the stream or in a separate record for what the stream lacks.
struct LayoutCase
{
    const char* name;
    const char* stream;  // null: no "particles" stream; "": no effect at all
    uint32_t vertexSize;
    uint32_t bytesPerParticle;
    // Offset of each attribute, and whether the stream carries it.
    int offsets[S::NUM_ATTRIBUTES];
    bool inStream[S::NUM_ATTRIBUTES];
    // Null means that the layout must succeed; otherwise building must fail with this error, and
    // the sizes and offsets of the row are not looked at.
    const char* message;
};

// In the first row the stream takes 12 + 16 + 16 = 44 bytes. Old position, rotation, velocity and
// the two frame values are missing from it, so they fill the record at 0, 12, 28, 40 and 44, up to
// 48, and 44 + 48 = 92. In the row that is refused, seven float4 elements make the 112 bytes that
// the message names.
const LayoutCase kLayouts[] = {
    {"position, colour, time and size", "float3 PsPosition, float4 PsColor, float4 PsTimeAndSize", 44, 92,
     {0, 0, 12, 28, 12, 28, 32, 36, 40, 40, 44},
     {true, false, false, false, true, true, true, true, true, false, false}, nullptr},
    {"all seven in another order",
     "float4 PsColor, float2 PsTexFrameID, float3 PsVelocity, float4 PsTimeAndSize, float3 PsOldPosition, "
     "float4 PsRotation, float3 PsPosition",
     92, 92, {80, 52, 64, 24, 0, 36, 40, 44, 48, 16, 20},
     {true, true, true, true, true, true, true, true, true, true, true}, nullptr},
    {"position alone", "float3 PsPosition", 12, 92, {0, 0, 12, 28, 40, 56, 60, 64, 68, 72, 76},
     {true, false, false, false, false, false, false, false, false, false, false}, nullptr},
    {"an element of another name", "float3 PsPosition, float4 Extra", 28, 108,
     {0, 0, 12, 28, 40, 56, 60, 64, 68, 72, 76},
     {true, false, false, false, false, false, false, false, false, false, false}, nullptr},
    {"larger than a particle",
     "float4 PsPosition, float4 PsColor, float4 PsRotation, float4 PsTimeAndSize, float4 A, float4 B, float4 C", 0,
     0, {}, {}, "Particle attribute stream does not fit the particle record: 112"},
    {"no particles stream", nullptr, 0, 0, {}, {}, "Effect doesn't have a particle attribute stream (particles)"},
    {"no effect", "", 0, 0, {}, {}, "Effect doesn't have a particle attribute stream (particles)"},
};

// The squared distances given, with the indices sorted farthest first.
std::vector<int> SortedIndices(RecordingSimulator& simulator, const std::vector<float>& distances)
{
    // The maximum is set first because changing it empties the simulator and does not resize the
    // buffer. SetSort must then make room for all the distances, also when sorting was already on
    // from an earlier call.
    simulator.SetMaxParticles((uint32_t)distances.size());
    simulator.SetSort(true);
    simulator.SetCount((uint32_t)distances.size());
    for (size_t i = 0; i < distances.size(); ++i)
        simulator.GetSortBuffer()[i].distanceSquared = distances[i];
    simulator.SortByCameraDistance();
    std::vector<int> indices;
    for (size_t i = 0; i < distances.size(); ++i)
        indices.push_back(simulator.GetSortBuffer()[i].index);
    return indices;
}

}  // namespace

// Checks the offsets, sizes and strides computed from a loaded effect, and that a layout which
// cannot be built makes Initialize fail too.
TEST_F(ParticleLayoutTest, LayoutFromTheParticlesStream)
{
    int n = 0;
    for (const LayoutCase& c : kLayouts)
    {
        SCOPED_TRACE(c.name);
        RecordingSimulator simulator;
        // Only the empty string leaves the simulator without an effect. A null stream still loads
        // one, but without the stream the simulator looks for.
        if (!c.stream || *c.stream)
        {
            // The parameter here and the second stream below are decoys. The other stream also has
            // a PsPosition, so picking a stream by anything but its name would let the null row
            // succeed.
            std::string text = "Float gUnused(1)\n";
            if (c.stream)
                text += std::string("Stream particles { ") + c.stream + " }\n";
            text += "Stream other { float3 PsPosition }\n";
            // The running number gives each row its own file name, so no row loads the effect of
            // another.
            simulator.SetEffect(Load("layout" + std::to_string(n++) + ".vefx", text));
        }
        // Capturing starts after the effect is loaded, so the check for an empty log covers the
        // layout step alone.
        LogCapture log;
        const bool built = simulator.BuildAttributeLayout();
        if (c.message)
        {
            EXPECT_FALSE(built);
            EXPECT_EQ(log.Count(c.message, VE_LOG_ERROR), 1u) << c.message;
            // The message has been counted by now, so anything that Initialize logs cannot upset
            // that count.
            simulator.useBaseInitialize = true;
            EXPECT_FALSE(simulator.Initialize());
            continue;
        }
        ASSERT_TRUE(built);
        EXPECT_TRUE(log.lines.empty());
        EXPECT_EQ(simulator.GetVertexSize(), c.vertexSize);
        EXPECT_EQ(simulator.GetRecordSize(), S::PARTICLE_BYTES - c.vertexSize);
        EXPECT_EQ(simulator.GetBytesPerParticle(), c.bytesPerParticle);
        for (uint32_t a = 0; a < S::NUM_ATTRIBUTES; ++a)
        {
            const VeParticleAttributeLayout& entry = simulator.GetAttributeLayout(a);
            EXPECT_EQ(entry.inStream, c.inStream[a]) << S::ATTRIBUTE_NAMES[a];
            EXPECT_EQ(entry.offset, (uint32_t)c.offsets[a]) << S::ATTRIBUTE_NAMES[a];
            EXPECT_EQ(entry.size, S::ATTRIBUTE_SIZES[a]) << S::ATTRIBUTE_NAMES[a];
            EXPECT_EQ(entry.stride, c.inStream[a] ? c.vertexSize : S::PARTICLE_BYTES - c.vertexSize)
                << S::ATTRIBUTE_NAMES[a];
            // Building the layout settles where attributes lie but attaches no memory to them.
            EXPECT_EQ(entry.base, nullptr);
        }
    }
}

// Three vectors of 12 bytes, two of 16 and six single values of 4 make 36 + 32 + 24 = 92. The name
// tables are indexed by the same enumeration, and several attributes can share one stream element,
// as size does with the times.
TEST(ParticleSimulatorTest, AttributeTables)
{
    uint32_t total = 0;
    for (uint32_t size : S::ATTRIBUTE_SIZES)
        total += size;
    EXPECT_EQ(total, 92u);
    EXPECT_STREQ(S::ATTRIBUTE_NAMES[S::TOTAL_LIFETIME], "TotalLifetime");
    EXPECT_STREQ(S::ATTRIBUTE_NAMES[S::ID], "ID");
    EXPECT_STREQ(S::ELEMENT_NAMES[S::SIZE], "PsTimeAndSize");
    EXPECT_STREQ(S::ELEMENT_NAMES[S::ID], "PsTexFrameID");
}

// Only a time smaller than the last one empties the simulator. The repeated 2.0 keeps all seven
// particles, and going from 3.5 to 1.0 drops them.
TEST(ParticleSimulatorTest, TimeGoingBackEmpties)
{
    const struct
    {
        double time;
        uint32_t count;
    } steps[] = {{2.0, 7}, {2.0, 7}, {3.5, 7}, {1.0, 0}};
    RecordingSimulator simulator;
    simulator.SetMaxParticles(10);
    // Sets the last time to 2.0, so that the first step of the table is a repeated time and not a
    // forward one.
    EXPECT_TRUE(simulator.UpdateTime(2.0));
    for (const auto& step : steps)
    {
        // Makes sure that there are particles before each step; otherwise a count of 0 afterwards
        // would prove nothing.
        simulator.SetCount(simulator.GetNumParticles() ? simulator.GetNumParticles() : 7);
        EXPECT_TRUE(simulator.UpdateTime(step.time));
        EXPECT_EQ(simulator.GetNumParticles(), step.count) << step.time;
        EXPECT_EQ(simulator.GetLastTime(), step.time);
    }
    EXPECT_TRUE(simulator.updates.empty() && simulator.runs.empty()) << "nothing is simulated";
}

// The sort buffer is sized when sorting is switched on or buffers are allocated, not when the
// maximum changes. In between, the two sizes can differ, and sorting has to cope with that.
TEST(ParticleSimulatorTest, SortBufferFollowsMaxParticles)
{
    RecordingSimulator simulator;
    EXPECT_EQ(simulator.GetMaxParticles(), 0u);
    EXPECT_EQ(simulator.GetSimulationSkip(), 1u);
    EXPECT_EQ(simulator.GetBoundingBoxSkip(), 1u);
    EXPECT_EQ(simulator.GetWarmUpTime(), 0.0f);
    EXPECT_FALSE(simulator.GetSort());

    simulator.SetMaxParticles(10);
    EXPECT_TRUE(simulator.SetSort(true));
    EXPECT_EQ(simulator.GetSortBufferSize(), 10u);
    simulator.SetCount(5);
    simulator.SetMaxParticles(300);
    EXPECT_EQ(simulator.GetNumParticles(), 0u) << "a new maximum empties the simulator";
    // Still the old size: the new maximum takes effect on the buffer at the next allocation.
    EXPECT_EQ(simulator.GetSortBufferSize(), 10u);
    simulator.useBaseInitialize = true;
    LogCapture log;
    // Initialize fails for want of an effect, yet the buffer has grown to 300 afterwards, so the
    // allocation must not depend on the layout succeeding.
    EXPECT_FALSE(simulator.Initialize()) << "no effect";
    ASSERT_EQ(simulator.GetSortBufferSize(), 300u);
    // Every pair of the new buffer is there (ASan reports a short one).
    for (uint32_t i = 0; i < 300; ++i)
        simulator.GetSortBuffer()[i] = {(float)i, 0};

    // A count beyond a buffer made before MaxParticles grew sorts only the
    // buffer's pairs.
    simulator.SetMaxParticles(1000);
    // The count is now 1000 while the buffer still has 300 pairs. Sorting by the count alone would
    // run past its end.
    simulator.SetCount(1000);
    simulator.SortByCameraDistance();
    // The distances written were 0 to 299, so the largest one must have moved to the front.
    EXPECT_EQ(simulator.GetSortBuffer()[0].distanceSquared, 299.0f);

    EXPECT_TRUE(simulator.SetSort(false));
    EXPECT_EQ(simulator.GetSortBuffer(), nullptr);
    // With sorting off there is no buffer, and the call must simply do nothing.
    simulator.SortByCameraDistance();
    EXPECT_TRUE(simulator.AllocateBuffers());
}

// Order is checked against std::sort and the indices are checked to be a permutation, over sizes
// from 2 to 5000.
TEST(ParticleSimulatorTest, SortsFarthestFirst)
{
    RecordingSimulator simulator;
    // The largest distance, 5, is at index 1, then 3 at index 2, then 1 at index 0.
    EXPECT_EQ(SortedIndices(simulator, {1, 5, 3}), (std::vector<int>{1, 2, 0}));

    // The fixed seed makes a failure repeatable.
    std::mt19937 generator(99);
    std::uniform_real_distribution<float> unit(0.0f, 100.0f);
    for (size_t n : {2, 3, 10, 257, 5000})
    {
        std::vector<float> distances;
        // Places 3, 10, 17 and so on get the same distance of 50. Ties may come out in any order,
        // so the checks below compare distances and not the indices themselves.
        for (size_t i = 0; i < n; ++i)
            distances.push_back(i % 7 == 3 ? 50.0f : unit(generator));
        const std::vector<int> indices = SortedIndices(simulator, distances);
        std::vector<float> expected = distances;
        std::sort(expected.begin(), expected.end(), std::greater<float>());
        // Marks the indices already met. An index that appears twice means that another particle
        // was lost and would not be drawn.
        std::vector<bool> seen(n, false);
        for (size_t i = 0; i < n; ++i)
        {
            // Has to stop the test, because the index is used to address two vectors right after.
            ASSERT_TRUE(indices[i] >= 0 && (size_t)indices[i] < n);
            EXPECT_FALSE(seen[indices[i]]) << "index " << indices[i] << " twice";
            seen[indices[i]] = true;
            // Looks the distance up through the index, while the next check reads the one stored
            // in the pair. Both must agree, or index and distance were separated while being
            // moved.
            EXPECT_EQ(distances[indices[i]], expected[i]) << "place " << i << " of " << n;
            EXPECT_EQ(simulator.GetSortBuffer()[i].distanceSquared, expected[i]);
        }
    }

    // With 300 equal keys any order is correct, so the indices are sorted first and then only
    // checked to be 0 to 299, each once.
    const std::vector<int> equal = SortedIndices(simulator, std::vector<float>(300, 4.0f));
    std::vector<int> sorted = equal;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(sorted[i], i);
}

// Runs the distance step and the sort together on positions supplied by the test, without an
// effect or allocated attribute memory.
TEST(ParticleSimulatorTest, CameraDistancesComeFromPositions)
{
    RecordingSimulator simulator;
    simulator.SetMaxParticles(3);
    simulator.SetSort(true);
    // Measured from the origin, the squared distances are 1, 9 and 4, which gives the order 1, 2,
    // 0.
    float positions[3][3] = {{0, 0, 1}, {0, 3, 0}, {2, 0, 0}};
    // Position laid out by hand: three floats per particle.
    VeParticleAttributeLayout& position = const_cast<VeParticleAttributeLayout&>(simulator.GetAttributeLayout(0));
    position.base = (uint8_t*)positions;
    position.stride = 12;
    simulator.SetCount(3);
    simulator.ComputeCameraDistances(VePoint3(0, 0, 0));
    simulator.SortByCameraDistance();
    EXPECT_EQ(simulator.GetSortBuffer()[0].index, 1);
    EXPECT_EQ(simulator.GetSortBuffer()[0].distanceSquared, 9.0f);
    EXPECT_EQ(simulator.GetSortBuffer()[1].index, 2);
    EXPECT_EQ(simulator.GetSortBuffer()[2].index, 0);
    // The array is declared after the simulator and is gone before it, so the pointer is cleared
    // to keep the simulator's destructor from seeing it.
    position.base = nullptr;
}

// The expected times are the multiples of 1/30 from zero up to the warm-up time. For 0.05 that
// includes 1/30 (about 0.033) but not 2/30 (about 0.067), so there are two runs; a warm-up of zero
// still gives one.
TEST(ParticleSimulatorTest, WarmUpRunsFromBeforeZero)
{
    const struct
    {
        float warmUp;
        std::vector<double> runs;
    } cases[] = {{0.05f, {0.0, 1.0 / 30.0}}, {0.0f, {0.0}}, {0.1f, {0.0, 1.0 / 30.0, 2.0 / 30.0, 3.0 / 30.0}}};
    for (const auto& c : cases)
    {
        RecordingSimulator simulator;
        simulator.SetMaxParticles(4);
        // Particles present beforehand, so that the final count of 0 shows a real change.
        simulator.SetCount(4);
        simulator.SetWarmUpTime(c.warmUp);
        simulator.WarmUp();
        EXPECT_EQ(simulator.runs, c.runs) << c.warmUp;
        // The clock must be back at zero. If it stayed at the end of the warm-up, a first update
        // at time 0 would count as going back.
        EXPECT_EQ(simulator.GetLastTime(), 0.0);
        EXPECT_EQ(simulator.GetNumParticles(), 0u);
    }
}

// The simulation skip accepts 1 to 16. A refused value returns false and leaves the earlier
// setting in force.
TEST(ParticleSimulatorTest, SettingsRefuseWhatTheRingCannotHold)
{
    RecordingSimulator simulator;
    EXPECT_TRUE(simulator.SetSimulationSkip(16));
    EXPECT_FALSE(simulator.SetSimulationSkip(0));
    EXPECT_FALSE(simulator.SetSimulationSkip(17));
    EXPECT_EQ(simulator.GetSimulationSkip(), 16u);
    EXPECT_TRUE(simulator.SetBoundingBoxSkip(3));
    EXPECT_FALSE(simulator.SetBoundingBoxSkip(0));
    EXPECT_EQ(simulator.GetBoundingBoxSkip(), 3u);
}

// The simulator deletes what it has accepted and sets itself as the owner's link; what it refuses
// stays untouched with the caller.
TEST(ParticleSimulatorTest, EmittersAndActionsAreOwned)
{
    // Declared outside the inner scope, since the emitters and actions count themselves here while
    // the simulator is being destroyed.
    Deletions deletions;
    LogCapture log;
    // Also created outside, because it will be the one action too many and must survive the
    // simulator.
    CountingAction* extra = new CountingAction(&deletions);
    {
        RecordingSimulator simulator;
        EXPECT_FALSE(simulator.AddEmitter(nullptr));
        EXPECT_EQ(log.Count("Emitter is NULL!", VE_LOG_ERROR), 1u);
        EXPECT_FALSE(simulator.AddAction(nullptr));
        EXPECT_EQ(log.Count("ERROR: action is NULL!", VE_LOG_ERROR), 1u);

        CountingEmitter* emitter = new CountingEmitter(&deletions);
        EXPECT_TRUE(simulator.AddEmitter(emitter));
        EXPECT_EQ(emitter->GetSimulator(), &simulator);
        // Fills the simulator to its limit of 128, so that the next action is the first to be
        // refused.
        for (uint32_t i = 0; i < S::MAX_ACTIONS; ++i)
        {
            CountingAction* action = new CountingAction(&deletions);
            ASSERT_TRUE(simulator.AddAction(action));
            EXPECT_EQ(action->GetSimulator(), &simulator);
        }
        EXPECT_FALSE(simulator.AddAction(extra));
        EXPECT_EQ(log.Count("Too many particle actions (at most 128)", VE_LOG_ERROR), 1u);
        // A refused action must not keep a link to a simulator that will be destroyed before it.
        EXPECT_EQ(extra->GetSimulator(), nullptr);
        EXPECT_EQ(simulator.GetNumActions(), S::MAX_ACTIONS);
        EXPECT_EQ(simulator.GetNumEmitters(), 1u);
    }
    // Read only after the scope has closed, when the simulator's destructor has run.
    EXPECT_EQ(deletions.emitters, 1);
    EXPECT_EQ(deletions.actions, (int)S::MAX_ACTIONS);
    // Deleting it here is the caller's duty. The total then rises by exactly one, which shows that
    // the simulator had not deleted it already.
    delete extra;
    EXPECT_EQ(deletions.actions, (int)S::MAX_ACTIONS + 1);
}
