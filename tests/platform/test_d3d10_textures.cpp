// Textures, buffers and views of the Direct3D 10 layer on the headless
// context: initial data, clears, copies, resolves, mips, mapping rules and
// output hazards, all checked by reading back through STAGING textures.
#include <cmath>
#include <random>
#include "test_d3d10_util.h"

namespace {

using D3D10Textures = D3D10Test;

// Valid texel bytes for a format: random bits, except finite values for floats.
std::vector<unsigned char> TexelBytes(DXGI_FORMAT format, size_t size, unsigned seed) {
    // The same seed gives the same byte sequence, so a mismatch can be reproduced by running the
    // case again. The buffer starts zeroed, and the float branches write whole values only,
    // leaving a tail too short for a value at zero.
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(size);
    if (format == DXGI_FORMAT_R16G16B16A16_FLOAT || format == DXGI_FORMAT_R16_FLOAT) {
        for (size_t i = 0; i + 1 < size; i += 2) {
            // The mask keeps the sign bit and the ten mantissa bits, and the exponent field is
            // drawn from 1 to 29. It can be neither 0 (zero or denormal) nor 31 (infinity or NaN),
            // so a conversion on the way has no special value to alter. Exponent 15 with mantissa
            // 0 would be 0x3C00, which is 1.0.
            unsigned half = (random() & 0x83FFu) | ((1 + random() % 29) << 10);
            // The low byte goes first, matching the little-endian layout of a 16-bit texel
            // channel.
            bytes[i] = (unsigned char)half;
            bytes[i + 1] = (unsigned char)(half >> 8);
        }
    } else if (format == DXGI_FORMAT_R32_FLOAT || format == DXGI_FORMAT_R32G32B32A32_FLOAT) {
        for (size_t i = 0; i + 3 < size; i += 4) {
            // The remainder is made signed before 10000 is taken off, since an unsigned
            // subtraction would wrap. The result lies between -156.25 and 156.25 in steps of 1/64,
            // all of which a float holds exactly.
            float v = (float)((int)(random() % 20001) - 10000) / 64.0f;
            std::memcpy(&bytes[i], &v, 4);
        }
    } else {
        // These formats are integers, normalized values or compressed blocks, so random bytes need
        // no filtering before a bitwise comparison.
        for (unsigned char& b : bytes) b = (unsigned char)random();
    }
    return bytes;
}

TEST_F(D3D10Textures, InitialDataRoundTripsInEveryLayout) {
    // Each case gives the unit size used for the pitch arithmetic and the bind flag the format is
    // created with. The depth-stencil format is bound as a depth target, the others as shader
    // resources.
    struct Case {
        DXGI_FORMAT format;
        UINT bytes;  // per texel, or per 4x4 block
        bool compressed;
        UINT bind;
    };
    const Case cases[] = {
        {DXGI_FORMAT_R8G8B8A8_UNORM, 4, false, D3D10_BIND_SHADER_RESOURCE},
        {DXGI_FORMAT_B8G8R8A8_UNORM, 4, false, D3D10_BIND_SHADER_RESOURCE},
        {DXGI_FORMAT_R16G16B16A16_FLOAT, 8, false, D3D10_BIND_SHADER_RESOURCE},
        {DXGI_FORMAT_R16_FLOAT, 2, false, D3D10_BIND_SHADER_RESOURCE},
        {DXGI_FORMAT_R32_FLOAT, 4, false, D3D10_BIND_SHADER_RESOURCE},
        {DXGI_FORMAT_R32G32B32A32_FLOAT, 16, false, D3D10_BIND_SHADER_RESOURCE},
        {DXGI_FORMAT_R10G10B10A2_UNORM, 4, false, D3D10_BIND_SHADER_RESOURCE},
        {DXGI_FORMAT_R8_UNORM, 1, false, D3D10_BIND_SHADER_RESOURCE},
        {DXGI_FORMAT_A8_UNORM, 1, false, D3D10_BIND_SHADER_RESOURCE},
        {DXGI_FORMAT_B5G6R5_UNORM, 2, false, D3D10_BIND_SHADER_RESOURCE},
        {DXGI_FORMAT_R8G8B8A8_TYPELESS, 4, false, D3D10_BIND_SHADER_RESOURCE},
        {DXGI_FORMAT_BC1_UNORM, 8, true, D3D10_BIND_SHADER_RESOURCE},
        {DXGI_FORMAT_BC2_UNORM, 16, true, D3D10_BIND_SHADER_RESOURCE},
        {DXGI_FORMAT_BC3_UNORM_SRGB, 16, true, D3D10_BIND_SHADER_RESOURCE},
        {DXGI_FORMAT_BC4_UNORM, 8, true, D3D10_BIND_SHADER_RESOURCE},
        {DXGI_FORMAT_BC5_SNORM, 16, true, D3D10_BIND_SHADER_RESOURCE},
        {DXGI_FORMAT_D24_UNORM_S8_UINT, 4, false, D3D10_BIND_DEPTH_STENCIL},
    };
    // Four levels are the full chain for 12x8. The width is not a power of two and the lower
    // levels are not multiples of four, so block-compressed levels with partly filled blocks are
    // covered as well.
    const UINT width = 12, height = 8, mips = 4, slices = 2;  // levels 12x8, 6x4, 3x2, 1x1
    for (const Case& c : cases) {
        SCOPED_TRACE(VeD3D10Hooks::GetRendererName() + ", format " + std::to_string(c.format));
        std::vector<std::vector<unsigned char>> data;
        std::vector<D3D10_SUBRESOURCE_DATA> init;
        // Subresources are numbered level + slice * mips, so the levels of slice 0 come first and
        // s % mips recovers the level. The initial data array must be in this same order.
        for (UINT s = 0; s < mips * slices; ++s) {
            UINT level = s % mips;
            UINT w = std::max(1u, width >> level), h = std::max(1u, height >> level);
            // Compressed sizes count 4x4 blocks, rounded up. Level 1 is 6x4, so a BC1 row is (6 +
            // 3) / 4 = 2 blocks or 16 bytes and there is one row, while an RGBA8 row is 6 * 4 = 24
            // bytes and there are four.
            UINT pitch = c.compressed ? (w + 3) / 4 * c.bytes : w * c.bytes;
            UINT rows = c.compressed ? (h + 3) / 4 : h;
            // Rows are given with padding, as callers may.
            std::vector<unsigned char> padded = TexelBytes(c.format, (size_t)(pitch + 8) * rows, s * 31 + c.format);
            // The expected image is built by copying each row without its 8 padding bytes. The
            // final comparison therefore relies on ReadBack returning tightly packed rows, and
            // padding read as texels would show up as a mismatch.
            data.push_back({});
            for (UINT r = 0; r < rows; ++r)
                data.back().insert(data.back().end(), padded.begin() + (size_t)r * (pitch + 8),
                                   padded.begin() + (size_t)r * (pitch + 8) + pitch);
            // The pitch passed to the device includes the 8 bytes of padding. The data pointer is
            // filled in below, once the bytes have a place that outlives this iteration.
            init.push_back({nullptr, pitch + 8, 0});
            // The local buffer dies at the end of the iteration, but the pointers in init are read
            // later by CreateTexture2D. When the outer vector grows it moves its elements, and a
            // moved vector keeps its heap block, so pointers taken earlier stay valid.
            static std::vector<std::vector<unsigned char>> keep;
            keep.push_back(padded);
            init.back().pSysMem = keep.back().data();
        }
        D3D10_TEXTURE2D_DESC d = Desc2D(width, height, c.format, c.bind, mips, slices);
        ComPtr<ID3D10Texture2D> texture;
        ASSERT_EQ(S_OK, device->CreateTexture2D(&d, init.data(), texture.out()));
        std::vector<std::vector<unsigned char>> back = ReadBack(texture);
        // The sizes must agree before the loop indexes both lists; an ASSERT leaves the test here
        // where an EXPECT would go on to read past the end.
        ASSERT_EQ(data.size(), back.size());
        // The comparison is bit for bit with no tolerance, which is why the float formats are fed
        // finite values.
        for (size_t s = 0; s < data.size(); ++s) EXPECT_EQ(data[s], back[s]) << "subresource " << s;
    }
}

TEST_F(D3D10Textures, ClearsWriteTheViewFormatAndSlice) {
    // Plain, sRGB and integer views of one typeless family.
    D3D10_TEXTURE2D_DESC d = Desc2D(8, 8, DXGI_FORMAT_R8G8B8A8_TYPELESS, D3D10_BIND_RENDER_TARGET, 1, 3);
    // No initial data is given, so the bytes checked later come from the clears.
    ComPtr<ID3D10Texture2D> texture;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&d, nullptr, texture.out()));
    struct Case {
        DXGI_FORMAT format;
        FLOAT color[4];
        unsigned char expected[4];
    };
    // 0.25 * 255 is 63.75, which rounds to 64. Through the sRGB view, linear 0.5 is encoded as 188
    // while alpha stays linear and gives 128. The integer view takes the float 250 as the number
    // 250 and does not scale it.
    const Case cases[] = {
        {DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0.5f, 0.25f, 0}, {255, 128, 64, 0}},
        {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, {0.5f, 0, 1, 0.5f}, {188, 0, 255, 128}},
        {DXGI_FORMAT_R8G8B8A8_UINT, {3, 7, 250, 1}, {3, 7, 250, 1}},
    };
    // The slice number is also the index into cases, so the array size of the texture, the number
    // of cases and this bound must stay equal.
    for (UINT slice = 0; slice < 3; ++slice) {
        D3D10_RENDER_TARGET_VIEW_DESC rd = {};
        rd.Format = cases[slice].format;
        rd.ViewDimension = D3D10_RTV_DIMENSION_TEXTURE2DARRAY;
        // The fields are mip level, first slice and slice count: one slice of level 0.
        rd.Texture2DArray = {0, slice, 1};
        ComPtr<ID3D10RenderTargetView> rtv;
        ASSERT_EQ(S_OK, device->CreateRenderTargetView(texture, &rd, rtv.out()));
        device->ClearRenderTargetView(rtv, cases[slice].color);
    }
    // Reading back after the last clear, not after each one, also catches a later clear that
    // spills into an earlier slice.
    std::vector<std::vector<unsigned char>> back = ReadBack(texture);
    ASSERT_EQ(3u, back.size());
    for (UINT slice = 0; slice < 3; ++slice) {
        // Texels 0 and 63 are the first and last of an 8x8 slice, so a clear that covers only part
        // of the image is noticed. The tolerance of 1 allows for rounding differences between
        // renderers.
        for (UINT corner : {0u, 63u}) {
            const unsigned char* texel = &back[slice][corner * 4];
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(cases[slice].expected[i], texel[i], 1) << "slice " << slice << " channel " << i;
        }
    }
}

TEST_F(D3D10Textures, DepthStencilClearsKeepTheD3DLayout) {
    D3D10_TEXTURE2D_DESC d = Desc2D(4, 4, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D10_BIND_DEPTH_STENCIL);
    ComPtr<ID3D10Texture2D> packed;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&d, nullptr, packed.out()));
    ComPtr<ID3D10DepthStencilView> dsv;
    ASSERT_EQ(S_OK, device->CreateDepthStencilView(packed, nullptr, dsv.out()));
    // Both parts are set first, so that the next clear has a depth value to preserve and a stencil
    // value to replace.
    device->ClearDepthStencilView(dsv, D3D10_CLEAR_DEPTH | D3D10_CLEAR_STENCIL, 1.0f, 0x5A);
    // Only the stencil flag is passed, so the depth argument 0.0 must be ignored. Were it written,
    // the low 24 bits below would read 0 instead of 0xFFFFFF.
    device->ClearDepthStencilView(dsv, D3D10_CLEAR_STENCIL, 0.0f, 3);
    uint32_t word;
    // The temporary returned by ReadBack lives until the end of this statement, so the bytes have
    // to be copied out here and no pointer into them may be kept.
    std::memcpy(&word, ReadBack(packed)[0].data(), 4);
    EXPECT_EQ(0x03FFFFFFu, word);  // depth 1.0 in the low 24 bits, stencil 3 on top

    // A typeless depth texture is a depth target and a shader resource.
    d = Desc2D(4, 4, DXGI_FORMAT_R32_TYPELESS, D3D10_BIND_DEPTH_STENCIL | D3D10_BIND_SHADER_RESOURCE);
    ComPtr<ID3D10Texture2D> depth;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&d, nullptr, depth.out()));
    // The storage is typeless, so each view names its own interpretation of the same 32 bits:
    // D32_FLOAT for writing depth and R32_FLOAT for reading it in a shader.
    D3D10_DEPTH_STENCIL_VIEW_DESC dd = {};
    dd.Format = DXGI_FORMAT_D32_FLOAT;
    dd.ViewDimension = D3D10_DSV_DIMENSION_TEXTURE2D;
    ASSERT_EQ(S_OK, device->CreateDepthStencilView(depth, &dd, dsv.out()));
    D3D10_SHADER_RESOURCE_VIEW_DESC sd = {};
    sd.Format = DXGI_FORMAT_R32_FLOAT;
    sd.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE2D;
    sd.Texture2D = {0, 1};
    ComPtr<ID3D10ShaderResourceView> srv;
    EXPECT_EQ(S_OK, device->CreateShaderResourceView(depth, &sd, srv.out()));
    device->ClearDepthStencilView(dsv, D3D10_CLEAR_DEPTH, 0.25f, 0);
    float value;
    // Byte 4 * 5 is texel 5, which is (1, 1) in a tightly packed 4x4 image, so the check looks
    // past the first row. 0.25 has an exact binary form.
    std::memcpy(&value, ReadBack(depth)[0].data() + 4 * 5, 4);
    EXPECT_FLOAT_EQ(0.25f, value);
}

TEST_F(D3D10Textures, ResolvesA4xTarget) {
    D3D10_TEXTURE2D_DESC d = Desc2D(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_BIND_RENDER_TARGET | D3D10_BIND_SHADER_RESOURCE);
    // Four samples per texel. The same description is used again below with one sample, so the two
    // textures differ in nothing else and a resolve between them is valid.
    d.SampleDesc = {4, 0};
    ComPtr<ID3D10Texture2D> ms, single;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&d, nullptr, ms.out()));
    d.SampleDesc = {1, 0};
    ASSERT_EQ(S_OK, device->CreateTexture2D(&d, nullptr, single.out()));
    ComPtr<ID3D10RenderTargetView> rtv;
    ASSERT_EQ(S_OK, device->CreateRenderTargetView(ms, nullptr, rtv.out()));
    // The view was made without a description, so GetDesc shows what the layer derived from the
    // resource: a multisampled texture has to give the multisampled dimension.
    D3D10_RENDER_TARGET_VIEW_DESC rd;
    rtv->GetDesc(&rd);
    EXPECT_EQ(D3D10_RTV_DIMENSION_TEXTURE2DMS, rd.ViewDimension);
    ComPtr<ID3D10ShaderResourceView> srv;
    ASSERT_EQ(S_OK, device->CreateShaderResourceView(ms, nullptr, srv.out()));
    const FLOAT color[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    device->ClearRenderTargetView(rtv, color);
    // All samples of a texel hold the same cleared color, so their average is that color and the
    // expected bytes are simply the inputs times 255, such as 0.2 * 255 = 51.
    device->ResolveSubresource(single, 0, ms, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
    std::vector<unsigned char> level = ReadBack(single)[0];
    const unsigned char expected[4] = {51, 102, 153, 204};
    for (UINT y : {0u, 15u})
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(expected[i], Texel(level, 16, 7, y)[i], 1);

    // A multisampled texture cannot be copied to STAGING directly.
    D3D10_TEXTURE2D_DESC sd = d;
    // The copied description already has a sample count of 1, so the staging texture matches the
    // source in size and format and differs in sample count.
    sd.Usage = D3D10_USAGE_STAGING;
    sd.BindFlags = 0;
    sd.CPUAccessFlags = D3D10_CPU_ACCESS_READ;
    ComPtr<ID3D10Texture2D> staging;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&sd, nullptr, staging.out()));
    // CopyResource returns nothing, so a refusal can be seen only in the destination. Had texels
    // been copied, the first byte would be near 51, the cleared red, and not 0.
    device->CopyResource(staging, ms);
    D3D10_MAPPED_TEXTURE2D mapped;
    ASSERT_EQ(S_OK, staging->Map(0, D3D10_MAP_READ, 0, &mapped));
    EXPECT_EQ(0, ((unsigned char*)mapped.pData)[0]);
    staging->Unmap(0);
}

TEST_F(D3D10Textures, GenerateMipsOverTheViewRange) {
    // Sizes 8, 4, 2 and 1 make four levels. The number is also used to check that a description
    // asking for 0 levels yields the full chain.
    const UINT size = 8, mips = 4;
    std::vector<std::vector<unsigned char>> levels;
    std::vector<D3D10_SUBRESOURCE_DATA> init;
    for (UINT level = 0; level < mips; ++level) {
        UINT w = size >> level;
        // The 77 marks levels that have not been regenerated, since neither the averages nor the
        // values uploaded later come near it.
        levels.push_back(std::vector<unsigned char>((size_t)w * w * 4, 77));
        if (level == 0)
            for (size_t i = 0; i < levels[0].size(); ++i) levels[0][i] = (i / 4) % 2 ? 200 : 0;  // columns 0, 200
        // The pointer remains good while levels grows, because moving the inner vectors keeps
        // their heap blocks. The row pitch is w texels of 4 bytes.
        init.push_back({levels.back().data(), w * 4, 0});
    }
    D3D10_TEXTURE2D_DESC d = Desc2D(size, size, DXGI_FORMAT_R8G8B8A8_UNORM,
                                    D3D10_BIND_RENDER_TARGET | D3D10_BIND_SHADER_RESOURCE, 0);
    // Direct3D 10 allows this flag only on a texture that is bindable both as a render target and
    // as a shader resource, hence the two bind flags above.
    d.MiscFlags = D3D10_RESOURCE_MISC_GENERATE_MIPS;
    ComPtr<ID3D10Texture2D> texture;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&d, init.data(), texture.out()));
    // This replaces the 0 in d.MipLevels with the actual count. The later texture made from d
    // depends on that, since its initial data has exactly four entries.
    texture->GetDesc(&d);
    EXPECT_EQ(mips, d.MipLevels);
    ComPtr<ID3D10ShaderResourceView> all;
    ASSERT_EQ(S_OK, device->CreateShaderResourceView(texture, nullptr, all.out()));
    device->GenerateMips(all);
    std::vector<std::vector<unsigned char>> back = ReadBack(texture);
    // Each 2x2 block of level 0 holds two texels of 0 and two of 200 in all four channels, so
    // level 1 is (0 + 200 + 0 + 200) / 4 = 100 everywhere. Level 0 is the source and must come
    // back unchanged.
    ASSERT_EQ(mips, back.size());
    for (unsigned char v : back[1]) EXPECT_NEAR(100, v, 1);
    EXPECT_EQ(levels[0], back[0]);

    // A view of levels 1 and below regenerates only from level 1.
    std::vector<unsigned char> forty((size_t)4 * 4 * 4, 40);
    // Level 1 is given a value that differs from what level 0 would average to. The pitch is 4
    // texels of 4 bytes, and the null box means the whole subresource.
    device->UpdateSubresource(texture, 1, nullptr, forty.data(), 16, 0);
    D3D10_SHADER_RESOURCE_VIEW_DESC sd = {};
    sd.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    sd.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE2D;
    // The first field makes level 1 the most detailed level of the view, and -1 takes in the
    // remaining levels below it.
    sd.Texture2D = {1, (UINT)-1};
    ComPtr<ID3D10ShaderResourceView> lower;
    ASSERT_EQ(S_OK, device->CreateShaderResourceView(texture, &sd, lower.out()));
    device->GenerateMips(lower);
    back = ReadBack(texture);
    // Level 2 must be 40, the average of the new level 1. A result near 100 would mean the chain
    // had been rebuilt from level 0, which lies outside the view.
    EXPECT_EQ(levels[0], back[0]);
    EXPECT_EQ(forty, back[1]);
    for (unsigned char v : back[2]) EXPECT_EQ(40, v);

    // Without the flag nothing happens.
    ComPtr<ID3D10Texture2D> plain;
    // Everything else in d is kept, so the missing flag is what makes this texture differ from the
    // first one. Its level 1 must still hold the 77s it was created with.
    d.MiscFlags = 0;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&d, init.data(), plain.out()));
    ComPtr<ID3D10ShaderResourceView> plainView;
    ASSERT_EQ(S_OK, device->CreateShaderResourceView(plain, nullptr, plainView.out()));
    device->GenerateMips(plainView);
    EXPECT_EQ(levels[1], ReadBack(plain)[1]);
}

TEST_F(D3D10Textures, GenerateMipsKeepsToTheViewSlices) {
    // Two slices of 8x8 with four levels: slice 0 flat 60, slice 1 columns of
    // 0 and 200; every lower level starts as 77.
    const UINT size = 8, mips = 4, slices = 2;
    // Images are stored slice by slice, so level L of slice S is data[L + S * mips]; data[mips] is
    // therefore level 0 of slice 1.
    std::vector<std::vector<unsigned char>> data;
    std::vector<D3D10_SUBRESOURCE_DATA> init;
    for (UINT slice = 0; slice < slices; ++slice)
        for (UINT level = 0; level < mips; ++level) {
            UINT w = size >> level;
            data.push_back(std::vector<unsigned char>((size_t)w * w * 4, 77));
            if (level == 0)
                for (size_t i = 0; i < data.back().size(); ++i)
                    data.back()[i] = slice == 0 ? 60 : (i / 4) % 2 ? 200 : 0;
            // init refers to the bytes in data and does not own them, so data has to live, with
            // its buffers in place, until the last texture is created from init.
            init.push_back({data.back().data(), w * 4, 0});
        }
    D3D10_TEXTURE2D_DESC d = Desc2D(size, size, DXGI_FORMAT_R8G8B8A8_UNORM,
                                    D3D10_BIND_RENDER_TARGET | D3D10_BIND_SHADER_RESOURCE, mips, slices);
    d.MiscFlags = D3D10_RESOURCE_MISC_GENERATE_MIPS;
    ComPtr<ID3D10Texture2D> texture;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&d, init.data(), texture.out()));
    // Makes a view of one slice, from the given level to the end of the chain. ASSERT_EQ needs a
    // function returning void, so the view is handed back through a parameter.
    auto view = [&](UINT mostDetailed, UINT first, ComPtr<ID3D10ShaderResourceView>& out) {
        D3D10_SHADER_RESOURCE_VIEW_DESC sd = {};
        sd.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        sd.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE2DARRAY;
        sd.Texture2DArray = {mostDetailed, (UINT)-1, first, 1};
        ASSERT_EQ(S_OK, device->CreateShaderResourceView(texture, &sd, out.out()));
    };

    // Slice 1 only: its chain averages to 100, slice 0 keeps its 77s.
    ComPtr<ID3D10ShaderResourceView> second;
    view(0, 1, second);
    device->GenerateMips(second);
    // The two slices have different contents, so reading from the wrong one shows as well: slice 1
    // built from slice 0 would come out as 60 and not 100.
    std::vector<std::vector<unsigned char>> back = ReadBack(texture);
    ASSERT_EQ(mips * slices, back.size());
    for (UINT level = 0; level < mips; ++level) EXPECT_EQ(data[level], back[level]) << "slice 0 level " << level;
    EXPECT_EQ(data[mips], back[mips]);
    for (UINT level = 1; level < mips; ++level)
        for (unsigned char v : back[mips + level]) ASSERT_NEAR(100, v, 1) << "slice 1 level " << level;

    // Slice 0 from level 1: level 1 is the source and stays, levels 2 and 3
    // follow it, level 0 and slice 1 are untouched.
    std::vector<unsigned char> forty((size_t)4 * 4 * 4, 40);
    // Subresource 1 is level 1 of slice 0, as the numbering puts the levels of the first slice at
    // 0 to 3.
    device->UpdateSubresource(texture, 1, nullptr, forty.data(), 16, 0);
    ComPtr<ID3D10ShaderResourceView> lower;
    view(1, 0, lower);
    device->GenerateMips(lower);
    std::vector<std::vector<unsigned char>> after = ReadBack(texture);
    ASSERT_EQ(mips * slices, after.size());
    EXPECT_EQ(data[0], after[0]);
    EXPECT_EQ(forty, after[1]);
    for (UINT level = 2; level < mips; ++level)
        for (unsigned char v : after[level]) ASSERT_EQ(40, v) << "slice 0 level " << level;
    // Slice 1 is compared with the earlier read-back and not with data, because its lower levels
    // were regenerated to about 100 by the first call.
    for (UINT level = 0; level < mips; ++level) EXPECT_EQ(back[mips + level], after[mips + level]) << "slice 1 level " << level;

    // A typeless resource read through an sRGB view of slice 1: slice 1 level
    // 0 flat 128 carries down, slice 0 keeps its 77s.
    for (unsigned char& v : data[mips]) v = 128;
    // init still points at the buffers in data, so the 128s just written in place are uploaded
    // without rebuilding it. d also keeps its flag, its level count and its slice count.
    d.Format = DXGI_FORMAT_R8G8B8A8_TYPELESS;
    ComPtr<ID3D10Texture2D> typeless;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&d, init.data(), typeless.out()));
    D3D10_SHADER_RESOURCE_VIEW_DESC sd = {};
    sd.Format = DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
    sd.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE2DARRAY;
    sd.Texture2DArray = {0, (UINT)-1, 1, 1};
    ComPtr<ID3D10ShaderResourceView> srgb;
    ASSERT_EQ(S_OK, device->CreateShaderResourceView(typeless, &sd, srgb.out()));
    device->GenerateMips(srgb);
    // Averaging equal texels changes nothing, so decoding from sRGB and encoding again must give
    // 128. If the encoding step were left out, the linear value would be stored, about 55.
    std::vector<std::vector<unsigned char>> cast = ReadBack(typeless);
    ASSERT_EQ(mips * slices, cast.size());
    for (UINT level = 0; level < mips; ++level) EXPECT_EQ(data[level], cast[level]) << "slice 0 level " << level;
    for (UINT level = 1; level < mips; ++level)
        for (unsigned char v : cast[mips + level]) ASSERT_NEAR(128, v, 1) << "slice 1 level " << level;
}

TEST_F(D3D10Textures, CopiesRegionsAndRefusesMismatches) {
    // 8 * 8 * 4 is 256 bytes, so each byte value occurs exactly once and a single byte identifies
    // the texel and channel it came from.
    std::vector<unsigned char> texels(8 * 8 * 4);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = (unsigned char)i;
    D3D10_SUBRESOURCE_DATA init = {texels.data(), 32, 0};
    D3D10_TEXTURE2D_DESC d = Desc2D(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM);
    // An immutable texture takes its contents at creation and can later serve as a copy source but
    // not as a destination.
    d.Usage = D3D10_USAGE_IMMUTABLE;
    ComPtr<ID3D10Texture2D> source;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&d, &init, source.out()));
    D3D10_TEXTURE2D_DESC sd = Desc2D(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, 0);
    sd.Usage = D3D10_USAGE_STAGING;
    sd.CPUAccessFlags = D3D10_CPU_ACCESS_READ | D3D10_CPU_ACCESS_WRITE;
    ComPtr<ID3D10Texture2D> staging;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&sd, nullptr, staging.out()));
    // The fields run left, top, front, right, bottom, back, and the last three are exclusive:
    // columns 1 to 3 and rows 2 to 4.
    D3D10_BOX box = {1, 2, 0, 4, 5, 1};  // 3x3 texels from (1, 2)
    // The region lands with its corner at (5, 4) and fills columns 5 to 7 and rows 4 to 6, exactly
    // up to the right edge.
    device->CopySubresourceRegion(staging, 0, 5, 4, 0, source, 0, &box);
    D3D10_MAPPED_TEXTURE2D mapped;
    ASSERT_EQ(S_OK, staging->Map(0, D3D10_MAP_READ_WRITE, 0, &mapped));
    // Rows of a mapped texture may be padded, so the offset uses the returned RowPitch and not 8 *
    // 4. The value expected at (7, 6) is (4 * 8 + 3) * 4 = 140.
    const unsigned char* row = (const unsigned char*)mapped.pData + mapped.RowPitch * 6;
    EXPECT_EQ(texels[(4 * 8 + 3) * 4], row[7 * 4]);  // source (3, 4) landed at (7, 6)
    EXPECT_EQ(0, row[4 * 4]);                         // outside the box stays zero
    staging->Unmap(0);

    // STAGING back to the GPU and a region of it.
    D3D10_TEXTURE2D_DESC gd = Desc2D(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM);
    ComPtr<ID3D10Texture2D> gpu;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&gd, &init, gpu.out()));
    // This box picks up the 3x3 block pasted above, so its texels go through staging and back
    // before being checked.
    D3D10_BOX copied = {5, 4, 0, 8, 7, 1};
    device->CopySubresourceRegion(gpu, 0, 0, 0, 0, staging, 0, &copied);
    std::vector<unsigned char> back = ReadBack(gpu)[0];
    // Texel (0, 0) comes from source (1, 2), byte value (2 * 8 + 1) * 4 = 68, and (2, 2) from
    // source (3, 4). Texel (3, 3) is just outside the copied region and keeps its initial 108.
    EXPECT_EQ(texels[(2 * 8 + 1) * 4], Texel(back, 8, 0, 0)[0]);
    EXPECT_EQ(texels[(4 * 8 + 3) * 4 + 1], Texel(back, 8, 2, 2)[1]);
    EXPECT_EQ(texels[(3 * 8 + 3) * 4], Texel(back, 8, 3, 3)[0]);

    // Refused copies leave the destination alone.
    D3D10_TEXTURE2D_DESC small = Desc2D(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM);
    ComPtr<ID3D10Texture2D> smaller;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&small, nullptr, smaller.out()));
    device->CopyResource(staging, smaller);
    // R16G16 also has 4 bytes per texel and the sizes match, so the format family is the one thing
    // that rules this copy out.
    D3D10_TEXTURE2D_DESC other = Desc2D(8, 8, DXGI_FORMAT_R16G16_UNORM);
    ComPtr<ID3D10Texture2D> otherFamily;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&other, nullptr, otherFamily.out()));
    device->CopyResource(staging, otherFamily);
    // The right edge, 10, lies beyond the 8 texel width. The copy has to be dropped whole and not
    // clipped: a clipped one would put 216, the first byte of source (6, 6), at the start of the
    // destination.
    D3D10_BOX outside = {6, 6, 0, 10, 8, 1};
    device->CopySubresourceRegion(staging, 0, 0, 0, 0, source, 0, &outside);
    // The three calls report nothing, so the staging contents are checked: the 140 from the first
    // copy is still at (7, 6) and the first byte is still 0.
    ASSERT_EQ(S_OK, staging->Map(0, D3D10_MAP_READ, 0, &mapped));
    EXPECT_EQ(texels[(4 * 8 + 3) * 4], ((const unsigned char*)mapped.pData)[mapped.RowPitch * 6 + 7 * 4]);
    EXPECT_EQ(0, ((const unsigned char*)mapped.pData)[0]);
    staging->Unmap(0);
}

TEST_F(D3D10Textures, MapRulesOfUsages) {
    D3D10_TEXTURE2D_DESC d = Desc2D(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM);
    d.Usage = D3D10_USAGE_DYNAMIC;
    d.CPUAccessFlags = D3D10_CPU_ACCESS_WRITE;
    ComPtr<ID3D10Texture2D> dynamic, fixed, writeOnly;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&d, nullptr, dynamic.out()));
    D3D10_MAPPED_TEXTURE2D mapped;
    // Neither plain reading nor plain writing is open to a dynamic texture; of the map types tried
    // here, only discard succeeds.
    EXPECT_EQ(E_INVALIDARG, dynamic->Map(0, D3D10_MAP_READ, 0, &mapped));
    EXPECT_EQ(E_INVALIDARG, dynamic->Map(0, D3D10_MAP_WRITE, 0, &mapped));
    ASSERT_EQ(S_OK, dynamic->Map(0, D3D10_MAP_WRITE_DISCARD, D3D10_MAP_FLAG_DO_NOT_WAIT, &mapped));
    D3D10_MAPPED_TEXTURE2D again;
    // The first mapping is still open. The second must fail and also set the output pointer to
    // null, which shows because the structure starts uninitialized.
    EXPECT_EQ(E_INVALIDARG, dynamic->Map(0, D3D10_MAP_WRITE_DISCARD, 0, &again));  // mapped twice
    EXPECT_EQ(nullptr, again.pData);
    // After a discard the old contents are undefined, so all four rows are written, including any
    // padding the row pitch contains.
    std::memset(mapped.pData, 0xAB, mapped.RowPitch * 4);
    dynamic->Unmap(0);
    // In tightly packed rows of 16 bytes, byte 17 is in the second row, so the upload has to have
    // gone beyond the first.
    EXPECT_EQ(0xAB, ReadBack(dynamic)[0][17]);
    EXPECT_EQ(E_INVALIDARG, dynamic->Map(1, D3D10_MAP_WRITE_DISCARD, 0, &mapped));

    // The assignment resets the usage and CPU access left from the dynamic texture, and its result
    // is an lvalue whose address can be passed directly.
    ASSERT_EQ(S_OK, device->CreateTexture2D(&(d = Desc2D(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM)), nullptr, fixed.out()));
    EXPECT_EQ(E_INVALIDARG, fixed->Map(0, D3D10_MAP_WRITE_DISCARD, 0, &mapped));
    // Staging resources cannot be bound to the pipeline, so the bind flags are cleared. Write
    // access alone then permits a plain write map but no read, and discard stays refused as it
    // belongs to dynamic resources.
    d.Usage = D3D10_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D10_CPU_ACCESS_WRITE;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&d, nullptr, writeOnly.out()));
    EXPECT_EQ(E_INVALIDARG, writeOnly->Map(0, D3D10_MAP_READ, 0, &mapped));
    EXPECT_EQ(E_INVALIDARG, writeOnly->Map(0, D3D10_MAP_WRITE_DISCARD, 0, &mapped));
    EXPECT_EQ(S_OK, writeOnly->Map(0, D3D10_MAP_WRITE, 0, &mapped));
    writeOnly->Unmap(0);

    // Buffers: DYNAMIC maps discard or no-overwrite; constant buffers discard only.
    struct BufferCase {
        D3D10_USAGE usage;
        UINT bind, cpu;
        D3D10_MAP map;
        HRESULT expected;
    };
    const BufferCase cases[] = {
        {D3D10_USAGE_DYNAMIC, D3D10_BIND_VERTEX_BUFFER, D3D10_CPU_ACCESS_WRITE, D3D10_MAP_WRITE_DISCARD, S_OK},
        {D3D10_USAGE_DYNAMIC, D3D10_BIND_INDEX_BUFFER, D3D10_CPU_ACCESS_WRITE, D3D10_MAP_WRITE_NO_OVERWRITE, S_OK},
        {D3D10_USAGE_DYNAMIC, D3D10_BIND_VERTEX_BUFFER, D3D10_CPU_ACCESS_WRITE, D3D10_MAP_WRITE, E_INVALIDARG},
        {D3D10_USAGE_DYNAMIC, D3D10_BIND_CONSTANT_BUFFER, D3D10_CPU_ACCESS_WRITE, D3D10_MAP_WRITE_NO_OVERWRITE,
         E_INVALIDARG},
        {D3D10_USAGE_DEFAULT, D3D10_BIND_VERTEX_BUFFER, 0, D3D10_MAP_WRITE_DISCARD, E_INVALIDARG},
        {D3D10_USAGE_STAGING, 0, D3D10_CPU_ACCESS_READ, D3D10_MAP_READ, S_OK},
        {D3D10_USAGE_STAGING, 0, D3D10_CPU_ACCESS_READ, D3D10_MAP_WRITE, E_INVALIDARG},
    };
    for (const BufferCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.usage) + " " + std::to_string(c.bind) + " " + std::to_string(c.map));
        // 64 bytes is a multiple of 16, so the same size is valid for the constant buffer case as
        // well and creation succeeds in each row of the table.
        D3D10_BUFFER_DESC bd = {64, c.usage, c.bind, c.cpu, 0};
        ComPtr<ID3D10Buffer> buffer;
        ASSERT_EQ(S_OK, device->CreateBuffer(&bd, nullptr, buffer.out()));
        void* data = nullptr;
        EXPECT_EQ(c.expected, buffer->Map(c.map, 0, &data));
        // Only a successful map is undone; the refused cases have nothing to unmap.
        if (SUCCEEDED(c.expected)) {
            EXPECT_NE(nullptr, data);
            buffer->Unmap();
        }
    }
    // A constant buffer must be a multiple of 16 bytes in size. 20 is not, so creation itself
    // fails.
    D3D10_BUFFER_DESC odd = {20, D3D10_USAGE_DYNAMIC, D3D10_BIND_CONSTANT_BUFFER, D3D10_CPU_ACCESS_WRITE, 0};
    ComPtr<ID3D10Buffer> refused;
    EXPECT_EQ(E_INVALIDARG, device->CreateBuffer(&odd, nullptr, refused.out()));
}

TEST_F(D3D10Textures, BufferContentsCopyToStaging) {
    std::vector<unsigned char> bytes(256);
    // Because 7 is odd, i * 7 modulo 256 takes each byte value once, and a shifted or partial copy
    // cannot pass the comparison.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (unsigned char)(i * 7);
    D3D10_SUBRESOURCE_DATA init = {bytes.data(), 0, 0};
    D3D10_BUFFER_DESC bd = {256, D3D10_USAGE_DYNAMIC, D3D10_BIND_VERTEX_BUFFER, D3D10_CPU_ACCESS_WRITE, 0};
    ComPtr<ID3D10Buffer> dynamic, staging;
    ASSERT_EQ(S_OK, device->CreateBuffer(&bd, &init, dynamic.out()));
    void* data = nullptr;
    // No-overwrite promises that existing contents remain. Four bytes are changed, and the other
    // 252 must still be the initial data; a mapping that handed out fresh storage would lose them.
    ASSERT_EQ(S_OK, dynamic->Map(D3D10_MAP_WRITE_NO_OVERWRITE, 0, &data));
    std::memset((unsigned char*)data + 10, 0xEE, 4);
    dynamic->Unmap();
    D3D10_BUFFER_DESC sd = {256, D3D10_USAGE_STAGING, 0, D3D10_CPU_ACCESS_READ, 0};
    ASSERT_EQ(S_OK, device->CreateBuffer(&sd, nullptr, staging.out()));
    device->CopyResource(staging, dynamic);
    ASSERT_EQ(S_OK, staging->Map(D3D10_MAP_READ, 0, &data));
    // The same edit is made to the local copy, so one comparison covers both the patched bytes and
    // the untouched ones around them.
    std::memset(bytes.data() + 10, 0xEE, 4);
    EXPECT_EQ(0, std::memcmp(bytes.data(), data, 256));
    staging->Unmap();
}

TEST_F(D3D10Textures, ViewDescriptionsAgainstResources) {
    // A cube is an array of six square slices. The typeless storage lets one resource serve depth
    // views and shader views with different formats.
    D3D10_TEXTURE2D_DESC d = Desc2D(16, 16, DXGI_FORMAT_R24G8_TYPELESS,
                                    D3D10_BIND_DEPTH_STENCIL | D3D10_BIND_SHADER_RESOURCE, 1, 6);
    d.MiscFlags = D3D10_RESOURCE_MISC_TEXTURECUBE;
    ComPtr<ID3D10Texture2D> cube;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&d, nullptr, cube.out()));
    // The second resource is typed, is not a cube and can be bound only for shader reading; the
    // refusals below rely on each of these properties.
    D3D10_TEXTURE2D_DESC pd = Desc2D(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_BIND_SHADER_RESOURCE, 1, 4);
    ComPtr<ID3D10Texture2D> plain;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&pd, nullptr, plain.out()));

    struct Case {
        const char* name;
        ID3D10Texture2D* resource;
        DXGI_FORMAT format;
        D3D10_SRV_DIMENSION dimension;
        UINT a, b, c, e;  // the union's first four fields
        HRESULT expected;
    };
    // Ranges are checked against the resource: two slices starting at 5 would end at 7 of 6, and
    // two levels are asked of a texture with one. A typed resource also refuses the sRGB variant
    // of its own format, a cast that needs typeless storage.
    const Case cases[] = {
        {"cube reads depth", cube, DXGI_FORMAT_R24_UNORM_X8_TYPELESS, D3D10_SRV_DIMENSION_TEXTURECUBE, 0, 1, 0, 0, S_OK},
        {"faces 2-3 as an array", cube, DXGI_FORMAT_R24_UNORM_X8_TYPELESS, D3D10_SRV_DIMENSION_TEXTURE2DARRAY, 0, 1,
         2, 2, S_OK},
        {"stencil of face 5", cube, DXGI_FORMAT_X24_TYPELESS_G8_UINT, D3D10_SRV_DIMENSION_TEXTURE2DARRAY, 0, 1, 5, 1,
         S_OK},
        {"depth format itself", cube, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D10_SRV_DIMENSION_TEXTURECUBE, 0, 1, 0, 0,
         E_INVALIDARG},
        {"other family", cube, DXGI_FORMAT_R32_FLOAT, D3D10_SRV_DIMENSION_TEXTURECUBE, 0, 1, 0, 0, E_INVALIDARG},
        {"slices past the end", cube, DXGI_FORMAT_R24_UNORM_X8_TYPELESS, D3D10_SRV_DIMENSION_TEXTURE2DARRAY, 0, 1, 5,
         2, E_INVALIDARG},
        {"cube of a plain array", plain, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_SRV_DIMENSION_TEXTURECUBE, 0, 1, 0, 0,
         E_INVALIDARG},
        {"reinterpreting a typed format", plain, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, D3D10_SRV_DIMENSION_TEXTURE2D, 0, 1,
         0, 0, E_INVALIDARG},
        {"mips past the end", plain, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_SRV_DIMENSION_TEXTURE2D, 0, 2, 0, 0,
         E_INVALIDARG},
        {"multisampled view of a plain texture", plain, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_SRV_DIMENSION_TEXTURE2DMS, 0,
         0, 0, 0, E_INVALIDARG},
        {"unknown format", plain, DXGI_FORMAT_UNKNOWN, D3D10_SRV_DIMENSION_TEXTURE2D, 0, 1, 0, 0, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3D10_SHADER_RESOURCE_VIEW_DESC sd = {};
        sd.Format = c.format;
        sd.ViewDimension = c.dimension;
        // The view structures share a union and the 2D, array and cube forms begin with the same
        // two fields, most detailed level and level count. Filling the array form therefore sets
        // them all, and the last two values matter only to array views.
        sd.Texture2DArray = {c.a, c.b, c.c, c.e};
        ComPtr<ID3D10ShaderResourceView> srv;
        EXPECT_EQ(c.expected, device->CreateShaderResourceView(c.resource, &sd, srv.out()));
        if (c.expected == S_OK) {
            ASSERT_NE(nullptr, srv.p);
            D3D10_SHADER_RESOURCE_VIEW_DESC back;
            srv->GetDesc(&back);
            EXPECT_EQ(c.dimension, back.ViewDimension);
        }
    }
    // Typeless resources need a description; the depth view of the cube is a face.
    ComPtr<ID3D10ShaderResourceView> srv;
    EXPECT_EQ(E_INVALIDARG, device->CreateShaderResourceView(cube, nullptr, srv.out()));
    D3D10_DEPTH_STENCIL_VIEW_DESC dd = {};
    dd.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    dd.ViewDimension = D3D10_DSV_DIMENSION_TEXTURE2DARRAY;
    // One slice starting at 4, so this depth view covers a single face of the cube.
    dd.Texture2DArray = {0, 4, 1};
    ComPtr<ID3D10DepthStencilView> dsv;
    ASSERT_EQ(S_OK, device->CreateDepthStencilView(cube, &dd, dsv.out()));
    // The format a shader reads the depth bits through is not accepted for a depth target, the
    // counterpart of the refused depth format in the table above.
    dd.Format = DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
    EXPECT_EQ(E_INVALIDARG, device->CreateDepthStencilView(cube, &dd, dsv.out()));
    ComPtr<ID3D10RenderTargetView> rtv;
    // The texture was created without the render target bind flag, so even the default description
    // is refused.
    EXPECT_EQ(E_INVALIDARG, device->CreateRenderTargetView(plain, nullptr, rtv.out()));
}

TEST_F(D3D10Textures, BindingATargetUnbindsItsShaderResources) {
    D3D10_TEXTURE2D_DESC d = Desc2D(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_BIND_RENDER_TARGET | D3D10_BIND_SHADER_RESOURCE);
    // The second texture is never made a target. Its binding must survive, which shows that the
    // unbinding picks out the affected resource and does not clear all slots.
    ComPtr<ID3D10Texture2D> texture, other;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&d, nullptr, texture.out()));
    ASSERT_EQ(S_OK, device->CreateTexture2D(&d, nullptr, other.out()));
    ComPtr<ID3D10ShaderResourceView> srv, otherSrv;
    ComPtr<ID3D10RenderTargetView> rtv;
    ASSERT_EQ(S_OK, device->CreateShaderResourceView(texture, nullptr, srv.out()));
    ASSERT_EQ(S_OK, device->CreateShaderResourceView(other, nullptr, otherSrv.out()));
    ASSERT_EQ(S_OK, device->CreateRenderTargetView(texture, nullptr, rtv.out()));
    ID3D10ShaderResourceView* views[2] = {srv, otherSrv};
    // The views go to pixel shader slots 3 and 4, and the first one also to the geometry shader,
    // so the check on binding a target has to look beyond slot 0 and beyond one stage.
    device->PSSetShaderResources(3, 2, views);
    device->GSSetShaderResources(0, 1, views);
    ID3D10RenderTargetView* targets[1] = {rtv};
    device->OMSetRenderTargets(1, targets, nullptr);

    ID3D10ShaderResourceView* got[2] = {};
    device->PSGetShaderResources(3, 2, got);
    EXPECT_EQ(nullptr, got[0]);
    EXPECT_EQ(otherSrv.p, got[1]);
    // The Get calls return a new reference to each view they hand out, so each non-null result has
    // to be released by the caller.
    if (got[1]) got[1]->Release();
    device->GSGetShaderResources(0, 1, got);
    EXPECT_EQ(nullptr, got[0]);
    // While the texture is a target it cannot be bound for reading.
    device->PSSetShaderResources(0, 1, views);
    device->PSGetShaderResources(0, 1, got);
    // The texture is still bound as a target, so the attempt to bind its view leaves the slot
    // empty.
    EXPECT_EQ(nullptr, got[0]);

    ID3D10RenderTargetView* boundTarget = nullptr;
    ID3D10DepthStencilView* boundDepth = nullptr;
    device->OMGetRenderTargets(1, &boundTarget, &boundDepth);
    EXPECT_EQ(rtv.p, boundTarget);
    EXPECT_EQ(nullptr, boundDepth);
    if (boundTarget) boundTarget->Release();
    // With no target bound the same view can be set again, so the refusal depends on the current
    // bindings and leaves no lasting mark on the view.
    device->OMSetRenderTargets(0, nullptr, nullptr);
    device->PSSetShaderResources(0, 1, views);
    device->PSGetShaderResources(0, 1, got);
    EXPECT_EQ(srv.p, got[0]);
    if (got[0]) got[0]->Release();
}

TEST_F(D3D10Textures, Texture3DInitialDataMapAndSliceClear) {
    const UINT w = 4, h = 4, depth = 4;
    // The volume holds 4 * 4 * 4 * 4 = 256 bytes, and steps of 3 modulo 256 repeat none of them,
    // so slices that changed places would be noticed.
    std::vector<unsigned char> texels(w * h * depth * 4);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = (unsigned char)(i * 3);
    std::vector<unsigned char> level1(2 * 2 * 2 * 4, 9);
    // Each entry holds a pointer, a row pitch and a slice pitch: 16 and 64 bytes for the 4x4x4
    // level, 8 and 16 for 2x2x2. The 1x1x1 level reads just the first 4 bytes of the level 1
    // buffer.
    D3D10_SUBRESOURCE_DATA init[3] = {{texels.data(), w * 4, w * h * 4}, {level1.data(), 8, 16}, {level1.data(), 4, 4}};
    D3D10_TEXTURE3D_DESC d = {w, h, depth, 3, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_USAGE_DEFAULT,
                              D3D10_BIND_RENDER_TARGET | D3D10_BIND_SHADER_RESOURCE, 0, 0};
    ComPtr<ID3D10Texture3D> volume;
    ASSERT_EQ(S_OK, device->CreateTexture3D(&d, init, volume.out()));
    D3D10_RENDER_TARGET_VIEW_DESC rd = {};
    rd.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    rd.ViewDimension = D3D10_RTV_DIMENSION_TEXTURE3D;
    rd.Texture3D = {0, 1, 2};  // W slices 1 and 2
    ComPtr<ID3D10RenderTargetView> rtv;
    ASSERT_EQ(S_OK, device->CreateRenderTargetView(volume, &rd, rtv.out()));
    const FLOAT white[4] = {1, 1, 1, 1};
    device->ClearRenderTargetView(rtv, white);

    // Only usage and access change, so size, format and level count match the source as
    // CopyResource requires.
    D3D10_TEXTURE3D_DESC sd = d;
    sd.Usage = D3D10_USAGE_STAGING;
    sd.BindFlags = 0;
    sd.CPUAccessFlags = D3D10_CPU_ACCESS_READ;
    ComPtr<ID3D10Texture3D> staging;
    ASSERT_EQ(S_OK, device->CreateTexture3D(&sd, nullptr, staging.out()));
    device->CopyResource(staging, volume);
    D3D10_MAPPED_TEXTURE3D mapped;
    ASSERT_EQ(S_OK, staging->Map(0, D3D10_MAP_READ, 0, &mapped));
    // The exact pitches are checked because the comparisons below treat a slice as one tightly
    // packed block of 64 bytes.
    EXPECT_EQ(w * 4, mapped.RowPitch);
    EXPECT_EQ(w * h * 4, mapped.DepthPitch);
    const unsigned char* p = (const unsigned char*)mapped.pData;
    EXPECT_EQ(0, std::memcmp(p, texels.data(), mapped.DepthPitch));                          // slice 0 kept
    // Byte 5 is near the start of slice 1 and byte 63 is the last one of slice 2, so the two
    // samples span the cleared range. Slices 0 and 3 on either side must match the initial data.
    EXPECT_EQ(255, p[mapped.DepthPitch * 1 + 5]);                                            // slices 1-2 cleared
    EXPECT_EQ(255, p[mapped.DepthPitch * 2 + 63]);
    EXPECT_EQ(0, std::memcmp(p + 3 * mapped.DepthPitch, &texels[3 * w * h * 4], mapped.DepthPitch));
    staging->Unmap(0);
    // Level 1 was outside the target view and must still hold its 9s; it is mapped as a
    // subresource of its own.
    ASSERT_EQ(S_OK, staging->Map(1, D3D10_MAP_READ, 0, &mapped));
    EXPECT_EQ(0, std::memcmp(mapped.pData, level1.data(), level1.size()));
    staging->Unmap(1);
}

}  // namespace

// Target views over part of an array: a single later slice, a later level, a
// range of slices at a later level, and cast formats of a typeless array.
// Every subresource is read back so a clear landing in the wrong image shows.
TEST_F(D3D10Textures, TargetViewsOverPartOfAnArrayWriteOnlyTheirSubresources) {
    // Level sizes are 8, 4 and 2, and subresources are numbered level + slice * mips, nine in all.
    const UINT mips = 3, slices = 3;
    struct View {
        DXGI_FORMAT format;
        UINT level, first, count;
        FLOAT color[4];
        unsigned char expected[4];
    };
    struct Case {
        DXGI_FORMAT storage;
        std::vector<View> views;  // cleared in order, after a zero clear of the whole array
    };
    // Some views overlap on purpose. In the first case both slices 1 and 2 of level 1 turn green,
    // then slice 2 turns blue, so the final colors depend on the order. The second case mixes
    // sRGB, normalized and integer views on one typeless array.
    const Case cases[] = {
        {DXGI_FORMAT_R8G8B8A8_UNORM,
         {{DXGI_FORMAT_R8G8B8A8_UNORM, 0, 1, 1, {1, 0, 0, 1}, {255, 0, 0, 255}},
          {DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, 2, {0, 1, 0, 1}, {0, 255, 0, 255}},
          {DXGI_FORMAT_R8G8B8A8_UNORM, 1, 2, 1, {0, 0, 1, 1}, {0, 0, 255, 255}},
          {DXGI_FORMAT_R8G8B8A8_UNORM, 2, 2, 1, {1, 1, 0, 1}, {255, 255, 0, 255}}}},
        {DXGI_FORMAT_R8G8B8A8_TYPELESS,
         {{DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 0, 1, 1, {0.5f, 0, 1, 0.5f}, {188, 0, 255, 128}},
          {DXGI_FORMAT_R8G8B8A8_UNORM, 1, 2, 1, {1, 0.5f, 0.25f, 0}, {255, 128, 64, 0}},
          {DXGI_FORMAT_R8G8B8A8_UINT, 2, 1, 2, {3, 7, 250, 1}, {3, 7, 250, 1}},
          {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 1, 1, 1, {1, 1, 1, 1}, {255, 255, 255, 255}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("storage " + std::to_string(c.storage));
        D3D10_TEXTURE2D_DESC d = Desc2D(8, 8, c.storage, D3D10_BIND_RENDER_TARGET, mips, slices);
        ComPtr<ID3D10Texture2D> texture;
        ASSERT_EQ(S_OK, device->CreateTexture2D(&d, nullptr, texture.out()));
        DXGI_FORMAT plain = DXGI_FORMAT_R8G8B8A8_UNORM;
        // A clear leaves a subresource one flat color, so one expected texel of four bytes for
        // each is enough.
        std::vector<std::vector<unsigned char>> expected(mips * slices, std::vector<unsigned char>(4, 0));
        // The view lives only for the call, so each clear goes through a newly created view of the
        // given level and slice range.
        auto clear = [&](DXGI_FORMAT format, UINT level, UINT first, UINT count, const FLOAT* color) {
            D3D10_RENDER_TARGET_VIEW_DESC rd = {};
            rd.Format = format;
            rd.ViewDimension = D3D10_RTV_DIMENSION_TEXTURE2DARRAY;
            rd.Texture2DArray = {level, first, count};
            ComPtr<ID3D10RenderTargetView> rtv;
            ASSERT_EQ(S_OK, device->CreateRenderTargetView(texture, &rd, rtv.out()));
            device->ClearRenderTargetView(rtv, color);
        };
        const FLOAT zero[4] = {0, 0, 0, 0};
        // The texture has no initial data, so zeroing each level over all slices gives the
        // untouched subresources a known value to be compared with.
        for (UINT level = 0; level < mips; ++level) clear(plain, level, 0, slices, zero);
        for (const View& v : c.views) {
            clear(v.format, v.level, v.first, v.count, v.color);
            // The expectations follow the same order as the clears, so a later view replaces what
            // an earlier one left in a slice they share.
            for (UINT s = v.first; s < v.first + v.count; ++s)
                expected[v.level + s * mips].assign(v.expected, v.expected + 4);
        }
        std::vector<std::vector<unsigned char>> back = ReadBack(texture);
        ASSERT_EQ(expected.size(), back.size());
        for (UINT s = 0; s < slices; ++s) {
            for (UINT level = 0; level < mips; ++level) {
                UINT size = 8u >> level;
                const std::vector<unsigned char>& image = back[level + s * mips];
                // The pitch is worked out from the image size and its row count. For level 1, 64
                // bytes over 4 rows is 16, which puts the last texel at 3 * 16 + 3 * 4 = 60.
                size_t pitch = image.size() / size;
                for (size_t at : {(size_t)0, (size - 1) * pitch + (size - 1) * 4}) {
                    for (int i = 0; i < 4; ++i)
                        EXPECT_NEAR(expected[level + s * mips][i], image[at + i], 1)
                            << "slice " << s << " level " << level << " channel " << i;
                }
            }
        }
    }
}

TEST_F(D3D10Textures, DepthViewsOverPartOfAnArrayWriteOnlyTheirSubresources) {
    const UINT mips = 2, slices = 3;
    // The same D32_FLOAT views are used on typed and on typeless storage, and both must behave
    // alike.
    for (DXGI_FORMAT storage : {DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_R32_TYPELESS}) {
        SCOPED_TRACE("storage " + std::to_string(storage));
        D3D10_TEXTURE2D_DESC d = Desc2D(4, 4, storage, D3D10_BIND_DEPTH_STENCIL, mips, slices);
        ComPtr<ID3D10Texture2D> texture;
        ASSERT_EQ(S_OK, device->CreateTexture2D(&d, nullptr, texture.out()));
        auto clear = [&](UINT level, UINT first, UINT count, float depth) {
            D3D10_DEPTH_STENCIL_VIEW_DESC dd = {};
            dd.Format = DXGI_FORMAT_D32_FLOAT;
            dd.ViewDimension = D3D10_DSV_DIMENSION_TEXTURE2DARRAY;
            dd.Texture2DArray = {level, first, count};
            ComPtr<ID3D10DepthStencilView> dsv;
            ASSERT_EQ(S_OK, device->CreateDepthStencilView(texture, &dd, dsv.out()));
            device->ClearDepthStencilView(dsv, D3D10_CLEAR_DEPTH, depth, 0);
        };
        // The initial 1.0 matches the clear of each whole level on the next line and must be
        // changed together with it.
        std::vector<float> expected(mips * slices, 1.0f);
        for (UINT level = 0; level < mips; ++level) clear(level, 0, slices, 1.0f);
        struct Clear {
            UINT level, first, count;
            float depth;
        };
        // The last clear overrides slice 2 of the one before it. At the end slice 0 is 1.0
        // throughout, slice 1 holds 0.25 and 0.5, and slice 2 holds 1.0 and 0.75, listed by level.
        for (Clear c : {Clear{0, 1, 1, 0.25f}, Clear{1, 1, 2, 0.5f}, Clear{1, 2, 1, 0.75f}}) {
            clear(c.level, c.first, c.count, c.depth);
            for (UINT s = c.first; s < c.first + c.count; ++s) expected[c.level + s * mips] = c.depth;
        }
        std::vector<std::vector<unsigned char>> back = ReadBack(texture);
        ASSERT_EQ(expected.size(), back.size());
        for (UINT s = 0; s < slices; ++s) {
            for (UINT level = 0; level < mips; ++level) {
                const std::vector<unsigned char>& image = back[level + s * mips];
                // The first and last float of the image are checked, so a clear that misses part
                // of a level is noticed.
                for (size_t at : {(size_t)0, image.size() - 4}) {
                    float value;
                    std::memcpy(&value, image.data() + at, 4);
                    EXPECT_FLOAT_EQ(expected[level + s * mips], value) << "slice " << s << " level " << level;
                }
            }
        }
    }
}

TEST_F(D3D10Textures, GenerateMipsOfAHalfFloatTargetReachesOneTexel) {
    // Green 1.0 in 16 of the 64 texels of an 8 x 8 RGBA16F target: the 1 x 1
    // level holds their mean, green 0.25.
    const UINT size = 8, mips = 4;
    // Half floats are kept as raw 16-bit patterns, four to a texel, which makes a row w * 8 bytes.
    std::vector<std::vector<uint16_t>> levels;
    std::vector<D3D10_SUBRESOURCE_DATA> init;
    for (UINT level = 0; level < mips; ++level) {
        UINT w = size >> level;
        levels.push_back(std::vector<uint16_t>((size_t)w * w * 4, 0));
        init.push_back({levels.back().data(), w * 8, 0});
    }
    // Every fourth texel lies in columns 0 and 4, two in each of eight rows. Level 1 then has 0.5
    // in every other column, level 2 averages these to 0.25, and the single texel of level 3 stays
    // at 0.25.
    for (UINT texel = 0; texel < 64; texel += 4)
        levels[0][texel * 4 + 1] = 0x3C00;  // half 1.0
    D3D10_TEXTURE2D_DESC d = Desc2D(size, size, DXGI_FORMAT_R16G16B16A16_FLOAT,
                                    D3D10_BIND_RENDER_TARGET | D3D10_BIND_SHADER_RESOURCE, 0);
    d.MiscFlags = D3D10_RESOURCE_MISC_GENERATE_MIPS;
    ComPtr<ID3D10Texture2D> texture;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&d, init.data(), texture.out()));
    ComPtr<ID3D10ShaderResourceView> all;
    ASSERT_EQ(S_OK, device->CreateShaderResourceView(texture, nullptr, all.out()));
    device->GenerateMips(all);
    std::vector<std::vector<unsigned char>> back = ReadBack(texture);
    ASSERT_EQ(mips, back.size());
    // One texel of four halves is 8 bytes. This also guarantees that the copy of green, at byte
    // offset 2 after red, stays inside the image.
    ASSERT_EQ(8u, back[3].size());
    uint16_t green = 0;
    std::memcpy(&green, back[3].data() + 2, 2);
    // 1.0, 0.5 and 0.25 are powers of two that a half holds exactly, so the result is compared bit
    // for bit without a tolerance.
    EXPECT_EQ(0x3400, green);  // half 0.25
}
