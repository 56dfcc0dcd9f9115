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

}  // namespace
