// View descriptions and their bytewise equality, the per-resource view cache,
// and the renderable view's own parts.
#include "gpu_test_support.h"

#include <cstring>

namespace {

typedef VeGPUResource R;

// The caller owns the returned texture and must delete it. It has 2 slices and, by default, 4 mip
// levels and dynamic behaviour, so tests name only what they depend on.
TestTexture2DArray* NewTexture(uint32_t bindFlags, int32_t behavior = R::GPU_RESOURCE_DYNAMIC, uint8_t mips = 4)
{
    return new TestTexture2DArray(behavior, bindFlags, 0, VE_FORMAT_R8G8B8A8_UNORM, VeGPUTexture::MIP_SPECIFIED, mips,
                                  1, 0, 16, 16, 2);
}

}  // namespace

// Descriptions are used as cache keys and compared byte by byte, so unset bytes would make equal
// requests look different. That is why the default must be zero throughout.
TEST(GPUViewDescription, DefaultIsZeroAndEqualityCoversEveryByte)
{
    VeGPUResourceViewDescription blank;
    unsigned char zero[20] = {};
    // Compares raw memory and not the fields one by one, so padding or an uninitialised member
    // would show up as well. The range part on its own is checked over 8 bytes below.
    EXPECT_EQ(memcmp(&blank, zero, 20), 0);
    EXPECT_TRUE(blank == VeGPUResourceViewDescription());
    VeGPUResourceDescription range;
    EXPECT_EQ(memcmp(&range, zero, 8), 0);

    // The four range values differ from one another, so two swapped fields could not go unnoticed.
    const VeGPUResourceViewDescription base = ViewDesc(VE_SAMPLING_VIEW, R::GPU_RESOURCE_TEXTURE_2D_ARRAY, 1, 2, 3, 4);
    EXPECT_TRUE(base == ViewDesc(VE_SAMPLING_VIEW, R::GPU_RESOURCE_TEXTURE_2D_ARRAY, 1, 2, 3, 4));
    // Each entry changes a single field of the base: view type, resource type, format, first mip,
    // mip count, first slice, and slice count. A comparison that skipped one of them would call
    // that entry equal.
    const VeGPUResourceViewDescription changed[] = {
        ViewDesc(VE_RENDERABLE_VIEW, R::GPU_RESOURCE_TEXTURE_2D_ARRAY, 1, 2, 3, 4),
        ViewDesc(VE_SAMPLING_VIEW, R::GPU_RESOURCE_TEXTURE_CUBE, 1, 2, 3, 4),
        ViewDesc(VE_SAMPLING_VIEW, R::GPU_RESOURCE_TEXTURE_2D_ARRAY, 1, 2, 3, 4, VE_FORMAT_R8G8B8A8_UNORM_SRGB),
        ViewDesc(VE_SAMPLING_VIEW, R::GPU_RESOURCE_TEXTURE_2D_ARRAY, 0, 2, 3, 4),
        ViewDesc(VE_SAMPLING_VIEW, R::GPU_RESOURCE_TEXTURE_2D_ARRAY, 1, 3, 3, 4),
        ViewDesc(VE_SAMPLING_VIEW, R::GPU_RESOURCE_TEXTURE_2D_ARRAY, 1, 2, 2, 4),
        ViewDesc(VE_SAMPLING_VIEW, R::GPU_RESOURCE_TEXTURE_2D_ARRAY, 1, 2, 3, 5),
    };
    for (const VeGPUResourceViewDescription& other : changed)
    {
        EXPECT_FALSE(base == other);
        // Both operators are tested, so they can't disagree about the same pair.
        EXPECT_TRUE(base != other);
    }

    // The texture members share one layout: written through one, the same
    // description through another.
    VeGPUResourceDescription volume;
    volume.Texture3D.nMipSlice = 1;
    volume.Texture3D.nMipLevels = 2;
    volume.Texture3D.nFirstWSlice = 3;
    volume.Texture3D.nWSize = 4;
    // The value 3 was written as the first W slice and is read back as the first array slice;
    // likewise the W size of 4 becomes the cube's array size.
    EXPECT_EQ(volume.Texture2D.nFirstArraySlice, 3);
    EXPECT_EQ(volume.TextureCube.nArraySize, 4);
    EXPECT_TRUE(base == VeGPUResourceViewDescription(VE_SAMPLING_VIEW, VE_FORMAT_R8G8B8A8_UNORM,
                                                     R::GPU_RESOURCE_TEXTURE_2D_ARRAY, volume));
    EXPECT_EQ(base.GetViewType(), VE_SAMPLING_VIEW);
    EXPECT_EQ(base.GetResourceFormat(), VE_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(base.GetResourceType(), R::GPU_RESOURCE_TEXTURE_2D_ARRAY);
    EXPECT_EQ(base.GetResourceDescription().Texture2D.nMipLevels, 2);
}

TEST_F(GPUTest, EqualDescriptionsShareOneCachedView)
{
    // Allocated on the heap so that it can be deleted after the inner block, when the view
    // pointers taken there are already gone.
    TestTexture2DArray* texture = NewTexture(R::BIND_SHADER_RESOURCE | R::BIND_RENDER_TARGET);
    const VeGPUResourceViewDescription d = ViewDesc(VE_SAMPLING_VIEW, R::GPU_RESOURCE_TEXTURE_2D_ARRAY, 0, 4, 0, 2);
    {
        VeGPUSamplingResourceViewPtr a = texture->GetSamplingView(d);
        VeGPUSamplingResourceViewPtr b = texture->GetSamplingView(d);
        ASSERT_TRUE(a.IsValid());
        EXPECT_EQ(a.get(), b.get());
        EXPECT_EQ(a.GetCount(), 3);  // the cache and two callers
        EXPECT_EQ(a->GetResource(), texture);
        EXPECT_TRUE(a->GetDescription() == d);
        // A lookup finds the entry that GetSamplingView stored, without making a view itself.
        EXPECT_EQ(texture->FindExistingView(d).get(), a.get());

        // Renderable views differing only in a field they do not use are still
        // two entries.
        VeGPURenderableResourceViewPtr r1 =
            texture->GetRenderableView(ViewDesc(VE_RENDERABLE_VIEW, R::GPU_RESOURCE_TEXTURE_2D_ARRAY, 0, 1, 0, 1));
        VeGPURenderableResourceViewPtr r2 =
            texture->GetRenderableView(ViewDesc(VE_RENDERABLE_VIEW, R::GPU_RESOURCE_TEXTURE_2D_ARRAY, 0, 2, 0, 1));
        ASSERT_TRUE(r1.IsValid() && r2.IsValid());
        EXPECT_NE(r1.get(), r2.get());
        // One sampling view plus two renderable ones; the repeated sampling request added nothing.
        EXPECT_EQ(texture->GetExistingViews().GetCount(), 3u);
    }
    delete texture;
}

TEST_F(GPUTest, RefusedOrFailedViewsAreNotCached)
{
    // Only the render target flag is set, so sampling and depth-stencil requests must be refused
    // while renderable ones can succeed.
    TestTexture2DArray* texture = NewTexture(R::BIND_RENDER_TARGET);
    LogCapture log;

    // Validation refuses: no bind flag for sampling.
    EXPECT_FALSE(
        texture->GetSamplingView(ViewDesc(VE_SAMPLING_VIEW, R::GPU_RESOURCE_TEXTURE_2D_ARRAY, 0, 1, 0, 1)).IsValid());
    EXPECT_TRUE(
        log.Has("Tried to create sampling view of a resource without BIND_SHADER_RESOURCE usage flag.", VE_LOG_ERROR));
    EXPECT_FALSE(
        texture->GetDepthStencilView(ViewDesc(VE_DEPTH_STENCIL_VIEW, R::GPU_RESOURCE_TEXTURE_2D_ARRAY, 0, 1, 0, 1))
            .IsValid());
    EXPECT_TRUE(log.Has("Tried to create a depth-stencil view of a resource without BIND_DEPTH_STENCIL usage flag."));

    // A description of another view type than the getter's makes nothing.
    const VeGPUResourceViewDescription target =
        ViewDesc(VE_RENDERABLE_VIEW, R::GPU_RESOURCE_TEXTURE_2D_ARRAY, 0, 1, 0, 1);
    // Cleared first, so the line count below belongs to this one request.
    log.Clear();
    // The description itself is valid for this texture, so the mismatch with the getter is what
    // makes it fail.
    EXPECT_FALSE(texture->GetDepthStencilView(target).IsValid());
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(texture->GetExistingViews().IsEmpty());

    // The factory fails: reported, not cached, and tried again next time.
    texture->failViews = true;
    log.Clear();
    EXPECT_FALSE(texture->GetRenderableView(target).IsValid());
    EXPECT_TRUE(log.Has("Renderable view creation failed.", VE_LOG_ERROR));
    EXPECT_TRUE(texture->GetExistingViews().IsEmpty());
    // The same description succeeds once the factory works again, which shows that the earlier
    // failure left nothing behind in the cache.
    texture->failViews = false;
    VeGPURenderableResourceViewPtr view = texture->GetRenderableView(target);
    EXPECT_TRUE(view.IsValid());
    // A cached renderable view is not handed out as a view of another kind.
    EXPECT_FALSE(texture->GetSamplingView(target).IsValid());
    // Still only the renderable view: the sampling request with the same description neither
    // replaced it nor added an entry.
    EXPECT_EQ(texture->GetExistingViews().GetCount(), 1u);

    log.Clear();
    EXPECT_FALSE(texture->AddView(VeCountedPtr<VeGPUResourceView>()));
    EXPECT_TRUE(log.Has("Trying to add a resource view for a NULL resource view instance!", VE_LOG_ERROR));
    // Drops the test's own reference before the texture goes, leaving only the cache's reference
    // to be released with it.
    view = VeGPURenderableResourceViewPtr();
    delete texture;
}

// The target type is worked out from the description alone, so the views here are built with a
// null resource.
TEST(GPURenderableView, TargetTypeFollowsTheResourceType)
{
    struct Case
    {
        int32_t resourceType;
        uint16_t firstSlice;
        // For a cube the face is added to 2, so slice 0 gives 2, slice 3 gives 5 and slice 5 gives
        // 7. Arrays and volumes ignore the slice: array slice 3 still gives 1 and volume slice 2
        // still gives 8.
        uint32_t target;
    } cases[] = {
        {R::GPU_RESOURCE_BUFFER, 0, 9},       {R::GPU_RESOURCE_TEXTURE_2D_ARRAY, 3, 1},
        {R::GPU_RESOURCE_TEXTURE_CUBE, 0, 2}, {R::GPU_RESOURCE_TEXTURE_CUBE, 3, 5},
        {R::GPU_RESOURCE_TEXTURE_CUBE, 5, 7}, {R::GPU_RESOURCE_TEXTURE_3D, 2, 8},
    };
    LogCapture log;
    for (const Case& c : cases)
    {
        TestRenderableView view(ViewDesc(VE_RENDERABLE_VIEW, c.resourceType, 0, 1, c.firstSlice, 1), nullptr);
        EXPECT_EQ(view.GetRMTargetType(), c.target) << c.resourceType << " " << c.firstSlice;
    }
    EXPECT_TRUE(log.lines.empty());

    TestRenderableView unknown(ViewDesc(VE_RENDERABLE_VIEW, R::GPU_RESOURCE_UNKNOWN, 0, 1, 0, 1), nullptr);
    // An unknown type falls back to the same value as a 2D array, and the logged error is what
    // tells the two apart.
    EXPECT_EQ(unknown.GetRMTargetType(), 1u);
    EXPECT_TRUE(log.Has("Unknown resource type in renderable resource view.", VE_LOG_ERROR));
}

TEST_F(GPUTest, RenderableViewsOfStaticResourcesAreReportedAndPlaceholdersWarn)
{
    TestTexture2DArray* texture = NewTexture(R::BIND_RENDER_TARGET, R::GPU_RESOURCE_STATIC);
    LogCapture log;
    VeGPURenderableResourceViewPtr view =
        texture->GetRenderableView(ViewDesc(VE_RENDERABLE_VIEW, R::GPU_RESOURCE_TEXTURE_2D_ARRAY, 0, 1, 0, 1));
    // The static resource is reported as an error, yet a usable view still comes back, so callers
    // can't detect the problem from the pointer.
    EXPECT_TRUE(view.IsValid());
    EXPECT_TRUE(log.Has("Trying to create a renderable view for a static resource, not allowed.", VE_LOG_ERROR));
    view = VeGPURenderableResourceViewPtr();
    delete texture;

    // The base renderable view's API operations only warn.
    log.Clear();
    // Built directly from the base class, not the test's derived view, so the default operations
    // run. They return true although no handle was made.
    VeGPURenderableResourceView plain(ViewDesc(VE_RENDERABLE_VIEW, R::GPU_RESOURCE_TEXTURE_2D_ARRAY, 0, 1, 0, 1),
                                      nullptr);
    EXPECT_EQ(plain.GetHandle(), 0);
    EXPECT_TRUE(plain.Create());
    EXPECT_TRUE(plain.Destroy());
    EXPECT_TRUE(log.Has("Calling renderable resource view creation function", VE_LOG_WARNING));
    EXPECT_TRUE(log.Has("Calling renderable resource view destroy function", VE_LOG_WARNING));

    log.Clear();
    EXPECT_TRUE(VeGPUTexture::CheckFormatForType(VE_FORMAT_UNKNOWN, R::GPU_RESOURCE_UNKNOWN));
    EXPECT_TRUE(VeGPUResourceView::CheckFormatForViewType(VE_FORMAT_UNKNOWN, 7));
    // Each of the two placeholder checks accepts its unknown format and logs one warning; the size
    // check after it rules out other lines.
    EXPECT_EQ(log.Count("IMPLEMENT ME!", VE_LOG_WARNING), 2u);
    EXPECT_EQ(log.lines.size(), 2u);
}
