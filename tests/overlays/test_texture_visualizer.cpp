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
    // Overrides the base's own size, so a test can reach a size-bar step or a sort order without a
    // texture of that many bytes.
    uint32_t GetSizeInBytes() const override { return size; }
    uint32_t size = 0;
};

// Fixture that gives each test the visualizer singleton, a 1600 x 900 window and a manager to
// register doubles with. Tests create textures, call SyncWithGRM (or change the sort method) and
// then read entries and tiles; textures made later stay out of the list until the next
// synchronisation.
class TextureVisualizer : public GPUTest
{
protected:
    void SetUp() override
    {
        GPUTest::SetUp();
        TestWindowManager::Install(1600, 900);
        visualizer = V::GetPtr();
    }
    void TearDown() override
    {
        // Entries hold references to their textures, so the visualizer goes before the test's
        // handles, and both let go before the base teardown runs.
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
        // Registration wraps the raw pointer in a counted handle that held keeps, so the pointer
        // returned here stays usable until held is cleared and no entry refers to the texture. The
        // handles stay in creation order, which the sort test relies on.
        VeGPUResourcePtr handle = manager->RegisterResource(texture, name, nullptr);
        EXPECT_TRUE(handle.IsValid());
        held.push_back(handle);
        return texture;
    }

    // sx and sy of the conversion to grid units.
    float Sx() const { return 1.0f / ((float)visualizer->GetColumns() * 712.0f); }
    // A cell is 712 layout units wide and the whole grid is 1 wide, so with 2 columns Sx is 1 /
    // 1424. Sy adds the window's aspect, as grid y counts in window heights at zoom 0. Both need a
    // synchronised, non-empty list, since 0 columns would divide by zero.
    float Sy() const { return Sx() * 1600.0f / 900.0f; }
    // The tiles of entry i.
    std::vector<const V::Tile*> TilesOf(uint32_t i) const
    {
        // An entry's tiles are one run in the visualizer's shared tile array. The pointers reach
        // into that array, so take them again after a synchronisation.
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

// Runs all counts through one visualizer, so each case also shows that a synchronisation replaces
// the previous list. Ten textures need 6 x 2 cells, while a single one still gets two columns and
// leaves a cell empty.
TEST_F(TextureVisualizer, GridSizeFollowsTheTextureCount)
{
    struct Case
    {
        int textures;
        uint32_t columns, rows;
    } cases[] = {{10, 6, 2}, {1, 2, 1}, {4, 4, 1}, {0, 0, 0}};
    for (const Case& c : cases)
    {
        // Drops the test's handles only; the entries still hold the previous textures until the
        // SyncWithGRM below, which has to release them before it lists the new ones.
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

// Textures are scaled to fit a 512 x 512 box at (100, 100), keeping their proportions, and centred
// across but not down: A8 at 256 x 512 gets x = 100 + (512 - 256) / 2 = 228, while 1024 x 256
// becomes 512 x 128 at the top of the box.
TEST_F(TextureVisualizer, LayoutOfOneTextureInItsCell)
{
    struct Expected
    {
        // Tile kinds as plain numbers: 0 is a size-bar square, 1 a 2D texture, 2 an array, 3 a
        // volume and 4 a cube.
        int kind;
        bool alpha, grey, texture;
        float x, y, w, h;
    };
    const Expected square = {0, false, false, false, 70, 1179, 50, 50};
    struct Case
    {
        const char* what;
        // Deferred, so that each texture is made only after the loop has dropped the one before.
        // The lambdas reach the fixture through a TextureVisualizer&, which needs its helpers to
        // be public; the derived test class couldn't call protected ones that way.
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
        // Tiles come in a fixed order: colour, alpha, then squares. In the RGBA8 case the alpha
        // tile starts 25 units below the colour tile, at 100 + 128 + 25 = 253.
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
    // One texture gives 2 columns, so the grid is 1424 layout units wide and the cell about 1.56
    // window heights tall at zoom 0.
    EXPECT_FLOAT_EQ(visualizer->GetCellHeight(), 1249.0f / 1424.0f * 16.0f / 9.0f);
}

TEST_F(TextureVisualizer, SizeBarsAndCellOrigins)
{
    // The sizes sit on both sides of the steps: 5 MiB gives one square and one byte more gives
    // two; 100 MiB gives five and 101 MiB six. The small sizes at the end give none and fill the
    // list up to ten entries, for six columns and a second row.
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
        // Integer division picks the row: entry 7 is in column 1 of row 1, so its cell starts at
        // (712, 1249).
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
    // The downcast holds because Texture2D allocates a Sized<TestTexture2DArray>. The failure is
    // switched on before the synchronisation that asks for the view.
    viewless->failViews = true;
    visualizer->SyncWithGRM();
    EXPECT_EQ(log.Count("Unable to retrieve texture view during visualization.", VE_LOG_WARNING), 1u);
    EXPECT_EQ(log.Count("", VE_LOG_WARNING), 1u);
    ASSERT_EQ(visualizer->GetTextureEntries().GetCount(), 1u);
    EXPECT_EQ(visualizer->GetTextureEntries()[0].texture.get(), shown);
    EXPECT_EQ(visualizer->GetTextureEntries()[0].slice, 0u);

    // The entry keeps its texture alive until the next synchronisation.
    held.clear();
    // Only the listed texture survives, since the other three had no reference besides held. Its
    // entry is also what keeps the pointer shown usable here.
    ASSERT_EQ(manager->GetTextureCount(), 1u);
    EXPECT_EQ(manager->GetTexture(0).get(), shown);
    visualizer->SyncWithGRM();
    EXPECT_EQ(manager->GetTextureCount(), 0u);
    EXPECT_TRUE(visualizer->GetTextureEntries().IsEmpty());
}

// Sizes and formats repeat, so neighbours are compared with >= and <= and the order among equals
// is left open. The result must hold for each random seed, and SORT_NONE must bring back
// registration order.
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
        // A changed method synchronises by itself, which is why no SyncWithGRM comes first. Each
        // pass ends on SORT_NONE, so this is a real change every time.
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
    // The thirteenth texture tells whether a synchronisation ran: the count stays 12 until one
    // does.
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

// Hit testing takes grid units, so the layout points below are scaled by Sx and Sy first. A tile's
// top-left corner counts as inside it; margins, empty cells and points off the grid give null.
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
    // (-1, -1) lies left of and above the grid, so a lookup made before the first mouse event
    // finds no tile.
    EXPECT_EQ(visualizer->GetTileAt(visualizer->GetMousePosition()), nullptr);
}

// GetCaption is static and works from the texture and a slice, so no synchronisation is needed.
// The slice counts from 0 and is shown from 1. Sizes are divided by 1048576 and rounded to two
// decimals: 262144 gives 0.25, 8192 gives 0.0078 and so 0.01.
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
    // The name with %s must come out unchanged, so a name can't serve as a format string. The
    // slice note appears for the volume and the array but not for the cube, although its size line
    // ends in x6.
    for (const Case& c : cases)
        EXPECT_STREQ(V::GetCaption(*c.texture, c.slice).GetText(), c.caption);

    // Values outside the range of formats, here VE_FORMAT_COUNT and -1, must give UNKNOWN rather
    // than be used as an index.
    EXPECT_STREQ(V::GetFormatName(VE_FORMAT_UNKNOWN), "UNKNOWN");
    EXPECT_STREQ(V::GetFormatName(VE_FORMAT_R8G8B8A8_UNORM_SRGB), "RGBA8 (SRGB)");
    EXPECT_STREQ(V::GetFormatName(VE_FORMAT_D16_COMPARISON), "D16 (Comparison)");
    EXPECT_STREQ(V::GetFormatName(VE_FORMAT_COUNT), "UNKNOWN");
    EXPECT_STREQ(V::GetFormatName(-1), "UNKNOWN");
    // An out-of-range format counts as having no alpha. B8G8R8X8 has four components, but its
    // fourth is unused, so it gets no alpha tile either.
    EXPECT_FALSE(V::HasAlphaTile(VE_FORMAT_BC1_UNORM));
    EXPECT_FALSE(V::HasAlphaTile(VE_FORMAT_B8G8R8X8_UNORM));
    EXPECT_TRUE(V::HasAlphaTile(VE_FORMAT_B8G8R8A8_UNORM));
    EXPECT_TRUE(V::HasAlphaTile(VE_FORMAT_ETC5));
    EXPECT_FALSE(V::HasAlphaTile(VE_FORMAT_COUNT));
}

// Runs without the fixture, so the singleton has to come up with no window or textures set up
// here. It expects no instance at the start, which relies on the fixture's teardown shutting the
// visualizer down.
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

namespace
{

// A 2D texture double that records where it was asked to save itself.
struct Saving : Sized<TestTexture2DArray>
{
    using Sized<TestTexture2DArray>::Sized;
    // Notes the name before returning, so failed attempts are counted too; saved is mutable
    // because the override is const.
    bool SaveToDDS(const VeString& fileName) const override
    {
        saved.push_back(fileName.GetText());
        return succeed;
    }
    mutable std::vector<std::string> saved;
    bool succeed = true;
};

// Sends a key press straight to the visualizer and checks whether it took the event. Mouse buttons
// and wheel steps go the same way, with key codes of their own. Pass accepted as false for keys
// that it must leave to others.
void Press(V* v, int32_t key, int32_t modifiers = 0, bool accepted = true)
{
    VeKeyEvent event(key, -1, modifiers);
    v->KeyPressed(&event);
    EXPECT_EQ(event.IsAccepted(), accepted) << key;
}

void Release(V* v, int32_t key, bool accepted = true)
{
    VeKeyEvent event(key, -1, 0);
    v->KeyReleased(&event);
    EXPECT_EQ(event.IsAccepted(), accepted) << key;
}

// Moves the mouse to a point relative to the 1600 x 900 window.
void MoveTo(V* v, float x, float y)
{
    // The event carries whole pixels, so a position can be off by up to half a pixel. Points
    // outside the window are sent as they are, with negative or larger values.
    VeMouseMoveEvent event((int32_t)std::lround(x * 1600), (int32_t)std::lround(y * 900));
    v->MouseMoved(&event);
    EXPECT_TRUE(event.IsAccepted());
}

// The window point (0 to 1) that shows a grid point at the current view.
VeVector2 GridToScreen(const V* v, const VeVector2& g)
{
    // Inverse of ScreenToGrid. Zoom is a power of two about the window's centre, which shows the
    // viewer position plus 0.5: at zoom 1 with the viewer at 0, grid 0.75 maps to ((1.5 - 1) * 2 +
    // 1) / 2 = 1, the right edge. The result holds for the current view only, so compute it again
    // after a zoom or move.
    const float scale = std::pow(2.0f, v->GetZoom());
    return VeVector2(((2 * (g.x - v->GetViewerPosition().x) - 1) * scale + 1) / 2,
                     ((2 * (g.y - v->GetViewerPosition().y) - 1) * scale + 1) / 2);
}

} // namespace

TEST_F(TextureVisualizer, ViewMappingAndFocus)
{
    EXPECT_NEAR(visualizer->ScreenToGrid(VeVector2(0.5f, 0.5f)).x, 0.5f, 1e-6);
    EXPECT_NEAR(visualizer->ScreenToGrid(VeVector2(0.5f, 0.5f)).y, 0.5f, 1e-6);
    EXPECT_NEAR(visualizer->ScreenToGrid(VeVector2(1.0f, 0.0f)).x, 1.0f, 1e-6);

    Texture2D(VE_FORMAT_R8_UNORM, 64, 64, 2 * kMiB);
    Texture2D(VE_FORMAT_R8_UNORM, 64, 32);
    visualizer->SyncWithGRM();
    const V::Tile* second = TilesOf(1)[0];
    const VeVector2 centre(second->x + second->width / 2, second->y + second->height / 2);
    MoveTo(visualizer, GridToScreen(visualizer, centre).x, GridToScreen(visualizer, centre).y);
    Press(visualizer, VeKeyEvent::KEY_F);
    EXPECT_FLOAT_EQ(visualizer->GetZoom(), 2.5f);
    const VeVector2 shown = visualizer->ScreenToGrid(VeVector2(0.5f, 0.5f));
    EXPECT_NEAR(shown.x, centre.x, 1e-5);
    EXPECT_NEAR(shown.y, centre.y, 1e-5);

    // F over nothing (outside the grid) resets the view; over a size-bar
    // square it does nothing.
    const VeVector2 outside = GridToScreen(visualizer, VeVector2(-0.01f, -0.01f));
    MoveTo(visualizer, outside.x, outside.y);
    // Makes sure the mouse misses every tile, so that the next F takes the reset path.
    ASSERT_EQ(visualizer->GetTileAt(visualizer->ScreenToGrid(visualizer->GetMousePosition())), nullptr);
    Press(visualizer, VeKeyEvent::KEY_F);
    EXPECT_EQ(visualizer->GetZoom(), 0.0f);
    EXPECT_EQ(visualizer->GetViewerPosition(), VeVector2(0, 0));
    const V::Tile* square = TilesOf(0).back();
    ASSERT_FALSE(square->isTexture);
    const VeVector2 onSquare = GridToScreen(visualizer, VeVector2(square->x + square->width / 2,
                                                                 square->y + square->height / 2));
    MoveTo(visualizer, onSquare.x, onSquare.y);
    Press(visualizer, VeKeyEvent::KEY_F);
    // Focusing would have set the zoom to 2.5, so 0 shows that the square was ignored.
    EXPECT_EQ(visualizer->GetZoom(), 0.0f);
}

// Time comes in through Update's argument, in seconds, and movement follows the difference between
// two calls. The test therefore feeds input first and then calls Update to see its effect.
TEST_F(TextureVisualizer, UpdateMovesAndZoomsTheView)
{
    // LEFT and UP held together move left only, 3 grid units a second at
    // zoom 0, after a first update that only takes the time.
    Press(visualizer, VeKeyEvent::KEY_LEFT);
    Press(visualizer, VeKeyEvent::KEY_UP);
    visualizer->Update(1.0);
    EXPECT_EQ(visualizer->GetViewerPosition(), VeVector2(0, 0));
    visualizer->Update(1.5);
    EXPECT_NEAR(visualizer->GetViewerPosition().x, -1.5f, 1e-5);
    EXPECT_EQ(visualizer->GetViewerPosition().y, 0.0f);
    // Released arrows stop; at zoom 1 the speed halves.
    Release(visualizer, VeKeyEvent::KEY_LEFT);
    visualizer->SetZoom(1.0f);
    visualizer->Update(2.0);
    // UP is still held and acts once LEFT is gone: 0.5 s * 3 / 2 = 0.75, negative because grid y
    // grows downwards.
    EXPECT_NEAR(visualizer->GetViewerPosition().y, -0.75f, 1e-5);
    Release(visualizer, VeKeyEvent::KEY_UP);
    visualizer->Update(2.5);
    EXPECT_NEAR(visualizer->GetViewerPosition().y, -0.75f, 1e-5);

    // A right-button drag of 0.1 of the height downwards in 0.02 s lowers the
    // zoom by 1.
    visualizer->ResetView();
    MoveTo(visualizer, 0.5f, 0.4f);
    // Takes in the move before the button goes down, so the drag counts from 0.4 and not from an
    // earlier mouse position.
    visualizer->Update(3.0);
    Press(visualizer, VeKeyEvent::KEY_MOUSE_RIGHT);
    MoveTo(visualizer, 0.5f, 0.5f);
    visualizer->Update(3.02);
    EXPECT_NEAR(visualizer->GetZoom(), -1.0f, 1e-3);
    Release(visualizer, VeKeyEvent::KEY_MOUSE_RIGHT);

    // A middle-button drag keeps the grid point under the cursor.
    visualizer->SetZoom(1.5f);
    MoveTo(visualizer, 0.3f, 0.6f);
    visualizer->Update(4.0);
    // At zoom 1.5 the scale is about 2.83, so moving the cursor by (0.4, -0.4) has to shift the
    // viewer by about (-0.14, 0.14) to keep this grid point under it.
    const VeVector2 grabbed = visualizer->ScreenToGrid(VeVector2(0.3f, 0.6f));
    Press(visualizer, VeKeyEvent::KEY_MOUSE_MIDDLE);
    MoveTo(visualizer, 0.7f, 0.2f);
    visualizer->Update(4.1);
    const VeVector2 under = visualizer->ScreenToGrid(VeVector2(0.7f, 0.2f));
    EXPECT_NEAR(under.x, grabbed.x, 1e-3);
    EXPECT_NEAR(under.y, grabbed.y, 1e-3);
}

TEST_F(TextureVisualizer, KeysAndWhatTheyAccept)
{
    // The state after initialisation: standard mipmapping at level -1.
    visualizer->SetMipLevel(-1);
    // Level -1 stands for standard mipmapping and is the lowest; PLUS and MINUS move by one level,
    // so the two extra MINUS presses below change nothing.
    Press(visualizer, VeKeyEvent::KEY_PLUS);
    EXPECT_STREQ(visualizer->GetMipText().GetText(), "Showing mip level 0");
    Press(visualizer, VeKeyEvent::KEY_MINUS);
    EXPECT_STREQ(visualizer->GetMipText().GetText(), "Using standard mipmapping");
    Press(visualizer, VeKeyEvent::KEY_MINUS);
    Press(visualizer, VeKeyEvent::KEY_MINUS);
    EXPECT_EQ(visualizer->GetMipLevel(), -1);

    // O and CTRL+O cycle the sort method and log it.
    const struct
    {
        // Each row starts from the method that the row before it left, so their order matters:
        // none, size, format and back to none. CTRL doesn't reverse the cycle.
        int32_t modifiers, method;
        const char* line;
    } sorts[] = {{0, V::SORT_SIZE, "Sorting textures by size."},
                 {VeKeyEvent::MODIFIER_CTRL, V::SORT_FORMAT, "Sorting textures by format."},
                 {0, V::SORT_NONE, "Texture sorting disabled."}};
    for (const auto& s : sorts)
    {
        LogCapture log;
        Press(visualizer, VeKeyEvent::KEY_O, s.modifiers);
        EXPECT_EQ(visualizer->GetSortMethod(), s.method);
        EXPECT_EQ(log.Count(s.line, VE_LOG_INFO), 1u);
    }
    visualizer->SetSortMethod(7);
    Press(visualizer, VeKeyEvent::KEY_O);
    EXPECT_EQ(visualizer->GetSortMethod(), V::SORT_NONE);

    // Accepted without effect; other keys are left to the bindings.
    for (int32_t key : {VeKeyEvent::KEY_S, VeKeyEvent::KEY_MOUSE_LEFT, VeKeyEvent::KEY_LEFT_BRACKET,
                        VeKeyEvent::KEY_MOUSE_WHEEL_UP})
        Press(visualizer, key);
    for (int32_t key : {VeKeyEvent::KEY_T, VeKeyEvent::KEY_P, VeKeyEvent::KEY_ESCAPE, VeKeyEvent::KEY_F1})
        Press(visualizer, key, 0, false);
    // Press and release are judged apart: S and PLUS are accepted when pressed, yet their release
    // is passed on, unlike that of the left button and the arrows.
    Release(visualizer, VeKeyEvent::KEY_MOUSE_LEFT);
    for (int32_t key : {VeKeyEvent::KEY_S, VeKeyEvent::KEY_PLUS, VeKeyEvent::KEY_T})
        Release(visualizer, key, false);
}

// Wheel and bracket keys change the slice of the entry under the mouse. It stays between 0 and the
// slice count minus 1 and stops at either end without wrapping.
TEST_F(TextureVisualizer, WheelStepsThroughSlicesAndStops)
{
    Texture2D(VE_FORMAT_R8G8B8A8_UNORM, 32, 32, 4096, 6);
    Volume(VE_FORMAT_R8_UNORM, 16, 16, 3, 4096);
    visualizer->SyncWithGRM();
    const V::Tile* tile = TilesOf(0)[0];
    // A hundredth of a grid unit is 16 by 9 pixels at zoom 0, far more than rounding to whole
    // pixels can shift, so the point stays inside the tile.
    VeVector2 at = GridToScreen(visualizer, VeVector2(tile->x + 0.01f, tile->y + 0.01f));
    MoveTo(visualizer, at.x, at.y);
    const uint32_t expected[] = {1, 2, 3, 4, 5, 5};
    for (uint32_t e : expected)
    {
        Press(visualizer, VeKeyEvent::KEY_MOUSE_WHEEL_UP);
        EXPECT_EQ(visualizer->GetTextureEntries()[0].slice, e);
    }
    EXPECT_NE(std::string(V::GetCaption(*visualizer->GetTextureEntries()[0].texture, 5).GetText()).find("Showing slice 6"), std::string::npos);
    Press(visualizer, VeKeyEvent::KEY_LEFT_BRACKET);
    EXPECT_EQ(visualizer->GetTextureEntries()[0].slice, 4u);

    // A volume steps up to its depth; a plain 2D texture stays at 0.
    tile = TilesOf(1)[0];
    at = GridToScreen(visualizer, VeVector2(tile->x + 0.01f, tile->y + 0.01f));
    MoveTo(visualizer, at.x, at.y);
    for (int i = 0; i < 4; ++i)
        Press(visualizer, VeKeyEvent::KEY_RIGHT_BRACKET);
    // Depth 3 gives slices 0 to 2, so four presses up stop at 2 and four down stop at 0.
    EXPECT_EQ(visualizer->GetTextureEntries()[1].slice, 2u);
    for (int i = 0; i < 4; ++i)
        Press(visualizer, VeKeyEvent::KEY_MOUSE_WHEEL_DOWN);
    EXPECT_EQ(visualizer->GetTextureEntries()[1].slice, 0u);
}

// Each pair of dots becomes two underscores, and each slash, backslash or colon becomes one, so
// ../../x gets 2 + 1 + 2 + 1 = 6 underscores. Single dots stay, which leaves one in a__.b, and
// .dds is added even after .png.
TEST_F(TextureVisualizer, SaveFileNamesStayInTheWorkingDirectory)
{
    const struct
    {
        const char* name;
        const char* file;
    } cases[] = {{"Shadow:Map", "Shadow_Map.dds"},
                 {"Textures.zip::wall.png", "Textures.zip__wall.png.dds"},
                 {"../../x", "______x.dds"},
                 {"..\\..\\etc\\passwd", "______etc_passwd.dds"},
                 {"/abs/path", "_abs_path.dds"},
                 {"a...b", "a__.b.dds"},
                 {"", ".dds"}};
    for (const auto& c : cases)
    {
        const VeString file = V::GetSaveFileName(c.name);
        EXPECT_STREQ(file.GetText(), c.file) << c.name;
        EXPECT_EQ(std::string(file.GetText()).find('/'), std::string::npos);
    }
}

TEST_F(TextureVisualizer, AltSSavesTheTextureUnderTheMouse)
{
    // Saving already derives from a Sized; the outer size, left at 0, is the one reported, so this
    // texture gets no size-bar square. The raw pointer stays valid while held has the handle.
    auto* texture = new Sized<Saving>(R::GPU_RESOURCE_STATIC, R::BIND_SHADER_RESOURCE, 0, VE_FORMAT_R8G8B8A8_UNORM,
                                      VeGPUTexture::MIP_NONE, 1, 1, 0, 64, 64, 1);
    Hold(texture, "Shadow:Map");
    visualizer->SyncWithGRM();
    const V::Tile* tile = TilesOf(0)[0];
    const VeVector2 at = GridToScreen(visualizer, VeVector2(tile->x + 0.01f, tile->y + 0.01f));
    MoveTo(visualizer, at.x, at.y);

    Press(visualizer, VeKeyEvent::KEY_S);
    EXPECT_TRUE(texture->saved.empty());
    {
        LogCapture log;
        Press(visualizer, VeKeyEvent::KEY_S, VeKeyEvent::MODIFIER_ALT);
        ASSERT_EQ(texture->saved.size(), 1u);
        EXPECT_EQ(texture->saved[0], "Shadow_Map.dds");
        EXPECT_EQ(log.Count("Resource saved successfully to file: Shadow_Map.dds", VE_LOG_INFO), 1u);
    }
    // A failed save still adds a record, but the visualizer logs no success line for it.
    texture->succeed = false;
    LogCapture log;
    Press(visualizer, VeKeyEvent::KEY_S, VeKeyEvent::MODIFIER_ALT);
    EXPECT_EQ(texture->saved.size(), 2u);
    EXPECT_TRUE(log.lines.empty());
    // Over nothing nothing is saved.
    MoveTo(visualizer, 0.0f, 0.0f);
    // The window's corner shows grid (0, 0), which falls in the margin of the first cell, above
    // and left of its tile.
    Press(visualizer, VeKeyEvent::KEY_S, VeKeyEvent::MODIFIER_ALT);
    EXPECT_EQ(texture->saved.size(), 2u);
}

// The fixture never initialises the visualizer's effect, so the setters can only store their
// values, and DrawFrame has to return quietly even with a texture in the list.
TEST_F(TextureVisualizer, WithoutEffectSettersStoreAndDrawFrameDrawsNothing)
{
    LogCapture log;
    visualizer->SetZoom(1.25f);
    visualizer->SetViewerPosition(VeVector2(0.25f, -0.5f));
    visualizer->SetMipBias(2);
    visualizer->SetMipLevel(3);
    EXPECT_EQ(visualizer->GetZoom(), 1.25f);
    EXPECT_EQ(visualizer->GetViewerPosition(), VeVector2(0.25f, -0.5f));
    EXPECT_EQ(visualizer->GetMipBias(), 2.0f);
    EXPECT_EQ(visualizer->GetMipLevel(), 3);
    Texture2D(VE_FORMAT_R8_UNORM, 16, 16);
    visualizer->SyncWithGRM();
    visualizer->DrawFrame();
    EXPECT_TRUE(log.lines.empty());
}
