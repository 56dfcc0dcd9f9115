// The resource base: map permissions, usage queries, allocation numbers, the
// statistics counters and what a resource does about views that outlive it.
#include "gpu_test_support.h"

namespace {

// A resource with no API part and no statistics.
struct PlainResource : VeGPUResource
{
    // The base takes the bind flags before the behaviour, the reverse of the order here. These are
    // plain integers, so a mix-up would still compile.
    PlainResource(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccess)
        : VeGPUResource(GPU_RESOURCE_UNKNOWN, bindFlags, behavior, cpuAccess)
    {
    }
    // There is no API object to free or unmap, so these report success without doing anything.
    bool Destroy() override { return true; }
    int64_t GetHandle() const override { return 0; }
    bool Unmap() override { return true; }
    VeGPUSamplingResourceViewPtr GetDefaultSamplingView() override { return VeGPUSamplingResourceViewPtr(); }

protected:
    // No views can be made from this type; tests that need them use a texture.
    VeGPUSamplingResourceView* CreateSamplingView(const VeGPUResourceViewDescription&) override { return nullptr; }
    VeGPURenderableResourceView* CreateRenderableView(const VeGPUResourceViewDescription&) override
    {
        return nullptr;
    }
};

// The refusal texts as they are logged. The table below points at them, so a change of wording in
// the resource code has to be repeated here.
const char* const kStatic = "Non-dynamic resources may not be mapped.";
const char* const kNotReadable = "Attempted readable lock on a non-CPU-readable resource.";
const char* const kNotWritable = "Attempted writeable lock on a non-CPU-writable resource.";

}  // namespace

// The table fixes the order of the checks. A static resource is refused first, whatever its access
// flags. After that a map that reads needs one of the two read flags, and a map that writes needs
// the write flag. MAP_READ_WRITE needs both: with write access alone it is refused as not
// readable, with read access alone as not writable.
TEST(GPUResource, MapPermissionFollowsBehaviourAndCPUAccess)
{
    typedef VeGPUResource R;
    // Full CPU access, so that in the static rows the behaviour is the one thing left to refuse.
    const uint32_t all = R::CPU_ACCESS_READ | R::CPU_ACCESS_WRITE | R::CPU_ACCESS_PERFORMANT_READ;
    struct Case
    {
        int32_t behavior;
        uint32_t access;
        int32_t mapType;
        const char* refusal;  // null: allowed
    } cases[] = {
        {R::GPU_RESOURCE_STATIC, all, R::MAP_READ, kStatic},
        {R::GPU_RESOURCE_STATIC, all, R::MAP_WRITE, kStatic},
        {R::GPU_RESOURCE_STATIC, all, R::MAP_READ_WRITE, kStatic},
        {R::GPU_RESOURCE_STATIC, all, R::MAP_WRITE_DISCARD, kStatic},
        {R::GPU_RESOURCE_STATIC, all, R::MAP_WRITE_NO_OVERWRITE, kStatic},
        {R::GPU_RESOURCE_DYNAMIC, R::CPU_ACCESS_READ, R::MAP_READ, nullptr},
        {R::GPU_RESOURCE_DYNAMIC, R::CPU_ACCESS_READ, R::MAP_READ_WRITE, kNotWritable},
        {R::GPU_RESOURCE_DYNAMIC, R::CPU_ACCESS_READ, R::MAP_WRITE_DISCARD, kNotWritable},
        {R::GPU_RESOURCE_DYNAMIC, R::CPU_ACCESS_PERFORMANT_READ | R::CPU_ACCESS_WRITE, R::MAP_READ, nullptr},
        {R::GPU_RESOURCE_DYNAMIC, R::CPU_ACCESS_PERFORMANT_READ | R::CPU_ACCESS_WRITE, R::MAP_WRITE, nullptr},
        {R::GPU_RESOURCE_DYNAMIC, R::CPU_ACCESS_PERFORMANT_READ | R::CPU_ACCESS_WRITE, R::MAP_READ_WRITE, nullptr},
        {R::GPU_RESOURCE_DYNAMIC, R::CPU_ACCESS_PERFORMANT_READ | R::CPU_ACCESS_WRITE, R::MAP_WRITE_DISCARD, nullptr},
        {R::GPU_RESOURCE_DYNAMIC, R::CPU_ACCESS_PERFORMANT_READ | R::CPU_ACCESS_WRITE, R::MAP_WRITE_NO_OVERWRITE,
         nullptr},
        {R::GPU_RESOURCE_DYNAMIC, R::CPU_ACCESS_WRITE, R::MAP_READ, kNotReadable},
        {R::GPU_RESOURCE_DYNAMIC, R::CPU_ACCESS_WRITE, R::MAP_READ_WRITE, kNotReadable},
        {R::GPU_RESOURCE_DYNAMIC, R::CPU_ACCESS_WRITE, R::MAP_WRITE, nullptr},
        {R::GPU_RESOURCE_DYNAMIC, R::CPU_ACCESS_WRITE, R::MAP_WRITE_DISCARD, nullptr},
        {R::GPU_RESOURCE_DYNAMIC, R::CPU_ACCESS_WRITE, R::MAP_WRITE_NO_OVERWRITE, nullptr},
        // A map type outside the table is left to the API map routine.
        {R::GPU_RESOURCE_DYNAMIC, 0, 7, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "behavior " << c.behavior << " access " << c.access << " map "
                                          << c.mapType);
        PlainResource resource(c.behavior, 0, c.access);
        LogCapture log;
        // A row without a refusal text must be allowed and a row with one must be refused.
        EXPECT_EQ(resource.CheckMapPermission(c.mapType), c.refusal == nullptr);
        log.ExpectOnlyRefusal(c.refusal);
    }
}

// A query is true as soon as one asked bit is set; the resource need not have them all. That is
// why target and texture both match a mask of two bind flags while having one of them each.
TEST(GPUResource, UsageQueriesTestForACommonBit)
{
    typedef VeGPUResource R;
    PlainResource target(R::GPU_RESOURCE_DYNAMIC, R::BIND_RENDER_TARGET, R::CPU_ACCESS_PERFORMANT_READ);
    PlainResource texture(R::GPU_RESOURCE_DYNAMIC, R::BIND_SHADER_RESOURCE, 0);
    PlainResource depth(R::GPU_RESOURCE_DYNAMIC, R::BIND_DEPTH_STENCIL, 0);
    const uint32_t either = R::BIND_RENDER_TARGET | R::BIND_SHADER_RESOURCE;
    EXPECT_TRUE(target.QueryUsage(either));
    EXPECT_TRUE(texture.QueryUsage(either));
    EXPECT_FALSE(depth.QueryUsage(either));
    // An empty mask shares no bit with anything, so it is false even for a resource that has
    // flags.
    EXPECT_FALSE(target.QueryUsage(0));
    EXPECT_TRUE(target.QueryCPUAccess(R::CPU_ACCESS_READ | R::CPU_ACCESS_PERFORMANT_READ));
    // The two read flags are separate bits: a resource with performant read alone does not answer
    // to plain read, though either one permits a read map.
    EXPECT_FALSE(target.QueryCPUAccess(R::CPU_ACCESS_READ));
    // 40 is 32 + 8, so it shares a bit with 32 and none with 64.
    EXPECT_TRUE(VeGPUResource::QueryBindUsage(40, 32));
    EXPECT_FALSE(VeGPUResource::QueryBindUsage(40, 64));
}

// The first resource is deleted before the others are made, so a scheme that handed numbers back
// would give its number out again. The exact steps of one hold because no other resource is
// created in between.
TEST(GPUResource, AllocIDsCountUpAndAreNeverReused)
{
    PlainResource* first = new PlainResource(0, 0, 0);
    const uint32_t id = first->GetAllocID();
    delete first;
    PlainResource second(0, 0, 0), third(0, 0, 0);
    EXPECT_EQ(second.GetAllocID(), id + 1);
    EXPECT_EQ(third.GetAllocID(), id + 2);
}

// The counters are unsigned 32-bit values that wrap without any clamping, and the memory total is
// built from six of the size counters.
TEST(GPUResourceStats, CountersWrapAndMemoryUsageSumsTheSixSizes)
{
    VeGPUResourceStats stats;
    for (int32_t i = 0; i < VE_RESOURCE_STAT_COUNT; ++i)
        EXPECT_EQ(stats.GetValue(i), 0u);
    EXPECT_EQ(stats.GetGPUMemoryUsage(), 0u);

    // Depth and renderable sizes have counters of their own but are left out of the total, which
    // stays 0 here.
    stats.IncrementValue(VE_STAT_DEPTHSIZE, 100);
    stats.IncrementValue(VE_STAT_RENDERABLESIZE, 100);
    EXPECT_EQ(stats.GetGPUMemoryUsage(), 0u);

    const int32_t sizes[] = {VE_STAT_CBSIZE,    VE_STAT_VBSIZE,      VE_STAT_IBSIZE,
                             VE_STAT_TEX2DSIZE, VE_STAT_TEXCUBESIZE, VE_STAT_TEX3DSIZE};
    // Each size gets its own power of two, 1 to 32, so the sum of 63 is reached only if each
    // counter is added exactly once; a missing or doubled one would show.
    for (size_t i = 0; i < 6; ++i)
        stats.IncrementValue(sizes[i], 1u << i);
    // Without an amount the step is 1. A count is not a size, so the total below is still 63.
    stats.IncrementValue(VE_STAT_TEX2DCOUNT);
    EXPECT_EQ(stats.GetValue(VE_STAT_TEX2DCOUNT), 1u);
    EXPECT_EQ(stats.GetGPUMemoryUsage(), 63u);

    // 0 - 1 wraps to 0xFFFFFFFF, and adding 2 brings it round to 1. A decrement that arrives
    // before its increment therefore evens out.
    stats.DecrementValue(VE_STAT_CBCOUNT, 1);
    EXPECT_EQ(stats.GetValue(VE_STAT_CBCOUNT), 0xFFFFFFFFu);
    stats.IncrementValue(VE_STAT_CBCOUNT, 2);
    EXPECT_EQ(stats.GetValue(VE_STAT_CBCOUNT), 1u);
    // Adding 0xFFFFFFFF is the same as taking away 1: the vertex buffer size goes from 2 to 1 and
    // the total from 63 to 62.
    stats.IncrementValue(VE_STAT_VBSIZE, 0xFFFFFFFFu);
    EXPECT_EQ(stats.GetGPUMemoryUsage(), 62u);

    // Indexes outside the table change nothing.
    stats.IncrementValue(VE_RESOURCE_STAT_COUNT, 5);
    stats.DecrementValue(-1, 5);
    EXPECT_EQ(stats.GetValue(VE_RESOURCE_STAT_COUNT), 0u);
    EXPECT_EQ(stats.GetValue(-1), 0u);
    EXPECT_EQ(stats.GetGPUMemoryUsage(), 62u);
}

// Views can outlive their resource when someone else holds them. The destructor must log one error
// for each such view and clear its link to the resource, while views held by the resource alone go
// quietly.
TEST_F(GPUTest, DestroyingAResourceReportsAndDetachesTheViewsStillHeld)
{
    typedef VeGPUResource R;
    // One bind flag for each of the three kinds of view requested below.
    const uint32_t bind = R::BIND_SHADER_RESOURCE | R::BIND_RENDER_TARGET | R::BIND_DEPTH_STENCIL;
    // Made directly and not through the manager, so the test owns it and can delete it at a chosen
    // moment.
    auto* texture = new TestTexture2DArray(R::GPU_RESOURCE_DYNAMIC, bind, 0, VE_FORMAT_R8G8B8A8_UNORM,
                                           VeGPUTexture::MIP_NONE, 1, 1, 0, 8, 8, 1);
    VeGPUSamplingResourceViewPtr sampling = texture->GetDefaultSamplingView();
    VeGPURenderableResourceViewPtr renderable =
        texture->GetRenderableView(ViewDesc(VE_RENDERABLE_VIEW, R::GPU_RESOURCE_TEXTURE_2D_ARRAY, 0, 1, 0, 1));
    // Only the resource holds this one: it goes with the resource, unreported.
    texture->GetDepthStencilView(ViewDesc(VE_DEPTH_STENCIL_VIEW, R::GPU_RESOURCE_TEXTURE_2D_ARRAY, 0, 1, 0, 1));
    ASSERT_TRUE(sampling.IsValid());
    ASSERT_TRUE(renderable.IsValid());
    ASSERT_EQ(sampling->GetResource(), texture);
    // Read before the delete, because the expected messages need it afterwards.
    const uint32_t id = texture->GetAllocID();

    LogCapture log;
    delete texture;
    // Sampling and renderable are reported, the depth-stencil view is not. The check is fatal
    // since both lines are indexed below.
    ASSERT_EQ(log.lines.size(), 2u);
    VeString first, second;
    first.Format("A resource was destroyed while one of its views was still referenced.  View type: SAMPLING\t"
                 "Resource AllocID: %u\tName: ",
                 id);
    second.Format("View type: RENDERABLE\tResource AllocID: %u\tName: ", id);
    EXPECT_TRUE(log.Has(first.GetText(), VE_LOG_ERROR)) << log.lines[0].first;
    EXPECT_NE(log.lines[1].first.find(second.GetText()), std::string::npos) << log.lines[1].first;

    // The surviving views no longer lead to the freed resource.
    EXPECT_EQ(sampling->GetResource(), nullptr);
    EXPECT_EQ(renderable->GetResource(), nullptr);
    // The resource has given back its own reference, leaving the one held here.
    EXPECT_EQ(sampling.GetCount(), 1);
}
