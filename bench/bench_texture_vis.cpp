// The texture visualizer over 1,000 textures of mixed kinds and formats on
// the layer's windowless device, in a 1600 x 900 window:
// - TextureVisSync: SyncWithGRM (no sorting) against the same grid layout
//   computed by a plain loop over the textures' descriptions, writing the
//   same tile rectangles into a std::vector;
// - TextureVisPick: 100,000 points through the tile-under-a-point query
//   against the same cell arithmetic and rectangle tests over that vector.
// "done" is 1 when both sides made the same number of tiles (sync) or found
// the same number of hits (pick).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_effect_util.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeGPUTexture.h"
#include "overlays/VeTextureVisualizer.h"
#include "tests/graphics/fake_window_manager.h"

namespace {

// Builds a scene of textures, lays them out as a grid of tiles in the visualizer and in a plain
// peer, and times either the layout or the search for the tile under a point. Each benchmark makes
// its own Scene, whose constructor starts the device, window and textures and whose destructor
// takes them down. The peer works from descriptions copied out of the textures, and picking needs
// a layout to have been made first. The side that is not being timed runs once after the loop, to
// give the number that done compares.
const int kTextures = 1000;
const int kPoints = 100000;

// Replaces the current window manager with one that reports a fixed size. The peer's layout has
// the same 1600 and 900 written into its vertical scale, so the two must change together.
class SizedWindow : public TestWindowManager
{
public:
    static void Install()
    {
        VeWindowManager::ShutDown();
        SizedWindow* m = new SizedWindow();
        m->windowWidth = 1600;
        m->windowHeight = 900;
        SetInstance(m);
    }
};

// What the peer knows of a texture.
struct Description
{
    int32_t type;
    uint32_t width, height, arraySize, format, size;
};

struct PeerTile
{
    // 0 is a size square, 1 a single 2D texture, 2 an array, 3 a volume and 4 a cube.
    int kind;
    bool alpha, grey, texture;
    float x, y, w, h;
};

struct PeerEntry
{
    // An entry's tiles lie next to each other in the tile list, so a start and a count are enough
    // to find them.
    uint32_t firstTile, tileCount;
};

// Initial texels: 16 bytes for each texel of the texture, enough for every
// format used.
VeCountedPtr<VeMemoryBuffer> Data(uint32_t texels)
{
    // The widest format used takes 8 bytes a texel, so 16 leaves room to spare.
    VeMemoryBuffer* buffer = VeMemoryBuffer::Allocate((int)texels * 16);
    memset(buffer->GetData(), 0, (size_t)texels * 16);
    return VeCountedPtr<VeMemoryBuffer>(buffer);
}

// The device with 1,000 textures: 2D, arrays, cubes and volumes in turn,
// over formats with and without alpha tiles, of growing sizes.
struct Scene
{
    Scene()
    {
        StartDevice();
        // Installed after the device has started and before the visualizer is asked for.
        SizedWindow::Install();
        VeGPUResourceManager* gpu = VeGPUResourceManager::GetRef();
        const int32_t formats[] = {VE_FORMAT_R8G8B8A8_UNORM, VE_FORMAT_BC1_UNORM, VE_FORMAT_A8_UNORM,
                                   VE_FORMAT_BC4_UNORM, VE_FORMAT_R16G16B16A16_FLOAT, VE_FORMAT_R32_FLOAT};
        for (int i = 0; i < kTextures; ++i)
        {
            const int32_t format = formats[i % 6];
            // Edges are 4, 8, 16 and 32. The kind below depends on the same i % 4, so each kind
            // has one size: 2D textures are 4 x 8, arrays 8 x 8 x 3, cubes 16 x 16 and volumes 32
            // x 32 x 4.
            const uint16_t edge = (uint16_t)(4 << (i % 4));
            const uint32_t bind = VeGPUResource::BIND_SHADER_RESOURCE;
            VeGPUTexturePtr texture;
            switch (i % 4)
            {
            case 0:
                texture = gpu->CreateTexture2DArray(VeGPUResource::GPU_RESOURCE_STATIC, bind,
                                                    0, format, VeGPUTexture::MIP_NONE,
                                                    1, edge, (uint16_t)(edge * 2), 1, 1, 0, Data(edge * edge * 2));
                break;
            case 1:
                texture = gpu->CreateTexture2DArray(VeGPUResource::GPU_RESOURCE_STATIC, bind,
                                                    0, format, VeGPUTexture::MIP_NONE,
                                                    1, edge, edge, 3, 1, 0, Data(edge * edge * 3));
                break;
            case 2:
                texture = gpu->CreateCubemap(VeGPUResource::GPU_RESOURCE_STATIC, bind,
                                             0, format, VeGPUTexture::MIP_NONE, 1,
                                             edge, 1, 0, Data(edge * edge * 6));
                break;
            default:
                // Block-compressed formats have no volumes.
                texture = gpu->CreateTexture3D(VeGPUResource::GPU_RESOURCE_STATIC, bind, 0,
                                               (i / 4) % 2 ? VE_FORMAT_R32_FLOAT : VE_FORMAT_R8G8B8A8_UNORM,
                                               VeGPUTexture::MIP_NONE, 1, edge, edge, 4, Data(edge * edge * 4));
                break;
            }
            // A texture that could not be made is left out, and the entry count checked in
            // TextureVisSync_Velko then falls short of kTextures.
            if (texture.IsValid())
                textures.push_back(texture);
        }
        for (const VeGPUTexturePtr& t : textures)
        {
            Description d = {t->GetType(), t->GetWidth(), t->GetHeight(), 1, (uint32_t)t->GetFormat(),
                             t->GetSizeInBytes()};
            // Only 2D arrays have a layer count to read, and the cast is valid only for them; the
            // other kinds keep 1.
            if (d.type == VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY)
                d.arraySize = static_cast<VeGPUTexture2DArray*>(t.get())->GetArraySize();
            descriptions.push_back(d);
        }
        visualizer = VeTextureVisualizer::GetPtr();
    }
    ~Scene()
    {
        // Goes from user to provider: first the visualizer, then this scene's texture references,
        // then the resource manager that made them, and the device last.
        VeTextureVisualizer::ShutDown();
        textures.clear();
        VeGPUResourceManager::ShutDown();
        VeWindowManager::ShutDown();
        VeD3D10Device::ShutDown();
    }

    // The peer's layout: the same cells, tiles and conversion.
    void PeerLayout()
    {
        // The vectors keep their capacity when cleared, so after the first pass the timed loop no
        // longer pays for their growth.
        tiles.clear();
        entries.clear();
        const uint32_t n = (uint32_t)descriptions.size();
        // For 1000 textures this is 31.62 * 1.754 = 55.5, rounded up to 56 columns, and the next
        // line rounds up to 18 rows, or 1008 cells.
        columns = (uint32_t)std::ceil(std::sqrt((float)n) * 1.7542135f);
        rows = (n + columns - 1) / columns;
        // Cells are laid out in units of 712 x 1249 and scaled so that the full row of columns is
        // 1 wide. The factor 1600 / 900 in sy keeps a square tile square on the screen, where a
        // unit of y covers fewer pixels than a unit of x.
        const float sx = 1.0f / ((float)columns * 712.0f), sy = sx * 1600.0f / 900.0f;
        static const uint32_t thresholds[] = {1u << 20, 5u << 20, 10u << 20, 20u << 20, 50u << 20, 100u << 20};
        for (uint32_t i = 0; i < n; ++i)
        {
            const Description& d = descriptions[i];
            const float cx = 712.0f * (float)(i % columns), cy = 1249.0f * (float)(i / columns);
            const bool cube = d.type == VeGPUResource::GPU_RESOURCE_TEXTURE_CUBE;
            // A cube is shown unfolded, three faces wide and four high.
            const float L = (float)d.width * (cube ? 3.0f : 1.0f), M = (float)d.height * (cube ? 4.0f : 1.0f);
            // Scales the longer side to 512 and keeps the proportions. A 4 x 8 texture has s = 64
            // and becomes 256 x 512; a cube of edge 16 counts as 48 x 64 and becomes 384 x 512.
            const float s = 512.0f / std::fmax(L, M), w = L * s, h = M * s;
            PeerTile t;
            t.kind = cube ? 4 : d.type == VeGPUResource::GPU_RESOURCE_TEXTURE_3D ? 3 : d.arraySize == 1 ? 1 : 2;
            t.grey = VeTextureVisualizer::IsGreyscaleFormat((int32_t)d.format);
            t.texture = true;
            // Centres the tile in its cell: a width of 256 leaves 228 units on either side.
            t.x = (cx + (712.0f - w) / 2.0f) * sx;
            t.y = (cy + 100.0f) * sy;
            t.w = w * sx;
            t.h = h * sy;
            // Taken before the first push, so that it is the index of this texture's first tile.
            PeerEntry e = {(uint32_t)tiles.size(), 0};
            t.alpha = d.format == VE_FORMAT_A8_UNORM;
            tiles.push_back(t);
            // An A8 texture has its alpha tile already as the first one. Other formats with alpha
            // get a second tile 25 units below; with a height of 512 it covers 637 to 1149, clear
            // of the squares at 1179.
            if (d.format != VE_FORMAT_A8_UNORM && VeTextureVisualizer::HasAlphaTile((int32_t)d.format))
            {
                t.alpha = true;
                t.y = (cy + 100.0f + h + 25.0f) * sy;
                tiles.push_back(t);
            }
            // One square for each threshold the size exceeds, so 12 MiB gives three. Six squares
            // end at 470 units and still fit in the cell.
            int squares = 0;
            for (uint32_t threshold : thresholds)
                squares += d.size > threshold;
            for (int k = 0; k < squares; ++k)
                tiles.push_back({0, false, false, false, (cx + 70.0f + 70.0f * (float)k) * sx, (cy + 1179.0f) * sy,
                                 50.0f * sx, 50.0f * sy});
            e.tileCount = (uint32_t)tiles.size() - e.firstTile;
            entries.push_back(e);
        }
        cellWidth = 712.0f * sx;
        cellHeight = 1249.0f * sy;
    }
    const PeerTile* PeerPick(float x, float y) const
    {
        // Rejects points off the grid before the conversion to unsigned below, which is undefined
        // for negative values. Written as a negated test, it also turns away NaN.
        if (!(x >= 0.0f && y >= 0.0f && x <= cellWidth * (float)columns && y <= cellHeight * (float)rows))
            return nullptr;
        const uint32_t index = columns * (uint32_t)(y / cellHeight) + (uint32_t)(x / cellWidth);
        // The last row may be partly empty: with 1000 textures in 1008 cells, indices 1000 to 1007
        // have no entry.
        if (index >= entries.size())
            return nullptr;
        const PeerEntry& e = entries[index];
        // A point can be in a cell and still miss, because margins and gaps belong to no tile. The
        // first tile that contains the point wins, borders included.
        for (uint32_t i = e.firstTile; i < e.firstTile + e.tileCount; ++i)
        {
            const PeerTile& t = tiles[i];
            if (x >= t.x && x <= t.x + t.w && y >= t.y && y <= t.y + t.h)
                return &t;
        }
        return nullptr;
    }
    // Points spread over the grid and a little beyond it.
    std::vector<VeVector2> Points() const
    {
        std::vector<VeVector2> points;
        // A fixed seed gives both sides the same points on each run.
        uint32_t state = 12345;
        for (int i = 0; i < kPoints; ++i)
        {
            state = state * 1664525u + 1013904223u;
            // The top 24 bits divided by 2 to the power 24 give a value from 0 up to but not
            // including 1, which a float holds exactly.
            const float u = (float)(state >> 8) / 16777216.0f;
            state = state * 1664525u + 1013904223u;
            const float v = (float)(state >> 8) / 16777216.0f;
            // Both axes run from 5 percent before the grid to 5 percent past it, so some points
            // miss altogether. Only y needs scaling, since the grid is 1 wide.
            points.push_back(VeVector2(u * 1.1f - 0.05f, (v * 1.1f - 0.05f) * cellHeight * (float)rows));
        }
        return points;
    }

    std::vector<VeGPUTexturePtr> textures;
    std::vector<Description> descriptions;
    VeTextureVisualizer* visualizer = nullptr;
    std::vector<PeerTile> tiles;
    std::vector<PeerEntry> entries;
    uint32_t columns = 0, rows = 0;
    float cellWidth = 0, cellHeight = 0;
};

void TextureVisSync_Velko(benchmark::State& state)
{
    Scene scene;
    for (auto _ : state)
    {
        scene.visualizer->SyncWithGRM();
        benchmark::DoNotOptimize(scene.visualizer->GetTiles().GetCount());
    }
    // Run once, outside the timing, to get the number of tiles to compare with.
    scene.PeerLayout();
    state.counters["done"] = scene.visualizer->GetTiles().GetCount() == scene.tiles.size() &&
                             scene.visualizer->GetTextureEntries().GetCount() == (uint32_t)kTextures;
}

void TextureVisSync_Peer(benchmark::State& state)
{
    Scene scene;
    for (auto _ : state)
    {
        scene.PeerLayout();
        benchmark::DoNotOptimize(scene.tiles.data());
    }
    scene.visualizer->SyncWithGRM();
    state.counters["done"] = scene.visualizer->GetTiles().GetCount() == scene.tiles.size();
}

// Hits of every point through the visualizer or the peer.
int Hits(const Scene& scene, const std::vector<VeVector2>& points, bool velko)
{
    int hits = 0;
    if (velko)
        for (const VeVector2& p : points)
            hits += scene.visualizer->GetTileAt(p) != nullptr;
    else
        for (const VeVector2& p : points)
            hits += scene.PeerPick(p.x, p.y) != nullptr;
    return hits;
}

void Pick(benchmark::State& state, bool velko)
{
    Scene scene;
    // Both layouts are made whichever side is timed, since the check at the end runs the other
    // one.
    scene.visualizer->SyncWithGRM();
    scene.PeerLayout();
    const std::vector<VeVector2> points = scene.Points();
    int hits = 0;
    for (auto _ : state)
    {
        hits = Hits(scene, points, velko);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    // Two sides that both found nothing would agree as well, so at least one hit is required.
    state.counters["done"] = hits == Hits(scene, points, !velko) && hits > 0;
}

void TextureVisPick_Velko(benchmark::State& state)
{
    Pick(state, true);
}

void TextureVisPick_Peer(benchmark::State& state)
{
    Pick(state, false);
}

}  // namespace

BENCHMARK(TextureVisSync_Velko)->Name("TextureVisSync/Velko")->Unit(benchmark::kMicrosecond);
BENCHMARK(TextureVisSync_Peer)->Name("TextureVisSync/Peer")->Unit(benchmark::kMicrosecond);
BENCHMARK(TextureVisPick_Velko)->Name("TextureVisPick/Velko")->Unit(benchmark::kMicrosecond);
BENCHMARK(TextureVisPick_Peer)->Name("TextureVisPick/Peer")->Unit(benchmark::kMicrosecond);
