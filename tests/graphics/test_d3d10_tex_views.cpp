// Direct3D 10 views of textures: the view dimension and range that reach the
// device for each shape, sample count and covered range, and the failures.
#include "tests/graphics/d3d10_render_support.h"

namespace {

using Views = D3D10RenderTest;

const uint32_t SRV = VeGPUResource::BIND_SHADER_RESOURCE;
const uint32_t RT = VeGPUResource::BIND_RENDER_TARGET;
const uint32_t DS = VeGPUResource::BIND_DEPTH_STENCIL;

// The one view creation of the entry point in the call log: its dimension.
int LoggedDimension(const std::string& entryPoint)
{
    const std::vector<std::string> calls = D3D10RenderTest::Calls(entryPoint);
    // A function that returns a value can't use ASSERT, so the count is checked with EXPECT and
    // the empty case is handled separately below.
    EXPECT_EQ(1u, calls.size()) << entryPoint;
    if (calls.empty())
        return -1;
    // The number starts 10 characters on, the length of the searched text with its trailing space,
    // and atoi stops at the first character that isn't a digit. The result -1 matches no
    // dimension, so the caller's comparison fails too.
    const size_t at = calls[0].rfind("dimension ");
    return at == std::string::npos ? -1 : atoi(calls[0].c_str() + at + 10);
}

// Each case makes one view and checks it twice: by the dimension logged at the device call and by
// the description the finished view reports.
TEST_F(Views, DimensionsFollowShapeSamplesAndRange)
{
    // Six slices, as many as a cube has faces, yet its views must still come out as array views.
    auto array = manager->CreateTexture2DArray(VeGPUResource::GPU_RESOURCE_DYNAMIC, SRV | RT, 0,
                                               VE_FORMAT_R8G8B8A8_UNORM, VeGPUTexture::MIP_NONE, 1, 8, 8, 6, 1, 0);
    auto cube = manager->CreateCubemap(VeGPUResource::GPU_RESOURCE_DYNAMIC, SRV | RT, 0, VE_FORMAT_R8G8B8A8_UNORM,
                                       VeGPUTexture::MIP_SPECIFIED, 2, 8, 1, 0);
    auto multisampled = manager->CreateTexture2DArray(VeGPUResource::GPU_RESOURCE_DYNAMIC, SRV | RT, 0,
                                                      VE_FORMAT_R8G8B8A8_UNORM, VeGPUTexture::MIP_NONE, 1, 8, 8, 1,
                                                      4, 0);
    auto volume = manager->CreateTexture3D(VeGPUResource::GPU_RESOURCE_DYNAMIC, SRV | RT, 0, VE_FORMAT_R8G8B8A8_UNORM,
                                           VeGPUTexture::MIP_SPECIFIED, 2, 8, 8, 4);
    // A typeless format lets one texture serve both uses: the depth view and the sampling view
    // each name a typed format of their own.
    auto depth = manager->CreateTexture2DArray(VeGPUResource::GPU_RESOURCE_DYNAMIC, SRV | DS, 0,
                                               VE_FORMAT_R24G8_TYPELESS, VeGPUTexture::MIP_NONE, 1, 8, 8, 1, 1, 0);
    ASSERT_TRUE(array.IsValid() && cube.IsValid() && multisampled.IsValid() && volume.IsValid() && depth.IsValid());

    // The shape named in a view description may differ from the texture's own: the cube is viewed
    // below both as a cube and as an array of faces.
    const int32_t A = VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY;
    const int32_t C = VeGPUResource::GPU_RESOURCE_TEXTURE_CUBE;
    const int32_t V = VeGPUResource::GPU_RESOURCE_TEXTURE_3D;
    struct Case
    {
        const char* name;
        VeGPUTexture* texture;
        VeGPUResourceViewDescription description;
        int dimension;
        // MostDetailedMip or MipSlice, MipLevels, FirstArraySlice or FirstWSlice,
        // ArraySize or WSize, as far as the dimension has them.
        UINT fields[4];
    };
    // The numbers in ViewDesc are first level, level count, first slice and slice count. Slice 0
    // alone can be a plain 2D view, but slice 1 needs an array view, because the plain 2D
    // description has no field for a first slice.
    const Case cases[] = {
        {"slice 0 alone", array.get(), ViewDesc(VE_SAMPLING_VIEW, A, 0, 1, 0, 1), D3D10_SRV_DIMENSION_TEXTURE2D,
         {0, 1}},
        {"slice 1 alone", array.get(), ViewDesc(VE_SAMPLING_VIEW, A, 0, 1, 1, 1),
         D3D10_SRV_DIMENSION_TEXTURE2DARRAY, {0, 1, 1, 1}},
        {"cube as a cube", cube.get(), ViewDesc(VE_SAMPLING_VIEW, C, 0, 2, 0, 6), D3D10_SRV_DIMENSION_TEXTURECUBE,
         {0, 2}},
        {"cube faces 2 to 3", cube.get(), ViewDesc(VE_SAMPLING_VIEW, A, 1, 1, 2, 2),
         D3D10_SRV_DIMENSION_TEXTURE2DARRAY, {1, 1, 2, 2}},
        {"one cube face as target", cube.get(), ViewDesc(VE_RENDERABLE_VIEW, C, 0, 1, 4, 1),
         D3D10_RTV_DIMENSION_TEXTURE2DARRAY, {0, 4, 1}},
        {"single slice target", array.get(), ViewDesc(VE_RENDERABLE_VIEW, A, 0, 1, 3, 1),
         D3D10_RTV_DIMENSION_TEXTURE2DARRAY, {0, 3, 1}},
        {"multisampled sampling", multisampled.get(), ViewDesc(VE_SAMPLING_VIEW, A, 0, 1, 0, 1),
         D3D10_SRV_DIMENSION_TEXTURE2DMS, {}},
        {"multisampled target", multisampled.get(), ViewDesc(VE_RENDERABLE_VIEW, A, 0, 1, 0, 1),
         D3D10_RTV_DIMENSION_TEXTURE2DMSARRAY, {0, 1}},
        {"volume sampling", volume.get(), ViewDesc(VE_SAMPLING_VIEW, V, 0, 2, 0, 4), D3D10_SRV_DIMENSION_TEXTURE3D,
         {0, 2}},
        {"one W slice at level 1", volume.get(), ViewDesc(VE_RENDERABLE_VIEW, V, 1, 1, 1, 1),
         D3D10_RTV_DIMENSION_TEXTURE3D, {1, 1, 1}},
        {"depth target", depth.get(), ViewDesc(VE_DEPTH_STENCIL_VIEW, A, 0, 1, 0, 1, VE_FORMAT_D24_UNORM_S8_UINT),
         D3D10_DSV_DIMENSION_TEXTURE2DARRAY, {0, 0, 1}},
        {"depth sampled", depth.get(), ViewDesc(VE_SAMPLING_VIEW, A, 0, 1, 0, 1, VE_FORMAT_R24_UNORM_X8_TYPELESS),
         D3D10_SRV_DIMENSION_TEXTURE2D, {0, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.Clear();
        // Starts from an empty call log for each case, which LoggedDimension relies on when it
        // expects exactly one creation.
        StartCallLog();
        D3D10_SHADER_RESOURCE_VIEW_DESC srv = {};
        D3D10_RENDER_TARGET_VIEW_DESC rtv = {};
        D3D10_DEPTH_STENCIL_VIEW_DESC dsv = {};
        // Starts as zeros, so entries that a shorter description doesn't fill compare as 0.
        UINT got[4] = {};
        switch (c.description.GetViewType())
        {
        case VE_SAMPLING_VIEW: {
            auto view = c.texture->GetSamplingView(c.description);
            ASSERT_TRUE(view.IsValid());
            auto* d3d10 = static_cast<VeD3D10GPUSamplingResourceView*>(view.get());
            // The handle is the address of the device view turned into an integer.
            EXPECT_EQ((int64_t)(intptr_t)d3d10->GetD3D10View(), view->GetHandle());
            d3d10->GetD3D10View()->GetDesc(&srv);
            EXPECT_EQ(c.dimension, LoggedDimension("ID3D10Device::CreateShaderResourceView"));
            EXPECT_EQ(c.dimension, (int)srv.ViewDimension);
            // The per-dimension parts of the description are a union, so copying the array form,
            // with its four fields, also picks up the shorter forms, whose fields start at the
            // same place.
            memcpy(got, &srv.Texture2DArray, sizeof(got));
            break;
        }
        case VE_RENDERABLE_VIEW: {
            auto view = c.texture->GetRenderableView(c.description);
            ASSERT_TRUE(view.IsValid());
            static_cast<VeD3D10GPURenderableResourceView*>(view.get())->GetD3D10View()->GetDesc(&rtv);
            EXPECT_EQ(c.dimension, LoggedDimension("ID3D10Device::CreateRenderTargetView"));
            EXPECT_EQ(c.dimension, (int)rtv.ViewDimension);
            // Target descriptions have three fields at most: level, first slice and slice count.
            // The multisampled array form has no level, so its first slice comes first, which is
            // why that case expects {0, 1}.
            memcpy(got, &rtv.Texture2DArray, 3 * sizeof(UINT));
            break;
        }
        // What remains is the depth-stencil kind, whose array form has the same three fields as
        // the render-target one.
        default: {
            auto view = c.texture->GetDepthStencilView(c.description);
            ASSERT_TRUE(view.IsValid());
            static_cast<VeD3D10GPUDepthStencilResourceView*>(view.get())->GetD3D10View()->GetDesc(&dsv);
            EXPECT_EQ(c.dimension, LoggedDimension("ID3D10Device::CreateDepthStencilView"));
            EXPECT_EQ(c.dimension, (int)dsv.ViewDimension);
            memcpy(got, &dsv.Texture2DArray, 3 * sizeof(UINT));
            break;
        }
        }
        VeD3D10Hooks::SetCallLogging(false);
        // Only the fields the dimension has are compared.
        size_t used = 4;
        // An entry is dropped from the end only where both sides are 0. For {0, 1} against 0, 1,
        // 0, 0 two entries remain, while an unexpected non-zero value further on is still compared
        // and reported.
        while (used > 0 && c.fields[used - 1] == 0 && got[used - 1] == 0)
            --used;
        for (size_t i = 0; i < used; ++i)
            EXPECT_EQ(c.fields[i], got[i]) << "field " << i;
        EXPECT_EQ(0u, log.Count("", VE_LOG_ERROR));
    }
}

TEST_F(Views, FailuresLeaveNoViewBehind)
{
    auto texture = RenderTarget(8, 8);
    ASSERT_TRUE(texture.IsValid());
    // A format the device does not have reaches it as 0 and fails there.
    log.Clear();
    StartCallLog();
    auto view = texture->GetSamplingView(
        ViewDesc(VE_SAMPLING_VIEW, VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY, 0, 1, 0, 1, VE_FORMAT_ETC1));
    VeD3D10Hooks::SetCallLogging(false);
    EXPECT_FALSE(view.IsValid());
    // The order matters: the view first reports that the device call failed, then the code that
    // asked for the view reports that it couldn't be made.
    const int failed = log.IndexOf("CreateShaderResourceView failed.");
    ASSERT_GE(failed, 0);
    EXPECT_GT(log.IndexOf("D3D10 view creation failed."), failed);
    ASSERT_EQ(1u, Calls("ID3D10Device::CreateShaderResourceView").size());
    // The engine format has no device counterpart, so the device is called with the unknown format
    // and the refusal comes from there.
    EXPECT_NE(std::string::npos, Calls("ID3D10Device::CreateShaderResourceView")[0].find("UNKNOWN"));
    // The failed view isn't kept, so a later request can't be handed a view without a device
    // object.
    EXPECT_EQ(0u, texture->GetExistingViews().GetCount());

    // Device failures of the other two kinds.
    VeD3D10Hooks::FailNextCall("ID3D10Device::CreateRenderTargetView", E_INVALIDARG);
    EXPECT_FALSE(ColorView(texture).IsValid());
    EXPECT_TRUE(log.Has("CreateRenderTargetView failed.", VE_LOG_ERROR));
    auto depth = DepthTarget(8, 8);
    VeD3D10Hooks::FailNextCall("ID3D10Device::CreateDepthStencilView", E_INVALIDARG);
    EXPECT_FALSE(DepthView(depth).IsValid());
    EXPECT_TRUE(log.Has("CreateDepthStencilView failed.", VE_LOG_ERROR));

    // A texture without a device texture has nothing to view.
    VeD3D10GPUTexture2DArray uncreated(VeGPUResource::GPU_RESOURCE_DYNAMIC, SRV | RT, 0, VE_FORMAT_R8G8B8A8_UNORM,
                                       VeGPUTexture::MIP_NONE, 1, 1, 0, 4, 4, 1);
    EXPECT_FALSE(uncreated.GetDefaultSamplingView().IsValid());
    EXPECT_TRUE(log.Has("Attempted to create sampling view for unsupported resource type.", VE_LOG_ERROR));
}

// Covers the life of a view after its creation: a repeated Create, Destroy through the common base
// type, and a fresh Create.
TEST_F(Views, SecondCreateWarnsAndDestroyReleasesTheDeviceView)
{
    auto texture = RenderTarget(8, 8);
    auto sampling = texture->GetDefaultSamplingView();
    auto renderable = ColorView(texture);
    auto depth = DepthTarget(8, 8);
    auto depthView = DepthView(depth);
    ASSERT_TRUE(sampling.IsValid() && renderable.IsValid() && depthView.IsValid());
    log.Clear();
    // A repeated Create counts as success and only warns, unlike the textures, which refuse it
    // with an error.
    EXPECT_TRUE(sampling->Create());
    EXPECT_TRUE(renderable->Create());
    EXPECT_TRUE(depthView->Create());
    // The sampling view reports with the renderable view's words.
    EXPECT_EQ(2u, log.Count("VeD3D10GPURenderableResourceView::Create called twice.", VE_LOG_WARNING));
    EXPECT_EQ(1u, log.Count("VeD3D10GPUDepthStencilResourceView::Create called twice.", VE_LOG_WARNING));

    // The casts bring three view types to one base type, as the list needs. The pointers only
    // borrow; the counted pointers above still own the views.
    for (VeGPUResourceView* view : {(VeGPUResourceView*)sampling.get(), (VeGPUResourceView*)renderable.get(),
                                    (VeGPUResourceView*)depthView.get()})
    {
        EXPECT_TRUE(view->Destroy());
        EXPECT_EQ(0, view->GetHandle());
    }
    // The view object outlives its device view and holds a null pointer after Destroy, which is
    // what lets the next Create start afresh.
    EXPECT_EQ(nullptr, static_cast<VeD3D10GPURenderableResourceView*>(renderable.get())->GetD3D10View());
    // A destroyed view can be made again.
    EXPECT_TRUE(renderable->Create());
    EXPECT_NE(0, renderable->GetHandle());
}

}  // namespace
