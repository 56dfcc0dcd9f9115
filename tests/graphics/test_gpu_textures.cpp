// Texture view validation per kind, sizes and statistics, default sampling
// views and formats, and the defaults of an API without texture support.
#include "gpu_test_support.h"

namespace {

typedef VeGPUResource R;
// Grants the three bind flags together, so a refusal in the validation table comes from type,
// range or view rules and never from a missing flag.
const uint32_t kAllBinds = R::BIND_SHADER_RESOURCE | R::BIND_RENDER_TARGET | R::BIND_DEPTH_STENCIL;

// These texts are expected parts of the log output, so rewording one in the engine means changing
// it here too. A case that should be accepted uses null instead of a text.
const char* const kOutside = "View outside of resource dimensions.";
const char* const kWrongType = "View's resource type does not match actual resource type.";
// The two literals join into one string with no line break, and the double space after the first
// sentence is part of the expected text.
const char* const kCubeType =
    "Invalid resource type for cubemap sampling view.  Cubemaps may be viewed as texture2DArray or textureCube, "
    "nothing else";
const char* const kMips3D = "Illegal mip level range for view of 3D texture.";
const char* const kSlices3D = "Illegal slice range for view of 3D texture.";

}  // namespace

// Each row goes straight to ValidateViewDescription, so the rules are tested without creating or
// caching a view. Both the returned bool and the logged line are checked, because a refusal has to
// say why.
TEST_F(GPUTest, ViewValidationPerKind)
{
    // 4 mip levels each; 3 array slices, 6 faces, depth 8.
    TestTexture2DArray array(R::GPU_RESOURCE_DYNAMIC, kAllBinds, 0, VE_FORMAT_R8G8B8A8_UNORM,
                             VeGPUTexture::MIP_SPECIFIED, 4, 1, 0, 16, 16, 3);
    TestTextureCube cube(R::GPU_RESOURCE_DYNAMIC, kAllBinds, 0, VE_FORMAT_R8G8B8A8_UNORM, VeGPUTexture::MIP_SPECIFIED,
                         4, 1, 0, 16);
    // Depth 8 is the limit for slices even when a view starts at a smaller mip level: the sampling
    // row with mips 1+3 still names slices 0+8 and is accepted.
    TestTexture3D volume(R::GPU_RESOURCE_DYNAMIC, kAllBinds, 0, VE_FORMAT_R8G8B8A8_UNORM, VeGPUTexture::MIP_SPECIFIED,
                         4, 16, 16, 8);
    const int32_t T2 = R::GPU_RESOURCE_TEXTURE_2D_ARRAY, TC = R::GPU_RESOURCE_TEXTURE_CUBE,
                  T3 = R::GPU_RESOURCE_TEXTURE_3D;
    struct Case
    {
        // Points at one of the three textures on the stack above; the row doesn't own it.
        VeGPUTexture* texture;
        // The type the description claims may differ from the texture's own. A cube accepts being
        // viewed as a 2D array, while an array claimed as a cube is refused as a wrong type.
        int32_t viewType, resourceType;
        // Two ranges, each a start and a count. On the array, mips 3+1 reach exactly 4 and pass,
        // while 3+2 reach 5 and fail; slices 2+1 reach 3 and pass, while 2+2 reach 4 and fail. A
        // count of zero is refused as well.
        uint16_t mip, levels, first, size;
        const char* refusal;  // null: accepted
    } cases[] = {
        {&array, VE_SAMPLING_VIEW, T2, 0, 4, 0, 3, nullptr},
        {&array, VE_SAMPLING_VIEW, T2, 3, 1, 2, 1, nullptr},
        {&array, VE_DEPTH_STENCIL_VIEW, T2, 1, 1, 0, 1, nullptr},
        {&array, VE_SAMPLING_VIEW, T2, 0, 0, 0, 1, kOutside},
        {&array, VE_SAMPLING_VIEW, T2, 0, 1, 0, 0, kOutside},
        {&array, VE_SAMPLING_VIEW, T2, 3, 2, 0, 1, kOutside},
        {&array, VE_SAMPLING_VIEW, T2, 0, 1, 2, 2, kOutside},
        {&array, VE_SAMPLING_VIEW, TC, 0, 1, 0, 1, kWrongType},
        {&cube, VE_SAMPLING_VIEW, T2, 0, 1, 5, 1, nullptr},
        {&cube, VE_SAMPLING_VIEW, TC, 0, 4, 0, 6, nullptr},
        {&cube, VE_RENDERABLE_VIEW, TC, 2, 1, 3, 1, nullptr},
        {&cube, VE_SAMPLING_VIEW, T2, 0, 1, 5, 2, kOutside},
        {&cube, VE_SAMPLING_VIEW, TC, 0, 0, 0, 1, kOutside},
        {&cube, VE_SAMPLING_VIEW, TC, 0, 1, 0, 0, kOutside},
        {&cube, VE_SAMPLING_VIEW, T3, 0, 1, 0, 1, kCubeType},
        {&cube, VE_RENDERABLE_VIEW, R::GPU_RESOURCE_BUFFER, 0, 1, 0, 1, kCubeType},
        {&volume, VE_RENDERABLE_VIEW, T3, 0, 1, 7, 1, nullptr},
        {&volume, VE_SAMPLING_VIEW, T3, 1, 3, 0, 8, nullptr},
        {&volume, VE_RENDERABLE_VIEW, T3, 0, 1, 8, 1, kSlices3D},
        {&volume, VE_RENDERABLE_VIEW, T3, 0, 1, 7, 2, kSlices3D},
        {&volume, VE_RENDERABLE_VIEW, T3, 0, 2, 0, 1,
         "Non-sampling views of 3D textures must reference only one mip level."},
        {&volume, VE_SAMPLING_VIEW, T3, 0, 0, 0, 8, kMips3D},
        {&volume, VE_SAMPLING_VIEW, T3, 4, 1, 0, 8, kMips3D},
        {&volume, VE_SAMPLING_VIEW, T3, 0, 4, 1, 7, "Sampling views of 3D textures must reference the entire texture."},
        {&volume, VE_DEPTH_STENCIL_VIEW, T3, 0, 1, 0, 1, "Depth-stencil views of 3D textures are unsupported."},
        {&volume, VE_SAMPLING_VIEW, T2, 0, 4, 0, 8, kWrongType},
    };
    for (const Case& c : cases)
    {
        // A failure inside the loop would otherwise show only the shared line of code; the trace
        // adds the row's values so the failing case can be found.
        SCOPED_TRACE(::testing::Message() << "type " << c.texture->GetType() << " view " << c.viewType << " as "
                                          << c.resourceType << " mips " << c.mip << "+" << c.levels << " slices "
                                          << c.first << "+" << c.size);
        // A fresh capture for each row keeps the messages of earlier rows out of this row's check.
        LogCapture log;
        // The expected result is derived from the refusal text, so a row can't claim to be
        // accepted and still name a message.
        EXPECT_EQ(c.texture->ValidateViewDescription(ViewDesc(c.viewType, c.resourceType, c.mip, c.levels, c.first,
                                                              c.size)),
                  c.refusal == nullptr);
        log.ExpectOnlyRefusal(c.refusal);
    }
}

TEST_F(GPUTest, ShapeChecksAndBindFlagChecksComeInTheirOrder)
{
    // 2D arrays and cubes check the range before the bind flag; 3D textures
    // the bind flag before the ranges.
    TestTexture2DArray array(R::GPU_RESOURCE_DYNAMIC, R::BIND_RENDER_TARGET, 0, VE_FORMAT_R8G8B8A8_UNORM,
                             VeGPUTexture::MIP_NONE, 1, 1, 0, 4, 4, 1);
    // Depth is 4 and BIND_RENDER_TARGET is absent, so a renderable view at slice 9 breaks two
    // rules at once. Which message appears shows which check ran first.
    TestTexture3D volume(R::GPU_RESOURCE_DYNAMIC, R::BIND_SHADER_RESOURCE, 0, VE_FORMAT_R8G8B8A8_UNORM,
                         VeGPUTexture::MIP_NONE, 1, 4, 4, 4);
    LogCapture log;
    // Slice 0+1 fits the single slice, so the range check passes and the missing shader resource
    // flag is what gets reported.
    EXPECT_FALSE(array.ValidateViewDescription(ViewDesc(VE_SAMPLING_VIEW, R::GPU_RESOURCE_TEXTURE_2D_ARRAY, 0, 1, 0, 1)));
    // Slice 1+1 reaches 2 on a texture with one slice, and the flag is missing too. The range
    // message is expected, since that check comes first here.
    EXPECT_FALSE(array.ValidateViewDescription(ViewDesc(VE_SAMPLING_VIEW, R::GPU_RESOURCE_TEXTURE_2D_ARRAY, 0, 1, 1, 1)));
    EXPECT_FALSE(volume.ValidateViewDescription(ViewDesc(VE_RENDERABLE_VIEW, R::GPU_RESOURCE_TEXTURE_3D, 0, 1, 9, 1)));
    // Three refusals must give three lines. This is an ASSERT because the lines are indexed next,
    // and a shorter log would be read past its end.
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_NE(log.lines[0].first.find("without BIND_SHADER_RESOURCE"), std::string::npos);
    EXPECT_NE(log.lines[1].first.find(kOutside), std::string::npos);
    EXPECT_NE(log.lines[2].first.find("without BIND_RENDER_TARGET"), std::string::npos);
}

// Compares the texture's reported size and its effect on the global statistics, first after
// construction and then after deletion. Samples multiply the statistics but not GetSizeInBytes.
TEST_F(GPUTest, TextureSizesAndStatistics)
{
    struct Case
    {
        const char* what;
        uint32_t bindFlags;
        uint8_t samples;
        // For the 2D rows this is 16 * 16 * 4 = 1024 bytes for each of 2 slices, so 2048. It stays
        // 2048 in the row with 4 samples, whose statBytes is 8192.
        uint32_t sizeInBytes;  // without samples
        // Names the counter for the texture's kind. The loop below takes the statistic directly
        // after it as the matching byte total, so the enum has to keep each such pair adjacent.
        int32_t countStat;
        uint32_t statBytes;  // with samples
    } cases[] = {
        // 16x16 RGBA, one level: 1024 bytes per slice or face.
        {"2d", R::BIND_SHADER_RESOURCE, 1, 2 * 1024, VE_STAT_TEX2DCOUNT, 2 * 1024},
        {"2d", R::BIND_RENDER_TARGET, 4, 2 * 1024, VE_STAT_TEX2DCOUNT, 4 * 2 * 1024},
        {"2d", R::BIND_RENDER_TARGET | R::BIND_DEPTH_STENCIL, 2, 2 * 1024, VE_STAT_TEX2DCOUNT, 2 * 2 * 1024},
        {"cube", R::BIND_SHADER_RESOURCE, 1, 6 * 1024, VE_STAT_TEXCUBECOUNT, 6 * 1024},
        {"cube", R::BIND_DEPTH_STENCIL, 4, 6 * 1024, VE_STAT_TEXCUBECOUNT, 4 * 6 * 1024},
        // 16x16x4 RGBA, one level.
        {"3d", R::BIND_RENDER_TARGET, 1, 4 * 1024, VE_STAT_TEX3DCOUNT, 4 * 1024},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.what << " bind " << c.bindFlags << " samples " << (int)c.samples);
        // Taken as a copy before the texture exists, so the checks compare differences and don't
        // depend on other resources that may already be counted.
        const VeGPUResourceStats before = Stats();
        VeGPUTexture* texture;
        // The first character of the name picks the kind: 2 slices for the array, 6 faces for the
        // cube, and depth 4 for the volume, whose constructor takes no sample count.
        if (c.what[0] == '2')
            texture = new TestTexture2DArray(R::GPU_RESOURCE_DYNAMIC, c.bindFlags, 0, VE_FORMAT_R8G8B8A8_UNORM,
                                             VeGPUTexture::MIP_NONE, 1, c.samples, 0, 16, 16, 2);
        else if (c.what[0] == 'c')
            texture = new TestTextureCube(R::GPU_RESOURCE_DYNAMIC, c.bindFlags, 0, VE_FORMAT_R8G8B8A8_UNORM,
                                          VeGPUTexture::MIP_NONE, 1, c.samples, 0, 16);
        else
            texture = new TestTexture3D(R::GPU_RESOURCE_DYNAMIC, c.bindFlags, 0, VE_FORMAT_R8G8B8A8_UNORM,
                                        VeGPUTexture::MIP_NONE, 1, 16, 16, 4);
        EXPECT_EQ(texture->GetSizeInBytes(), c.sizeInBytes);
        const bool depth = (c.bindFlags & R::BIND_DEPTH_STENCIL) != 0;
        const bool renderable = (c.bindFlags & R::BIND_RENDER_TARGET) != 0;
        // Walks the whole range of statistics, not just the expected ones, so a texture counted
        // under the wrong kind fails too.
        for (int32_t i = 0; i < VE_RESOURCE_STAT_COUNT; ++i)
        {
            uint32_t added = 0;
            // The counters overlap: a texture with both target flags adds 1 to its kind, to the
            // depth count and to the renderable count.
            if (i == c.countStat || (depth && i == VE_STAT_DEPTHCOUNT) ||
                (renderable && i == VE_STAT_RENDERABLECOUNT))
                added = 1;
            // The full byte size goes into each matching total and is not split between them. The
            // third row adds 2 * 2 * 1024 = 4096 to the 2D, depth and renderable sizes alike.
            if (i == c.countStat + 1 || (depth && i == VE_STAT_DEPTHSIZE) ||
                (renderable && i == VE_STAT_RENDERABLESIZE))
                added = c.statBytes;
            EXPECT_EQ(Stats().GetValue(i), before.GetValue(i) + added) << "statistic " << i;
        }
        // Destruction must take back exactly what construction added, so the loop after it expects
        // the snapshot values again.
        delete texture;
        for (int32_t i = 0; i < VE_RESOURCE_STAT_COUNT; ++i)
            EXPECT_EQ(Stats().GetValue(i), before.GetValue(i)) << "statistic " << i;
    }

    // A volume texture has one sample whatever it is made from.
    TestTexture3D volume(0, 0, 0, VE_FORMAT_R8_UNORM, VeGPUTexture::MIP_NONE, 1, 2, 2, 2);
    EXPECT_EQ(volume.GetSampleCount(), 1);
    EXPECT_EQ(volume.GetQualityLevel(), 0);
    EXPECT_EQ(volume.GetDepth(), 2);
}

TEST_F(GPUTest, DefaultSamplingViewsCoverTheWholeTexture)
{
    const uint32_t bind = R::BIND_SHADER_RESOURCE | R::BIND_DEPTH_STENCIL;
    // The format is typeless, so the default view has to choose a readable one; the expected row
    // below has it read the 24-bit depth part.
    TestTexture2DArray depth(R::GPU_RESOURCE_DYNAMIC, bind, 0, VE_FORMAT_R24G8_TYPELESS, VeGPUTexture::MIP_SPECIFIED,
                             3, 1, 0, 8, 8, 5);
    // This depth format already has a type, so the default view keeps it unchanged, unlike the
    // typeless texture above.
    TestTexture2DArray plainDepth(R::GPU_RESOURCE_DYNAMIC, bind, 0, VE_FORMAT_D24_UNORM_S8_UINT,
                                  VeGPUTexture::MIP_NONE, 1, 1, 0, 8, 8, 1);
    TestTextureCube cube(R::GPU_RESOURCE_STATIC, bind, 0, VE_FORMAT_BC1_TYPELESS, VeGPUTexture::MIP_SPECIFIED, 2, 1,
                         0, 8);
    TestTexture3D volume(R::GPU_RESOURCE_STATIC, bind, 0, VE_FORMAT_R32_FLOAT, VeGPUTexture::MIP_SPECIFIED, 2, 8, 8,
                         6);
    struct Case
    {
        VeGPUTexture* texture;
        int32_t format;
        // For the volume, slices means its depth of 6; for the cube, it means the 6 faces.
        uint16_t levels, slices;
    } cases[] = {
        {&depth, VE_FORMAT_R24_UNORM_X8_TYPELESS, 3, 5},
        {&plainDepth, VE_FORMAT_D24_UNORM_S8_UINT, 1, 1},
        {&cube, VE_FORMAT_BC1_UNORM, 2, 6},
        {&volume, VE_FORMAT_R32_FLOAT, 2, 6},
    };
    for (const Case& c : cases)
    {
        VeGPUSamplingResourceViewPtr view = c.texture->GetDefaultSamplingView();
        ASSERT_TRUE(view.IsValid()) << c.texture->GetType();
        // One comparison covers type, format and both ranges: the view starts at mip 0 and slice 0
        // and spans the full counts. A wrong field shows only as false, without naming the field.
        EXPECT_TRUE(view->GetDescription() == ViewDesc(VE_SAMPLING_VIEW, c.texture->GetType(), 0, c.levels, 0,
                                                       c.slices, c.format));
        // Asking again while the first view is held must give the same object and not build a
        // second one.
        EXPECT_EQ(c.texture->GetDefaultSamplingView().get(), view.get());
    }

    // Pairs a typeless format with the format its default view uses. The choice is not uniform:
    // R32 becomes float, the wider 32-bit formats become unsigned integers, and the 8-bit and
    // 16-bit ones become normalised.
    const int32_t typeless[][2] = {
        {VE_FORMAT_R32G32B32A32_TYPELESS, VE_FORMAT_R32G32B32A32_UINT},
        {VE_FORMAT_R32G32B32_TYPELESS, VE_FORMAT_R32G32B32_UINT},
        {VE_FORMAT_R16G16B16A16_TYPELESS, VE_FORMAT_R16G16B16A16_UNORM},
        {VE_FORMAT_R32G32_TYPELESS, VE_FORMAT_R32G32_UINT},
        {VE_FORMAT_R32G8X24_TYPELESS, VE_FORMAT_R32_FLOAT_X8X24_TYPELESS},
        {VE_FORMAT_R10G10B10A2_TYPELESS, VE_FORMAT_R10G10B10A2_UNORM},
        {VE_FORMAT_R8G8B8A8_TYPELESS, VE_FORMAT_R8G8B8A8_UNORM},
        {VE_FORMAT_R16G16_TYPELESS, VE_FORMAT_R16G16_UNORM},
        {VE_FORMAT_R32_TYPELESS, VE_FORMAT_R32_FLOAT},
        {VE_FORMAT_R24G8_TYPELESS, VE_FORMAT_R24_UNORM_X8_TYPELESS},
        {VE_FORMAT_R8G8_TYPELESS, VE_FORMAT_R8G8_UNORM},
        {VE_FORMAT_R16_TYPELESS, VE_FORMAT_R16_UNORM},
        {VE_FORMAT_R8_TYPELESS, VE_FORMAT_R8_UNORM},
        {VE_FORMAT_BC1_TYPELESS, VE_FORMAT_BC1_UNORM},
        {VE_FORMAT_BC2_TYPELESS, VE_FORMAT_BC2_UNORM},
        {VE_FORMAT_BC3_TYPELESS, VE_FORMAT_BC3_UNORM},
        {VE_FORMAT_BC4_TYPELESS, VE_FORMAT_BC4_UNORM},
        {VE_FORMAT_BC5_TYPELESS, VE_FORMAT_BC5_UNORM},
    };
    for (int32_t format = 0; format < VE_FORMAT_COUNT; ++format)
    {
        // A format missing from the table is expected to map to itself, so a new typeless format
        // with its own mapping fails here until its pair is added.
        int32_t expected = format;
        for (const auto& pair : typeless)
            if (pair[0] == format)
                expected = pair[1];
        EXPECT_EQ(VeGPUTexture::GetDefaultSamplingFormat(format), expected) << "format " << format;
    }
}

TEST_F(GPUTest, TextureOperationsWithoutAnAPI)
{
    TestTexture2DArray array(R::GPU_RESOURCE_DYNAMIC, kAllBinds, 0, VE_FORMAT_R8G8B8A8_UNORM, VeGPUTexture::MIP_NONE,
                             1, 1, 0, 4, 4, 1);
    TestTextureCube cube(R::GPU_RESOURCE_DYNAMIC, kAllBinds, 0, VE_FORMAT_R8G8B8A8_UNORM, VeGPUTexture::MIP_NONE, 1,
                         1, 0, 4);
    TestTexture3D volume(R::GPU_RESOURCE_DYNAMIC, kAllBinds, 0, VE_FORMAT_R8G8B8A8_UNORM, VeGPUTexture::MIP_NONE, 1,
                         4, 4, 4);
    VeMappedSubresource mapped = {0, nullptr};
    // Must exist before the steps array, because filling that array is what makes the calls and
    // their log lines.
    LogCapture log;
    // The result is already computed when a row is built. Elements of a braced list are evaluated
    // left to right, so the log order matches the row order.
    struct Step
    {
        bool result, expected;
        const char* message;  // null: nothing logged
        VeLogMessageType level;
    } steps[] = {
        {array.Destroy(), true, "Implement me!", VE_LOG_WARNING},
        {array.Create(VeCountedPtr<VeMemoryBuffer>()), true, "IMPLEMENT ME", VE_LOG_WARNING},
        {array.Map(R::MAP_READ, true, 0, 0, mapped), false, nullptr, VE_LOG_INFO},
        {array.ReadMipLevel(0, 0).IsValid(), false, "ReadMipLevel not implemented!!", VE_LOG_ERROR},
        {array.Blit(&array), false, nullptr, VE_LOG_INFO},
        {array.GenerateMips(0), true, nullptr, VE_LOG_INFO},
        {array.Unmap(), true, nullptr, VE_LOG_INFO},
        {array.GetHandle() == 0, true, nullptr, VE_LOG_INFO},
        {array.SaveToDDS("x.dds"), false, "DDS Export not implemented for this API or resource type.", VE_LOG_ERROR},
        {cube.Destroy(), true, "Implement me!", VE_LOG_WARNING},
        {cube.Create(VeCountedPtr<VeMemoryBuffer>()), true, "IMPLEMENT ME", VE_LOG_WARNING},
        {cube.Map(R::MAP_READ, true, 0, 0, mapped), false, nullptr, VE_LOG_INFO},
        {cube.ReadMipLevel(VeGPUTextureCube::CUBE_FACE_NEGZ, 0).IsValid(), false,
         "ReadMipLevel for cube maps not implemented yet for this API.  Tell Tobren or Merrik (as appropriate) to go "
         "implement it.",
         VE_LOG_ERROR},
        {cube.GenerateMips(0), true, nullptr, VE_LOG_INFO},
        {cube.CopyToArray(&array), false, "CopyToArray not implemented for this API!", VE_LOG_ERROR},
        {volume.Destroy(), true, "Implement me!", VE_LOG_WARNING},
        {volume.Create(VeCountedPtr<VeMemoryBuffer>()), true, "IMPLEMENT ME", VE_LOG_WARNING},
        {volume.Map(R::MAP_READ, true, 0, 0, mapped), false, nullptr, VE_LOG_INFO},
        {volume.SaveToDDS("x.dds"), false, "DDS Export not implemented for this API or resource type.", VE_LOG_ERROR},
    };
    // Each step logged its line (or none) as it ran, in order.
    size_t line = 0;
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i)
    {
        EXPECT_EQ(steps[i].result, steps[i].expected) << "step " << i;
        if (!steps[i].message)
            continue;
        // Stops the test if the log is too short, since the next checks index into it.
        ASSERT_LT(line, log.lines.size()) << "step " << i;
        EXPECT_NE(log.lines[line].first.find(steps[i].message), std::string::npos) << log.lines[line].first;
        EXPECT_EQ(log.lines[line].second, steps[i].level) << "step " << i;
        ++line;
    }
    // Catches extra lines, such as one logged by a step that should have been silent.
    EXPECT_EQ(line, log.lines.size());

    // A failing depth-stencil factory is reported by the texture.
    log.Clear();
    // The flag makes the test texture fail at making views. The texture has the depth-stencil flag
    // and the request is in range, so validation passes and the failure comes from the creation
    // step.
    array.failViews = true;
    EXPECT_FALSE(
        array.GetDepthStencilView(ViewDesc(VE_DEPTH_STENCIL_VIEW, R::GPU_RESOURCE_TEXTURE_2D_ARRAY, 0, 1, 0, 1))
            .IsValid());
    EXPECT_TRUE(log.Has("Depth-stencil view creation failed.", VE_LOG_ERROR));
}
