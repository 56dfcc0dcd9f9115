// The texture visualizer on a device of the windowless context with the
// demo's "Global/gTextureVis.vefx": initialisation, drawn pixels read back
// for every kind of tile, slices, missing effect names and effect reloads.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EffectManager/VeEffectManager.h"
#include "foundation/VeFile.h"
#include "graphics/VeRenderManager.h"
#include "overlays/VeTextureVisualizer.h"
#include "graphics/VeWindowManager.h"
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
        heldTextures.clear();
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

    // A texture whose slices (or cube faces) are each of one colour, in the
    // given format with bytesPerTexel bytes of the colour's low bytes.
    VeGPUTexture* Slices(int32_t kind, int32_t format, uint16_t size, const std::vector<uint32_t>& colours,
                         int bytesPerTexel = 4)
    {
        std::vector<uint8_t> bytes;
        for (uint32_t rgba : colours)
            for (size_t i = 0; i < size_t(size) * size; ++i)
                for (int c = 0; c < bytesPerTexel; ++c)
                    bytes.push_back((uint8_t)(rgba >> (8 * c)));
        VeGPUTexturePtr t;
        if (kind == VeTextureVisualizer::TILE_TEXTURE_CUBE)
            t = manager->CreateCubemap(VeGPUResource::GPU_RESOURCE_STATIC, VeGPUResource::BIND_SHADER_RESOURCE, 0,
                                       format, VeGPUTexture::MIP_NONE, 1, size, 1, 0, Bytes(bytes));
        else
            t = manager->CreateTexture2DArray(VeGPUResource::GPU_RESOURCE_STATIC,
                                              VeGPUResource::BIND_SHADER_RESOURCE, 0, format,
                                              VeGPUTexture::MIP_NONE, 1, size, size, (uint16_t)colours.size(), 1, 0,
                                              Bytes(bytes));
        EXPECT_TRUE(t.IsValid());
        heldTextures.push_back(t);
        return t.get();
    }
    // The tiles of entry index, in creation order.
    std::vector<const VeTextureVisualizer::Tile*> TilesOf(const VeTextureVisualizer* v, uint32_t index)
    {
        const VeTextureVisualizer::TextureEntry& entry = v->GetTextureEntries()[index];
        std::vector<const VeTextureVisualizer::Tile*> out;
        for (uint32_t i = 0; i < entry.tileCount; ++i)
            out.push_back(&v->GetTiles()[entry.firstTile + i]);
        return out;
    }
    // The pixel at a point of a tile given as fractions of its size.
    static const unsigned char* In(const std::vector<unsigned char>& pixels, const VeTextureVisualizer::Tile& tile,
                                   float fx, float fy)
    {
        return At(pixels, tile.x + tile.width * fx, tile.y + tile.height * fy);
    }
    static bool Near(const unsigned char* p, uint32_t rgb, int slack = 12)
    {
        for (int c = 0; c < 3; ++c)
            if (std::abs((int)p[c] - (int)((rgb >> (8 * c)) & 0xff)) > slack)
                return false;
        return true;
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
    std::vector<VeGPUTexturePtr> heldTextures;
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
    std::string text = velko_test::ReadBytes(std::string(VELKO_DEMO_EFFECTS) + "Global/gTextureVis.vefx");
    ASSERT_FALSE(text.empty());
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

// Each kind of tile shows what its texture holds: the colour above the
// alpha as grey, an alpha-only texture only as grey, a cube's six faces in
// their cross with the cells around it left empty, and the size bar's red
// squares for a texture above a megabyte.
TEST_F(TextureVisDraw, EachKindOfTileShowsItsTexels)
{
    VeTextureVisualizer* v = VeTextureVisualizer::GetPtr();
    ASSERT_TRUE(v->Initialize());
    Slices(VeTextureVisualizer::TILE_TEXTURE_2D, VE_FORMAT_R8G8B8A8_UNORM, 32, {0x400000ffu});
    Slices(VeTextureVisualizer::TILE_TEXTURE_2D, VE_FORMAT_A8_UNORM, 32, {0xc0}, 1);
    // +X, -X, +Y, -Y, +Z, -Z.
    const std::vector<uint32_t> faces = {0xff0000ff, 0xff00ff00, 0xffff0000, 0xff00ffff, 0xffff00ff, 0xffffff00};
    Slices(VeTextureVisualizer::TILE_TEXTURE_CUBE, VE_FORMAT_R8G8B8A8_UNORM, 16, faces);
    // 2 MiB: one square.
    Slices(VeTextureVisualizer::TILE_TEXTURE_2D, VE_FORMAT_R8G8B8A8_UNORM, 724, {0xff00ff00});
    v->SyncWithGRM();
    ASSERT_EQ(v->GetTextureEntries().GetCount(), 4u);
    const std::vector<unsigned char> pixels = Frame(v);
    ASSERT_FALSE(pixels.empty());

    // Colour and alpha, one below the other.
    std::vector<const VeTextureVisualizer::Tile*> tiles = TilesOf(v, 0);
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_GT(tiles[1]->y, tiles[0]->y + tiles[0]->height);
    EXPECT_TRUE(Near(In(pixels, *tiles[0], 0.5f, 0.5f), 0x0000ff));
    EXPECT_TRUE(Near(In(pixels, *tiles[1], 0.5f, 0.5f), 0x404040));

    // Alpha only.
    tiles = TilesOf(v, 1);
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_TRUE(tiles[0]->drawAlpha);
    EXPECT_TRUE(Near(In(pixels, *tiles[0], 0.5f, 0.5f), 0xc0c0c0));

    // The cross: +Y on top; -X, +Z, +X across; -Y; -Z at the bottom.
    tiles = TilesOf(v, 2);
    ASSERT_EQ(tiles.size(), 2u);
    ASSERT_EQ(tiles[0]->kind, VeTextureVisualizer::TILE_TEXTURE_CUBE);
    const struct
    {
        int column, row, face;
    } cells[] = {{1, 0, 2}, {0, 1, 1}, {1, 1, 4}, {2, 1, 0}, {1, 2, 3}, {1, 3, 5}};
    for (const auto& cell : cells)
        EXPECT_TRUE(Near(In(pixels, *tiles[0], (cell.column + 0.5f) / 3, (cell.row + 0.5f) / 4), faces[cell.face]))
            << cell.column << ", " << cell.row;
    for (int column : {0, 2})
        for (int row : {0, 2, 3})
            EXPECT_TRUE(Near(In(pixels, *tiles[0], (column + 0.5f) / 3, (row + 0.5f) / 4), 0, 0))
                << column << ", " << row;

    // The size bar: the texture's tile, its alpha tile, one red square.
    tiles = TilesOf(v, 3);
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(tiles[2]->kind, VeTextureVisualizer::TILE_SIZE_SQUARE);
    EXPECT_TRUE(IsRed(In(pixels, *tiles[2], 0.5f, 0.5f)));
    // Nothing but the caption font's fallback (the test has no font archive).
    for (const std::string& e : Errors())
        EXPECT_NE(e.find("ont"), std::string::npos) << e;
}

// The wheel over an array's tile steps through its slices: the tile shows
// slice 1, after five steps slice 6 with its caption, and a sixth step
// changes nothing.
TEST_F(TextureVisDraw, TheWheelShowsTheSlicesOfAnArray)
{
    VeTextureVisualizer* v = VeTextureVisualizer::GetPtr();
    ASSERT_TRUE(v->Initialize());
    const std::vector<uint32_t> colours = {0xff0000ff, 0xff00ff00, 0xffff0000,
                                           0xff00ffff, 0xffff00ff, 0xffffff00};
    Slices(VeTextureVisualizer::TILE_TEXTURE_2D, VE_FORMAT_R8G8B8A8_UNORM, 32, colours);
    v->SyncWithGRM();
    const VeTextureVisualizer::Tile& tile = *TilesOf(v, 0)[0];
    ASSERT_EQ(tile.kind, VeTextureVisualizer::TILE_TEXTURE_2D_ARRAY);
    EXPECT_TRUE(Near(In(Frame(v), tile, 0.5f, 0.5f), colours[0]));

    // The pointer on the tile's upper part, clear of the caption box, in
    // the pixels of the window the visualizer measures against.
    const VeWindowManager* windows = VeWindowManager::GetRef();
    ASSERT_GT(windows->GetWindowHeight(), 0u);
    VeMouseMoveEvent move((int32_t)((tile.x + tile.width / 2) * windows->GetWindowWidth()),
                          (int32_t)((tile.y + tile.height * 0.2f) * windows->GetWindowHeight()));
    v->MouseMoved(&move);
    for (int step = 0; step < 5; ++step)
    {
        VeKeyEvent wheel(VeKeyEvent::KEY_MOUSE_WHEEL_UP, -1, 0);
        v->KeyPressed(&wheel);
    }
    const std::vector<unsigned char> sixth = Frame(v);
    EXPECT_TRUE(Near(In(sixth, tile, 0.5f, 0.5f), colours[5]));
    const VeTextureVisualizer::TextureEntry& entry = v->GetTextureEntries()[0];
    EXPECT_NE(std::string(VeTextureVisualizer::GetCaption(*entry.texture, entry.slice).GetText()).find("Showing slice 6"),
              std::string::npos);
    // The caption's red ink in its box at the bottom left.
    int ink = 0;
    for (int y = 512; y < 601; ++y)
        for (int x = 0; x < 400; ++x)
            ink += IsRed(&sixth[(size_t(y) * 800 + x) * 4]);
    EXPECT_GT(ink, 50);

    VeKeyEvent wheel(VeKeyEvent::KEY_MOUSE_WHEEL_UP, -1, 0);
    v->KeyPressed(&wheel);
    EXPECT_EQ(Frame(v), sixth);
}

// A changed effect file reloaded by the effect manager reaches the
// visualizer: the new effect holds the zoom and the view, and the tiles
// still draw where the view puts them.
TEST_F(TextureVisDraw, AReloadedEffectKeepsTheViewAndTheTilesDraw)
{
    const std::string source = velko_test::ReadBytes(std::string(VELKO_DEMO_EFFECTS) + "Global/gTextureVis.vefx");
    ASSERT_FALSE(source.empty());
    mkdir((dir.Path() + "/Global").c_str(), 0755);
    const std::string copy = dir / "Global/gTextureVis.vefx";
    velko_test::WriteBytes(copy, source);
    RestartEffects(true);

    VeTextureVisualizer* v = VeTextureVisualizer::GetPtr();
    ASSERT_TRUE(v->Initialize());
    Solid(64, 0xff0000ff);
    v->SyncWithGRM();
    // The view puts the point of the tile 0.3 of its size in from its
    // top-left corner at the window's centre, at twice the size.
    const VeTextureVisualizer::Tile& tile = v->GetTiles()[0];
    const VeVector2 view(tile.x + tile.width * 0.3f - 0.5f, tile.y + tile.height * 0.3f - 0.5f);
    v->SetZoom(1.0f);
    v->SetViewerPosition(view);
    const VeEffect* before = v->GetEffect().get();

    // A later time stamp: the file counts as changed.
    velko_test::WriteBytes(copy, source + "\n// edited\n");
    struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) + 10, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, copy.c_str(), times, 0));
    VeEffectManager::GetRef()->ReloadEffects(false);
    ASSERT_TRUE(v->GetEffect().IsValid());
    EXPECT_NE(v->GetEffect().get(), before);
    EXPECT_EQ(v->GetZoom(), 1.0f);
    EXPECT_EQ(v->GetViewerPosition().x, view.x);
    EXPECT_EQ(v->GetViewerPosition().y, view.y);
    EXPECT_EQ(*static_cast<const float*>(v->GetEffect()->GetParameter("fZoomLevel")->GetValuePtr()), 1.0f);

    // Red at the centre; left of the tile's edge (0.3 of its width, twice
    // as wide on screen) the empty grid.
    const std::vector<unsigned char> pixels = Frame(v);
    EXPECT_TRUE(IsRed(At(pixels, 0.5f, 0.5f)));
    const float edge = 0.5f - 2 * tile.width * 0.3f;
    ASSERT_GT(edge, 0.05f);
    EXPECT_TRUE(IsRed(At(pixels, edge + 0.02f, 0.5f)));
    EXPECT_FALSE(IsRed(At(pixels, edge - 0.02f, 0.5f)));
    for (const std::string& e : Errors())
        EXPECT_NE(e.find("ont"), std::string::npos) << e;
}

} // namespace
