#pragma once
// Drawing for the Direct3D 10 effect tests: a small render target bound
// through the render manager with pixel readback, a draw call, a triangle
// and a colour check.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <d3d10.h>

#include "graphics/D3D10/VeD3D10GPUTexture.h"
#include "tests/EffectManager/d3d10_effect_fixture.h"
#include "tests/graphics/d3d10_staging_copy.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeRenderManager.h"

namespace velko_test
{
// A 64x64 render target made by the resource manager and bound through the
// render manager, which sets the viewport and scissor rectangle from it.
struct Target
{
    Target(VeGPUResourceManager* manager, ID3D10Device* device) : device(device)
    {
        texture = manager->CreateTexture2DArray(VeGPUResource::GPU_RESOURCE_DYNAMIC,
                                                VeGPUResource::BIND_RENDER_TARGET, 0, VE_FORMAT_R8G8B8A8_UNORM,
                                                VeGPUTexture::MIP_NONE, 1, 64, 64, 1, 1, 0);
        EXPECT_TRUE(texture.IsValid());
        VeGPURenderableResourceViewPtr view = texture->GetRenderableView(
            ViewDesc(VE_RENDERABLE_VIEW, VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY, 0, 1, 0, 1,
                     texture->GetFormat()));
        EXPECT_TRUE(view.IsValid());
        VeRenderManager::GetRef()->SetRenderTargets(1, &view, VeGPUDepthStencilResourceViewPtr());
        VeRenderManager::GetRef()->SetClearColor(VeVector4(0, 0, 0, 0));
    }
    ~Target() { VeRenderManager::GetRef()->SetRenderTargets(0, nullptr, VeGPUDepthStencilResourceViewPtr()); }
    void Clear() { VeRenderManager::GetRef()->Clear(true, false, false); }
    // The RGBA bytes of pixel (x, y), y from the top.
    std::vector<uint8_t> Pixel(int x, int y)
    {
        ID3D10Texture2D* source = static_cast<VeD3D10GPUTexture2DArray*>(texture.get())->GetD3D10Texture();
        ID3D10Texture2D* staging = StagingCopy(device, source);
        if (!staging)
            return {};
        D3D10_MAPPED_TEXTURE2D mapped = {};
        EXPECT_EQ(S_OK, staging->Map(0, D3D10_MAP_READ, 0, &mapped));
        const uint8_t* p = (const uint8_t*)mapped.pData + y * mapped.RowPitch + 4 * x;
        std::vector<uint8_t> rgba(p, p + 4);
        staging->Unmap(0);
        staging->Release();
        return rgba;
    }
    ID3D10Device* device;
    VeGPUTexture2DArrayPtr texture;
};

inline void Draw(uint32_t vertices)
{
    VeRenderManager::GetRef()->DrawNonIndexed(VeRenderManager::TRIANGLE_LIST, vertices, 0);
}

// Counter-clockwise on the screen: the lower-left half of the target.
inline const std::vector<float> kTriangle = {-1, -1, 0.5f, 0, 0, 1, -1, 0.5f, 1, 0, -1, 1, 0.5f, 0, 1};

inline void ExpectColour(const std::vector<uint8_t>& rgba, int r, int g, int b, int a)
{
    ASSERT_EQ(rgba.size(), 4u);
    EXPECT_NEAR(rgba[0], r, 1);
    EXPECT_NEAR(rgba[1], g, 1);
    EXPECT_NEAR(rgba[2], b, 1);
    EXPECT_NEAR(rgba[3], a, 1);
}
}  // namespace velko_test
