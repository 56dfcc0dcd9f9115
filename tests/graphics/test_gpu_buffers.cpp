// Buffer sizes, bind flags and statistics, the vertex-size override, and the
// refusal of views.
#include "gpu_test_support.h"

namespace {

// Creates vertex, index and constant buffers through the manager of the GPUTest fixture and checks
// what they report and what they add to the statistics. Those totals are shared, so they are
// compared with values taken beforehand and not with fixed numbers. The counted pointers own the
// buffers: assigning an empty one drops the buffer and takes it out of the totals. A LogCapture is
// made right before the step whose lines it should hold.
typedef VeGPUResource R;

// Describes one 4-byte element at offset 0. Passing a resourceType other than the default produces
// the mismatch that BuffersRefuseEveryView needs.
VeGPUResourceViewDescription BufferView(int32_t viewType, int32_t resourceType = R::GPU_RESOURCE_BUFFER)
{
    VeGPUResourceDescription range;
    range.Buffer.nElementOffset = 0;
    range.Buffer.nElementWidth = 4;
    return VeGPUResourceViewDescription(viewType, VE_FORMAT_R32_FLOAT, resourceType, range);
}

}  // namespace

TEST_F(GPUTest, BufferSizesBindFlagsAndStatistics)
{
    const VeCountedPtr<VeMemoryBuffer> none;
    // size is element size times count: 32 * 24 = 768 for vertices, 2 * 36 = 72 for indices, 64
    // for constants. countStat names the count statistic; the size statistic is taken to be the
    // one right after it.
    struct Case
    {
        const char* what;
        uint32_t bindFlags;  // asked for (vertex buffers only)
        uint32_t expectedBind;
        uint32_t size;
        int32_t countStat;
        bool renderable;
    } cases[] = {
        {"vertex", R::BIND_VERTEX_BUFFER, R::BIND_VERTEX_BUFFER, 768, VE_STAT_VBCOUNT, false},
        {"vertex", R::BIND_STREAM_OUTPUT, R::BIND_VERTEX_BUFFER | R::BIND_STREAM_OUTPUT, 768, VE_STAT_VBCOUNT, false},
        {"vertex", R::BIND_RENDER_TARGET, R::BIND_VERTEX_BUFFER | R::BIND_RENDER_TARGET, 768, VE_STAT_VBCOUNT, true},
        {"index", 0, R::BIND_INDEX_BUFFER, 72, VE_STAT_IBCOUNT, false},
        {"constant", 0, R::BIND_CONSTANT_BUFFER, 64, VE_STAT_CBCOUNT, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.what << " " << c.bindFlags);
        VeGPUResourceStats before = Stats();
        VeCountedPtr<VeGPUBuffer> buffer;
        // The first letter of what picks the creation call, so new rows need a name starting with
        // v, i or c.
        if (c.what[0] == 'v')
            buffer = manager->CreateResourceVertex(R::GPU_RESOURCE_DYNAMIC, 32, 24, none, c.bindFlags);
        else if (c.what[0] == 'i')
            buffer = manager->CreateResourceIndex(R::GPU_RESOURCE_DYNAMIC, 2, 36, none);
        else
            buffer = manager->CreateConstantBuffer(R::GPU_RESOURCE_DYNAMIC, 64, none, false);
        ASSERT_TRUE(buffer.IsValid());
        EXPECT_EQ(buffer->GetType(), R::GPU_RESOURCE_BUFFER);
        // The buffer's own kind is added to the flags asked for: a request for stream output alone
        // still yields a vertex buffer.
        EXPECT_EQ(buffer->GetBindFlags(), c.expectedBind);
        EXPECT_EQ(buffer->GetBufferSize(), c.size);
        EXPECT_EQ(buffer->IsVertexBuffer(), c.what[0] == 'v');
        EXPECT_EQ(buffer->IsIndexBuffer(), c.what[0] == 'i');
        // Goes through every statistic, so a change in an unrelated one fails too. The
        // render-target row counts twice: 1 and 768 under vertex buffers, and again under
        // renderables.
        for (int32_t i = 0; i < VE_RESOURCE_STAT_COUNT; ++i)
        {
            uint32_t added = 0;
            if (i == c.countStat || (c.renderable && i == VE_STAT_RENDERABLECOUNT))
                added = 1;
            // Relies on each size statistic directly following its count in the enumeration.
            if (i == c.countStat + 1 || (c.renderable && i == VE_STAT_RENDERABLESIZE))
                added = c.size;
            EXPECT_EQ(Stats().GetValue(i), before.GetValue(i) + added) << "statistic " << i;
        }
        // Drops the only reference, after which every total must be back at its starting value.
        buffer = VeCountedPtr<VeGPUBuffer>();
        for (int32_t i = 0; i < VE_RESOURCE_STAT_COUNT; ++i)
            EXPECT_EQ(Stats().GetValue(i), before.GetValue(i)) << "statistic " << i;
    }
}

TEST_F(GPUTest, OverridingTheVertexSizeRecountsTheVertices)
{
    VeGPUVertexBufferPtr buffer =
        manager->CreateResourceVertex(R::GPU_RESOURCE_STATIC, 32, 24, VeCountedPtr<VeMemoryBuffer>());
    ASSERT_TRUE(buffer.IsValid());
    EXPECT_EQ(buffer->GetVertexSize(), 32u);
    EXPECT_EQ(buffer->GetNumVertices(), 24u);
    // The buffer keeps its 768 bytes and only the division changes: 768 / 16 = 48.
    buffer->OverrideVertexSize(16);
    EXPECT_EQ(buffer->GetNumVertices(), 48u);
    // 768 / 100 leaves a remainder of 68 bytes, and the count is rounded down to 7.
    buffer->OverrideVertexSize(100);
    EXPECT_EQ(buffer->GetVertexSize(), 100u);
    EXPECT_EQ(buffer->GetNumVertices(), 7u);
    EXPECT_EQ(buffer->GetBufferSize(), 768u);

    LogCapture log;
    // Zero cannot divide the buffer size, so it is refused with one error, and the size of 100 and
    // count of 7 stay.
    buffer->OverrideVertexSize(0);
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].second, VE_LOG_ERROR);
    EXPECT_EQ(buffer->GetVertexSize(), 100u);
    EXPECT_EQ(buffer->GetNumVertices(), 7u);

    // Statistics leave with the buffer size, whatever the vertex size.
    const uint32_t size = Stats().GetValue(VE_STAT_VBSIZE);
    // The vertex size is still 100 here, so subtracting 7 * 100 = 700 would leave 68 bytes in the
    // total; the full 768 must go.
    buffer = VeGPUVertexBufferPtr();
    EXPECT_EQ(Stats().GetValue(VE_STAT_VBSIZE), size - 768);
}

TEST_F(GPUTest, BuffersRefuseEveryView)
{
    // Carries the bind flags for all three kinds of view, so a refusal cannot be put down to a
    // missing flag.
    VeGPUVertexBufferPtr buffer =
        manager->CreateResourceVertex(R::GPU_RESOURCE_DYNAMIC, 16, 4, VeCountedPtr<VeMemoryBuffer>(),
                                      R::BIND_SHADER_RESOURCE | R::BIND_RENDER_TARGET | R::BIND_DEPTH_STENCIL);
    ASSERT_TRUE(buffer.IsValid());
    // messages lists the expected lines in order. The first two cases stop at validation with one
    // line; the others get past it, so the failed creation logs a line and the getter adds a
    // second.
    struct Case
    {
        int32_t viewType;
        int32_t resourceType;
        std::vector<const char*> messages;
    } cases[] = {
        {VE_DEPTH_STENCIL_VIEW, R::GPU_RESOURCE_BUFFER, {"Buffers only support sampling or render target views."}},
        {VE_SAMPLING_VIEW, R::GPU_RESOURCE_TEXTURE_2D_ARRAY,
         {"View's resource type does not match actual resource type."}},
        {VE_SAMPLING_VIEW, R::GPU_RESOURCE_BUFFER,
         {"View creation is not yet supported for buffers.", "Sampling view creation failed."}},
        {VE_RENDERABLE_VIEW, R::GPU_RESOURCE_BUFFER,
         {"View creation is not supported for this class of buffer.", "Renderable view creation failed."}},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        const VeGPUResourceViewDescription d = BufferView(c.viewType, c.resourceType);
        bool made;
        if (c.viewType == VE_SAMPLING_VIEW)
            made = buffer->GetSamplingView(d).IsValid();
        else if (c.viewType == VE_RENDERABLE_VIEW)
            made = buffer->GetRenderableView(d).IsValid();
        else  // buffers have no depth-stencil getter: the validation itself
            made = buffer->ValidateViewDescription(d);
        EXPECT_FALSE(made);
        // Has to be an ASSERT, since the loop below indexes log.lines by the number of messages.
        ASSERT_EQ(log.lines.size(), c.messages.size()) << c.viewType;
        for (size_t i = 0; i < c.messages.size(); ++i)
            EXPECT_NE(log.lines[i].first.find(c.messages[i]), std::string::npos) << log.lines[i].first;
    }
    LogCapture log;
    // The default view takes a path with its own message, worded slightly differently from the one
    // in the table.
    EXPECT_FALSE(buffer->GetDefaultSamplingView().IsValid());
    EXPECT_TRUE(log.Has("View creation not yet supported for buffers.", VE_LOG_ERROR));
    // None of the refused requests may leave an entry among the buffer's views.
    EXPECT_TRUE(buffer->GetExistingViews().IsEmpty());
}
