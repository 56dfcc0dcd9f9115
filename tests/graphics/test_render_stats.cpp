// The render manager's draws and frame statistics: the device calls of every
// draw kind, primitive counting per type, blocked draws and the counters of a
// whole frame.
#include "tests/graphics/d3d10_render_support.h"

namespace {

using Stats = D3D10RenderTest;
using RM = VeRenderManager;

// All ten counters.
std::vector<int32_t> Counters(VeFrameStats* stats)
{
    // Values are pushed in index order, so position i of the result is the counter with index i.
    // Tests can therefore compare all the counters at once, and a change in an unexpected one
    // fails too.
    std::vector<int32_t> values;
    for (int32_t i = 0; i < VE_FRAME_STAT_COUNT; ++i)
        values.push_back(stats->GetValue(i));
    return values;
}

// Covers the plain counter object without a device: negative increments, 32-bit wrap-around,
// rejected indices and Clear.
TEST(FrameStats, CountersAddWrapAndRefuseIndicesOutOfRange)
{
    LogCapture log;
    VeFrameStats stats;
    EXPECT_EQ(std::vector<int32_t>(VE_FRAME_STAT_COUNT, 0), Counters(&stats));
    stats.IncrementValue(VE_STAT_CLEAR_CALLS, 3);
    stats.IncrementValue(VE_STAT_CLEAR_CALLS, -1);
    EXPECT_EQ(2, stats.GetValue(VE_STAT_CLEAR_CALLS));
    // The sum must wrap instead of saturating: INT32_MAX + 1 gives INT32_MIN, and one more gives
    // INT32_MIN + 1.
    stats.IncrementValue(VE_STAT_POINT_COUNT, INT32_MAX);
    stats.IncrementValue(VE_STAT_POINT_COUNT, 2);
    EXPECT_EQ(INT32_MIN + 1, stats.GetValue(VE_STAT_POINT_COUNT));

    // The bad indices are one below the range, the first one past its end, and the largest
    // possible value.
    for (int32_t bad : {-1, (int32_t)VE_FRAME_STAT_COUNT, INT32_MAX})
    {
        log.Clear();
        stats.IncrementValue(bad, 5);
        EXPECT_EQ(0, stats.GetValue(bad));
        // Two messages are expected per index, one from IncrementValue and one from GetValue.
        // Clearing the log at the top of the loop keeps the count separate for each index.
        EXPECT_EQ(2u, log.Count("out of range", VE_LOG_ERROR)) << bad;
    }
    stats.Clear();
    EXPECT_EQ(std::vector<int32_t>(VE_FRAME_STAT_COUNT, 0), Counters(&stats));
}

// Runs one non-indexed draw per row and checks three things together: the primitive count, the
// draw-call count and the topology sent to the device.
TEST_F(Stats, PrimitivesAreCountedPerType)
{
    // One draw of n elements: stat is the counter that must rise, expected is by how much, and
    // topology is the device constant that must appear in the call log.
    struct Case
    {
        int32_t type;
        uint32_t n;
        int32_t stat;
        int32_t expected;
        int topology;
    };
    // Lists divide and drop the remainder: 7 line-list elements give 7 / 2 = 3 lines, and 36
    // triangle-list elements give 12 triangles. Strips share elements: 5 give 5 - 1 = 4 lines, and
    // 4 give 4 - 2 = 2 triangles. The short rows at the end matter because the element counts are
    // unsigned, so 0 - 1 would wrap to a huge number if it were not guarded.
    const Case cases[] = {
        {RM::POINT_LIST, 100, VE_STAT_POINT_COUNT, 100, D3D10_PRIMITIVE_TOPOLOGY_POINTLIST},
        {RM::LINE_LIST, 7, VE_STAT_LINE_COUNT, 3, D3D10_PRIMITIVE_TOPOLOGY_LINELIST},
        {RM::LINE_STRIP, 5, VE_STAT_LINE_COUNT, 4, D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP},
        {RM::TRIANGLE_LIST, 36, VE_STAT_TRIANGLE_COUNT, 12, D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST},
        {RM::TRIANGLE_STRIP, 4, VE_STAT_TRIANGLE_COUNT, 2, D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP},
        {RM::LINE_LIST_ADJ, 8, VE_STAT_LINE_COUNT, 4, D3D10_PRIMITIVE_TOPOLOGY_LINELIST_ADJ},
        {RM::LINE_STRIP_ADJ, 6, VE_STAT_LINE_COUNT, 5, D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ},
        {RM::TRIANGLE_LIST_ADJ, 7, VE_STAT_TRIANGLE_COUNT, 2, D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ},
        {RM::TRIANGLE_STRIP_ADJ, 5, VE_STAT_TRIANGLE_COUNT, 3, D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ},
        // Too few elements for one primitive add nothing.
        {RM::LINE_STRIP, 0, VE_STAT_LINE_COUNT, 0, D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP},
        {RM::LINE_STRIP_ADJ, 1, VE_STAT_LINE_COUNT, 0, D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ},
        {RM::TRIANGLE_STRIP, 2, VE_STAT_TRIANGLE_COUNT, 0, D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP},
        {RM::TRIANGLE_STRIP_ADJ, 0, VE_STAT_TRIANGLE_COUNT, 0, D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ},
    };
    VeRenderManager* rm = VeRenderManager::GetPtr();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.n << " elements");
        // The counters add up across draws, so they are cleared for each row; otherwise the exact
        // comparison below would include earlier rows.
        rm->GetFrameStats()->Clear();
        StartCallLog();
        rm->DrawNonIndexed(c.type, c.n, 3);
        VeD3D10Hooks::SetCallLogging(false);
        // Starting from all zeros and setting two entries also proves that the draw leaves the
        // other counters alone.
        std::vector<int32_t> expected(VE_FRAME_STAT_COUNT, 0);
        expected[c.stat] = c.expected;
        expected[VE_STAT_DRAWNONINDEXED_CALLS] = 1;
        EXPECT_EQ(expected, Counters(rm->GetFrameStats()));
        const std::vector<std::string> want = {"ID3D10Device::IASetPrimitiveTopology(" + std::to_string(c.topology) +
                                                   ")",
                                               "ID3D10Device::Draw(" + std::to_string(c.n) + ", 3)"};
        EXPECT_EQ(want, VeD3D10Hooks::GetCallLog());
    }
}

// Gives the arguments mostly different values so that a swapped pair shows in the call log, then
// checks which counters the four kinds of draw feed.
TEST_F(Stats, DrawKindsReachTheDeviceAndTheirCounters)
{
    VeRenderManager* rm = VeRenderManager::GetPtr();
    StartCallLog();
    rm->DrawIndexed(RM::TRIANGLE_LIST, 2, 100, 0, 36, 6, 2);
    rm->DrawIndexedInstanced(RM::TRIANGLE_LIST, 4, 100, 0, 6, 12, 2, 5);
    rm->DrawNonIndexedInstanced(RM::LINE_LIST, 4, 8, 3);
    rm->DrawAuto(RM::POINT_LIST);
    VeD3D10Hooks::SetCallLogging(false);
    // In the indexed instanced call the device receives 6 indices, 5 instances, start index 12,
    // base vertex 4 and start instance 0. In the non-indexed one it receives 4 vertices, 3
    // instances, start vertex 8 and start instance 0. The topology is set before each draw, even
    // when two draws in a row use the same one.
    const std::vector<std::string> want = {
        "ID3D10Device::IASetPrimitiveTopology(4)",
        "ID3D10Device::DrawIndexed(36, 6, 2)",
        "ID3D10Device::IASetPrimitiveTopology(4)",
        "ID3D10Device::DrawIndexedInstanced(6, 5, 12, 4, 0)",
        "ID3D10Device::IASetPrimitiveTopology(2)",
        "ID3D10Device::DrawInstanced(4, 3, 8, 0)",
        "ID3D10Device::IASetPrimitiveTopology(1)",
        "ID3D10Device::DrawAuto( )",
    };
    EXPECT_EQ(want, VeD3D10Hooks::GetCallLog());
    VeFrameStats* stats = rm->GetFrameStats();
    // Both instanced kinds count as indexed draws; DrawAuto counts nothing.
    EXPECT_EQ(3, stats->GetValue(VE_STAT_DRAWINDEXED_CALLS));
    EXPECT_EQ(0, stats->GetValue(VE_STAT_DRAWNONINDEXED_CALLS));
    // The plain draw gives 36 / 3 = 12 triangles; the instanced one gives 6 / 3 = 2 triangles for
    // each of 5 instances, which is 10.
    EXPECT_EQ(12 + 10, stats->GetValue(VE_STAT_TRIANGLE_COUNT));
    // Four line-list vertices make 2 lines, times 3 instances.
    EXPECT_EQ(6, stats->GetValue(VE_STAT_LINE_COUNT));
    EXPECT_EQ(0, stats->GetValue(VE_STAT_POINT_COUNT));
}

// Blocking suppresses the device work but not the statistics, so the counters still describe what
// was asked for. Even the topology call must be missing from the log.
TEST_F(Stats, BlockedDrawsAreCountedWithoutDeviceCalls)
{
    VeRenderManager* rm = VeRenderManager::GetPtr();
    rm->SetDrawBlocking(true);
    EXPECT_TRUE(rm->AreDrawsBlocked());
    StartCallLog();
    rm->DrawIndexed(RM::TRIANGLE_LIST, 0, 3, 0, 3, 0, 2);
    rm->DrawNonIndexed(RM::POINT_LIST, 4, 0);
    rm->DrawIndexedInstanced(RM::TRIANGLE_LIST, 0, 3, 0, 3, 0, 2, 2);
    // A triangle list is a supported DrawAuto type and passes silently; the strip on the next line
    // is refused. That is why exactly one error is expected at the end.
    rm->DrawAuto(RM::TRIANGLE_LIST);
    rm->DrawAuto(RM::TRIANGLE_STRIP);
    VeD3D10Hooks::SetCallLogging(false);
    EXPECT_TRUE(VeD3D10Hooks::GetCallLog().empty());
    EXPECT_EQ(2, rm->GetFrameStats()->GetValue(VE_STAT_DRAWINDEXED_CALLS));
    EXPECT_EQ(1, rm->GetFrameStats()->GetValue(VE_STAT_DRAWNONINDEXED_CALLS));
    // One triangle comes from the plain indexed draw and 1 x 2 instances from the instanced one.
    EXPECT_EQ(3, rm->GetFrameStats()->GetValue(VE_STAT_TRIANGLE_COUNT));
    EXPECT_EQ(4, rm->GetFrameStats()->GetValue(VE_STAT_POINT_COUNT));
    // The DrawAuto refusal is logged while blocked too.
    EXPECT_EQ(1u, log.Count("Invalid primitive type specified for a DrawAuto call. The only supported types are "
                            "point list, triangle list or line list. ",
                            VE_LOG_ERROR));
}

// Unsupported requests must stop before the device is touched, without even a topology call, and
// leave an error in the log.
TEST_F(Stats, UnsupportedDrawsOnlyLog)
{
    VeRenderManager* rm = VeRenderManager::GetPtr();
    StartCallLog();
    rm->DrawAuto(RM::LINE_STRIP_ADJ);
    rm->DrawIndexedTessellated(RM::TRIANGLE_LIST, 0, 3, 0, 3, 0, 2, 4.0f);
    // A primitive type outside the table (a script passes any number).
    rm->DrawNonIndexed(77, 3, 0);
    VeD3D10Hooks::SetCallLogging(false);
    EXPECT_TRUE(VeD3D10Hooks::GetCallLog().empty());
    EXPECT_TRUE(log.Has("Invalid primitive type specified for a DrawAuto call.", VE_LOG_ERROR));
    EXPECT_TRUE(log.Has("DrawIndexedTessellated is not currently supported in D3D10 API and should not be used!",
                        VE_LOG_ERROR));
    EXPECT_TRUE(log.Has("Invalid primitive type for a draw call.", VE_LOG_ERROR));
    // The draw with type 77 still counts as a call, though it adds no primitives, because its type
    // maps to no primitive counter.
    EXPECT_EQ(1, rm->GetFrameStats()->GetValue(VE_STAT_DRAWNONINDEXED_CALLS));
    EXPECT_EQ(0, rm->GetFrameStats()->GetValue(VE_STAT_TRIANGLE_COUNT));
}

// Plays a small frame from BeginScene to EndScene and compares the counters as a whole, so the
// expected list depends on the numeric order of the statistics indices.
TEST_F(Stats, AFrameOfKnownCallsGivesExactCounters)
{
    VeRenderManager* rm = VeRenderManager::GetPtr();
    auto target = RenderTarget(64, 64);
    auto depth = DepthTarget(64, 64);
    VeGPURenderableResourceViewPtr color = ColorView(target);
    rm->BeginScene();
    rm->SetRenderTargets(1, &color, DepthView(depth));
    rm->Clear(true, true, true, 0);
    rm->DrawIndexed(RM::TRIANGLE_LIST, 0, 24, 0, 36, 0, 2);
    rm->DrawIndexed(RM::TRIANGLE_STRIP, 0, 10, 0, 10, 0, 2);
    rm->DrawNonIndexed(RM::LINE_LIST, 10, 0);
    rm->DrawNonIndexed(RM::POINT_LIST, 7, 0);
    rm->DrawNonIndexedInstanced(RM::TRIANGLE_LIST, 6, 0, 4);
    // Unbinding counts as a target switch as well, which makes 2 together with the bind at the
    // start of the frame.
    rm->SetRenderTargets(0, nullptr, VeGPUDepthStencilResourceViewPtr());
    // A clear with all three flags off has nothing to clear but is still counted, hence 2 clears.
    rm->Clear(false, false, false, 0);
    rm->EndScene();
    // Triangles are 36 / 3 = 12 from the list, 10 - 2 = 8 from the strip, and 6 / 3 x 4 instances
    // = 8 from the instanced draw. Lines are 10 / 2 = 5. The instanced non-indexed draw is entered
    // under the indexed draws, which gives 3 there and leaves 2 non-indexed.
    const std::vector<int32_t> expected = {
        7,           // points
        5,           // lines
        12 + 8 + 8,  // triangles
        3,           // indexed and instanced draws
        2,           // non-indexed draws
        2,           // clears
        0, 0, 0,     // buffer locks
        2,           // target switches
    };
    EXPECT_EQ(expected, Counters(rm->GetFrameStats()));
    rm->GetFrameStats()->Clear();
    EXPECT_EQ(std::vector<int32_t>(VE_FRAME_STAT_COUNT, 0), Counters(rm->GetFrameStats()));
}

// A platform without draws of its own: the base behaviour.
struct BareRenderManager : VeRenderManager
{
};

// Calls the base class directly: operations it does not implement must log an error and return
// null where they return something, while the clear values work without any platform code.
TEST_F(Stats, TheBaseManagerReportsWhatItLacks)
{
    LogCapture capture;
    BareRenderManager bare;
    bare.DrawIndexedInstanced(RM::TRIANGLE_LIST, 0, 3, 0, 3, 0, 2, 2);
    bare.DrawNonIndexedInstanced(RM::TRIANGLE_LIST, 3, 0, 2);
    EXPECT_EQ(nullptr, bare.CreateOcclusionQuery());
    EXPECT_EQ(nullptr, bare.CreateSOStatisticsQuery());
    EXPECT_EQ(nullptr, bare.CreateGPUPerformanceCounter(0));
    EXPECT_EQ(nullptr, bare.CreateRenderingPredicate(0, false));
    bare.SetPredication(nullptr, true);
    // The empty search text matches any error, so this is the total. Seven calls were made but
    // only six log, because switching predication off with a null predicate is valid on the base
    // too.
    EXPECT_EQ(6u, capture.Count("", VE_LOG_ERROR));
    for (const char* text : {"DrawIndexedInstanced() not implemented for this API!\n",
                             "DrawNonIndexedInstanced() not implemented for this API!\n",
                             "Occlusion queries not implemented for this API",
                             "Stream out statistics queries not implemented for this API",
                             "GPU Performance counters not implemented for this API",
                             "Rendering predicates not implemented for this API"})
        EXPECT_TRUE(capture.Has(text, VE_LOG_ERROR)) << text;
    // Only a non-null pointer is needed to get the error. The object behind it is not a predicate,
    // so the base must not dereference it.
    bare.SetPredication(reinterpret_cast<VeRenderingPredicate*>(&bare), true);
    EXPECT_TRUE(capture.Has("Predication is not supported by this API!", VE_LOG_ERROR));

    // Clear values are kept by the base.
    bare.SetClearColor(VeVector4(0.25f, 0.5f, 0.75f, 1.0f));
    bare.SetClearDepth(0.5f);
    bare.SetClearStencil(9);
    // The z component is the third one, the blue value of 0.75 set above.
    EXPECT_EQ(0.75f, bare.GetClearColor().z);
    EXPECT_EQ(0.5f, bare.GetClearDepth());
    EXPECT_EQ(9, bare.GetClearStencil());
}

}  // namespace
