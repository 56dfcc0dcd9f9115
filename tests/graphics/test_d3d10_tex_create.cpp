// Direct3D 10 textures on the layer: the device description made from the
// engine's settings, the layout of packed initial data (read back through a
// STAGING copy), generated mip chains, refusals and 2D mapping.
#include "tests/graphics/d3d10_render_support.h"

#include "graphics/D3D10/VeD3D10ResourceUtils.h"

namespace {

using Tex = D3D10RenderTest;

const uint32_t SRV = VeGPUResource::BIND_SHADER_RESOURCE;
const uint32_t RT = VeGPUResource::BIND_RENDER_TARGET;

// The bytes of data from offset on, size bytes long.
std::vector<unsigned char> Slice(const std::vector<unsigned char>& data, size_t offset, size_t size)
{
    // The range must lie inside data: offset plus size may equal its length but not exceed it, and
    // nothing here checks that.
    return std::vector<unsigned char>(data.begin() + offset, data.begin() + offset + size);
}

// Each case builds a chain for every slice from one packed buffer, then compares each device
// subresource with the stretch of the buffer it should have come from.
TEST_F(Tex, PackedInitialDataReadsBackPerSubresource)
{
    // One row of the table. levelBytes holds the sizes for a single slice, largest level first,
    // and slices also decides which kind of texture is made.
    struct Case
    {
        const char* name;
        int32_t format;
        uint16_t size;
        uint8_t mips;
        uint16_t slices;  // 6 for a cube
        std::vector<size_t> levelBytes;
    };
    // Sizes follow from the format. RGBA8 at 256x256 takes 256 * 256 * 4 = 262144 bytes, and each
    // further level a quarter of that. BC1 stores 8 bytes per 4x4 block, so 16x16 texels are 16
    // blocks or 128 bytes.
    const Case cases[] = {
        {"2D array, 3 levels x 2 slices", VE_FORMAT_R8G8B8A8_UNORM, 256, 3, 2, {262144, 65536, 16384}},
        {"cube, 2 levels", VE_FORMAT_R8G8B8A8_UNORM, 8, 2, 6, {256, 64}},
        // Levels of 2x2 and 1x1 texels are laid out as one 4x4 block each.
        {"BC1, 5 levels", VE_FORMAT_BC1_UNORM, 16, 5, 1, {128, 32, 8, 8, 8}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The buffer is exactly as long as the chains need: for the first case (262144 + 65536 +
        // 16384) * 2 = 688128 bytes.
        size_t total = 0;
        for (size_t bytes : c.levelBytes)
            total += bytes * c.slices;
        const std::vector<unsigned char> data = Pattern(total, 7);
        StartCallLog();
        ID3D10Texture2D* texture = nullptr;
        // Holds a reference beyond the branch that made the texture. Without it the local pointer
        // would go at the closing brace and the raw device pointer would be left dangling.
        VeGPUTexturePtr keep;
        if (c.slices == 6)
        {
            auto cube = manager->CreateCubemap(VeGPUResource::GPU_RESOURCE_STATIC, SRV, 0, c.format,
                                               VeGPUTexture::MIP_SPECIFIED, c.mips, c.size, 1, 0, Buffer(data));
            ASSERT_TRUE(cube.IsValid());
            texture = static_cast<VeD3D10GPUTextureCube*>(cube.get())->GetD3D10Texture();
            keep = cube;
        }
        else
        {
            auto array = manager->CreateTexture2DArray(VeGPUResource::GPU_RESOURCE_STATIC, SRV, 0, c.format,
                                                       VeGPUTexture::MIP_SPECIFIED, c.mips, c.size, c.size, c.slices,
                                                       1, 0, Buffer(data));
            ASSERT_TRUE(array.IsValid());
            texture = DeviceTexture(array);
            keep = array;
        }
        // Logging stops before the read back, whose staging copy makes device calls of its own.
        VeD3D10Hooks::SetCallLogging(false);
        // Sampled-only static textures are immutable; a cube carries the cube flag.
        ASSERT_EQ(1u, Calls("ID3D10Device::CreateTexture2D").size());
        const std::string create = Calls("ID3D10Device::CreateTexture2D")[0];
        // The numbers are Direct3D 10 constants: usage 1 is D3D10_USAGE_IMMUTABLE, bind 0x8 is
        // D3D10_BIND_SHADER_RESOURCE and misc 0x4 is D3D10_RESOURCE_MISC_TEXTURECUBE.
        EXPECT_NE(std::string::npos, create.find("usage 1, bind 0x8, cpu 0x0, misc " +
                                                 std::string(c.slices == 6 ? "0x4" : "0x0")))
            << create;

        const auto levels = ReadBack(texture);
        ASSERT_EQ(c.levelBytes.size() * c.slices, levels.size());
        // The running position in the packed data. Slice 0 comes first with its whole chain, then
        // slice 1 with its own, which is also the order in which Direct3D numbers subresources.
        size_t offset = 0;
        for (size_t s = 0; s < levels.size(); ++s)
        {
            // The remainder gives the level: with 3 levels, subresource 4 is level 1 of slice 1,
            // so 65536 bytes are expected.
            const size_t bytes = c.levelBytes[s % c.levelBytes.size()];
            EXPECT_EQ(Slice(data, offset, bytes), levels[s]) << "subresource " << s;
            offset += bytes;
        }
    }
}

TEST_F(Tex, VolumeInitialDataReadsBackPerLevel)
{
    // 8x4x4 then 4x2x2 texels of 4 bytes, plus bytes past the end that are ignored.
    const std::vector<unsigned char> data = Pattern(512 + 64 + 3, 3);
    // Both dimensions and depth halve from level to level: 8 * 4 * 4 * 4 = 512 bytes, then 4 * 2 *
    // 2 * 4 = 64.
    auto volume = manager->CreateTexture3D(VeGPUResource::GPU_RESOURCE_STATIC, SRV, 0, VE_FORMAT_R8G8B8A8_UNORM,
                                           VeGPUTexture::MIP_SPECIFIED, 2, 8, 4, 4, Buffer(data));
    ASSERT_TRUE(volume.IsValid());
    const auto levels = ReadBack(static_cast<VeD3D10GPUTexture3D*>(volume.get())->GetD3D10Texture());
    // A volume has one subresource per level, with all its depth slices inside, so two levels give
    // two entries and not one per slice.
    ASSERT_EQ(2u, levels.size());
    EXPECT_EQ(Slice(data, 0, 512), levels[0]);
    EXPECT_EQ(Slice(data, 512, 64), levels[1]);
}

TEST_F(Tex, GeneratedChainsStartFromTheSuppliedTopLevels)
{
    // One flat colour per slice: every generated level has the same colour.
    const unsigned char colours[2][4] = {{10, 20, 30, 40}, {200, 150, 100, 50}};
    // Holds the top level of each slice and nothing more: 16 * 16 * 4 = 1024 bytes per slice, 2048
    // in all. The lower levels must come from the device.
    std::vector<unsigned char> data;
    for (const auto& colour : colours)
        for (int i = 0; i < 16 * 16; ++i)
            data.insert(data.end(), colour, colour + 4);
    StartCallLog();
    // The render-target flag goes with the shader-resource flag because Direct3D 10 generates mips
    // only for textures bound both ways. The level count of 0 stands for the full chain.
    auto texture = manager->CreateTexture2DArray(VeGPUResource::GPU_RESOURCE_DYNAMIC, SRV | RT, 0,
                                                 VE_FORMAT_R8G8B8A8_UNORM, VeGPUTexture::MIP_AUTO_GENERATE, 0, 16, 16,
                                                 2, 1, 0, Buffer(data));
    VeD3D10Hooks::SetCallLogging(false);
    ASSERT_TRUE(texture.IsValid());
    EXPECT_EQ(5, texture->GetNumMipLevels());
    const auto create = Calls("ID3D10Device::CreateTexture2D");
    ASSERT_EQ(1u, create.size());
    // Misc 0x1 is D3D10_RESOURCE_MISC_GENERATE_MIPS. Initial data given at creation would have to
    // cover every subresource, and only the top levels are at hand, so the texture is created
    // empty and filled afterwards.
    EXPECT_NE(std::string::npos, create[0].find("misc 0x1, init (nil)")) << create[0];
    // One upload for the top level of each slice, then a single call that generates the chains of
    // both.
    EXPECT_EQ(2u, Calls("ID3D10Device::UpdateSubresource").size());
    EXPECT_EQ(1u, Calls("ID3D10Device::GenerateMips").size());

    const auto levels = ReadBack(DeviceTexture(texture));
    ASSERT_EQ(10u, levels.size());
    // With five levels per slice, s / 5 is the slice: subresource 7 is level 2 of slice 1 and must
    // show the second colour. ASSERT ends the test at the first wrong texel instead of reporting
    // hundreds.
    for (size_t s = 0; s < levels.size(); ++s)
        for (size_t i = 0; i < levels[s].size(); i += 4)
            ASSERT_EQ(0, memcmp(&levels[s][i], colours[s / 5], 4)) << "subresource " << s << " byte " << i;
}

// Each case must fail with its own message, and the table also says whether the refusal comes
// before or after the device is called.
TEST_F(Tex, RefusalsLogOneErrorAndLeaveNoDeviceTexture)
{
    // Comes to 168 bytes, so the case one byte short supplies 167.
    const size_t full = 2 * (64 + 16 + 4);  // 4x4 RGBA8, 3 levels, 2 slices
    struct Case
    {
        const char* name;
        int32_t format;
        uint8_t mips;
        uint8_t samples;
        size_t dataBytes;  // 0: no data; SIZE_MAX: an empty buffer
        bool failDevice;
        const char* message;
        bool reachesDevice;
    };
    // The first four rows are refused by checks made before the device is asked. The last has
    // valid settings and enough data, so it gets as far as the device, which is made to fail.
    const Case cases[] = {
        {"one byte short", VE_FORMAT_R8G8B8A8_UNORM, 3, 1, full - 1,
         false, "Buffer used for texture creation does not contain enough data.", false},
        {"empty buffer", VE_FORMAT_R8G8B8A8_UNORM, 3, 1, SIZE_MAX, false,
         "Buffer used for texture creation does not contain enough data.", false},
        {"no format on the device", VE_FORMAT_ETC1, 3, 1, 0, false, "Texture format is not supported in D3D10.",
         false},
        {"multisampled chain", VE_FORMAT_R8G8B8A8_UNORM, 2, 4, 0, false,
         "Multi-sampled mip chains are not supported in D3D10.", false},
        {"device failure", VE_FORMAT_R8G8B8A8_UNORM, 3, 1, full, true, "CreateTexture2D call failed.", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Built directly and not through the manager, so the object is still at hand after the
        // refusal and its handle can be looked at.
        VeD3D10GPUTexture2DArray texture(VeGPUResource::GPU_RESOURCE_DYNAMIC, RT, 0, c.format,
                                         VeGPUTexture::MIP_SPECIFIED, c.mips, c.samples, 0, 4, 4, 2);
        VeCountedPtr<VeMemoryBuffer> data;
        // Three different inputs: no bytes leaves the pointer null, which means that no initial
        // data is given; SIZE_MAX gives a real buffer of length zero, which counts as too short;
        // other values give that many bytes.
        if (c.dataBytes == SIZE_MAX)
            data = Buffer({});
        else if (c.dataBytes)
            data = Buffer(Pattern(c.dataBytes));
        // Armed only for the case that reaches the device, just before Create, so that this
        // creation is the call that fails.
        if (c.failDevice)
            VeD3D10Hooks::FailNextCall("ID3D10Device::CreateTexture2D", E_OUTOFMEMORY);
        // The log is shared by all cases; without clearing it, errors of an earlier case would be
        // counted here.
        log.Clear();
        StartCallLog();
        EXPECT_FALSE(texture.Create(data));
        VeD3D10Hooks::SetCallLogging(false);
        EXPECT_EQ(1u, log.Count(c.message, VE_LOG_ERROR));
        EXPECT_EQ(1u, log.Count("", VE_LOG_ERROR));
        EXPECT_EQ(c.reachesDevice, !Calls("ID3D10Device::CreateTexture2D").empty());
        // A handle of 0 is how a texture without a device object shows itself.
        EXPECT_EQ(0, texture.GetHandle());
    }
    // The 3D kind has its own words.
    VeD3D10GPUTexture3D volume(VeGPUResource::GPU_RESOURCE_STATIC, SRV, 0, VE_FORMAT_R8G8B8A8_UNORM,
                               VeGPUTexture::MIP_SPECIFIED, 1, 4, 4, 4);
    log.Clear();
    // The volume needs 4 * 4 * 4 * 4 = 256 bytes and gets 255.
    EXPECT_FALSE(volume.Create(Buffer(Pattern(4 * 4 * 4 * 4 - 1))));
    EXPECT_TRUE(log.Has("Buffer used for resource creation does not contain enough data.", VE_LOG_ERROR));
}

TEST_F(Tex, CreatedTexturesRefuseASecondCreate)
{
    VeD3D10GPUTexture2DArray array(VeGPUResource::GPU_RESOURCE_DYNAMIC, RT, 0, VE_FORMAT_R8G8B8A8_UNORM,
                                   VeGPUTexture::MIP_NONE, 1, 1, 0, 4, 4, 1);
    VeD3D10GPUTextureCube cube(VeGPUResource::GPU_RESOURCE_DYNAMIC, RT, 0, VE_FORMAT_R8G8B8A8_UNORM,
                               VeGPUTexture::MIP_NONE, 1, 1, 0, 4);
    VeD3D10GPUTexture3D volume(VeGPUResource::GPU_RESOURCE_DYNAMIC, RT, 0, VE_FORMAT_R8G8B8A8_UNORM,
                               VeGPUTexture::MIP_NONE, 1, 4, 4, 4);
    // A null buffer is accepted: the textures are created with no initial contents.
    ASSERT_TRUE(array.Create(VeCountedPtr<VeMemoryBuffer>()));
    ASSERT_TRUE(cube.Create(VeCountedPtr<VeMemoryBuffer>()));
    ASSERT_TRUE(volume.Create(VeCountedPtr<VeMemoryBuffer>()));
    // Kept to show below that the refused second Create left the first device texture in place and
    // did not swap it for a new one.
    const int64_t handle = array.GetHandle();
    EXPECT_NE(0, handle);
    EXPECT_FALSE(array.Create(VeCountedPtr<VeMemoryBuffer>()));
    EXPECT_FALSE(cube.Create(VeCountedPtr<VeMemoryBuffer>()));
    EXPECT_FALSE(volume.Create(VeCountedPtr<VeMemoryBuffer>()));
    EXPECT_TRUE(log.Has("Create() called twice on Texture2DArray.", VE_LOG_ERROR));
    EXPECT_TRUE(log.Has("Create() called twice on TextureCube.", VE_LOG_ERROR));
    EXPECT_TRUE(log.Has("Create called multiple times on the same texture.", VE_LOG_ERROR));
    EXPECT_EQ(handle, array.GetHandle());

    // Destroy gives up the device texture, and the handle goes back to 0.
    EXPECT_TRUE(array.Destroy());
    EXPECT_EQ(0, array.GetHandle());
}

TEST_F(Tex, MultisampledTargetsAreCreatedWithOneLevel)
{
    StartCallLog();
    auto texture = manager->CreateTexture2DArray(VeGPUResource::GPU_RESOURCE_DYNAMIC, RT, 0, VE_FORMAT_R8G8B8A8_UNORM,
                                                 VeGPUTexture::MIP_NONE, 1, 32, 32, 1, 4, 0);
    VeD3D10Hooks::SetCallLogging(false);
    ASSERT_TRUE(texture.IsValid());
    ASSERT_EQ(1u, Calls("ID3D10Device::CreateTexture2D").size());
    // The log gives sample count and quality as 4/0; usage 0 is D3D10_USAGE_DEFAULT and bind 0x20
    // is D3D10_BIND_RENDER_TARGET.
    EXPECT_NE(std::string::npos, Calls("ID3D10Device::CreateTexture2D")[0].find("samples 4/0, usage 0, bind 0x20"));
}

TEST_F(Tex, DynamicTexturesMapOneSubresourceAtATime)
{
    // Two slices of two levels, 64 and 16 bytes each, so 160 bytes of initial data and four
    // subresources, numbered 0 to 3.
    auto texture = manager->CreateTexture2DArray(VeGPUResource::GPU_RESOURCE_DYNAMIC, SRV,
                                                 VeGPUResource::CPU_ACCESS_WRITE, VE_FORMAT_R8G8B8A8_UNORM,
                                                 VeGPUTexture::MIP_SPECIFIED, 2, 4, 4, 2, 1, 0,
                                                 Buffer(Pattern(2 * (64 + 16))));
    ASSERT_TRUE(texture.IsValid());
    ID3D10Texture2D* device_texture = DeviceTexture(texture);
    // The call log prints the texture's address, so the expected lines are built from the same %p
    // text.
    char pointer[32];
    snprintf(pointer, sizeof(pointer), "%p", (void*)device_texture);

    StartCallLog();
    VeMappedSubresource mapped = {};
    // The arguments after the map type are the wait flag, the slice, the level and the result.
    ASSERT_TRUE(texture->Map(VeGPUResource::MAP_WRITE_DISCARD, false, 1, 0, mapped));
    // Four texels of 4 bytes with no padding between rows. The single memcpy of 64 bytes below
    // depends on this; with a wider pitch the rows would have to be copied one by one.
    EXPECT_EQ(16u, mapped.rowPitch);
    ASSERT_NE(nullptr, mapped.data);
    const std::vector<unsigned char> written = Pattern(64, 99);
    memcpy(mapped.data, written.data(), written.size());

    VeMappedSubresource second = {};
    log.Clear();
    // A different subresource is asked for on purpose: the limit is one mapping per texture, not
    // one per subresource.
    EXPECT_FALSE(texture->Map(VeGPUResource::MAP_WRITE_DISCARD, true, 0, 0, second));
    EXPECT_TRUE(log.Has("Cannot map a resource twice without unmapping.", VE_LOG_ERROR));
    // Unmap takes no arguments, so the texture has to remember which subresource it mapped; the
    // logged call confirms that it was number 2.
    EXPECT_TRUE(texture->Unmap());
    VeD3D10Hooks::SetCallLogging(false);

    // Slice 1, level 0 of two levels is subresource 2; the wait flag off asks
    // the device not to wait.
    ASSERT_EQ(1u, Calls("ID3D10Texture2D::Map").size());
    // Here 4 is D3D10_MAP_WRITE_DISCARD and 0x100000 is D3D10_MAP_FLAG_DO_NOT_WAIT.
    EXPECT_EQ(std::string("ID3D10Texture2D::Map(") + pointer + ", 2, 4, 0x100000)", Calls("ID3D10Texture2D::Map")[0]);
    EXPECT_EQ(std::string("ID3D10Texture2D::Unmap(") + pointer + ", 2)", Calls("ID3D10Texture2D::Unmap")[0]);
    EXPECT_EQ(written, ReadBack(device_texture)[2]);

    log.Clear();
    EXPECT_FALSE(texture->Unmap());
    EXPECT_TRUE(log.Has("Unmap was called on a resource which was not locked.", VE_LOG_ERROR));
    // A map the device refuses (level 5 does not exist).
    log.Clear();
    EXPECT_FALSE(texture->Map(VeGPUResource::MAP_WRITE_DISCARD, true, 0, 5, second));
    EXPECT_TRUE(log.Has("Resource map failed.", VE_LOG_ERROR));
    // A failed map must not leave the texture marked as mapped, or each later Map would be refused
    // as a second one.
    EXPECT_FALSE(static_cast<VeD3D10GPUTexture2DArray*>(texture.get())->IsMapped());
    // Static textures never map.
    auto fixed = manager->CreateTexture2DArray(VeGPUResource::GPU_RESOURCE_STATIC, SRV, 0, VE_FORMAT_R8G8B8A8_UNORM,
                                               VeGPUTexture::MIP_SPECIFIED, 1, 4, 4, 1, 1, 0, Buffer(Pattern(64)));
    log.Clear();
    EXPECT_FALSE(fixed->Map(VeGPUResource::MAP_WRITE_DISCARD, true, 0, 0, second));
    EXPECT_TRUE(log.Has("Non-dynamic resources may not be mapped.", VE_LOG_ERROR));
}

TEST_F(Tex, CubeAndVolumeMappingAndMultisampledCubeSampling)
{
    // Neither texture is ever created on the device: these calls are answered before a device
    // texture would matter.
    VeD3D10GPUTextureCube cube(VeGPUResource::GPU_RESOURCE_DYNAMIC, SRV | RT, 0, VE_FORMAT_R8G8B8A8_UNORM,
                               VeGPUTexture::MIP_NONE, 1, 1, 0, 4);
    VeD3D10GPUTexture3D volume(VeGPUResource::GPU_RESOURCE_DYNAMIC, SRV, VeGPUResource::CPU_ACCESS_WRITE,
                               VE_FORMAT_R8G8B8A8_UNORM, VeGPUTexture::MIP_NONE, 1, 4, 4, 4);
    VeMappedSubresource mapped = {};
    EXPECT_FALSE(cube.Map(VeGPUResource::MAP_WRITE_DISCARD, true, 0, 0, mapped));
    EXPECT_FALSE(cube.Unmap());
    // Two messages, one from Map and one from Unmap, which share the same text.
    EXPECT_EQ(2u, log.Count("Mapping not implemented yet for D3D10 cube maps.", VE_LOG_ERROR));
    EXPECT_FALSE(volume.Map(VeGPUResource::MAP_WRITE_DISCARD, true, 0, 0, mapped));
    EXPECT_TRUE(log.Has("TODO: Implement Map() for 3D textures.", VE_LOG_ERROR));
    EXPECT_TRUE(volume.Unmap());

    // The 4 after the level count is the sample count. This cube isn't created either, so the text
    // of the message matters: it shows that the sample count was the reason for the refusal.
    VeD3D10GPUTextureCube multisampled(VeGPUResource::GPU_RESOURCE_DYNAMIC, SRV | RT, 0, VE_FORMAT_R8G8B8A8_UNORM,
                                       VeGPUTexture::MIP_NONE, 1, 4, 0, 4);
    EXPECT_FALSE(multisampled.GetDefaultSamplingView().IsValid());
    EXPECT_TRUE(log.Has("Cannot sample a multi-sampled cube map.  You need to resolve first.  This is currently "
                        "unsupported.",
                        VE_LOG_ERROR));
}

TEST_F(Tex, DeviceFormatsOfEngineFormats)
{
    // Covers plain pairs, formats with no counterpart on the device, comparison formats that share
    // a depth format, and two values outside the engine's range, -1 and VE_FORMAT_COUNT, which
    // must give UNKNOWN.
    const struct
    {
        int32_t engine;
        DXGI_FORMAT device;
    } cases[] = {
        {VE_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN},
        {VE_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM},
        {VE_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM},
        {VE_FORMAT_KARVOTC_RGB, DXGI_FORMAT_UNKNOWN},
        {VE_FORMAT_ETC5, DXGI_FORMAT_UNKNOWN},
        {VE_FORMAT_D24_COMPARISON_S8_UINT, DXGI_FORMAT_D24_UNORM_S8_UINT},
        {VE_FORMAT_D16_COMPARISON, DXGI_FORMAT_D16_UNORM},
        {VE_FORMAT_COUNT, DXGI_FORMAT_UNKNOWN},
        {-1, DXGI_FORMAT_UNKNOWN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.device, VeD3D10ResourceUtils::GetD3D10Format(c.engine)) << c.engine;
    // The reverse search takes the first engine format.
    EXPECT_EQ(VE_FORMAT_D24_UNORM_S8_UINT, VeD3D10ResourceUtils::GetEngineFormat(DXGI_FORMAT_D24_UNORM_S8_UINT));
    EXPECT_EQ(VE_FORMAT_D16_UNORM, VeD3D10ResourceUtils::GetEngineFormat(DXGI_FORMAT_D16_UNORM));
    // A value without an engine counterpart gives UNKNOWN.
    EXPECT_EQ(VE_FORMAT_UNKNOWN, VeD3D10ResourceUtils::GetEngineFormat((DXGI_FORMAT)200));
}

}  // namespace
