#pragma once
// The texture visualizer: a debugging mode that shows every texture the
// engine holds on the GPU at once, as tiles on a grid, and describes the
// texture under the mouse. This part keeps the list of textures taken from
// the GPU resource manager, sorts it, lays it out in grid cells (the texture
// tile, a tile of its own for the alpha channel, a bar of squares for the
// memory size) and answers which tile lies under a point and what the
// caption of a texture reads. A process-wide singleton.
//
// Entries and tiles hold counted references to the textures and their
// views: a shown texture stays alive until the next synchronisation.
//
// Grid units: after layout all columns together are 1 unit wide, and a unit
// in y is scaled by the window's aspect ratio so that tiles keep the
// proportions of their textures on screen; y grows downwards.

#include <cstdint>

#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectReloadListener.h"
#include "foundation/VeArray.h"
#include "foundation/VeCountedPtr.h"
#include "foundation/VeString.h"
#include "foundation/VeVector.h"
#include "graphics/VeGPUBuffer.h"
#include "graphics/VeGPUResourceView.h"
#include "graphics/VeGPUTexture.h"
#include "graphics/VeInputListener.h"

class VeFont;

class VeTextureVisualizer : public VeInputListener, public VeEffectReloadListener
{
public:
    enum SortMethod
    {
        SORT_NONE = 0,
        SORT_SIZE = 1,
        SORT_FORMAT = 2
    };

    enum TileKind
    {
        TILE_SIZE_SQUARE = 0,
        TILE_TEXTURE_2D = 1,
        TILE_TEXTURE_2D_ARRAY = 2,
        TILE_TEXTURE_3D = 3,
        TILE_TEXTURE_CUBE = 4
    };

    struct Tile
    {
        int32_t kind;
        bool drawAlpha;
        bool drawGreyscale;
        // False for the squares of the size bar.
        bool isTexture;
        float x, y, width, height;
        // The texture's default sampling view; empty for size-bar squares.
        VeGPUSamplingResourceViewPtr view;
        // The index of the texture entry the tile belongs to.
        uint32_t entry;
    };

    struct TextureEntry
    {
        VeGPUTexturePtr texture;
        // The texture's default sampling view, which its tiles show.
        VeGPUSamplingResourceViewPtr view;
        // The entry's tiles: tileCount tiles of the tile list from index
        // firstTile on, in creation order.
        uint32_t firstTile;
        uint32_t tileCount;
        // The shown slice of an array or 3D texture.
        uint32_t slice;
    };

    // The visualizer, made on first use; making it loads nothing.
    static VeTextureVisualizer* GetPtr();
    static VeTextureVisualizer* GetRef() { return GetPtr(); }
    // Whether the visualizer exists; never creates it.
    static bool HasInstance() { return ms_instance != nullptr; }
    // Deletes the visualizer and clears the singleton.
    static void ShutDown();

    virtual ~VeTextureVisualizer();

    // Registers for effect reloads, makes the caption font, loads
    // "Global/gTextureVis.vefx" and the two vertex buffers; false after
    // logging when the effect or a buffer cannot be had.
    bool Initialize();
    // Draws the grid, the tiles, the caption of the tile under the mouse and
    // the mip text; nothing without effect and buffers.
    void DrawFrame();
    // Moves and zooms the view from held keys and mouse drags; time in
    // seconds.
    void Update(double time);

    // Each setter stores its value, then sets the effect's parameter when
    // there is an effect.
    void SetZoom(float value);
    void SetViewerPosition(const VeVector2& position);
    void SetMipBias(int32_t bias);
    void SetMipLevel(int32_t level);
    void ResetView();
    float GetZoom() const { return zoom; }
    const VeVector2& GetViewerPosition() const { return viewPosition; }
    float GetMipBias() const { return mipBias; }
    int32_t GetMipLevel() const { return mipLevel; }
    int32_t GetMipMode() const { return mipMode; }
    VeEffectPtr GetEffect() const { return effect; }
    // The grid point shown at a point relative to the window (0 to 1).
    VeVector2 ScreenToGrid(const VeVector2& point) const;
    // The file a texture of this name is saved to: ':', '/' and '\\'
    // become '_', ".." becomes "__", then ".dds" is added, so that the
    // file stays in the working directory.
    static VeString GetSaveFileName(const VeString& textureName);
    // The text of the mip box, empty when there is none.
    VeString GetMipText() const;

    void Focused() override {}
    void FocusLost() override {}
    void KeyPressed(VeKeyEvent* event) override;
    void KeyReleased(VeKeyEvent* event) override;
    void MouseMoved(VeMouseMoveEvent* event) override;
    void OnEffectReload(VeEffectPtr oldEffect, VeEffectPtr newEffect) override;

    // Rebuilds the entries and tiles from the GPU resource manager's
    // textures: every single-sampled texture with shader-resource binding
    // and a default sampling view, sorted, laid out cell by cell and
    // converted to grid units for the window's aspect ratio.
    void SyncWithGRM();
    // Stores a new sort method, says so in the log and synchronises again;
    // nothing happens when the method is unchanged.
    void SetSortMethod(int32_t method);
    int32_t GetSortMethod() const { return sortMethod; }

    // The tile under a point in grid units: the first tile of the entry of
    // the point's cell whose rectangle holds the point, edges included; null
    // outside the grid, in an empty cell or between the tiles.
    const Tile* GetTileAt(const VeVector2& point) const;
    // The five-line caption of a texture showing the given slice.
    static VeString GetCaption(const VeGPUTexture& texture, uint32_t slice);
    // The display name of a format ("UNKNOWN" outside the table).
    static const char* GetFormatName(int32_t format);
    // Whether the format's alpha channel gets a tile of its own.
    static bool HasAlphaTile(int32_t format);
    // Whether the format is drawn as grey.
    static bool IsGreyscaleFormat(int32_t format);

    const VeArray<TextureEntry>& GetTextureEntries() const { return entries; }
    // Every tile, in creation order (entry by entry).
    const VeArray<Tile>& GetTiles() const { return tiles; }
    uint32_t GetColumns() const { return columns; }
    uint32_t GetRows() const { return rows; }
    float GetCellWidth() const { return cellWidth; }
    float GetCellHeight() const { return cellHeight; }
    const VeVector2& GetMousePosition() const { return mousePosition; }
    const VeVector2& GetPreviousMousePosition() const { return previousMousePosition; }

    // Layout units of one cell.
    static constexpr float kCellWidth = 712.0f;
    static constexpr float kCellHeight = 1249.0f;

protected:
    VeTextureVisualizer();

private:
    VeTextureVisualizer(const VeTextureVisualizer&) = delete;
    VeTextureVisualizer& operator=(const VeTextureVisualizer&) = delete;

    // Lays out entry index in the cell at (cx, cy), in layout units.
    void LayOutEntry(uint32_t index, float cx, float cy);
    // Sorts entries [first, first + count) by the sort method.
    void Sort(uint32_t first, uint32_t count);
    bool GoesBefore(const TextureEntry& entry, const TextureEntry& pivot) const;

    void BindBuffers();
    // The tile under the stored mouse position, or null.
    const Tile* GetTileUnderMouse() const;
    void StepSlice(int32_t step);
    void SaveTileUnderMouse();
    void DrawTile(const Tile& tile, uint32_t slice);
    void DrawQuad(float x, float y, float width, float height, const char* technique);
    void DrawLine(float x0, float y0, float x1, float y1);
    void DrawPrimitive(const float* corners, uint32_t count, int32_t primitive, const char* technique);
    void DrawTextInBox(float x0, float y0, float x1, float y1, const VeString& text);

    VeEffectPtr effect;
    VeCountedPtr<VeGPUVertexBuffer> positionBuffer;
    VeCountedPtr<VeGPUVertexBuffer> uvBuffer;
    float zoom;
    VeVector2 viewPosition;
    double lastUpdateTime;
    bool firstUpdate;
    // LEFT, RIGHT, UP, DOWN, right and middle mouse buttons.
    bool heldKeys[6];
    // Relative to the window, 0 to 1; (-1, -1) until the mouse first moves,
    // which hits no tile.
    VeVector2 mousePosition;
    VeVector2 previousMousePosition;
    float mipBias;
    // -1 stands for standard mipmapping.
    int32_t mipLevel;
    // 0: standard mipmapping; 1: one mip level is shown.
    int32_t mipMode;
    VeFont* captionFont;
    int32_t sortMethod;
    VeArray<TextureEntry> entries;
    VeArray<Tile> tiles;
    uint32_t columns;
    uint32_t rows;
    float cellWidth;
    float cellHeight;
    bool registeredForReloads;

    static VeTextureVisualizer* ms_instance;
};
