// Direct3D 10 textures made by the resource manager: the creation backends,
// readback into float images (through resolves and staging copies), blits and
// resolves, generated mips, cube-to-array copies and DDS export.

#include "d3d10_res_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "foundation/VeImageData2D.h"
#include "graphics/D3D10/VeD3D10GPUResourceView.h"
#include "graphics/D3D10/VeD3D10GPUTexture.h"
#include "graphics/D3D10/VeD3D10ResourceUtils.h"

namespace {

typedef VeGPUResource R;
typedef VeGPUTexture T;

// The byte at channel c of texel (x, y) of level l of slice s in the test
// textures' initial data.
uint8_t TexelByte(uint32_t s, uint32_t l, uint32_t x, uint32_t y, int c)
{
    switch (c)
    {
    case 0:
        // The cast wraps at 256, so in a 300-texel row x = 299 is stored as 43. The levels the
        // tests read back are at most 75 texels wide, so no two columns there share a value.
        return (uint8_t)x;
    case 1:
        return (uint8_t)y;
    case 2:
        // Marks the slice and level, so reading the wrong subresource shows: slice 1, level 2
        // gives 18, and slice 5, level 3 gives 83. The values stay distinct while there are fewer
        // than 16 levels and 16 slices.
        return (uint8_t)(s * 16 + l);
    default:
        return 200;
    }
}

class D3D10TextureTest : public D3D10ResourceTest
{
protected:
    // RGBA8 initial data of every level of every slice, in the device's order.
    static VeCountedPtr<VeMemoryBuffer> LevelData(uint32_t width, uint32_t height, uint32_t mips, uint32_t slices)
    {
        // Slices are outermost, then levels, rows and texels, tightly packed. The max with 1 keeps
        // a dimension from shifting down to 0 at small levels. For 8 x 8 with 3 levels, a slice
        // takes (64 + 16 + 4) x 4 = 336 bytes, and six faces take 2016.
        std::vector<uint8_t> bytes;
        for (uint32_t s = 0; s < slices; ++s)
            for (uint32_t l = 0; l < mips; ++l)
                for (uint32_t y = 0; y < std::max(1u, height >> l); ++y)
                    for (uint32_t x = 0; x < std::max(1u, width >> l); ++x)
                        for (int c = 0; c < 4; ++c)
                            bytes.push_back(TexelByte(s, l, x, y, c));
        return Bytes(bytes);
    }

    // Neighbouring 8-bit values lie about 0.0039 apart, so a tolerance of 0.002 absorbs rounding
    // without accepting a value one step off.
    static bool Near(float a, float b) { return a > b - 0.002f && a < b + 0.002f; }

    // Whether every pixel of image holds the level's initial data.
    static ::testing::AssertionResult HoldsLevel(const VeImageData2D& image, uint32_t s, uint32_t l)
    {
        // The loops run over the image's own size, so an image that is too small, or empty, would
        // still pass. Callers check width and height separately where the size matters. The
        // comparison stops at the first wrong channel and names it.
        for (uint32_t y = 0; y < image.GetHeight(); ++y)
            for (uint32_t x = 0; x < image.GetWidth(); ++x)
                for (int c = 0; c < 4; ++c)
                    if (!Near(image.Pixel(x, y, c), TexelByte(s, l, x, y, c) / 255.0f))
                        return ::testing::AssertionFailure() << "pixel " << x << ", " << y << " channel " << c
                                                             << " is " << image.Pixel(x, y, c);
        return ::testing::AssertionSuccess();
    }

    // Clears one slice of a render target through its renderable view.
    void ClearSlice(VeGPUTexture2DArray* texture, uint16_t slice, const float color[4], int32_t format = -1)
    {
        // The mip slice keeps its default. The array range of one confines the clear to the given
        // slice, as a view over the whole array would clear its other slices too.
        VeGPUResourceDescription range;
        range.Texture2D.nMipLevels = 1;
        range.Texture2D.nFirstArraySlice = slice;
        range.Texture2D.nArraySize = 1;
        // A negative format stands for the texture's own. A typeless texture would need a typed
        // format passed here.
        VeGPURenderableResourceViewPtr view = texture->GetRenderableView(VeGPUResourceViewDescription(
            VE_RENDERABLE_VIEW, format < 0 ? texture->GetFormat() : format, R::GPU_RESOURCE_TEXTURE_2D_ARRAY, range));
        // In a helper, ASSERT returns from the helper alone: the calling test goes on with the
        // slice not cleared. It also requires the helper to return void.
        ASSERT_TRUE(view.IsValid());
        Device()->ClearRenderTargetView(static_cast<VeD3D10GPURenderableResourceView*>(view.get())->GetD3D10View(),
                                        color);
    }

    VeGPUTexture2DArrayPtr RenderTarget(uint16_t width, uint16_t height, int32_t format = VE_FORMAT_R8G8B8A8_UNORM,
                                        uint8_t samples = 1, uint16_t slices = 1)
    {
        // This helper takes samples before slices, while the manager takes slices before samples,
        // so the two are swapped in this call. The shader resource binding is there so that the
        // texture can also be sampled.
        return manager->CreateTexture2DArray(R::GPU_RESOURCE_DYNAMIC, R::BIND_RENDER_TARGET | R::BIND_SHADER_RESOURCE,
                                             0, format, T::MIP_NONE, 1, width, height, slices, samples, 0);
    }

    std::string TempPath(const char* name)
    {
        // The process id keeps test runs going on at the same time from overwriting or deleting
        // each other's files.
        return ::testing::TempDir() + "/velko_res_" + std::to_string(getpid()) + "_" + name;
    }
};

}  // namespace

TEST_F(D3D10TextureTest, CreationBackendsBuildDeviceTextures)
{
    // The static texture gets its contents at creation, for both slices: 2 x 8 x 8 x 4 = 512
    // bytes. The cube and the volume are render targets and start without data.
    VeGPUTexture2DArrayPtr array = manager->CreateTexture2DArray(
        R::GPU_RESOURCE_STATIC, R::BIND_SHADER_RESOURCE, 0, VE_FORMAT_R8G8B8A8_UNORM, T::MIP_SPECIFIED, 1, 8, 8, 2, 1,
        0, LevelData(8, 8, 1, 2));
    VeGPUTextureCubePtr cube = manager->CreateCubemap(R::GPU_RESOURCE_DYNAMIC, R::BIND_RENDER_TARGET, 0,
                                                      VE_FORMAT_R8G8B8A8_UNORM, T::MIP_NONE, 1, 8, 1, 0);
    VeGPUTexture3DPtr volume = manager->CreateTexture3D(R::GPU_RESOURCE_DYNAMIC, R::BIND_RENDER_TARGET, 0,
                                                        VE_FORMAT_R16G16B16A16_FLOAT, T::MIP_NONE, 1, 4, 4, 4);
    ASSERT_TRUE(array.IsValid() && cube.IsValid() && volume.IsValid());
    EXPECT_NE(array->GetHandle(), 0);
    EXPECT_NE(cube->GetHandle(), 0);
    EXPECT_NE(volume->GetHandle(), 0);
    EXPECT_EQ(Stats().GetValue(VE_STAT_TEXCUBECOUNT), 1u);
    EXPECT_TRUE(log.lines.empty());

    // A failed Create leaves no texture and no statistic behind.
    EXPECT_FALSE(manager->CreateCubemap(R::GPU_RESOURCE_DYNAMIC, R::BIND_RENDER_TARGET, 0, VE_FORMAT_ETC1, T::MIP_NONE,
                                        1, 8, 1, 0)
                     .IsValid());
    // Direct3D 10 has no ETC1 format, so creation fails while every other argument is as good as
    // in the calls above.
    EXPECT_TRUE(log.Has("Failed to create cube texture.", VE_LOG_ERROR));
    EXPECT_FALSE(manager->CreateTexture3D(R::GPU_RESOURCE_DYNAMIC, R::BIND_RENDER_TARGET, 0, VE_FORMAT_ETC1,
                                          T::MIP_NONE, 1, 4, 4, 4)
                     .IsValid());
    EXPECT_TRUE(log.Has("Failed to create 3D texture.", VE_LOG_ERROR));
    // Cleared so that the line count below covers only the next creation.
    log.Clear();
    // The data holds one slice, 256 bytes, where two slices need 512, so the texture must refuse
    // it.
    EXPECT_FALSE(manager->CreateTexture2DArray(R::GPU_RESOURCE_STATIC, R::BIND_SHADER_RESOURCE, 0,
                                               VE_FORMAT_R8G8B8A8_UNORM, T::MIP_SPECIFIED, 1, 8, 8, 2, 1, 0,
                                               LevelData(8, 8, 1, 1))
                     .IsValid());
    EXPECT_EQ(log.lines.size(), 1u);  // the texture's own message only
    // Each count still stands at the one texture made at the start, so all three failed creations
    // left the statistics as they were.
    EXPECT_EQ(Stats().GetValue(VE_STAT_TEX2DCOUNT), 1u);
    EXPECT_EQ(Stats().GetValue(VE_STAT_TEXCUBECOUNT), 1u);
    EXPECT_EQ(Stats().GetValue(VE_STAT_TEX3DCOUNT), 1u);
}

TEST_F(D3D10TextureTest, ReadMipLevelThroughAStagingCopy)
{
    // The sizes are not powers of two and differ from each other, which exposes swapped
    // dimensions. Level 2 is 300 >> 2 = 75 by 200 >> 2 = 50.
    VeGPUTexture2DArrayPtr texture = manager->CreateTexture2DArray(
        R::GPU_RESOURCE_STATIC, R::BIND_SHADER_RESOURCE, 0, VE_FORMAT_R8G8B8A8_UNORM, T::MIP_SPECIFIED, 3, 300, 200,
        2, 1, 0, LevelData(300, 200, 3, 2));
    ASSERT_TRUE(texture.IsValid());
    // Logging begins after the texture is made, so the one CreateTexture2D found below must be the
    // temporary copy.
    StartCallLog();
    VeCountedPtr<VeImageData2D> image = texture->ReadMipLevel(1, 2);
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(image->GetWidth(), 75u);
    EXPECT_EQ(image->GetHeight(), 50u);
    EXPECT_EQ(image->GetNumChannels(), 4u);
    EXPECT_TRUE(HoldsLevel(*image, 1, 2));
    // The immutable texture has no CPU read access: a staging copy is read,
    // at subresource 2 + 1 x 3, and released again.
    std::vector<std::string> created = Calls("ID3D10Device::CreateTexture2D");
    ASSERT_EQ(created.size(), 1u);
    // Usage 3 is D3D10_USAGE_STAGING, which allows no bind flags, and 0x20000 is
    // D3D10_CPU_ACCESS_READ.
    EXPECT_NE(created[0].find("usage 3, bind 0x0, cpu 0x20000"), std::string::npos) << created[0];
    std::vector<std::string> maps = Calls("ID3D10Texture2D::Map");
    ASSERT_EQ(maps.size(), 1u);
    // The arguments are subresource 5, map type 1, which is D3D10_MAP_READ, and no flags.
    EXPECT_NE(maps[0].find(", 5, 1, 0x0)"), std::string::npos) << maps[0];
    EXPECT_EQ(Calls("ID3D10Texture2D::Unmap").size(), 1u);
}

TEST_F(D3D10TextureTest, ReadMipLevelOfACubeFace)
{
    // A level count of 0 asks for the full chain: from 256 down to 1 makes nine levels, and the
    // initial data has to cover all nine for each of the six faces.
    VeGPUTextureCubePtr cube = manager->CreateCubemap(R::GPU_RESOURCE_STATIC, R::BIND_SHADER_RESOURCE, 0,
                                                      VE_FORMAT_R8G8B8A8_UNORM, T::MIP_SPECIFIED, 0, 256, 1, 0,
                                                      LevelData(256, 256, 9, 6));
    ASSERT_TRUE(cube.IsValid());
    ASSERT_EQ(cube->GetNumMipLevels(), 9);
    StartCallLog();
    // Faces are stored as array slices. The negative Z face is slice 5, so level 3 is subresource
    // 3 + 5 x 9 = 48, and its size is 256 >> 3 = 32.
    VeCountedPtr<VeImageData2D> image = cube->ReadMipLevel(VeGPUTextureCube::CUBE_FACE_NEGZ, 3);
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(image->GetWidth(), 32u);
    EXPECT_EQ(image->GetHeight(), 32u);
    EXPECT_TRUE(HoldsLevel(*image, 5, 3));
    std::vector<std::string> maps = Calls("ID3D10Texture2D::Map");
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_NE(maps[0].find(", 48, 1, 0x0)"), std::string::npos) << maps[0];
}

TEST_F(D3D10TextureTest, ReadMipLevelRefusals)
{
    VeGPUTexture2DArrayPtr array = manager->CreateTexture2DArray(
        R::GPU_RESOURCE_STATIC, R::BIND_SHADER_RESOURCE, 0, VE_FORMAT_R8G8B8A8_UNORM, T::MIP_SPECIFIED, 2, 8, 8, 2, 1,
        0, LevelData(8, 8, 2, 2));
    VeGPUTextureCubePtr cube = manager->CreateCubemap(R::GPU_RESOURCE_STATIC, R::BIND_SHADER_RESOURCE, 0,
                                                      VE_FORMAT_R8G8B8A8_UNORM, T::MIP_SPECIFIED, 1, 8, 1, 0,
                                                      LevelData(8, 8, 1, 6));
    ASSERT_TRUE(array.IsValid() && cube.IsValid());
    StartCallLog();
    // The array has levels 0 and 1 and slices 0 and 1, the cube faces 0 to 5 and level 0. Apart
    // from the face of -1, each call is just one past an end. The shared message must appear once
    // per call, five times in all.
    EXPECT_FALSE(array->ReadMipLevel(0, 2).IsValid());
    EXPECT_FALSE(array->ReadMipLevel(2, 0).IsValid());
    EXPECT_FALSE(cube->ReadMipLevel(6, 0).IsValid());
    EXPECT_FALSE(cube->ReadMipLevel(-1, 0).IsValid());
    EXPECT_FALSE(cube->ReadMipLevel(0, 1).IsValid());
    EXPECT_EQ(log.Count("Illegal arguments to ReadMipLevel.", VE_LOG_ERROR), 5u);

    // Typeless texels mean nothing; other unknown formats fail at the
    // conversion, after the texture was mapped and unmapped.
    VeGPUTexture2DArrayPtr typeless = RenderTarget(4, 4, VE_FORMAT_R8G8B8A8_TYPELESS);
    VeGPUTexture2DArrayPtr twoChannel = RenderTarget(4, 4, VE_FORMAT_R8G8_UNORM);
    ASSERT_TRUE(typeless.IsValid() && twoChannel.IsValid());
    // The format is checked before any mapping, so the log must hold no Map at this point. That
    // check has to come before the two-channel readback, which does map.
    EXPECT_FALSE(typeless->ReadMipLevel(0, 0).IsValid());
    EXPECT_EQ(log.Count("Readback of typeless resource is not supported.", VE_LOG_ERROR), 1u);
    EXPECT_TRUE(Calls("ID3D10Texture2D::Map").empty());
    EXPECT_FALSE(twoChannel->ReadMipLevel(0, 0).IsValid());
    EXPECT_EQ(log.Count("Readback not supported for this resource format.", VE_LOG_ERROR), 1u);
    // The failing path must unmap too, or the resource would stay mapped.
    EXPECT_EQ(Calls("ID3D10Texture2D::Map").size(), Calls("ID3D10Texture2D::Unmap").size());

    // Failures of the temporary texture and of the map.
    VeGPUTexture2DArrayPtr target = RenderTarget(4, 4);
    // Armed after the target exists, since it would otherwise hit the target's own creation. The
    // next CreateTexture2D is the one made by the readback.
    VeD3D10Hooks::FailNextCall("ID3D10Device::CreateTexture2D", E_OUTOFMEMORY);
    EXPECT_FALSE(target->ReadMipLevel(0, 0).IsValid());
    EXPECT_TRUE(log.Has("Failed to create temporary texture for CPU read during readback.", VE_LOG_ERROR));
    // The earlier failure was spent on a single call, so the temporary texture is created this
    // time and the mapping is what fails.
    VeD3D10Hooks::FailNextCall("ID3D10Texture2D::Map", E_FAIL);
    EXPECT_FALSE(target->ReadMipLevel(0, 0).IsValid());
    EXPECT_TRUE(log.Has("Error mapping D3D10 resource during readback.", VE_LOG_ERROR));
}

TEST_F(D3D10TextureTest, ReadbackConvertsByFormat)
{
    // Each channel has its own value, so swapped channels show, and all four are exact in both
    // half and full floats.
    const float color[4] = {0.25f, 0.5f, 0.75f, 0.125f};
    // Normalised formats round to their nearest step: 0.25 x 255 = 63.75 becomes 64, and 0.25 x
    // 1023 = 255.75 becomes 256. The two alpha bits of R10G10B10A2 have steps of a third, so 0.125
    // becomes 0. Channels that a format lacks read as 0 for green and blue, and as 1 for alpha.
    const struct
    {
        int32_t format;
        float expected[4];
    } cases[] = {
        {VE_FORMAT_R8G8B8A8_UNORM, {64 / 255.0f, 128 / 255.0f, 191 / 255.0f, 32 / 255.0f}},
        {VE_FORMAT_R32_FLOAT, {0.25f, 0, 0, 1}},
        {VE_FORMAT_R16G16_FLOAT, {0.25f, 0.5f, 0, 1}},
        {VE_FORMAT_R32G32B32A32_FLOAT, {0.25f, 0.5f, 0.75f, 0.125f}},
        {VE_FORMAT_R10G10B10A2_UNORM, {256 / 1023.0f, 512 / 1023.0f, 767 / 1023.0f, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format);
        VeGPUTexture2DArrayPtr target = RenderTarget(8, 4, c.format);
        ASSERT_TRUE(target.IsValid());
        ClearSlice(target.get(), 0, color);
        VeCountedPtr<VeImageData2D> image = target->ReadMipLevel(0, 0);
        ASSERT_TRUE(image.IsValid());
        // The last pixel of the last row is checked, so a readback that stopped short would show.
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_TRUE(Near(image->Pixel(7, 3, ch), c.expected[ch])) << ch << ": " << image->Pixel(7, 3, ch);
    }
}

TEST_F(D3D10TextureTest, MultisampledTargetIsResolvedThenCopied)
{
    // A multisampled texture cannot be mapped or copied straight into a single-sampled staging
    // texture, so the readback needs two temporaries.
    VeGPUTexture2DArrayPtr target = RenderTarget(16, 8, VE_FORMAT_R8G8B8A8_UNORM, 4);
    ASSERT_TRUE(target.IsValid());
    const float green[4] = {0, 1, 0, 1};
    ClearSlice(target.get(), 0, green);
    StartCallLog();
    VeCountedPtr<VeImageData2D> image = target->ReadMipLevel(0, 0);
    ASSERT_TRUE(image.IsValid());
    // The clear gave every sample the same colour, so averaging them leaves the values exact.
    EXPECT_EQ(image->Pixel(15, 7, 1), 1.0f);
    EXPECT_EQ(image->Pixel(15, 7, 0), 0.0f);
    std::vector<std::string> created = Calls("ID3D10Device::CreateTexture2D");
    // The resolve target comes first, with default usage (0), because a staging texture cannot
    // receive a resolve. The staging texture comes second, and CopyResource fills it for the CPU
    // to read.
    ASSERT_EQ(created.size(), 2u);
    EXPECT_NE(created[0].find("samples 1/0, usage 0"), std::string::npos) << created[0];
    EXPECT_NE(created[1].find("samples 1/0, usage 3, bind 0x0"), std::string::npos) << created[1];
    EXPECT_EQ(Calls("ID3D10Device::ResolveSubresource").size(), 1u);
    EXPECT_EQ(Calls("ID3D10Device::CopyResource").size(), 1u);

    // The resolve target is the first texture the readback creates, so this failure lands on it
    // and never reaches the staging copy.
    VeD3D10Hooks::FailNextCall("ID3D10Device::CreateTexture2D", E_OUTOFMEMORY);
    EXPECT_FALSE(target->ReadMipLevel(0, 0).IsValid());
    EXPECT_TRUE(log.Has("Failed to create temporary texture for multi-sample resolve during readback.", VE_LOG_ERROR));
}

TEST_F(D3D10TextureTest, BlitCopiesAndResolves)
{
    const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    // The slice counts differ, so a subresource index worked out with the wrong texture's layout
    // has a chance to show.
    VeGPUTexture2DArrayPtr source = RenderTarget(8, 8, VE_FORMAT_R8G8B8A8_UNORM, 1, 2);
    VeGPUTexture2DArrayPtr destination = RenderTarget(8, 8, VE_FORMAT_R8G8B8A8_UNORM, 1, 3);
    ASSERT_TRUE(source.IsValid() && destination.IsValid());
    ClearSlice(source.get(), 1, red);
    ClearSlice(destination.get(), 2, blue);
    StartCallLog();
    // The arguments after the destination are source slice and level, then destination slice and
    // level. Slice 1 is red and slice 2 of the destination was blue, so reading red with no blue
    // proves that the right slice was copied over the right slice.
    EXPECT_TRUE(source->Blit(destination.get(), 1, 0, 2, 0));
    std::vector<std::string> copies = Calls("ID3D10Device::CopySubresourceRegion");
    ASSERT_EQ(copies.size(), 1u);
    VeCountedPtr<VeImageData2D> copied = destination->ReadMipLevel(2, 0);
    ASSERT_TRUE(copied.IsValid());
    EXPECT_EQ(copied->Pixel(3, 3, 0), 1.0f);
    EXPECT_EQ(copied->Pixel(3, 3, 2), 0.0f);
    // The device checks compatibility; the blit reports success regardless.
    VeGPUTexture2DArrayPtr small = RenderTarget(4, 4);
    // CopySubresourceRegion returns no result, so the blit has no error to pass on for this 8 x 8
    // source and 4 x 4 destination.
    EXPECT_TRUE(source->Blit(small.get()));

    // A multisampled source into a single-sampled target is a resolve in the
    // destination's format, or the source's when the destination is
    // typeless.
    VeGPUTexture2DArrayPtr msaa = RenderTarget(8, 8, VE_FORMAT_R8G8B8A8_UNORM, 4);
    VeGPUTexture2DArrayPtr typeless = RenderTarget(8, 8, VE_FORMAT_R8G8B8A8_TYPELESS);
    VeGPUTexture2DArrayPtr typed = RenderTarget(8, 8, VE_FORMAT_R8G8B8A8_UNORM_SRGB);
    ASSERT_TRUE(msaa.IsValid() && typeless.IsValid() && typed.IsValid());
    ClearSlice(msaa.get(), 0, red);
    // The first destination is typeless, so the source's UNORM must be used. The second is typed,
    // so its sRGB format must win over the source's.
    const struct
    {
        VeGPUTexture2DArray* destination;
        const char* format;
    } resolves[] = {{typeless.get(), ", R8G8B8A8_UNORM)"}, {typed.get(), ", R8G8B8A8_UNORM_SRGB)"}};
    for (const auto& r : resolves)
    {
        VeD3D10Hooks::ClearCallLog();
        // R16_FLOAT fits neither texture. It is passed to show that the format argument is ignored
        // as long as one side has a typed format.
        EXPECT_TRUE(msaa->Blit(r.destination, 0, 0, 0, 0, VE_FORMAT_R16_FLOAT));
        std::vector<std::string> calls = Calls("ID3D10Device::ResolveSubresource");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_NE(calls[0].find(r.format), std::string::npos) << calls[0];
        EXPECT_TRUE(Calls("ID3D10Device::CopySubresourceRegion").empty());
    }
    // When both are typeless, the resolve format given decides. (The layer
    // makes no multisampled typeless textures, so these have no device
    // texture; the call still shows the format.)
    VeD3D10GPUTexture2DArray typelessSource(R::GPU_RESOURCE_DYNAMIC, R::BIND_RENDER_TARGET, 0,
                                            VE_FORMAT_R8G8B8A8_TYPELESS, T::MIP_NONE, 1, 4, 0, 8, 8, 1);
    VeD3D10Hooks::ClearCallLog();
    EXPECT_TRUE(typelessSource.Blit(typeless.get(), 0, 0, 0, 0, VE_FORMAT_R8G8B8A8_UNORM_SRGB));
    std::vector<std::string> calls = Calls("ID3D10Device::ResolveSubresource");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find(", R8G8B8A8_UNORM_SRGB)"), std::string::npos) << calls[0];

    // A null destination is refused with false.
    EXPECT_FALSE(source->Blit(nullptr));
}

TEST_F(D3D10TextureTest, GenerateMipsThroughASamplingViewOfTheRange)
{
    // Direct3D 10 requires both bindings for GenerateMips, as the device renders each level while
    // sampling the one above. Five levels are the full chain from 16 down to 1, and the second
    // slice is there to show that it stays untouched.
    VeGPUTexture2DArrayPtr texture = manager->CreateTexture2DArray(
        R::GPU_RESOURCE_DYNAMIC, R::BIND_RENDER_TARGET | R::BIND_SHADER_RESOURCE, 0, VE_FORMAT_R8G8B8A8_UNORM,
        T::MIP_AUTO_GENERATE, 5, 16, 16, 2, 1, 0);
    ASSERT_TRUE(texture.IsValid());
    // Level 1 of slice 0 holds the only colour; level 0 stays black.
    VeGPUResourceDescription range;
    // The view covers just level 1 of the first slice, so the clear puts the colour there and
    // nowhere else.
    range.Texture2D.nMipSlice = 1;
    range.Texture2D.nMipLevels = 1;
    range.Texture2D.nArraySize = 1;
    VeGPURenderableResourceViewPtr level1 = texture->GetRenderableView(VeGPUResourceViewDescription(
        VE_RENDERABLE_VIEW, VE_FORMAT_R8G8B8A8_UNORM, R::GPU_RESOURCE_TEXTURE_2D_ARRAY, range));
    ASSERT_TRUE(level1.IsValid());
    const float color[4] = {1, 0.5f, 0, 1};
    Device()->ClearRenderTargetView(static_cast<VeD3D10GPURenderableResourceView*>(level1.get())->GetD3D10View(),
                                    color);

    StartCallLog();
    // The arguments are source level, level count, first slice and slice count. A count of 0 means
    // all levels from the source on, here levels 1 to 4.
    EXPECT_TRUE(texture->GenerateMips(1, 0, 0, 1));
    EXPECT_EQ(Calls("ID3D10Device::GenerateMips").size(), 1u);
    // The range still starts at level 1 and now spans four levels, source included. The test
    // itself asks for no sampling view, so finding one with exactly this description shows that
    // GenerateMips made it.
    range.Texture2D.nMipLevels = 4;
    VeCountedPtr<VeGPUResourceView> view = texture->FindExistingView(VeGPUResourceViewDescription(
        VE_SAMPLING_VIEW, VE_FORMAT_R8G8B8A8_UNORM, R::GPU_RESOURCE_TEXTURE_2D_ARRAY, range));
    EXPECT_TRUE(view.IsValid());
    // The first generated level and the last. A uniform source averages to itself, so the green of
    // 0.5 stays at 128 / 255 all the way down.
    for (uint16_t level : {2, 4})
    {
        VeCountedPtr<VeImageData2D> image = texture->ReadMipLevel(0, level);
        ASSERT_TRUE(image.IsValid());
        EXPECT_TRUE(Near(image->Pixel(0, 0, 1), 128 / 255.0f)) << level;
    }
    // Level 0 lies above the source and slice 1 outside the range, so neither may pick up the red
    // of level 1.
    EXPECT_EQ(texture->ReadMipLevel(0, 0)->Pixel(0, 0, 0), 0.0f);
    EXPECT_EQ(texture->ReadMipLevel(1, 2)->Pixel(0, 0, 0), 0.0f);

    // The same range again takes the cached view.
    VeD3D10Hooks::ClearCallLog();
    // An explicit count of 4 describes the same levels as the 0 above, so it must lead to the same
    // view.
    EXPECT_TRUE(texture->GenerateMips(1, 4, 0, 1));
    EXPECT_TRUE(Calls("ID3D10Device::CreateShaderResourceView").empty());

    // Each case is just outside the five levels and two slices: level 5, slice 2, and two slices
    // starting at slice 1. In the last case 1 + 0xFFFFFFFF wraps to 0 in 32 bits, so a check that
    // simply added first and size would let it through.
    const struct
    {
        uint32_t source, count, first, size;
        const char* message;
    } refusals[] = {
        {5, 0, 0, 1, "GenerateMips(): source mip level out of range"},
        {0, 0, 2, 1, "GenerateMips(): first array slice out of range"},
        {0, 0, 1, 2, "GenerateMips(): array size out of range"},
        {0, 0, 1, 0xFFFFFFFFu, "GenerateMips(): array size out of range"},
    };
    for (const auto& r : refusals)
    {
        log.Clear();
        EXPECT_FALSE(texture->GenerateMips(r.source, r.count, r.first, r.size)) << r.message;
        EXPECT_EQ(log.Count(r.message, VE_LOG_ERROR), 1u) << r.message;
    }
    // This one is made with MIP_NONE, so even level 0 is refused.
    VeGPUTexture2DArrayPtr fixedChain = RenderTarget(8, 8);
    EXPECT_FALSE(fixedChain->GenerateMips(0));
    EXPECT_TRUE(log.Has("Trying to call GenerateMips() for a texture that doesn't use the MIP_AUTO_GENERATE flag",
                        VE_LOG_ERROR));
}

TEST_F(D3D10TextureTest, CubeMipsAndCopyToArray)
{
    VeGPUTextureCubePtr cube =
        manager->CreateCubemap(R::GPU_RESOURCE_DYNAMIC, R::BIND_RENDER_TARGET | R::BIND_SHADER_RESOURCE, 0,
                               VE_FORMAT_R8G8B8A8_UNORM, T::MIP_AUTO_GENERATE, 3, 8, 1, 0);
    ASSERT_TRUE(cube.IsValid());
    StartCallLog();
    EXPECT_TRUE(cube->GenerateMips(0));
    EXPECT_EQ(Calls("ID3D10Device::GenerateMips").size(), 1u);
    VeGPUResourceDescription range;
    range.TextureCube.nMipLevels = 3;
    // A cube counts its faces as array slices, so the view spans six slices, and level 0 of three
    // makes it cover the whole chain.
    range.TextureCube.nArraySize = 6;
    EXPECT_TRUE(cube->FindExistingView(VeGPUResourceViewDescription(VE_SAMPLING_VIEW, VE_FORMAT_R8G8B8A8_UNORM,
                                                                    R::GPU_RESOURCE_TEXTURE_CUBE, range))
                    .IsValid());
    // Levels run from 0 to 2, so 3 is the first one refused.
    EXPECT_FALSE(cube->GenerateMips(3));

    // Matches the cube below in format, size and level count, with one slice per face, as
    // CopyToArray needs.
    VeGPUTexture2DArrayPtr array = manager->CreateTexture2DArray(
        R::GPU_RESOURCE_DYNAMIC, R::BIND_RENDER_TARGET | R::BIND_SHADER_RESOURCE, 0, VE_FORMAT_R8G8B8A8_UNORM,
        T::MIP_NONE, 3, 8, 8, 6, 1, 0);
    VeGPUTextureCubePtr filled = manager->CreateCubemap(R::GPU_RESOURCE_STATIC, R::BIND_SHADER_RESOURCE, 0,
                                                        VE_FORMAT_R8G8B8A8_UNORM, T::MIP_SPECIFIED, 3, 8, 1, 0,
                                                        LevelData(8, 8, 3, 6));
    ASSERT_TRUE(array.IsValid() && filled.IsValid());
    EXPECT_TRUE(filled->CopyToArray(array.get()));
    for (uint16_t face = 0; face < 6; ++face)
    {
        // Level 1 rather than 0 shows that the copy covers the lower levels as well. The blue
        // channel holds face x 16 + 1, so faces in the wrong order would be caught.
        VeCountedPtr<VeImageData2D> image = array->ReadMipLevel(face, 1);
        ASSERT_TRUE(image.IsValid());
        EXPECT_TRUE(HoldsLevel(*image, face, 1)) << face;
    }

    // One slice short of the six faces; the rest matches. The null array gives the same message,
    // which makes the count 2.
    VeGPUTexture2DArrayPtr fiveSlices = manager->CreateTexture2DArray(
        R::GPU_RESOURCE_DYNAMIC, R::BIND_RENDER_TARGET, 0, VE_FORMAT_R8G8B8A8_UNORM, T::MIP_NONE, 3, 8, 8, 5, 1, 0);
    EXPECT_FALSE(filled->CopyToArray(fiveSlices.get()));
    EXPECT_FALSE(filled->CopyToArray(nullptr));
    EXPECT_EQ(log.Count("Texture array not compatible with cube map.  CopyToArray() fails.", VE_LOG_ERROR), 2u);
    // Built directly and not created on the device, which is enough because the refusal depends on
    // the bind flags. The target is the array that was accepted above, so the depth-stencil
    // binding is the reason for the failure.
    VeD3D10GPUTextureCube depthCube(R::GPU_RESOURCE_DYNAMIC, R::BIND_DEPTH_STENCIL, 0, VE_FORMAT_D32_FLOAT,
                                    T::MIP_NONE, 1, 1, 0, 8);
    EXPECT_FALSE(depthCube.CopyToArray(array.get()));
    EXPECT_TRUE(log.Has("CopyToArray not allowed for multi-sampled or depth-stencil resources.", VE_LOG_ERROR));
}

TEST_F(D3D10TextureTest, SaveToDDSWritesTheTexture)
{
    // Width and height differ, so swapped header fields would show. The sRGB format has to be
    // written exactly, and two slices prove that the whole array is exported.
    VeGPUTexture2DArrayPtr texture = manager->CreateTexture2DArray(
        R::GPU_RESOURCE_STATIC, R::BIND_SHADER_RESOURCE, 0, VE_FORMAT_R8G8B8A8_UNORM_SRGB, T::MIP_SPECIFIED, 1, 4, 2,
        2, 1, 0, LevelData(4, 2, 1, 2));
    ASSERT_TRUE(texture.IsValid());
    const std::string path = TempPath("array.dds");
    ASSERT_TRUE(texture->SaveToDDS(path.c_str()));
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Deleted before the first check of the contents, so a failing ASSERT leaves no file behind.
    std::remove(path.c_str());
    // Magic, 124-byte header, the DX10 header, then both slices' texels.
    ASSERT_EQ(file.size(), 4u + 124 + 20 + 2 * 4 * 2 * 4);
    // Reads a 32-bit value at an offset from the start of the file, so the 4 magic bytes are
    // included. Copying the bytes avoids a misaligned read.
    auto word = [&](size_t offset) {
        uint32_t v;
        memcpy(&v, &file[offset], 4);
        return v;
    };
    EXPECT_EQ(memcmp(file.data(), "DDS ", 4), 0);
    EXPECT_EQ(word(12), 2u);  // height
    EXPECT_EQ(word(16), 4u);  // width
    // The four-character code that announces the extra header sits 80 bytes into the main header,
    // hence 84.
    EXPECT_EQ(memcmp(&file[84], "DX10", 4), 0);
    // The extra header starts at 4 + 124 = 128 with the format. The array size is its fourth
    // field, 12 bytes further on.
    EXPECT_EQ(word(128), (uint32_t)DXGI_FORMAT_R8G8B8A8_UNORM_SRGB);
    EXPECT_EQ(word(128 + 12), 2u);  // array size
    // The texels start at 128 + 20 = 148. Skipping slice 0 (4 x 2 x 4 = 32 bytes) and three
    // texels, then taking channel 2, lands on byte 194, which holds 1 x 16 + 0 = 16.
    EXPECT_EQ(file[148 + 32 + 4 * 3 + 2], TexelByte(1, 0, 3, 0, 2));

    VeGPUTextureCubePtr cube = manager->CreateCubemap(R::GPU_RESOURCE_DYNAMIC, R::BIND_RENDER_TARGET, 0,
                                                      VE_FORMAT_R8G8B8A8_UNORM, T::MIP_NONE, 1, 4, 1, 0);
    VeGPUTexture3DPtr volume = manager->CreateTexture3D(R::GPU_RESOURCE_DYNAMIC, R::BIND_RENDER_TARGET, 0,
                                                        VE_FORMAT_R8G8B8A8_UNORM, T::MIP_NONE, 1, 4, 4, 2);
    ASSERT_TRUE(cube.IsValid() && volume.IsValid());
    // The casts give the list a single element type. The export is called through the common base,
    // and the same path serves again because each pass removes its file.
    for (const VeGPUTexture* kind : {(VeGPUTexture*)cube.get(), (VeGPUTexture*)volume.get()})
    {
        ASSERT_TRUE(kind->SaveToDDS(path.c_str()));
        EXPECT_EQ(access(path.c_str(), F_OK), 0);
        std::remove(path.c_str());
    }

    VeD3D10Hooks::FailNextCall("D3DX10SaveTextureToFileA", E_FAIL);
    EXPECT_FALSE(cube->SaveToDDS(path.c_str()));
    EXPECT_TRUE(log.Has("DDS export failed.  D3DX returned error.", VE_LOG_ERROR));
    // Destroy drops the device resource while the object itself lives on, so the export must
    // notice that there is nothing to save and log it.
    EXPECT_TRUE(volume->Destroy());
    EXPECT_FALSE(volume->SaveToDDS(path.c_str()));
    EXPECT_TRUE(log.Has("RESOURCE DOESN'T EXIST.  WHAT THE HECK???", VE_LOG_ERROR));
}
