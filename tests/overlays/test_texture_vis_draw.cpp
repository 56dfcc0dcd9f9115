// The texture visualizer on a device of the windowless context with the
// demo's "Global/gTextureVis.vefx": initialisation, drawn pixels read back,
// missing effect names and effect reloads.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "EffectManager/VeEffectManager.h"
#include "foundation/VeFile.h"
#include "graphics/VeRenderManager.h"
#include "overlays/VeTextureVisualizer.h"
#include "tests/overlays/font_test_fixture.h"

namespace
{

class TextureVisDraw : public FontTest
{
protected:
    void TearDown() override
    {
        VeTextureVisualizer::ShutDown();
        held.clear();
        FontTest::TearDown();
    }

    // A 2D texture of one colour (RGBA bytes), registered and held.
    VeGPUTexture* Solid(uint16_t size, uint32_t rgba, uint16_t slices = 1, const char* name = "")
    {
        std::vector<uint8_t> bytes(size_t(size) * size * 4 * slices);
        for (size_t i = 0; i < bytes.size(); i += 4)
            for (int c = 0; c < 4; ++c)
                bytes[i + c] = (uint8_t)(rgba >> (8 * c));
        VeCountedPtr<VeGPUTexture2DArray> t = manager->CreateTexture2DArray(
            VeGPUResource::GPU_RESOURCE_STATIC, VeGPUResource::BIND_SHADER_RESOURCE, 0, VE_FORMAT_R8G8B8A8_UNORM,
            VeGPUTexture::MIP_NONE, 1, size, size, slices, 1, 0, Bytes(bytes), name);
        EXPECT_TRUE(t.IsValid());
        held.push_back(t);
        return t.get();
    }

    // Clears the target, draws one frame and reads it back.
    std::vector<unsigned char> Frame(VeTextureVisualizer* v)
    {
        const float black[4] = {0, 0, 0, 1};
        Device()->ClearRenderTargetView(rtv, black);
        VeRenderManager::GetRef()->ViewportAndScissor(0, 0, 800, 601);
        v->DrawFrame();
        UINT w = 0, h = 0;
        return ReadTarget(&w, &h);
    }
    // The pixel under a grid point at zoom 0 and view (0, 0).
    static const unsigned char* At(const std::vector<unsigned char>& pixels, float gx, float gy)
    {
        const int x = (int)(gx * 800), y = (int)(gy * 601);
        return &pixels[(size_t(y) * 800 + x) * 4];
    }
    static bool IsRed(const unsigned char* p) { return p[0] > 200 && p[1] < 40 && p[2] < 40; }

    // A new effect manager searching the temporary directory first (and
    // the demo's effects when asked), with the fixture's default effect.
    void RestartEffects(bool withDemo)
    {
        VeEffectManager::ShutDown();
        VeEffectManager* effects = VeEffectManager::GetRef();
        effects->AddSearchPath((dir.Path() + "/").c_str());
        if (withDemo)
            effects->AddSearchPath(VELKO_DEMO_EFFECTS);
        VeEffectPtr defaultEffect = effects->LoadEffect("default.vefx", VeEffectManager::LOAD_DEFAULT_EFFECT);
        ASSERT_TRUE(defaultEffect.IsValid());
        ASSERT_TRUE(effects->SetDefaultEffect(defaultEffect));
    }

    std::vector<VeCountedPtr<VeGPUTexture2DArray>> held;
};

TEST_F(TextureVisDraw, InitialisesAndDrawsTheTilesWhereTheLayoutPutsThem)
{
    VeTextureVisualizer* v = VeTextureVisualizer::GetPtr();
    ASSERT_TRUE(v->Initialize());
    EXPECT_EQ(v->GetMipLevel(), -1);
    EXPECT_EQ(v->GetZoom(), 0.0f);
    Solid(64, 0xff0000ff);
    v->SyncWithGRM();
    ASSERT_GE(v->GetTiles().GetCount(), 1u);
    const VeTextureVisualizer::Tile& tile = v->GetTiles()[0];
    std::vector<unsigned char> pixels = Frame(v);
    ASSERT_FALSE(pixels.empty());
    EXPECT_TRUE(IsRed(At(pixels, tile.x + tile.width / 2, tile.y + tile.height / 2)));
    EXPECT_TRUE(IsRed(At(pixels, tile.x + tile.width * 0.1f, tile.y + tile.height * 0.9f)));
    // The second cell of the row is empty.
    const unsigned char* empty = At(pixels, v->GetCellWidth() * 1.5f, tile.y + tile.height / 2);
    EXPECT_FALSE(IsRed(empty));

    // A reload keeps the view and the tiles still draw.
    v->SetZoom(0.0f);
    v->SetViewerPosition(VeVector2(0.0f, 0.0f));
    VeEffectPtr before = v->GetEffect();
    v->OnEffectReload(before, VeEffectManager::GetRef()->LoadEffect("Global/gTextureVis.vefx"));
    pixels = Frame(v);
    EXPECT_TRUE(IsRed(At(pixels, tile.x + tile.width / 2, tile.y + tile.height / 2)));
    for (const std::string& e : Errors())
        EXPECT_EQ(e.find("Texture vis effect"), std::string::npos) << e;
}

TEST_F(TextureVisDraw, AnArrayTileWithoutItsIndexParameterIsLeftOut)
{
    // A copy of the demo's effect without nArrayIndex.
    std::string text;
    {
        FILE* f = std::fopen((std::string(VELKO_DEMO_EFFECTS) + "Global/gTextureVis.vefx").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    const size_t at = text.find("Int nArrayIndex\n");
    ASSERT_NE(at, std::string::npos);
    text.erase(at, 16);
    const size_t variable = text.find("int nArrayIndex;");
    ASSERT_NE(variable, std::string::npos);
    text.replace(variable, 16, "static const int nArrayIndex = 0;");
    mkdir((dir.Path() + "/Global").c_str(), 0755);
    velko_test::WriteBytes(dir / "Global/gTextureVis.vefx", text);
    RestartEffects(true);

    VeTextureVisualizer* v = VeTextureVisualizer::GetPtr();
    ASSERT_TRUE(v->Initialize());
    Solid(32, 0xff0000ff);
    Solid(32, 0xff00ff00, 6);
    v->SyncWithGRM();
    log.Clear();
    std::vector<unsigned char> pixels = Frame(v);
    size_t missing = 0;
    for (const std::string& e : Errors())
        missing += e == "Texture vis effect is missing parameter: nArrayIndex";
    // Once per array tile: the colour tile and the alpha tile.
    size_t arrayTiles = 0;
    for (uint32_t i = 0; i < v->GetTiles().GetCount(); ++i)
        arrayTiles += v->GetTiles()[i].kind == VeTextureVisualizer::TILE_TEXTURE_2D_ARRAY;
    EXPECT_EQ(arrayTiles, 2u);
    EXPECT_EQ(missing, arrayTiles);
    const VeTextureVisualizer::Tile& plain = v->GetTiles()[v->GetTextureEntries()[0].firstTile];
    const VeTextureVisualizer::Tile& array = v->GetTiles()[v->GetTextureEntries()[1].firstTile];
    const unsigned char* a = At(pixels, array.x + array.width / 2, array.y + array.height / 2);
    EXPECT_LT(a[1], 40);
    EXPECT_TRUE(IsRed(At(pixels, plain.x + plain.width / 2, plain.y + plain.height / 2)));
}

TEST_F(TextureVisDraw, WithoutTheEffectInitialiseFailsAndNothingIsDrawn)
{
    RestartEffects(false);
    VeTextureVisualizer* v = VeTextureVisualizer::GetPtr();
    EXPECT_FALSE(v->Initialize());
    bool said = false;
    for (const std::string& e : Errors())
        said |= e == "Couldn't load effect file for texture visualization mode.";
    EXPECT_TRUE(said);
    // The reload registration stays.
    bool registered = false;
    for (uint32_t i = 0; i < VeEffectManager::GetRef()->GetEffectReloadListeners().GetCount(); ++i)
        registered |= VeEffectManager::GetRef()->GetEffectReloadListeners()[i] == v;
    EXPECT_TRUE(registered);
    Solid(64, 0xff0000ff);
    v->SyncWithGRM();
    const VeTextureVisualizer::Tile& tile = v->GetTiles()[0];
    std::vector<unsigned char> pixels = Frame(v);
    EXPECT_FALSE(IsRed(At(pixels, tile.x + tile.width / 2, tile.y + tile.height / 2)));
    VeTextureVisualizer::ShutDown();
    EXPECT_EQ(VeEffectManager::GetRef()->GetEffectReloadListeners().GetCount(), 0u);
}

} // namespace
