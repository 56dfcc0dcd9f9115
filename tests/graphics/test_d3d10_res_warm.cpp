// Warming the GPU caches: every slice, face and depth slice of every
// render-target texture bound and cleared once, generated mips regenerated,
// and the bound targets, viewport and scissor rectangle restored.

#include "d3d10_res_fixture.h"

#include "foundation/VeImageData2D.h"
#include "graphics/D3D10/VeD3D10GPUTexture.h"

namespace {

typedef VeGPUResource R;
typedef VeGPUTexture T;

// The fixture base supplies the manager, the message log and the device call log; this class adds
// two helpers shared by the tests below.
class D3D10WarmTest : public D3D10ResourceTest
{
protected:
    // Counts only the views the resource already has. It asks for none itself, so the number shows
    // what the warming left behind and isn't raised by the check.
    static uint32_t RenderableViews(const VeGPUResource* resource)
    {
        uint32_t n = 0;
        for (const auto& view : resource->GetExistingViews())
            if (view->GetDescription().GetViewType() == VE_RENDERABLE_VIEW)
                ++n;
        return n;
    }
    // Asks the texture for a view of one mip level and one slice in the texture's own format. Only
    // the three range fields are set; the others keep the values the description is constructed
    // with. The slice must exist in the texture, as nothing here checks it.
    static VeGPURenderableResourceViewPtr SliceView(VeGPUTexture2DArray* texture, uint16_t slice)
    {
        VeGPUResourceDescription range;
        range.Texture2D.nMipLevels = 1;
        range.Texture2D.nFirstArraySlice = slice;
        range.Texture2D.nArraySize = 1;
        return texture->GetRenderableView(VeGPUResourceViewDescription(VE_RENDERABLE_VIEW, texture->GetFormat(),
                                                                       R::GPU_RESOURCE_TEXTURE_2D_ARRAY, range));
    }
};

}  // namespace

TEST_F(D3D10WarmTest, ClearsEveryTargetOnceAndRestoresTheState)
{
    // Three slices of 32x16 texels with a single level, so this texture accounts for three clears.
    VeGPUTexture2DArrayPtr array = manager->CreateTexture2DArray(
        R::GPU_RESOURCE_DYNAMIC, R::BIND_RENDER_TARGET | R::BIND_SHADER_RESOURCE, 0, VE_FORMAT_R8G8B8A8_UNORM,
        T::MIP_NONE, 1, 32, 16, 3, 1, 0);
    // A cube needs no array size: its six faces give six clears and six views.
    VeGPUTextureCubePtr cube = manager->CreateCubemap(R::GPU_RESOURCE_DYNAMIC, R::BIND_RENDER_TARGET, 0,
                                                      VE_FORMAT_R8G8B8A8_UNORM, T::MIP_NONE, 1, 8, 1, 0);
    // The depth of 2 is the last argument. Each depth slice gets a view of its own, so the volume
    // adds two clears.
    VeGPUTexture3DPtr volume = manager->CreateTexture3D(R::GPU_RESOURCE_DYNAMIC, R::BIND_RENDER_TARGET, 0,
                                                        VE_FORMAT_R8G8B8A8_UNORM, T::MIP_NONE, 1, 4, 4, 2);
    // The counterexample among the textures: without the render-target flag it must end with no
    // renderable view and add nothing to the clear count.
    VeGPUTexture2DArrayPtr sampled = manager->CreateTexture2DArray(
        R::GPU_RESOURCE_DYNAMIC, R::BIND_SHADER_RESOURCE, R::CPU_ACCESS_WRITE, VE_FORMAT_R8G8B8A8_UNORM, T::MIP_NONE, 1,
        8, 8, 1, 1, 0);
    // The texture that is bound when warming starts. It is a render target like the others, so it
    // is cleared once itself and must then be bound again.
    VeGPUTexture2DArrayPtr bound = manager->CreateTexture2DArray(
        R::GPU_RESOURCE_DYNAMIC, R::BIND_RENDER_TARGET, 0, VE_FORMAT_R8G8B8A8_UNORM, T::MIP_NONE, 1, 64, 48, 1, 1, 0);
    ASSERT_TRUE(array.IsValid() && cube.IsValid() && volume.IsValid() && sampled.IsValid() && bound.IsValid());
    // A vertex buffer with the render-target flag. Warming is for textures, so the total of 12
    // clears would be exceeded if buffers were taken in too.
    VeCountedPtr<VeGPUVertexBuffer> buffer = manager->CreateResourceVertex(
        R::GPU_RESOURCE_STATIC, 16, 4, VeCountedPtr<VeMemoryBuffer>(), R::BIND_VERTEX_BUFFER | R::BIND_RENDER_TARGET);
    ASSERT_TRUE(buffer.IsValid());

    VeRenderManager* renderManager = VeRenderManager::GetRef();
    VeGPURenderableResourceViewPtr target = SliceView(bound.get(), 0);
    // Targets, viewport and scissor get distinctive values, and the two rectangles differ from
    // each other, so a restore that mixed them up or fell back to the full target size would show.
    renderManager->SetRenderTargets(1, &target, VeGPUDepthStencilResourceViewPtr());
    renderManager->Viewport(2, 3, 40, 30);
    renderManager->Scissor(4, 5, 20, 10);
    // Opaque green: the pixel checks at the end of the test read channel 1 for this reason.
    renderManager->SetClearColor(VeVector4(0, 1, 0, 1));
    // Only the difference is checked, so clears counted before this point don't matter.
    const int32_t clearsBefore = FrameStat(VE_STAT_CLEAR_CALLS);

    StartCallLog();
    manager->WarmGPUCaches();

    // 3 slices, 6 faces, 2 depth slices and the bound target; each bound
    // alone, then the restore.
    EXPECT_EQ(FrameStat(VE_STAT_CLEAR_CALLS) - clearsBefore, 12);
    EXPECT_EQ(Calls("ID3D10Device::ClearRenderTargetView").size(), 12u);
    EXPECT_EQ(Calls("ID3D10Device::OMSetRenderTargets").size(), 13u);
    // Every texture here was made with MIP_NONE, so no chain may be regenerated.
    EXPECT_TRUE(Calls("ID3D10Device::GenerateMips").empty());
    // The views stay with their textures after warming, one for each slice, face or depth slice.
    EXPECT_EQ(RenderableViews(array.get()), 3u);
    EXPECT_EQ(RenderableViews(cube.get()), 6u);
    EXPECT_EQ(RenderableViews(volume.get()), 2u);
    EXPECT_EQ(RenderableViews(sampled.get()), 0u);
    EXPECT_TRUE(log.lines.empty());

    uint32_t x, y, w, h;
    renderManager->GetViewport(x, y, w, h);
    EXPECT_EQ(std::vector<uint32_t>({x, y, w, h}), std::vector<uint32_t>({2, 3, 40, 30}));
    renderManager->GetScissor(x, y, w, h);
    EXPECT_EQ(std::vector<uint32_t>({x, y, w, h}), std::vector<uint32_t>({4, 5, 20, 10}));
    VeArray<VeGPURenderableResourceViewPtr> targets;
    VeGPUDepthStencilResourceViewPtr depth;
    renderManager->GetRenderTargets(&targets, &depth);
    ASSERT_EQ(targets.GetCount(), 1u);
    // The very same view object has to come back, not an equal one made anew for the same slice.
    EXPECT_EQ(targets[0].get(), target.get());
    EXPECT_FALSE(depth.IsValid());

    // The warmed textures hold the clear colour.
    for (uint16_t slice = 0; slice < 3; ++slice)
        EXPECT_EQ(array->ReadMipLevel(slice, 0)->Pixel(31, 15, 1), 1.0f) << slice;
    // The last face stands for the cube; reading an end of the range catches a loop that stops too
    // early.
    EXPECT_EQ(cube->ReadMipLevel(VeGPUTextureCube::CUBE_FACE_NEGZ, 0)->Pixel(0, 0, 1), 1.0f);
}

TEST_F(D3D10WarmTest, GeneratedChainsAreRegenerated)
{
    // A level count of 0 asks for the full chain: 16, 8, 4, 2, 1, so five levels in each of the
    // two slices.
    VeGPUTexture2DArrayPtr array = manager->CreateTexture2DArray(
        R::GPU_RESOURCE_DYNAMIC, R::BIND_RENDER_TARGET | R::BIND_SHADER_RESOURCE, 0, VE_FORMAT_R8G8B8A8_UNORM,
        T::MIP_AUTO_GENERATE, 0, 16, 16, 2, 1, 0);
    VeGPUTextureCubePtr cube =
        manager->CreateCubemap(R::GPU_RESOURCE_DYNAMIC, R::BIND_RENDER_TARGET | R::BIND_SHADER_RESOURCE, 0,
                               VE_FORMAT_R8G8B8A8_UNORM, T::MIP_AUTO_GENERATE, 0, 8, 1, 0);
    VeGPUTexture2DArrayPtr oneLevel = manager->CreateTexture2DArray(
        R::GPU_RESOURCE_DYNAMIC, R::BIND_RENDER_TARGET | R::BIND_SHADER_RESOURCE, 0, VE_FORMAT_R8G8B8A8_UNORM,
        T::MIP_AUTO_GENERATE, 1, 16, 16, 1, 1, 0);
    ASSERT_TRUE(array.IsValid() && cube.IsValid() && oneLevel.IsValid());
    VeRenderManager::GetRef()->SetClearColor(VeVector4(1, 0, 0, 1));
    StartCallLog();
    manager->WarmGPUCaches();
    // The array and the cube; a single level has no chain to generate.
    EXPECT_EQ(Calls("ID3D10Device::GenerateMips").size(), 2u);
    // Level 4 of the second slice is the single 1x1 texel at the end of the chain. Red there means
    // the cleared colour was carried all the way down.
    VeCountedPtr<VeImageData2D> smallest = array->ReadMipLevel(1, 4);
    ASSERT_TRUE(smallest.IsValid());
    EXPECT_EQ(smallest->Pixel(0, 0, 0), 1.0f);
    // Level 2 of an 8x8 face is 2x2 texels, so (1, 1) is its last one.
    EXPECT_EQ(cube->ReadMipLevel(3, 2)->Pixel(1, 1, 0), 1.0f);
}

TEST_F(D3D10WarmTest, NoBoundTargetsAndViewsThatCannotBeMade)
{
    // A typeless render target has no renderable view in its own format: the
    // view cache reports it, and nothing is bound for it.
    VeGPUTexture2DArrayPtr typeless = manager->CreateTexture2DArray(
        R::GPU_RESOURCE_DYNAMIC, R::BIND_RENDER_TARGET, 0, VE_FORMAT_R8G8B8A8_TYPELESS, T::MIP_NONE, 1, 8, 8, 1, 1, 0);
    // An ordinary target beside the typeless one shows that a failed view doesn't stop the warming
    // of other textures.
    VeGPUTexture2DArrayPtr plain = manager->CreateTexture2DArray(
        R::GPU_RESOURCE_DYNAMIC, R::BIND_RENDER_TARGET, 0, VE_FORMAT_R8G8B8A8_UNORM, T::MIP_NONE, 1, 8, 8, 1, 1, 0);
    ASSERT_TRUE(typeless.IsValid() && plain.IsValid());
    StartCallLog();
    manager->WarmGPUCaches();
    EXPECT_TRUE(log.Has("D3D10 view creation failed.", VE_LOG_ERROR));
    EXPECT_EQ(Calls("ID3D10Device::ClearRenderTargetView").size(), 1u);
    // The plain target, then the restore of no targets at all.
    std::vector<std::string> binds = Calls("ID3D10Device::OMSetRenderTargets");
    // Checked with ASSERT because the next line indexes the second entry.
    ASSERT_EQ(binds.size(), 2u);
    EXPECT_EQ(binds[1].find("ID3D10Device::OMSetRenderTargets(0,"), 0u) << binds[1];
    VeArray<VeGPURenderableResourceViewPtr> targets;
    VeRenderManager::GetRef()->GetRenderTargets(&targets, nullptr);
    EXPECT_EQ(targets.GetCount(), 0u);
}

TEST_F(D3D10WarmTest, TargetsHeldOnlyByTheRenderManagerSurvive)
{
    VeGPUTexture2DArrayPtr first = manager->CreateTexture2DArray(
        R::GPU_RESOURCE_DYNAMIC, R::BIND_RENDER_TARGET, 0, VE_FORMAT_R8G8B8A8_UNORM, T::MIP_NONE, 1, 8, 8, 1, 1, 0);
    VeGPUTexture2DArrayPtr bound = manager->CreateTexture2DArray(
        R::GPU_RESOURCE_DYNAMIC, R::BIND_RENDER_TARGET, 0, VE_FORMAT_R8G8B8A8_UNORM, T::MIP_NONE, 1, 16, 16, 1, 1, 0);
    VeGPUTexture2DArrayPtr last = manager->CreateTexture2DArray(
        R::GPU_RESOURCE_DYNAMIC, R::BIND_RENDER_TARGET, 0, VE_FORMAT_R8G8B8A8_UNORM, T::MIP_NONE, 1, 8, 8, 1, 1, 0);
    ASSERT_TRUE(first.IsValid() && bound.IsValid() && last.IsValid());
    // A plain pointer holds no reference. It serves to make the view and, at the end, to compare
    // identity.
    VeGPUTexture2DArray* boundTexture = bound.get();
    {
        // The scope drops the test's own reference to the view, which leaves the one the render
        // manager holds.
        VeGPURenderableResourceViewPtr view = SliceView(boundTexture, 0);
        VeRenderManager::GetRef()->SetRenderTargets(1, &view, VeGPUDepthStencilResourceViewPtr());
    }
    // From here the texture lives only through the bound view; the count of 3 below confirms that
    // it still exists.
    bound = VeGPUTexture2DArrayPtr();
    ASSERT_EQ(manager->GetTextureCount(), 3u);

    StartCallLog();
    manager->WarmGPUCaches();
    EXPECT_EQ(Calls("ID3D10Device::ClearRenderTargetView").size(), 3u);
    // Warming binds other targets in place of this one. Unless the old targets are held meanwhile,
    // the texture would be released and the count would fall to 2.
    EXPECT_EQ(manager->GetTextureCount(), 3u);
    VeArray<VeGPURenderableResourceViewPtr> targets;
    VeRenderManager::GetRef()->GetRenderTargets(&targets, nullptr);
    ASSERT_EQ(targets.GetCount(), 1u);
    EXPECT_EQ(targets[0]->GetResource(), boundTexture);
    EXPECT_TRUE(log.lines.empty());
}
