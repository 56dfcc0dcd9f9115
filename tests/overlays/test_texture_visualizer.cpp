// The texture visualizer's list of textures, its grid and layout, sorting,
// the tile under a point and the caption, on the GPU resource doubles with a
// window of a given size.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "foundation/VeRandom.h"
#include "overlays/VeTextureVisualizer.h"
#include "tests/graphics/fake_window_manager.h"
#include "tests/graphics/gpu_test_support.h"

namespace
{

typedef VeGPUResource R;
typedef VeTextureVisualizer V;

const uint32_t kMiB = 1048576;

// A texture double whose size in bytes the test sets.
template <class Base>
struct Sized : Base
{
    using Base::Base;
    uint32_t GetSizeInBytes() const override { return size; }
    uint32_t size = 0;
};

class WindowOfSize : public TestWindowManager
{
public:
    static void Install(uint32_t width, uint32_t height)
    {
        VeWindowManager::ShutDown();
        WindowOfSize* m = new WindowOfSize();
        m->windowWidth = width;
        m->windowHeight = height;
        SetInstance(m);
    }
};

class TextureVisualizer : public GPUTest
{
protected:
    void SetUp() override
    {
        GPUTest::SetUp();
        WindowOfSize::Install(1600, 900);
        visualizer = V::GetPtr();
    }
    void TearDown() override
    {
        V::ShutDown();
        held.clear();
        VeWindowManager::ShutDown();
        GPUTest::TearDown();
    }

public:
    // A 2D texture (array size 1 unless given) registered with the manager
    // and held by the test.
    VeGPUTexture* Texture2D(int32_t format, uint16_t width, uint16_t height, uint32_t size = 4096,
                            uint16_t arraySize = 1, uint32_t bind = R::BIND_SHADER_RESOURCE, const char* name = "",
                            uint8_t samples = 1)
    {
        auto* t = new Sized<TestTexture2DArray>(R::GPU_RESOURCE_STATIC, bind, 0, format, VeGPUTexture::MIP_NONE, 1,
                                                samples, 0, width, height, arraySize);
        t->size = size;
        return Hold(t, name);
    }
    VeGPUTexture* Cube(int32_t format, uint16_t edge, uint32_t size = 4096)
    {
        auto* t = new Sized<TestTextureCube>(R::GPU_RESOURCE_STATIC, R::BIND_SHADER_RESOURCE, 0, format,
                                             VeGPUTexture::MIP_NONE, 1, 1, 0, edge);
        t->size = size;
        return Hold(t, "");
    }
    VeGPUTexture* Volume(int32_t format, uint16_t width, uint16_t height, uint16_t depth, uint32_t size,
                         uint8_t mips = 1, const char* name = "")
    {
        auto* t = new Sized<TestTexture3D>(R::GPU_RESOURCE_STATIC, R::BIND_SHADER_RESOURCE, 0, format,
                                           VeGPUTexture::MIP_SPECIFIED, mips, width, height, depth);
        t->size = size;
        return Hold(t, name);
    }
    VeGPUTexture* Hold(VeGPUTexture* texture, const char* name)
    {
        VeGPUResourcePtr handle = manager->RegisterResource(texture, name, nullptr);
        EXPECT_TRUE(handle.IsValid());
        held.push_back(handle);
        return texture;
    }

    // sx and sy of the conversion to grid units.
    float Sx() const { return 1.0f / ((float)visualizer->GetColumns() * 712.0f); }
    float Sy() const { return Sx() * 1600.0f / 900.0f; }
    // The tiles of entry i.
    std::vector<const V::Tile*> TilesOf(uint32_t i) const
    {
        std::vector<const V::Tile*> out;
        const V::TextureEntry& entry = visualizer->GetTextureEntries()[i];
        for (uint32_t k = 0; k < entry.tileCount; ++k)
            out.push_back(&visualizer->GetTiles()[entry.firstTile + k]);
        return out;
    }
    // A tile's rectangle back in layout units.
    void ExpectRect(const V::Tile* tile, float x, float y, float w, float h, const std::string& what) const
    {
        ASSERT_NE(tile, nullptr) << what;
        EXPECT_NEAR(tile->x / Sx(), x, 1e-2) << what;
        EXPECT_NEAR(tile->y / Sy(), y, 1e-2) << what;
        EXPECT_NEAR(tile->width / Sx(), w, 1e-2) << what;
        EXPECT_NEAR(tile->height / Sy(), h, 1e-2) << what;
    }

    V* visualizer = nullptr;
    std::vector<VeGPUResourcePtr> held;
};

TEST_F(TextureVisualizer, GridSizeFollowsTheTextureCount)
{
    struct Case
    {
        int textures;
        uint32_t columns, rows;
    } cases[] = {{10, 6, 2}, {1, 2, 1}, {4, 4, 1}, {0, 0, 0}};
    for (const Case& c : cases)
    {
        held.clear();
        for (int i = 0; i < c.textures; ++i)
            Texture2D(VE_FORMAT_R8_UNORM, 16, 16);
        visualizer->SyncWithGRM();
        EXPECT_EQ(visualizer->GetColumns(), c.columns) << c.textures;
        EXPECT_EQ(visualizer->GetRows(), c.rows) << c.textures;
        EXPECT_EQ(visualizer->GetTextureEntries().GetCount(), (uint32_t)c.textures);
        if (c.textures == 0)
        {
            EXPECT_TRUE(visualizer->GetTiles().IsEmpty());
        }
    }
}

TEST_F(TextureVisualizer, LayoutOfOneTextureInItsCell)
{
    struct Expected
    {
        int kind;
        bool alpha, grey, texture;
        float x, y, w, h;
    };
    const Expected square = {0, false, false, false, 70, 1179, 50, 50};
    struct Case
    {
        const char* what;
        std::function<void(TextureVisualizer&)> make;
        std::vector<Expected> tiles;
    } cases[] = {
        {"RGBA8 1024 x 256 of 1.5 MiB",
         [](TextureVisualizer& t) { t.Texture2D(VE_FORMAT_R8G8B8A8_UNORM, 1024, 256, 3 * kMiB / 2); },
         {{1, false, false, true, 100, 100, 512, 128}, {1, true, false, true, 100, 253, 512, 128}, square}},
        {"cube of 256", [](TextureVisualizer& t) { t.Cube(VE_FORMAT_R8_UNORM, 256); },
         {{4, false, false, true, 164, 100, 384, 512}}},
        {"DXT1, no alpha tile", [](TextureVisualizer& t) { t.Texture2D(VE_FORMAT_BC1_UNORM, 64, 64); },
         {{1, false, false, true, 100, 100, 512, 512}}},
        {"A8, only its alpha tile", [](TextureVisualizer& t) { t.Texture2D(VE_FORMAT_A8_UNORM, 256, 512); },
         {{1, true, false, true, 228, 100, 256, 512}}},
        {"BC4 in grey", [](TextureVisualizer& t) { t.Texture2D(VE_FORMAT_BC4_UNORM, 64, 64); },
         {{1, false, true, true, 100, 100, 512, 512}}},
        {"array of 4", [](TextureVisualizer& t) { t.Texture2D(VE_FORMAT_R8_UNORM, 64, 64, 4096, 4); },
         {{2, false, false, true, 100, 100, 512, 512}}},
        {"volume", [](TextureVisualizer& t) { t.Volume(VE_FORMAT_R8_UNORM, 64, 32, 8, 4096); },
         {{3, false, false, true, 100, 100, 512, 256}}},
        {"exactly 1 MiB: no square", [](TextureVisualizer& t) { t.Texture2D(VE_FORMAT_R8_UNORM, 64, 64, kMiB); },
         {{1, false, false, true, 100, 100, 512, 512}}},
    };
    for (const Case& c : cases)
    {
        held.clear();
        c.make(*this);
        visualizer->SyncWithGRM();
        ASSERT_EQ(visualizer->GetTextureEntries().GetCount(), 1u) << c.what;
        const std::vector<const V::Tile*> tiles = TilesOf(0);
        ASSERT_EQ(tiles.size(), c.tiles.size()) << c.what;
        ASSERT_EQ(visualizer->GetTiles().GetCount(), c.tiles.size()) << c.what;
        for (size_t i = 0; i < tiles.size(); ++i)
        {
            const Expected& e = c.tiles[i];
            const std::string what = std::string(c.what) + ", tile " + std::to_string(i);
            EXPECT_EQ(tiles[i]->kind, e.kind) << what;
            EXPECT_EQ(tiles[i]->drawAlpha, e.alpha) << what;
            EXPECT_EQ(tiles[i]->drawGreyscale, e.grey) << what;
            EXPECT_EQ(tiles[i]->isTexture, e.texture) << what;
            EXPECT_EQ(tiles[i]->view.IsValid(), e.texture) << what;
            EXPECT_EQ(tiles[i]->entry, 0u) << what;
            ExpectRect(tiles[i], e.x, e.y, e.w, e.h, what);
        }
    }
    // Grid units: one cell spans 1 / columns; its height keeps the window's aspect.
    EXPECT_FLOAT_EQ(visualizer->GetCellWidth(), 0.5f);
    EXPECT_FLOAT_EQ(visualizer->GetCellHeight(), 1249.0f / 1424.0f * 16.0f / 9.0f);
}

TEST_F(TextureVisualizer, SizeBarsAndCellOrigins)
{
    const uint32_t sizes[] = {30 * kMiB, 101 * kMiB, 100 * kMiB, 5 * kMiB + 1, 5 * kMiB, 0, 2, 3, 4, 5};
    const size_t squares[] = {4, 6, 5, 2, 1, 0, 0, 0, 0, 0};
    for (uint32_t size : sizes)
        Texture2D(VE_FORMAT_R8_UNORM, 512, 512, size);
    visualizer->SyncWithGRM();
    ASSERT_EQ(visualizer->GetColumns(), 6u);
    for (uint32_t i = 0; i < 10; ++i)
    {
        const std::vector<const V::Tile*> tiles = TilesOf(i);
        ASSERT_EQ(tiles.size(), 1 + squares[i]) << i;
        const float cx = 712.0f * (i % 6), cy = 1249.0f * (i / 6);
        ExpectRect(tiles[0], cx + 100, cy + 100, 512, 512, "texture " + std::to_string(i));
        for (size_t k = 1; k < tiles.size(); ++k)
        {
            EXPECT_EQ(tiles[k]->kind, V::TILE_SIZE_SQUARE);
            ExpectRect(tiles[k], cx + 70 + 70 * (k - 1), cy + 1179, 50, 50, "square of " + std::to_string(i));
        }
    }
}

TEST_F(TextureVisualizer, OnlySampledSingleSampleTexturesWithAViewAreListed)
{
    VeGPUTexture* shown = Texture2D(VE_FORMAT_R8_UNORM, 16, 16);
    Texture2D(VE_FORMAT_R8_UNORM, 16, 16, 4096, 1, R::BIND_SHADER_RESOURCE, "", 4);  // multisampled
    Texture2D(VE_FORMAT_R8_UNORM, 16, 16, 4096, 1, R::BIND_RENDER_TARGET);            // not sampled
    LogCapture log;
    visualizer->SyncWithGRM();
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(visualizer->GetTextureEntries().GetCount(), 1u);

    // A texture without a default view is left out with a warning (after
    // the resource's own error).
    auto* viewless = static_cast<Sized<TestTexture2DArray>*>(Texture2D(VE_FORMAT_R8_UNORM, 16, 16));
    viewless->failViews = true;
    visualizer->SyncWithGRM();
    EXPECT_EQ(log.Count("Unable to retrieve texture view during visualization.", VE_LOG_WARNING), 1u);
    EXPECT_EQ(log.Count("", VE_LOG_WARNING), 1u);
    ASSERT_EQ(visualizer->GetTextureEntries().GetCount(), 1u);
    EXPECT_EQ(visualizer->GetTextureEntries()[0].texture.get(), shown);
    EXPECT_EQ(visualizer->GetTextureEntries()[0].slice, 0u);

    // The entry keeps its texture alive until the next synchronisation.
    held.clear();
    ASSERT_EQ(manager->GetTextureCount(), 1u);
    EXPECT_EQ(manager->GetTexture(0).get(), shown);
    visualizer->SyncWithGRM();
    EXPECT_EQ(manager->GetTextureCount(), 0u);
    EXPECT_TRUE(visualizer->GetTextureEntries().IsEmpty());
}

TEST_F(TextureVisualizer, SortingBySizeAndByFormat)
{
    const uint32_t sizes[] = {7, 3, 9, 3, 1, 12, 9, 5, 0, 7, 2, 3};
    const int32_t formats[] = {VE_FORMAT_BC1_UNORM, VE_FORMAT_R8_UNORM, VE_FORMAT_R8G8B8A8_UNORM,
                               VE_FORMAT_R8_UNORM, VE_FORMAT_A8_UNORM, VE_FORMAT_R32G32B32A32_FLOAT};
    for (int i = 0; i < 12; ++i)
        Texture2D(formats[i % 6], 16, 16, sizes[i]);
    for (uint32_t seed : {1u, 2u, 3u})
    {
        VeRandom::Seed(seed);
        LogCapture log;
        visualizer->SetSortMethod(V::SORT_SIZE);
        EXPECT_EQ(log.Count("Sorting textures by size.", VE_LOG_INFO), 1u);
        const VeArray<V::TextureEntry>& entries = visualizer->GetTextureEntries();
        ASSERT_EQ(entries.GetCount(), 12u);
        for (uint32_t i = 1; i < 12; ++i)
            EXPECT_GE(entries[i - 1].texture->GetSizeInBytes(), entries[i].texture->GetSizeInBytes()) << seed;
        visualizer->SetSortMethod(V::SORT_FORMAT);
        EXPECT_EQ(log.Count("Sorting textures by format.", VE_LOG_INFO), 1u);
        for (uint32_t i = 1; i < 12; ++i)
            EXPECT_LE(entries[i - 1].texture->GetFormat(), entries[i].texture->GetFormat()) << seed;
        // Every tile still belongs to its entry after the sort.
        for (uint32_t i = 0; i < 12; ++i)
            for (const V::Tile* tile : TilesOf(i))
                EXPECT_EQ(tile->entry, i);
        visualizer->SetSortMethod(V::SORT_NONE);
        EXPECT_EQ(log.Count("Texture sorting disabled.", VE_LOG_INFO), 1u);
        for (uint32_t i = 0; i < 12; ++i)
            EXPECT_EQ(entries[i].texture.get(), held[i].get());
    }

    // The same method again neither logs nor synchronises; another value
    // logs nothing and synchronises.
    visualizer->SetSortMethod(V::SORT_SIZE);
    Texture2D(VE_FORMAT_R8_UNORM, 16, 16);
    LogCapture log;
    visualizer->SetSortMethod(V::SORT_SIZE);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(visualizer->GetTextureEntries().GetCount(), 12u);
    visualizer->SetSortMethod(7);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(visualizer->GetTextureEntries().GetCount(), 13u);
    EXPECT_EQ(visualizer->GetSortMethod(), 7);
}

TEST_F(TextureVisualizer, TheTileUnderAPoint)
{
    // Five textures on four columns: the second row holds one.
    Texture2D(VE_FORMAT_R8G8B8A8_UNORM, 1024, 256, 3 * kMiB / 2);
    for (int i = 0; i < 4; ++i)
        Texture2D(VE_FORMAT_R8_UNORM, 512, 512);
    visualizer->SyncWithGRM();
    ASSERT_EQ(visualizer->GetColumns(), 4u);
    ASSERT_EQ(visualizer->GetRows(), 2u);
    const std::vector<const V::Tile*> first = TilesOf(0);
    const float sx = Sx(), sy = Sy();
    auto at = [&](float x, float y) { return visualizer->GetTileAt(VeVector2(x * sx, y * sy)); };
    struct Case
    {
        const char* what;
        float x, y;  // layout units
        const V::Tile* tile;
    } cases[] = {
        {"the texture tile's top-left corner", 100, 100, first[0]},
        {"inside the texture tile", 300, 200, first[0]},
        {"the second cell's left edge", 712, 150, nullptr},
        {"the alpha tile", 300, 300, first[1]},
        {"the size-bar square", 95, 1200, first[2]},
        {"a cell between its tiles", 50, 50, nullptr},
        {"the second cell's texture", 712 + 150, 150, TilesOf(1)[0]},
        {"the first cell of the second row", 150, 1249 + 150, TilesOf(4)[0]},
        {"an empty cell of the last row", 712 + 150, 1249 + 150, nullptr},
        {"left of the grid", -1, 150, nullptr},
        {"below the grid", 150, 2 * 1249 + 1, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(at(c.x, c.y), c.tile) << c.what;

    // Before the mouse first moves its position hits nothing.
    EXPECT_EQ(visualizer->GetMousePosition(), VeVector2(-1, -1));
    EXPECT_EQ(visualizer->GetPreviousMousePosition(), VeVector2(-1, -1));
    EXPECT_EQ(visualizer->GetTileAt(visualizer->GetMousePosition()), nullptr);
}

TEST_F(TextureVisualizer, Captions)
{
    struct Case
    {
        VeGPUTexture* texture;
        uint32_t slice;
        const char* caption;
    } cases[] = {
        {Volume(VE_FORMAT_R8G8B8A8_UNORM, 64, 64, 16, 262144, 7, "NoiseVolume"), 1,
         "RGBA8\n64x64x16 (Showing slice 2)\n0.25 MB\nMips: 7\nTEXTURE: NoiseVolume\n"},
        {Texture2D(VE_FORMAT_R16G16B16A16_FLOAT, 320, 200, 3 * kMiB / 2, 1,
                   R::BIND_SHADER_RESOURCE | R::BIND_RENDER_TARGET, "Scene"),
         0, "RGBA16F\n320x200\n1.50 MB\nMips: 1\nRENDER TARGET: Scene\n"},
        {Texture2D(VE_FORMAT_D24_UNORM_S8_UINT, 64, 32, 8192, 1, R::BIND_SHADER_RESOURCE | R::BIND_DEPTH_STENCIL,
                   "Shadow"),
         0, "D24S8\n64x32\n0.01 MB\nMips: 1\nDEPTH STENCIL: Shadow\n"},
        {Texture2D(VE_FORMAT_BC3_UNORM, 128, 64, 65536, 6, R::BIND_SHADER_RESOURCE, "Layers 50%s"), 5,
         "DXT5\n128x64x6 (Showing slice 6)\n0.06 MB\nMips: 1\nTEXTURE: Layers 50%s\n"},
        {Cube(VE_FORMAT_B8G8R8A8_UNORM, 32), 0, "BGRA\n32x32x6\n0.00 MB\nMips: 1\nTEXTURE: \n"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(V::GetCaption(*c.texture, c.slice).GetText(), c.caption);

    EXPECT_STREQ(V::GetFormatName(VE_FORMAT_UNKNOWN), "UNKNOWN");
    EXPECT_STREQ(V::GetFormatName(VE_FORMAT_R8G8B8A8_UNORM_SRGB), "RGBA8 (SRGB)");
    EXPECT_STREQ(V::GetFormatName(VE_FORMAT_D16_COMPARISON), "D16 (Comparison)");
    EXPECT_STREQ(V::GetFormatName(VE_FORMAT_COUNT), "UNKNOWN");
    EXPECT_STREQ(V::GetFormatName(-1), "UNKNOWN");
    EXPECT_FALSE(V::HasAlphaTile(VE_FORMAT_BC1_UNORM));
    EXPECT_FALSE(V::HasAlphaTile(VE_FORMAT_B8G8R8X8_UNORM));
    EXPECT_TRUE(V::HasAlphaTile(VE_FORMAT_B8G8R8A8_UNORM));
    EXPECT_TRUE(V::HasAlphaTile(VE_FORMAT_ETC5));
    EXPECT_FALSE(V::HasAlphaTile(VE_FORMAT_COUNT));
}

TEST(TextureVisualizerSingleton, MadeOnFirstUseAndShutDownOnce)
{
    EXPECT_FALSE(V::HasInstance());
    V* visualizer = V::GetPtr();
    EXPECT_EQ(V::GetRef(), visualizer);
    EXPECT_EQ(visualizer->GetSortMethod(), V::SORT_NONE);
    EXPECT_EQ(visualizer->GetColumns(), 0u);
    V::ShutDown();
    EXPECT_FALSE(V::HasInstance());
    V::ShutDown();
}

} // namespace
