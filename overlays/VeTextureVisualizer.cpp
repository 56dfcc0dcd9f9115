/*
 * Draws the textures known to the resource manager as a grid of tiles that can be panned, zoomed,
 * sorted, stepped through and saved. SyncWithGRM collects the textures into entries and lays out
 * their tiles; DrawFrame draws those tiles through one effect, and the input handlers pick tiles
 * with the same coordinates. Tiles refer to entries by index and entries to their tiles by range,
 * so both arrays are rebuilt together. Initialize has to succeed before DrawFrame draws, and
 * SyncWithGRM has to run before there are tiles to show. Key events set held flags that Update
 * turns into movement.
 */
#include "overlays/VeTextureVisualizer.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParameter.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeMemoryBuffer.h"
#include "foundation/VeToluaObjects.h"
#include "foundation/VeRandom.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeRenderManager.h"
#include "graphics/VeWindowManager.h"
#include "overlays/VeFont.h"

VeTextureVisualizer* VeTextureVisualizer::ms_instance = nullptr;

namespace
{

const uint32_t kFormatCount = 96;

// Display names by VE_FORMAT_ value.
const char* const kFormatNames[kFormatCount] = {
    "UNKNOWN",          "RGBA32_TYPELESS", "RGBA32F",      "RGBA32_UINT",        "RGBA32_SINT",
    "RGB32_TYPELESS",   "RGB32F",          "RGB32_UINT",   "RGB32_SINT",         "RGBA16_TYPELESS",
    "RGBA16F",          "RGBA16",          "RGBA16_UINT",  "RGBA16_SNORM",       "RGBA16_SINT",
    "RG32_TYPELESS",    "RG32F",           "RG32_UINT",    "RG32_SINT",          "D32FS8",
    "D32FS8",           "D32FS8",          "D32FS8",       "1010102_TYPELESS",   "1010102",
    "1010102_UINT",     "R11G11B10F",      "RGBA8_TYPELESS", "RGBA8",            "RGBA8 (SRGB)",
    "RGBA8_UINT",       "RGBA8_SNORM",     "RGBA8_SINT",   "RG16_TYPELESS",      "RG16F",
    "RG16",             "RG16_UINT",       "RG16_SNORM",   "RG16_SINT",          "R32_TYPELESS",
    "D32F",             "R32F",            "R32_UINT",     "R32_SINT",           "D24S8",
    "D24S8",            "D24S8",           "D24S8",        "RG8_TYPELESS",       "RG8",
    "RG8_UINT",         "RG8_SNORM",       "RG8_SINT",     "R16_TYPELESS",       "R16F",
    "D16",              "R16",             "R16_UINT",     "R16_SNORM",          "R16_SINT",
    "R8_TYPELESS",      "R8",              "R8_UINT",      "R8_SNORM",           "R8_SINT",
    "A8",               "R1",              "RGBE",         "R8G8_G8B8",          "G8R8_G8B8",
    "DXT1_TYPELESS",    "DXT1",            "DXT1 (SRGB)",  "DXT3_TYPELESS",      "DXT3",
    "DXT3 (SRGB)",      "DXT5_TYPELESS",   "DXT5",         "DXT5 (SRGB)",        "KARVO1N_TYPELESS",
    "KARVO1N",          "KARVO1N_SNORM",   "KARVO2N_TYPELESS", "KARVO2N",        "KARVO2N_SNORM",
    "RGB565",           "RGBA5551",        "BGRA",         "BGR",                "KARVOTC_RGB",
    "KARVOTC_RGBA",     "ETC1",            "ETC3",         "ETC5",               "D24S8 (Comparison)",
    "D16 (Comparison)",
};

// The formats whose alpha channel gets a tile of its own (clear for every
// other format and outside the table).
bool AlphaFlag(int32_t format)
{
    // A format added to the enumeration stops the build here until the name table has grown too;
    // the value ranges below need the same look.
    static_assert(VE_FORMAT_COUNT == (int)kFormatCount, "one name and flag per format");
    // The values are indices into kFormatNames: 73 to 78, for example, are the DXT3 and DXT5 rows,
    // while DXT1 at 70 to 72 is left out. A8 at 65 is flagged, but LayOutEntry gives it a single
    // tile that already shows alpha.
    return (format >= 1 && format <= 4) || (format >= 9 && format <= 14) || (format >= 23 && format <= 25) ||
           (format >= 27 && format <= 32) || format == 65 || (format >= 73 && format <= 78) || format == 86 ||
           format == 87 || format == 90 || format == 92 || format == 93;
}

// These are layout units inside one cell, before SyncWithGRM scales them. Stacked downwards, a
// full colour tile covers 100 to 612, the alpha tile 637 to 1149 and the size squares 1179 to
// 1229, so they do not overlap.
const float kTileSize = 512.0f;
const float kTileTop = 100.0f;
const float kAlphaGap = 25.0f;
const float kSquareSize = 50.0f;
const float kSquareLeft = 70.0f;
const float kSquareStep = 70.0f;
const float kSquareTop = 1179.0f;
const uint32_t kMiB = 1048576;
const uint32_t kSizeThresholds[] = {1 * kMiB, 5 * kMiB, 10 * kMiB, 20 * kMiB, 50 * kMiB, 100 * kMiB};

// A new default element at the end of the array.
template <class T>
T& Append(VeArray<T>& array)
{
    // The returned reference holds only until the next append to the same array, which may move
    // its elements.
    array.PushBack(T());
    return array.Back();
}

// Cuts the array to count elements; the slots cut off release what they
// hold.
template <class T>
void Truncate(VeArray<T>& array, uint32_t count)
{
    // Overwriting comes before Resize so that the counted pointers let go now, whatever Resize
    // does with the slots it cuts off.
    for (uint32_t i = count; i < array.GetCount(); ++i)
        array[i] = T();
    array.Resize(count);
}

// The cast is unchecked: the texture must be a 2D array texture, so callers sort out cube and 3D
// textures first.
uint32_t ArraySize(const VeGPUTexture& texture)
{
    return static_cast<const VeGPUTexture2DArray&>(texture).GetArraySize();
}

} // namespace

const char* VeTextureVisualizer::GetFormatName(int32_t format)
{
    // The cast turns negative values into huge ones, so one comparison covers both ends: -1 and 96
    // both give "UNKNOWN".
    return (uint32_t)format < kFormatCount ? kFormatNames[format] : kFormatNames[0];
}

bool VeTextureVisualizer::HasAlphaTile(int32_t format)
{
    return AlphaFlag(format);
}

bool VeTextureVisualizer::IsGreyscaleFormat(int32_t format)
{
    return format == VE_FORMAT_BC4_TYPELESS || format == VE_FORMAT_BC4_UNORM || format == VE_FORMAT_BC4_SNORM;
}

// Creates the visualizer on first use, which also means that a call after ShutDown makes a new
// one. Initialize is left to the caller.
VeTextureVisualizer* VeTextureVisualizer::GetPtr()
{
    if (!ms_instance)
        ms_instance = new VeTextureVisualizer();
    return ms_instance;
}

void VeTextureVisualizer::ShutDown()
{
    VeTextureVisualizer* visualizer = ms_instance;
    // Cleared before the delete, so that the pointer does not lead to an object that is being
    // destroyed. Deleting null is harmless when no visualizer was made.
    ms_instance = nullptr;
    delete visualizer;
}

// The mouse starts at (-1, -1), which at zoom 0 lies outside the grid, so no tile is picked before
// the first mouse move.
VeTextureVisualizer::VeTextureVisualizer()
    : zoom(0.0f), viewPosition(0.0f, 0.0f), lastUpdateTime(0.0), firstUpdate(true),
      mousePosition(-1.0f, -1.0f), previousMousePosition(-1.0f, -1.0f), mipBias(0.0f), mipLevel(0), mipMode(0),
      captionFont(nullptr), sortMethod(SORT_NONE), columns(0), rows(0), cellWidth(0.0f), cellHeight(0.0f),
      registeredForReloads(false)
{
    for (bool& held : heldKeys)
        held = false;
}

VeTextureVisualizer::~VeTextureVisualizer()
{
    delete captionFont;
    captionFont = nullptr;
    tiles.Clear();
    entries.Clear();
    positionBuffer = VeCountedPtr<VeGPUVertexBuffer>();
    uvBuffer = VeCountedPtr<VeGPUVertexBuffer>();
    effect = VeEffectPtr();
    // The effect manager may already be gone at shutdown, and GetRef is not to be called then.
    if (registeredForReloads && VeEffectManager::HasInstance())
        VeEffectManager::GetRef()->RemoveEffectReloadListener(this);
    // Lua values of the visualizer (and of its reload-listener part) read as
    // missing from now on.
    VeToluaObjectDied(this);
    // A second call because the listener base may sit at another address than the object itself,
    // and Lua values may have been made from either pointer.
    VeToluaObjectDied(static_cast<VeEffectReloadListener*>(this));
}

// Rebuilds entries and tiles from the resource manager's current textures. Tile pointers obtained
// earlier are invalid afterwards, and slices chosen with StepSlice go back to 0.
void VeTextureVisualizer::SyncWithGRM()
{
    // Everything shown before is released first, so that a texture only the
    // visualizer still held is gone from the resource manager's list; the
    // storage stays for the new entries and tiles.
    Truncate(tiles, 0);
    // Entries hold references to the textures and tiles hold references to the views, so both
    // arrays have to be emptied before the manager's list is counted.
    Truncate(entries, 0);
    uint32_t n = 0;
    VeGPUResourceManager* gpu = VeGPUResourceManager::GetRef();
    const uint32_t count = gpu->GetTextureCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        VeGPUTexturePtr texture = gpu->GetTexture(i);
        // A tile is drawn by sampling its texture, so textures that cannot be bound to a shader
        // are passed over, as are multisampled ones.
        if (!texture.IsValid() || !texture->QueryUsage(VeGPUResource::BIND_SHADER_RESOURCE) ||
            texture->GetSampleCount() != 1)
            continue;
        VeGPUSamplingResourceViewPtr view = texture->GetDefaultSamplingView();
        if (!view.IsValid())
        {
            VeLogManager::GetRef()->Log("Unable to retrieve texture view during visualization.", VE_LOG_WARNING,
                                        __FILE__, __LINE__);
            continue;
        }
        TextureEntry& entry = Append(entries);
        ++n;
        // The locals are empty after the moves; only the entry holds the references from here on.
        entry.texture = std::move(texture);
        entry.view = std::move(view);
        entry.slice = 0;
    }

    // Sorting has to come before the layout: tiles store the index of their entry, and moving
    // entries later would make them point at the wrong texture.
    if (sortMethod == SORT_SIZE || sortMethod == SORT_FORMAT)
        Sort(0, entries.GetCount());

    // Returning here keeps a column count of 0 away from the divisions below.
    if (n == 0)
    {
        columns = rows = 0;
        cellWidth = cellHeight = 0.0f;
        return;
    }
    // 1.7542135 is 1249 / 712, a cell's height over its width.
    columns = (uint32_t)std::ceil(std::sqrt((float)n) * 1.7542135f);
    // Rounds up so that a partly filled last row counts. Ten textures give ceil(3.162 * 1.754) = 6
    // columns and (10 + 5) / 6 = 2 rows.
    rows = (n + columns - 1) / columns;

    float cx = 0.0f, cy = 0.0f;
    for (uint32_t i = 0; i < n; ++i)
    {
        // Entries fill the grid row by row from the left. GetTileAt computes an entry's index from
        // its cell on the same assumption, so the two must change together.
        LayOutEntry(i, cx, cy);
        cx += kCellWidth;
        if ((i + 1) % columns == 0)
        {
            cx = 0.0f;
            cy += kCellHeight;
        }
    }

    // Scales the grid to a width of exactly 1, the full screen width at zoom 0. The vertical scale
    // includes the window's aspect so that square textures look square; the height may pass 1. Six
    // columns and two rows in a 1920 x 1080 window reach 2498 * 1.778 / 4272, about 1.04.
    const float sx = 1.0f / ((float)columns * kCellWidth);
    VeWindowManager* windows = VeWindowManager::GetRef();
    const uint32_t height = windows->GetWindowHeight();
    // A window without height keeps the layout's own proportions.
    const float sy = height ? sx * (float)windows->GetWindowWidth() / (float)height : sx;
    for (Tile& tile : tiles)
    {
        tile.x *= sx;
        tile.width *= sx;
        tile.y *= sy;
        tile.height *= sy;
    }
    cellWidth = kCellWidth * sx;
    cellHeight = kCellHeight * sy;
}

// Appends the tiles of one entry, in layout units, for the cell whose top left corner is (cx, cy):
// the texture, perhaps its alpha channel, then the size squares. They must end up next to each
// other in the array, since the entry stores only a first index and a count.
void VeTextureVisualizer::LayOutEntry(uint32_t index, float cx, float cy)
{
    TextureEntry& entry = entries[index];
    entry.firstTile = tiles.GetCount();
    const VeGPUTexture& texture = *entry.texture;
    const int32_t type = texture.GetType();
    float sourceWidth = texture.GetWidth(), sourceHeight = texture.GetHeight();
    if (type == VeGPUResource::GPU_RESOURCE_TEXTURE_CUBE)
    {
        // Room for a cross of the six faces.
        sourceWidth *= 3.0f;
        sourceHeight *= 4.0f;
    }
    // The longer side becomes 512 units. A 1024 x 256 texture gets fit 0.5 and a tile of 512 x
    // 128; a cube with faces of 256 counts as 768 x 1024 and gets 384 x 512.
    const float fit = kTileSize / std::fmax(sourceWidth, sourceHeight);
    const int32_t format = texture.GetFormat();
    int32_t kind;
    if (type == VeGPUResource::GPU_RESOURCE_TEXTURE_CUBE)
        kind = TILE_TEXTURE_CUBE;
    else if (type == VeGPUResource::GPU_RESOURCE_TEXTURE_3D)
        kind = TILE_TEXTURE_3D;
    else
        kind = ArraySize(texture) == 1 ? TILE_TEXTURE_2D : TILE_TEXTURE_2D_ARRAY;

    Tile& tile = Append(tiles);
    tile.kind = kind;
    // An A8 texture has nothing but alpha, so its first tile shows that channel and the second
    // tile below is skipped.
    tile.drawAlpha = format == VE_FORMAT_A8_UNORM;
    tile.drawGreyscale = IsGreyscaleFormat(format);
    tile.isTexture = true;
    tile.width = sourceWidth * fit;
    tile.height = sourceHeight * fit;
    tile.x = cx + (kCellWidth - tile.width) / 2.0f;
    tile.y = cy + kTileTop;
    tile.view = entry.view;
    tile.entry = index;
    if (format != VE_FORMAT_A8_UNORM && HasAlphaTile(format))
    {
        const Tile first = tile;  // appending may move the array
        Tile& alpha = Append(tiles);
        alpha = first;
        alpha.drawAlpha = true;
        // Placed below the colour tile's real height, so a flat texture has its alpha tile close
        // beneath it: 128 high gives 100 + 128 + 25 = 253.
        alpha.y += alpha.height + kAlphaGap;
    }

    const uint32_t size = texture.GetSizeInBytes();
    uint32_t squares = 0;
    for (uint32_t threshold : kSizeThresholds)
        squares += size > threshold;
    for (uint32_t i = 0; i < squares; ++i)
    {
        Tile& square = Append(tiles);
        square.kind = TILE_SIZE_SQUARE;
        square.drawAlpha = false;
        square.drawGreyscale = false;
        // A square has no view and is not a texture, which is how the drawing, saving and focusing
        // code tells it from the tiles that show pixels.
        square.isTexture = false;
        square.x = cx + kSquareLeft + kSquareStep * (float)i;
        square.y = cy + kSquareTop;
        square.width = square.height = kSquareSize;
        square.view = VeGPUSamplingResourceViewPtr();
        square.entry = index;
    }
    entry.tileCount = tiles.GetCount() - entry.firstTile;
}

// The order used by Sort: largest first by size, lowest value first by format. It must stay
// strict, since Sort relies on an entry not going before itself.
bool VeTextureVisualizer::GoesBefore(const TextureEntry& entry, const TextureEntry& pivot) const
{
    if (sortMethod == SORT_SIZE)
        return entry.texture->GetSizeInBytes() > pivot.texture->GetSizeInBytes();
    return entry.texture->GetFormat() < pivot.texture->GetFormat();
}

void VeTextureVisualizer::Sort(uint32_t first, uint32_t count)
{
    // A quicksort on a random pivot; the range whose first part comes out
    // empty shrinks by its first entry in the loop.
    while (count >= 2)
    {
        const uint32_t pivotIndex = first + VeRandom::NextUInt32() % count;
        // A copy, because the swaps below can move the pivot's entry to another slot.
        const TextureEntry pivot = entries[pivotIndex];
        uint32_t front = first, back = first + count;  // back is one past the scan
        while (true)
        {
            // Both scans stop on a misplaced pair, which is then swapped. With sizes 5, 9, 7 and
            // pivot 7, front stops at 5 and back behind 9; the swap gives 9, 5, 7 and one entry in
            // the first part.
            while (front < back && GoesBefore(entries[front], pivot))
                ++front;
            while (back > front && !GoesBefore(entries[back - 1], pivot))
                --back;
            if (back - front < 2)
                break;
            std::swap(entries[front], entries[back - 1]);
            ++front;
            --back;
        }
        // Less than count in every round, because the pivot does not go before itself. So both the
        // recursion and the loop work on shorter ranges and come to an end.
        const uint32_t before = front - first;
        if (before == 0)
        {
            // Nothing goes before the pivot: it comes first.
            std::swap(entries[first], entries[pivotIndex]);
            ++first;
            --count;
            continue;
        }
        // The first part is sorted by recursion and the rest by the next round of the loop. Equal
        // entries may change their order.
        Sort(first, before);
        first += before;
        count -= before;
    }
}

void VeTextureVisualizer::SetSortMethod(int32_t method)
{
    // Choosing the current method again does nothing, not even a rebuild of the grid.
    if (method == sortMethod)
        return;
    sortMethod = method;
    static const char* const messages[] = {"Texture sorting disabled.", "Sorting textures by size.",
                                           "Sorting textures by format."};
    // The test guards the message table against other values. Such a value is still stored, and
    // SyncWithGRM then leaves the entries in the resource manager's order.
    if (method >= SORT_NONE && method <= SORT_FORMAT)
        VeLogManager::GetRef()->Log(messages[method], VE_LOG_INFO);
    SyncWithGRM();
}

// Finds the tile at a point in grid coordinates by computing the cell and then testing only that
// entry's tiles. The pointer leads into the tiles array and holds until the next SyncWithGRM; size
// squares can be returned too.
const VeTextureVisualizer::Tile* VeTextureVisualizer::GetTileAt(const VeVector2& point) const
{
    // Written as a negated test so that NaN coordinates are turned away as well. It also keeps
    // negative values out of the unsigned casts below.
    if (entries.IsEmpty() || !(point.x >= 0.0f && point.y >= 0.0f && point.x <= cellWidth * (float)columns &&
                               point.y <= cellHeight * (float)rows))
        return nullptr;
    // With 6 columns, a point in the third column of the second row gives 6 * 1 + 2 = 8. Cells
    // behind the last entry, 10 and 11 for ten textures, are caught by the next test.
    const uint32_t index = columns * (uint32_t)(point.y / cellHeight) + (uint32_t)(point.x / cellWidth);
    if (index >= entries.GetCount())
        return nullptr;
    const TextureEntry& entry = entries[index];
    for (uint32_t i = entry.firstTile; i < entry.firstTile + entry.tileCount; ++i)
    {
        const Tile& tile = tiles[i];
        if (point.x >= tile.x && point.x <= tile.x + tile.width && point.y >= tile.y &&
            point.y <= tile.y + tile.height)
            return &tile;
    }
    return nullptr;
}

// Builds the lines shown for the texture under the mouse. Slices count from 0 inside and are
// printed from 1.
VeString VeTextureVisualizer::GetCaption(const VeGPUTexture& texture, uint32_t slice)
{
    VeString text(GetFormatName(texture.GetFormat()));
    text += "\n";
    const int width = texture.GetWidth(), height = texture.GetHeight();
    switch (texture.GetType())
    {
    case VeGPUResource::GPU_RESOURCE_TEXTURE_CUBE:
        text.AppendFormat("%dx%dx6\n", width, height);
        break;
    case VeGPUResource::GPU_RESOURCE_TEXTURE_3D:
        text.AppendFormat("%dx%dx%d (Showing slice %d)\n", width, height,
                          (int)static_cast<const VeGPUTexture3D&>(texture).GetDepth(), (int)slice + 1);
        break;
    default:
        if (ArraySize(texture) <= 1)
            text.AppendFormat("%dx%d\n", width, height);
        else
            text.AppendFormat("%dx%dx%d (Showing slice %d)\n", width, height, (int)ArraySize(texture),
                              (int)slice + 1);
        break;
    }
    // The divisor is 1024 * 1024, so 1572864 bytes read "1.50 MB".
    text.AppendFormat("%.2f MB\n", (double)texture.GetSizeInBytes() / 1048576.0);
    text.AppendFormat("Mips: %d\n", (int)texture.GetNumMipLevels());
    // The first match wins: a render target is labelled as such even if it could also be bound as
    // depth stencil.
    if (texture.QueryUsage(VeGPUResource::BIND_RENDER_TARGET))
        text += "RENDER TARGET: ";
    else if (texture.QueryUsage(VeGPUResource::BIND_DEPTH_STENCIL))
        text += "DEPTH STENCIL: ";
    else
        text += "TEXTURE: ";
    text += texture.GetName();
    text += "\n";
    return text;
}

namespace
{

void LogVisError(const char* text)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, __LINE__);
}

const char kCreateBufferError[] = "Couldn't create vertex buffer for texture visualizer.";

// Slices a tile of this texture can step through.
uint32_t SliceCount(const VeGPUTexture& texture)
{
    switch (texture.GetType())
    {
    case VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY:
        return ArraySize(texture);
    case VeGPUResource::GPU_RESOURCE_TEXTURE_3D:
        {
        const uint32_t depth = static_cast<const VeGPUTexture3D&>(texture).GetDepth();
        // A depth of 0 counts as one slice, so the result is at least 1 for 3D textures.
        return depth ? depth : 1;
    }
    default:
        return 1;
    }
}

} // namespace

// Makes the font, effect and vertex buffers, then sends the starting view to the effect. It can be
// called again, and on failure it releases the font and effect so that DrawFrame does nothing. The
// caption font alone may be missing: captions are then left out.
bool VeTextureVisualizer::Initialize()
{
    VeEffectManager* effects = VeEffectManager::GetRef();
    // Registration happens once even when Initialize runs again, and the flag tells the destructor
    // to undo it.
    if (!registeredForReloads)
    {
        effects->AddEffectReloadListener(this);
        registeredForReloads = true;
    }
    delete captionFont;
    captionFont = VeFont::CreateCustomFont("defaultfont.vef2", 16, "Global/gCustomFont.vefx");
    if (!captionFont)
    {
        LogVisError("Couldn't load default font for texture visualizer.  Falling back to D3DX fonts.");
        captionFont = VeFont::CreateSystemFont("Arial", 20, false, false);
    }
    effect = effects->LoadEffect("Global/gTextureVis.vefx");
    if (!effect.IsValid())
    {
        LogVisError("Couldn't load effect file for texture visualization mode.");
        delete captionFont;
        captionFont = nullptr;
        return false;
    }
    VeGPUResourceManager* resources = VeGPUResourceManager::GetRef();
    // Four vertices of two floats each, enough for one quad. It is dynamic because DrawPrimitive
    // rewrites it for each shape.
    positionBuffer = resources->CreateResourceVertex(VeGPUResource::GPU_RESOURCE_DYNAMIC, 8, 4,
                                                     VeCountedPtr<VeMemoryBuffer>(),
                                                     VeGPUResource::BIND_VERTEX_BUFFER, VeString());
    if (!positionBuffer.IsValid())
    {
        LogVisError(kCreateBufferError);
        effect = VeEffectPtr();
        delete captionFont;
        captionFont = nullptr;
        return false;
    }
    VeMemoryBuffer* memory = VeMemoryBuffer::Allocate(32);
    VeCountedPtr<VeMemoryBuffer> uvData(memory);
    if (memory)
    {
        // The corners run top left, top right, bottom left, bottom right, the same order as in
        // DrawQuad; changing one without the other would mirror or twist the textures.
        static const float kUV[8] = {0, 0, 1, 0, 0, 1, 1, 1};
        std::memcpy(memory->GetData(), kUV, sizeof kUV);
        uvBuffer = resources->CreateResourceVertex(VeGPUResource::GPU_RESOURCE_STATIC, 8, 4, uvData,
                                                   VeGPUResource::BIND_VERTEX_BUFFER, VeString());
    }
    if (!uvBuffer.IsValid())
    {
        LogVisError(kCreateBufferError);
        positionBuffer = VeCountedPtr<VeGPUVertexBuffer>();
        effect = VeEffectPtr();
        delete captionFont;
        captionFont = nullptr;
        return false;
    }
    // BindBuffers uses the effect without a test, so it comes after the checks above.
    BindBuffers();
    SetZoom(0.0f);
    SetViewerPosition(VeVector2(0.0f, 0.0f));
    SetMipLevel(-1);
    SetMipBias(0);
    return true;
}

void VeTextureVisualizer::BindBuffers()
{
    effect->BindVertexBuffer("sPositions", positionBuffer.get(), 0);
    effect->BindVertexBuffer("sUV", uvBuffer.get(), 0);
    // Shapes are drawn from vertices alone, so no index buffer is wanted.
    effect->BindIndexBuffer(nullptr);
}

// The value is kept even when there is no effect, as in the other setters below. Picking uses it
// at once, and OnEffectReload sends it again to a new effect.
void VeTextureVisualizer::SetZoom(float value)
{
    zoom = value;
    if (!effect.IsValid())
        return;
    if (VeEffectParameter* parameter = effect->GetParameter("fZoomLevel"))
        parameter->SetFloat(zoom);
    else
        LogVisError("Texture vis effect is missing effect parameter: fZoomLevel");
}

void VeTextureVisualizer::SetViewerPosition(const VeVector2& position)
{
    viewPosition = position;
    if (!effect.IsValid())
        return;
    if (VeEffectParameter* parameter = effect->GetParameter("vViewPosition"))
        parameter->SetFloatVector(VeVector4(viewPosition.x, viewPosition.y, 0.0f, 0.0f));
    else
        LogVisError("Texture vis effect is missing effect parameter: vViewPosition");
}

void VeTextureVisualizer::SetMipBias(int32_t bias)
{
    mipBias = (float)bias;
    if (!effect.IsValid())
        return;
    if (VeEffectParameter* parameter = effect->GetParameter("fMipBias"))
        parameter->SetFloat(mipBias);
    else
        LogVisError("Texture vis effect is missing required parameter: fMipBias");
}

void VeTextureVisualizer::SetMipLevel(int32_t level)
{
    mipLevel = level;
    if (!effect.IsValid())
        return;
    if (VeEffectParameter* parameter = effect->GetParameter("fMipLevel"))
        parameter->SetFloat((float)mipLevel);
    else
        LogVisError("Texture vis effect is missing effect parameter: fMipLevel");
}

void VeTextureVisualizer::ResetView()
{
    SetZoom(0.0f);
    SetViewerPosition(VeVector2(0.0f, 0.0f));
}

// Converts a point of the window, 0 to 1 on both axes, to grid coordinates. The distance from the
// centre is divided by 2 to the power of zoom, then the view position is added. At zoom 1 and
// position 0 the window shows 0.25 to 0.75, while 0.5 stays in place.
VeVector2 VeTextureVisualizer::ScreenToGrid(const VeVector2& point) const
{
    const float scale = std::pow(2.0f, zoom);
    return VeVector2(viewPosition.x + ((2.0f * point.x - 1.0f) / scale + 1.0f) / 2.0f,
                     viewPosition.y + ((2.0f * point.y - 1.0f) / scale + 1.0f) / 2.0f);
}

const VeTextureVisualizer::Tile* VeTextureVisualizer::GetTileUnderMouse() const
{
    return GetTileAt(ScreenToGrid(mousePosition));
}

void VeTextureVisualizer::Update(double time)
{
    // The first call has no earlier time or mouse position to compare with, so it only records
    // both; otherwise the first step could be huge.
    if (firstUpdate)
    {
        lastUpdateTime = time;
        firstUpdate = false;
        previousMousePosition = mousePosition;
        return;
    }
    const float dt = (float)(time - lastUpdateTime);
    lastUpdateTime = time;
    VeVector2 direction(0.0f, 0.0f);
    bool keyboard = true;
    // One direction at a time: left wins over right, then up, down and finally dragging with the
    // middle button.
    if (heldKeys[0])
        direction.x = -1.0f;
    else if (heldKeys[1])
        direction.x = 1.0f;
    else if (heldKeys[2])
        direction.y = -1.0f;
    else if (heldKeys[3])
        direction.y = 1.0f;
    else if (heldKeys[5])
    {
        // Old minus new, so the view moves against the mouse and the grid follows the cursor.
        direction = previousMousePosition - mousePosition;
        keyboard = false;
    }
    // Zooming is separate from panning and can go on together with it. Less y means more zoom: a
    // step of -0.01 within 0.016 seconds adds 0.08.
    if (heldKeys[4])
        SetZoom(zoom - (mousePosition.y - previousMousePosition.y) * dt * 500.0f);
    // Has to follow both uses of the old position above.
    previousMousePosition = mousePosition;
    const float length = direction.Length();
    if (length > 0.0f)
    {
        // Keys move at 3 units a second, so the step depends on the elapsed time. A drag is
        // already a distance and must not be scaled by time.
        if (keyboard)
            direction = direction / length * (dt * 3.0f);
        // Divided by the magnification, so a pan covers the same distance on screen at any zoom:
        // at zoom 1 the keys move 1.5 grid units a second.
        SetViewerPosition(viewPosition + direction / std::pow(2.0f, zoom));
    }
}

// The slice belongs to the entry, so the colour and alpha tiles of a texture change together at
// the next DrawFrame. At either end the step is ignored: with three slices, 2 + 1 < 3 fails and
// the slice stays 2.
void VeTextureVisualizer::StepSlice(int32_t step)
{
    const Tile* tile = GetTileUnderMouse();
    if (!tile)
        return;
    TextureEntry& entry = entries[tile->entry];
    if (step < 0)
    {
        if (entry.slice > 0)
            --entry.slice;
    }
    else if (entry.slice + 1 < SliceCount(*entry.texture))
        ++entry.slice;
}

// Makes a file name from a texture name in two passes: separators and colons become underscores,
// then pairs of dots do. "a/b..c:d" turns into "a_b__c_d.dds", and a single dot stays.
VeString VeTextureVisualizer::GetSaveFileName(const VeString& textureName)
{
    VeString separators;
    for (int i = 0; i < textureName.GetLength(); ++i)
    {
        const char c = textureName[i];
        separators += (c == ':' || c == '/' || c == '\\') ? '_' : c;
    }
    VeString name;
    for (int i = 0; i < separators.GetLength(); ++i)
    {
        if (separators[i] == '.' && i + 1 < separators.GetLength() && separators[i + 1] == '.')
        {
            name += "__";
            // Skips the second dot of the pair; of three dots, the last one is therefore kept.
            ++i;
        }
        else
            name += separators[i];
    }
    name += ".dds";
    return name;
}

void VeTextureVisualizer::SaveTileUnderMouse()
{
    const Tile* tile = GetTileUnderMouse();
    // Size squares have no view, so pressing the key over one saves nothing.
    if (!tile || !tile->view.IsValid())
        return;
    const VeGPUTexture& texture = *entries[tile->entry].texture;
    const int32_t type = texture.GetType();
    if (type != VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY && type != VeGPUResource::GPU_RESOURCE_TEXTURE_CUBE &&
        type != VeGPUResource::GPU_RESOURCE_TEXTURE_3D)
        return;
    const VeString fileName = GetSaveFileName(texture.GetName());
    if (texture.SaveToDDS(fileName))
    {
        VeString line("Resource saved successfully to file: ");
        line += fileName;
        VeLogManager::GetRef()->Log(line, VE_LOG_INFO);
    }
}

// Keys that act while held set a flag for Update, the others act at once. Only keys with a case
// are accepted; the rest are left for other handlers.
void VeTextureVisualizer::KeyPressed(VeKeyEvent* event)
{
    bool accepted = true;
    switch (event->GetKey())
    {
    case VeKeyEvent::KEY_LEFT: heldKeys[0] = true; break;
    case VeKeyEvent::KEY_RIGHT: heldKeys[1] = true; break;
    case VeKeyEvent::KEY_UP: heldKeys[2] = true; break;
    case VeKeyEvent::KEY_DOWN: heldKeys[3] = true; break;
    case VeKeyEvent::KEY_MOUSE_RIGHT: heldKeys[4] = true; break;
    case VeKeyEvent::KEY_MOUSE_MIDDLE: heldKeys[5] = true; break;
    case VeKeyEvent::KEY_MOUSE_LEFT: break;
    case VeKeyEvent::KEY_RIGHT_BRACKET:
    case VeKeyEvent::KEY_MOUSE_WHEEL_UP: StepSlice(1); break;
    case VeKeyEvent::KEY_LEFT_BRACKET:
    case VeKeyEvent::KEY_MOUSE_WHEEL_DOWN: StepSlice(-1); break;
    case VeKeyEvent::KEY_PLUS:
        // From the starting level -1 the first press gives level 0 and switches to showing one
        // fixed level.
        SetMipLevel(mipLevel + 1);
        if (mipLevel >= 0)
            mipMode = 1;
        break;
    case VeKeyEvent::KEY_MINUS:
        // Stops at -1, which stands for normal mip selection: from level 1, two presses give 0 and
        // then -1, and the second one switches the mode back.
        SetMipLevel(mipLevel - 1 < -1 ? -1 : mipLevel - 1);
        if (mipLevel < 0)
            mipMode = 0;
        break;
    case VeKeyEvent::KEY_F:
        if (const Tile* tile = GetTileUnderMouse())
        {
            if (tile->isTexture)
            {
                // The middle of the window maps to the view position plus 0.5, so subtracting 0.5
                // puts the tile's centre there. Over a size square the key does nothing, and over
                // empty space it resets the view.
                SetViewerPosition(VeVector2(tile->x + tile->width / 2 - 0.5f, tile->y + tile->height / 2 - 0.5f));
                SetZoom(2.5f);
            }
        }
        else
            ResetView();
        break;
    case VeKeyEvent::KEY_O:
        // Steps through none, size and format and back to none; each change rebuilds the grid.
        SetSortMethod(sortMethod == SORT_NONE ? SORT_SIZE : sortMethod == SORT_SIZE ? SORT_FORMAT : SORT_NONE);
        break;
    case VeKeyEvent::KEY_S:
        if (event->IsAltPressed())
            SaveTileUnderMouse();
        break;
    default: accepted = false; break;
    }
    if (accepted)
        event->Accept();
}

// Clears the flags set by KeyPressed, using the same slots. A key missing here but set there would
// keep the view moving after its release.
void VeTextureVisualizer::KeyReleased(VeKeyEvent* event)
{
    bool accepted = true;
    switch (event->GetKey())
    {
    case VeKeyEvent::KEY_LEFT: heldKeys[0] = false; break;
    case VeKeyEvent::KEY_RIGHT: heldKeys[1] = false; break;
    case VeKeyEvent::KEY_UP: heldKeys[2] = false; break;
    case VeKeyEvent::KEY_DOWN: heldKeys[3] = false; break;
    case VeKeyEvent::KEY_MOUSE_RIGHT: heldKeys[4] = false; break;
    case VeKeyEvent::KEY_MOUSE_MIDDLE: heldKeys[5] = false; break;
    case VeKeyEvent::KEY_MOUSE_LEFT: break;
    default: accepted = false; break;
    }
    if (accepted)
        event->Accept();
}

void VeTextureVisualizer::MouseMoved(VeMouseMoveEvent* event)
{
    VeWindowManager* windows = VeWindowManager::GetRef();
    const float width = (float)windows->GetWindowWidth(), height = (float)windows->GetWindowHeight();
    // Stored as a fraction of the window, the form ScreenToGrid expects. A window without width or
    // height gives 0 instead of a division by zero.
    mousePosition = VeVector2(width > 0 ? event->GetX() / width : 0.0f, height > 0 ? event->GetY() / height : 0.0f);
    event->Accept();
}

void VeTextureVisualizer::OnEffectReload(VeEffectPtr oldEffect, VeEffectPtr newEffect)
{
    // Reloads of other effects are reported as well, and those leave the current effect in place.
    if (oldEffect.get() == effect.get())
        effect = newEffect;
    if (effect.IsValid())
        BindBuffers();
    SetZoom(zoom);
    SetViewerPosition(viewPosition);
    SetMipBias((int32_t)mipBias);
    SetMipLevel(mipLevel);
}

// A mode other than 0 or 1 gives an empty text, which DrawTextInBox then skips.
VeString VeTextureVisualizer::GetMipText() const
{
    VeString text;
    if (mipMode == 0)
        text = "Using standard mipmapping";
    else if (mipMode == 1)
        text.Format("Showing mip level %d", (int)mipLevel);
    return text;
}

// Puts the corners into the shared position buffer and draws them with the named technique. The
// buffer has room for four points, so count must not be larger. Parameters and textures have to be
// set on the effect beforehand.
void VeTextureVisualizer::DrawPrimitive(const float* corners, uint32_t count, int32_t primitive, const char* technique)
{
    float* vertices = static_cast<float*>(positionBuffer->Lock(VeGPUResource::MAP_WRITE_DISCARD, false));
    if (!vertices)
    {
        LogVisError("Failed to map vertex buffer during texture visualization.");
        return;
    }
    // Two floats a point: 32 bytes for a quad, 16 for a line.
    std::memcpy(vertices, corners, count * 2 * sizeof(float));
    positionBuffer->Unmap();
    uint32_t passes = 0;
    if (!effect->Begin(technique, &passes))
        return;
    VeRenderManager* render = VeRenderManager::GetRef();
    for (uint32_t pass = 0; pass < passes; ++pass)
    {
        // Leaving the loop rather than the method keeps the call to End, which has to match the
        // successful Begin.
        if (!effect->BeginPass(pass))
            break;
        render->DrawNonIndexed(primitive, count, 0);
        effect->EndPass();
    }
    effect->End();
}

void VeTextureVisualizer::DrawQuad(float x, float y, float width, float height, const char* technique)
{
    // Zigzag order, as a triangle strip needs: the first three corners make one triangle and the
    // last three the other.
    const float corners[8] = {x, y, x + width, y, x, y + height, x + width, y + height};
    DrawPrimitive(corners, 4, VeRenderManager::TRIANGLE_STRIP, technique);
}

void VeTextureVisualizer::DrawLine(float x0, float y0, float x1, float y1)
{
    const float corners[4] = {x0, y0, x1, y1};
    DrawPrimitive(corners, 2, VeRenderManager::LINE_LIST, "Grid");
}

// Binds the tile's texture, sets the parameters its kind needs, and draws one quad. If a needed
// parameter is missing, the tile is logged and skipped.
void VeTextureVisualizer::DrawTile(const Tile& tile, uint32_t slice)
{
    // Size squares have no view and need no texture, so binding is left out for them.
    if (tile.view.IsValid())
    {
        const VeGPUTexture& texture = *entries[tile.entry].texture;
        switch (texture.GetType())
        {
        case VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY:
            effect->BindTexture("tTex", tile.view);
            if (tile.kind == TILE_TEXTURE_2D_ARRAY)
                effect->BindTexture("tTexArray", tile.view);
            break;
        case VeGPUResource::GPU_RESOURCE_TEXTURE_CUBE: effect->BindTexture("tTexCube", tile.view); break;
        case VeGPUResource::GPU_RESOURCE_TEXTURE_3D: effect->BindTexture("tTex3D", tile.view); break;
        default: LogVisError("Unsupported texture type in texture visualization.  Skipping."); return;
        }
    }
    VeEffectParameter* alpha = effect->GetParameter("bDrawAlpha");
    if (!alpha)
    {
        LogVisError("Texture vis effect is missing parameter: bDrawAlpha.");
        return;
    }
    VeEffectParameter* greyscale = effect->GetParameter("bDrawGreyscale");
    if (!greyscale)
    {
        LogVisError("Texture vis effect is missing parameter: bDrawGreyscale.");
        return;
    }
    // Set for each tile, since the effect would otherwise keep the values of the tile drawn
    // before.
    alpha->SetBool(tile.drawAlpha);
    greyscale->SetBool(tile.drawGreyscale);
    const char* technique = nullptr;
    const bool lod = mipMode == 1;
    switch (tile.kind)
    {
    case TILE_SIZE_SQUARE:
        if (VeEffectParameter* color = effect->GetParameter("vConstantColor"))
            color->SetFloatVector(VeVector4(1.0f, 0.0f, 0.0f, 0.0f));
        // Returns before the mip mode is looked at, so squares look the same in each mode.
        DrawQuad(tile.x, tile.y, tile.width, tile.height, "ConstantColor");
        return;
    case TILE_TEXTURE_2D: technique = lod ? "Tex2D_LOD" : "Tex2D"; break;
    case TILE_TEXTURE_2D_ARRAY:
        if (VeEffectParameter* index = effect->GetParameter("nArrayIndex"))
            index->SetInt((int32_t)slice);
        else
        {
            LogVisError("Texture vis effect is missing parameter: nArrayIndex");
            return;
        }
        technique = lod ? "Tex2DArray_LOD" : "Tex2DArray";
        break;
    case TILE_TEXTURE_3D:
        if (VeEffectParameter* offset = effect->GetParameter("fVolumeSliceOffset"))
        {
            const uint32_t depth = static_cast<const VeGPUTexture3D&>(*entries[tile.entry].texture).GetDepth();
            // The slice becomes a fraction of the depth: slice 3 of 8 gives 0.375. A depth of 0
            // gives 0 instead of a division by zero.
            offset->SetFloat(depth ? (float)slice / (float)depth : 0.0f);
        }
        else
        {
            LogVisError("Texture vis effect is missing parameter: fVolumeSliceOffset");
            return;
        }
        technique = lod ? "Tex3D_LOD" : "Tex3D";
        break;
    case TILE_TEXTURE_CUBE: technique = lod ? "TexCube_LOD" : "TexCube"; break;
    default: return;
    }
    if (mipMode != 0 && mipMode != 1)
        return;
    DrawQuad(tile.x, tile.y, tile.width, tile.height, technique);
}

// The box is given in fractions of the viewport and turned into pixels: 0 to 0.5 across a viewport
// 1920 wide is 960 pixels.
void VeTextureVisualizer::DrawTextInBox(float x0, float y0, float x1, float y1, const VeString& text)
{
    if (!captionFont || text.IsEmpty())
        return;
    uint32_t vx, vy, vw, vh;
    VeRenderManager::GetRef()->GetViewport(vx, vy, vw, vh);
    const int32_t x = (int32_t)(x0 * vw), y = (int32_t)(y0 * vh);
    const int32_t width = (int32_t)((x1 - x0) * vw), height = (int32_t)((y1 - y0) * vh);
    // The black copy, one pixel to the left and below, goes first so that the red text lies on top
    // of it as a shadow.
    captionFont->RenderText(x - 1, y + 1, width, height, text, VeVector4(0.0f, 0.0f, 0.0f, 1.0f));
    captionFont->RenderText(x, y, width, height, text, VeVector4(1.0f, 0.0f, 0.0f, 1.0f));
}

void VeTextureVisualizer::DrawFrame()
{
    // Tested before the override techniques are switched off, so an early return cannot leave them
    // off.
    if (!effect.IsValid() || !positionBuffer.IsValid() || !uvBuffer.IsValid())
        return;
    VeEffectManager* effects = VeEffectManager::GetRef();
    effects->ForceDisableOverrideTechniques(true);
    if (tiles.GetCount() > 0)
    {
        const float gridWidth = columns * cellWidth, gridHeight = rows * cellHeight;
        // One line more than there are columns, to close the right edge; the rows below do the
        // same at the bottom.
        for (uint32_t i = 0; i <= columns; ++i)
            DrawLine(i * cellWidth, 0.0f, i * cellWidth, gridHeight);
        for (uint32_t j = 0; j <= rows; ++j)
            DrawLine(0.0f, j * cellHeight, gridWidth, j * cellHeight);
        // The slice is read from the entry at drawing time, so StepSlice takes effect without a
        // new layout.
        for (uint32_t i = 0; i < tiles.GetCount(); ++i)
            DrawTile(tiles[i], entries[tiles[i].entry].slice);
        // Looked up after the tiles have been drawn, so the caption lies over them. It is drawn in
        // window fractions and does not move with the zoom.
        const Tile* tile = GetTileUnderMouse();
        if (tile && tile->view.IsValid())
        {
            const TextureEntry& entry = entries[tile->entry];
            DrawTextInBox(0.0f, 0.85f, 0.5f, 1.0f, GetCaption(*entry.texture, entry.slice));
        }
        DrawTextInBox(0.8f, 0.0f, 1.0f, 0.1f, GetMipText());
    }
    // Empty views replace the last textures drawn, so that none of them stays bound to the effect
    // after the frame, for instance one that is rendered to next.
    const VeGPUSamplingResourceViewPtr none;
    effect->BindTexture("tTex", none);
    effect->BindTexture("tTexCube", none);
    effect->BindTexture("tTex3D", none);
    // The array slot is looked up first, so an effect that lacks it is not asked to bind there.
    if (effect->GetTextureSlot("tTexArray"))
        effect->BindTexture("tTexArray", none);
    effects->ForceDisableOverrideTechniques(false);
}
