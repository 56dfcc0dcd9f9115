// Draws into target views over part of an array texture: a later slice or
// level, a range of slices, a cast format of a typeless array, and a depth
// view of one slice. Every subresource is read back so that a draw landing in
// the wrong image shows.
#include <cmath>
#include "d3d10_pipeline_test_util.h"

namespace {

using D3D10Targets = D3D10PipelineTest;

TEST_F(D3D10Targets, DrawsReachOnlyTheViewedSubresources) {
    const UINT mips = 3, slices = 3, size = 8;
    UseQuads();
    D3D10_TEXTURE2D_DESC dd = Desc2D(size, size, DXGI_FORMAT_R32_TYPELESS, D3D10_BIND_DEPTH_STENCIL, mips, slices);
    ComPtr<ID3D10Texture2D> depth;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&dd, nullptr, depth.out()));
    for (UINT level = 0; level < mips; ++level) {
        D3D10_DEPTH_STENCIL_VIEW_DESC d = {};
        d.Format = DXGI_FORMAT_D32_FLOAT;
        d.ViewDimension = D3D10_DSV_DIMENSION_TEXTURE2DARRAY;
        d.Texture2DArray = {level, 0, slices};
        ComPtr<ID3D10DepthStencilView> all;
        ASSERT_EQ(S_OK, device->CreateDepthStencilView(depth, &d, all.out()));
        device->ClearDepthStencilView(all, D3D10_CLEAR_DEPTH, 1.0f, 0);
    }
    std::vector<float> expectedDepth(mips * slices, 1.0f);

    struct Draw {
        DXGI_FORMAT format;
        UINT level, first, count;
        bool withDepth;  // with a depth view of the same level and first slice
        float color[4];
        unsigned char expected[4];
    };
    struct Case {
        DXGI_FORMAT storage;
        std::vector<Draw> draws;
    };
    const Case cases[] = {
        {DXGI_FORMAT_R8G8B8A8_UNORM,
         {{DXGI_FORMAT_R8G8B8A8_UNORM, 0, 1, 1, true, {1, 0, 0, 1}, {255, 0, 0, 255}},
          {DXGI_FORMAT_R8G8B8A8_UNORM, 1, 2, 1, true, {0, 0, 1, 1}, {0, 0, 255, 255}},
          // Without a layer output a draw into a range of slices writes its first.
          {DXGI_FORMAT_R8G8B8A8_UNORM, 2, 1, 2, false, {0, 1, 0, 1}, {0, 255, 0, 255}}}},
        {DXGI_FORMAT_R8G8B8A8_TYPELESS,
         {{DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 1, 1, 1, false, {0.5f, 0, 1, 0.5f}, {188, 0, 255, 128}},
          {DXGI_FORMAT_R8G8B8A8_UNORM, 2, 2, 1, false, {1, 0.5f, 0.25f, 0}, {255, 128, 64, 0}}}},
    };
    float z = 0.9f;
    for (const Case& c : cases) {
        SCOPED_TRACE("storage " + std::to_string(c.storage));
        D3D10_TEXTURE2D_DESC d = Desc2D(size, size, c.storage, D3D10_BIND_RENDER_TARGET, mips, slices);
        ComPtr<ID3D10Texture2D> texture;
        ASSERT_EQ(S_OK, device->CreateTexture2D(&d, nullptr, texture.out()));
        auto view = [&](DXGI_FORMAT format, UINT level, UINT first, UINT count) {
            D3D10_RENDER_TARGET_VIEW_DESC rd = {};
            rd.Format = format;
            rd.ViewDimension = D3D10_RTV_DIMENSION_TEXTURE2DARRAY;
            rd.Texture2DArray = {level, first, count};
            ID3D10RenderTargetView* rtv = nullptr;
            EXPECT_EQ(S_OK, device->CreateRenderTargetView(texture, &rd, &rtv));
            return rtv;
        };
        const FLOAT zero[4] = {0, 0, 0, 0};
        for (UINT level = 0; level < mips; ++level) {
            ComPtr<ID3D10RenderTargetView> all(view(DXGI_FORMAT_R8G8B8A8_UNORM, level, 0, slices));
            device->ClearRenderTargetView(all, zero);
        }
        std::vector<std::vector<unsigned char>> expected(mips * slices, std::vector<unsigned char>(4, 0));
        for (const Draw& draw : c.draws) {
            ComPtr<ID3D10RenderTargetView> rtv(view(draw.format, draw.level, draw.first, draw.count));
            ComPtr<ID3D10DepthStencilView> dsv;
            if (draw.withDepth) {
                D3D10_DEPTH_STENCIL_VIEW_DESC dv = {};
                dv.Format = DXGI_FORMAT_D32_FLOAT;
                dv.ViewDimension = D3D10_DSV_DIMENSION_TEXTURE2DARRAY;
                dv.Texture2DArray = {draw.level, draw.first, 1};
                ASSERT_EQ(S_OK, device->CreateDepthStencilView(depth, &dv, dsv.out()));
                expectedDepth[draw.level + draw.first * mips] = z;
            }
            ID3D10RenderTargetView* views[1] = {rtv};
            device->OMSetRenderTargets(1, views, dsv);
            UINT w = size >> draw.level;
            D3D10_VIEWPORT vp = {0, 0, w, w, 0, 1};
            device->RSSetViewports(1, &vp);
            Quad(-1, 1, 1, -1, z, draw.color);
            device->OMSetRenderTargets(0, nullptr, nullptr);
            expected[draw.level + draw.first * mips].assign(draw.expected, draw.expected + 4);
            z -= 0.1f;
        }
        std::vector<std::vector<unsigned char>> back = ReadBack(texture);
        ASSERT_EQ(expected.size(), back.size());
        for (UINT s = 0; s < slices; ++s) {
            for (UINT level = 0; level < mips; ++level) {
                UINT w = size >> level;
                const std::vector<unsigned char>& image = back[level + s * mips];
                size_t pitch = image.size() / w;
                for (size_t at : {(size_t)0, (w - 1) * pitch + (w - 1) * 4}) {
                    for (int i = 0; i < 4; ++i)
                        EXPECT_NEAR(expected[level + s * mips][i], image[at + i], 1)
                            << "slice " << s << " level " << level << " channel " << i;
                }
            }
        }
    }
    std::vector<std::vector<unsigned char>> back = ReadBack(depth);
    ASSERT_EQ(expectedDepth.size(), back.size());
    for (UINT s = 0; s < slices; ++s) {
        for (UINT level = 0; level < mips; ++level) {
            const std::vector<unsigned char>& image = back[level + s * mips];
            for (size_t at : {(size_t)0, image.size() - 4}) {
                float value;
                std::memcpy(&value, image.data() + at, 4);
                EXPECT_NEAR(expectedDepth[level + s * mips], value, 1e-6) << "depth slice " << s << " level " << level;
            }
        }
    }
}

// A bound target is cleared as an unbound one is: whole, whatever the
// scissor rectangle, the write masks and the depth and stencil write masks,
// and without touching the other bound target; the draws after the clears
// still keep to the scissor rectangle and the masks.
TEST_F(D3D10Targets, ClearsOfBoundTargetsIgnoreTheScissorAndTheMasks) {
    const UINT size = 4;
    UseQuads();
    ComPtr<ID3D10Texture2D> textures[2];
    ComPtr<ID3D10RenderTargetView> views[2];
    for (int k = 0; k < 2; ++k) {
        D3D10_TEXTURE2D_DESC d = Desc2D(size, size, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_BIND_RENDER_TARGET);
        ASSERT_EQ(S_OK, device->CreateTexture2D(&d, nullptr, textures[k].out()));
        ASSERT_EQ(S_OK, device->CreateRenderTargetView(textures[k], nullptr, views[k].out()));
    }
    D3D10_TEXTURE2D_DESC dd = Desc2D(size, size, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D10_BIND_DEPTH_STENCIL);
    ComPtr<ID3D10Texture2D> depth;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&dd, nullptr, depth.out()));
    ComPtr<ID3D10DepthStencilView> dsv;
    ASSERT_EQ(S_OK, device->CreateDepthStencilView(depth, nullptr, dsv.out()));
    ID3D10RenderTargetView* bound[2] = {views[0], views[1]};
    device->OMSetRenderTargets(2, bound, dsv);
    D3D10_VIEWPORT vp = {0, 0, size, size, 0, 1};
    device->RSSetViewports(1, &vp);

    D3D10_BLEND_DESC bd = {};
    bd.SrcBlend = bd.SrcBlendAlpha = D3D10_BLEND_ONE;
    bd.DestBlend = bd.DestBlendAlpha = D3D10_BLEND_ZERO;
    bd.BlendOp = bd.BlendOpAlpha = D3D10_BLEND_OP_ADD;
    bd.RenderTargetWriteMask[0] = D3D10_COLOR_WRITE_ENABLE_ALL;
    bd.RenderTargetWriteMask[1] = D3D10_COLOR_WRITE_ENABLE_RED;
    ComPtr<ID3D10BlendState> blend;
    ASSERT_EQ(S_OK, device->CreateBlendState(&bd, blend.out()));
    device->OMSetBlendState(blend, nullptr, D3D10_DEFAULT_SAMPLE_MASK);
    D3D10_RASTERIZER_DESC rd = {};
    rd.FillMode = D3D10_FILL_SOLID;
    rd.CullMode = D3D10_CULL_NONE;
    rd.DepthClipEnable = TRUE;
    rd.ScissorEnable = TRUE;
    ComPtr<ID3D10RasterizerState> raster;
    ASSERT_EQ(S_OK, device->CreateRasterizerState(&rd, raster.out()));
    device->RSSetState(raster);
    D3D10_RECT scissor = {0, 0, 1, 1};
    device->RSSetScissorRects(1, &scissor);
    D3D10_DEPTH_STENCIL_DESC dsd = {};
    dsd.DepthEnable = FALSE;
    dsd.DepthWriteMask = D3D10_DEPTH_WRITE_MASK_ZERO;
    dsd.DepthFunc = D3D10_COMPARISON_LESS;
    dsd.StencilEnable = TRUE;
    dsd.StencilReadMask = 0xFF;
    dsd.StencilWriteMask = 0;
    dsd.FrontFace = dsd.BackFace = {D3D10_STENCIL_OP_REPLACE, D3D10_STENCIL_OP_REPLACE, D3D10_STENCIL_OP_REPLACE,
                                    D3D10_COMPARISON_ALWAYS};
    ComPtr<ID3D10DepthStencilState> noWrites;
    ASSERT_EQ(S_OK, device->CreateDepthStencilState(&dsd, noWrites.out()));
    device->OMSetDepthStencilState(noWrites, 0);

    // White into both targets through the scissor rectangle and the masks,
    // once before the clears (so that GL holds those states when they run)
    // and once after.
    ComPtr<ID3D10PixelShader> both(PixelShader(R"(
cbuffer Quad : register(b0) { float4 rect; float4 color; float depth; };
struct Out { float4 a : SV_Target0; float4 b : SV_Target1; };
Out main() { Out o; o.a = color; o.b = color; return o; }
)"));
    device->PSSetShader(both);
    const float white[4] = {1, 1, 1, 1};
    Quad(-1, 1, 1, -1, 0.5f, white);
    const FLOAT first[4] = {0.2f, 0.4f, 0.6f, 0.8f}, second[4] = {1, 0.5f, 0, 1};
    device->ClearRenderTargetView(views[0], first);
    device->ClearRenderTargetView(views[1], second);
    device->ClearDepthStencilView(dsv, D3D10_CLEAR_DEPTH | D3D10_CLEAR_STENCIL, 0.25f, 7);
    Quad(-1, 1, 1, -1, 0.5f, white);

    auto pixel = [&](ID3D10Texture2D* texture, UINT x, UINT y) {
        std::vector<std::vector<unsigned char>> levels = ReadBack(texture);
        uint32_t v = 0;
        if (!levels.empty()) std::memcpy(&v, levels[0].data() + (y * size + x) * 4, 4);
        return v;
    };
    EXPECT_TRUE(Near(Rgba(255, 255, 255, 255), pixel(textures[0], 0, 0))) << Hex(pixel(textures[0], 0, 0));
    EXPECT_TRUE(Near(Rgba(51, 102, 153, 204), pixel(textures[0], 3, 3))) << Hex(pixel(textures[0], 3, 3));
    EXPECT_TRUE(Near(Rgba(255, 128, 0, 255), pixel(textures[1], 0, 0))) << Hex(pixel(textures[1], 0, 0));
    EXPECT_TRUE(Near(Rgba(255, 128, 0, 255), pixel(textures[1], 3, 2))) << Hex(pixel(textures[1], 3, 2));
    const uint32_t d24s8 = (uint32_t)(0.25 * 0xFFFFFF + 0.5) | 7u << 24;
    for (UINT at : {0u, size * size - 1}) {
        uint32_t v = 0;
        std::memcpy(&v, ReadBack(depth)[0].data() + at * 4, 4);
        EXPECT_NEAR((double)(v & 0xFFFFFF), (double)(d24s8 & 0xFFFFFF), 2) << at;
        EXPECT_EQ(v >> 24, 7u) << at;
    }
}

// Clears of bound views are held back until something uses their target.
// Whatever comes next, the target reads as cleared first: a draw into it
// after other targets were drawn, a read of it as a shader resource, a
// clear of another view of it, a copy, the release of the view, and the
// depth test.
TEST_F(D3D10Targets, HeldBackClearsHappenBeforeTheirTargetIsUsed) {
    const UINT size = 8;
    const FLOAT red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 1};
    const float white[4] = {1, 1, 1, 1};
    MakeTarget(size, size, true);
    UseQuads();
    // Made first: making objects carries out what is held back.
    ComPtr<ID3D10PixelShader> copy(PixelShader(R"(
Texture2D tSource : register(t0);
float4 main(float4 pos : SV_Position) : SV_Target { return tSource.Load(int3(pos.xy, 0)); }
)"));
    D3D10_TEXTURE2D_DESC od = Desc2D(size, size, DXGI_FORMAT_R8G8B8A8_UNORM,
                                     D3D10_BIND_RENDER_TARGET | D3D10_BIND_SHADER_RESOURCE);
    ComPtr<ID3D10Texture2D> other;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&od, nullptr, other.out()));
    ComPtr<ID3D10RenderTargetView> otherView;
    ASSERT_EQ(S_OK, device->CreateRenderTargetView(other, nullptr, otherView.out()));
    ComPtr<ID3D10ShaderResourceView> otherRead;
    ASSERT_EQ(S_OK, device->CreateShaderResourceView(other, nullptr, otherRead.out()));
    auto bindMain = [&] {
        ID3D10RenderTargetView* views[1] = {rtv};
        device->OMSetRenderTargets(1, views, dsv);
    };
    auto bindOther = [&] {
        ID3D10RenderTargetView* views[1] = {otherView};
        device->OMSetRenderTargets(1, views, nullptr);
    };
    auto texel = [&](ID3D10Texture2D* texture, UINT x, UINT y) {
        std::vector<std::vector<unsigned char>> levels = ReadBack(texture);
        uint32_t v = 0;
        if (!levels.empty()) std::memcpy(&v, levels[0].data() + (y * size + x) * 4, 4);
        return v;
    };

    // Cleared while bound, other targets drawn, then a draw into part of it.
    bindMain();
    device->ClearRenderTargetView(rtv, red);
    device->ClearDepthStencilView(dsv, D3D10_CLEAR_DEPTH, 0.25f, 0);
    bindOther();
    device->ClearRenderTargetView(otherView, green);
    PixelQuad(0, 0, 4, 4, 0.5f, white);
    bindMain();
    PixelQuad(0, 0, 4, 4, 0.1f, white);   // in front of the cleared depth
    PixelQuad(4, 4, 8, 8, 0.5f, white);   // behind it
    EXPECT_EQ(Hex(Rgba(255, 255, 255, 255)), Hex(texel(target, 1, 1)));
    EXPECT_EQ(Hex(Rgba(255, 0, 0, 255)), Hex(texel(target, 6, 6)));
    EXPECT_EQ(Hex(Rgba(255, 0, 0, 255)), Hex(texel(target, 6, 1)));
    EXPECT_EQ(Hex(Rgba(255, 255, 255, 255)), Hex(texel(other, 1, 1)));
    EXPECT_EQ(Hex(Rgba(0, 255, 0, 255)), Hex(texel(other, 6, 6)));

    // Cleared while bound, then read by a draw into another target.
    bindOther();
    device->ClearRenderTargetView(otherView, blue);
    bindMain();
    ID3D10ShaderResourceView* sources[1] = {otherRead};
    device->PSSetShaderResources(0, 1, sources);
    device->PSSetShader(copy);
    PixelQuad(0, 0, 8, 8, 0.1f, white);
    ID3D10ShaderResourceView* none[1] = {nullptr};
    device->PSSetShaderResources(0, 1, none);
    BindQuads();
    EXPECT_EQ(Hex(Rgba(0, 0, 255, 255)), Hex(texel(target, 3, 5)));

    // Cleared while bound, then another view of it cleared while unbound:
    // the later clear wins.
    D3D10_RENDER_TARGET_VIEW_DESC rd = {};
    rd.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    rd.ViewDimension = D3D10_RTV_DIMENSION_TEXTURE2D;
    ComPtr<ID3D10RenderTargetView> second;
    ASSERT_EQ(S_OK, device->CreateRenderTargetView(other, &rd, second.out()));
    bindOther();
    device->ClearRenderTargetView(otherView, red);
    bindMain();
    device->ClearRenderTargetView(second, green);
    PixelQuad(0, 0, 1, 1, 0.1f, white);
    EXPECT_EQ(Hex(Rgba(0, 255, 0, 255)), Hex(texel(other, 4, 4)));

    // Cleared while bound, then copied without a draw.
    bindOther();
    device->ClearRenderTargetView(otherView, blue);
    EXPECT_EQ(Hex(Rgba(0, 0, 255, 255)), Hex(texel(other, 4, 4)));

    // Cleared while bound through a view that is then released.
    {
        ComPtr<ID3D10RenderTargetView> passing;
        ASSERT_EQ(S_OK, device->CreateRenderTargetView(other, &rd, passing.out()));
        ID3D10RenderTargetView* views[1] = {passing};
        device->OMSetRenderTargets(1, views, nullptr);
        device->ClearRenderTargetView(passing, red);
        bindMain();
    }
    EXPECT_EQ(Hex(Rgba(255, 0, 0, 255)), Hex(texel(other, 4, 4)));
}

}  // namespace
