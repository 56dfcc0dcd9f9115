// The types through which the engine and the movie-player kit meet: the
// kit's reference-counted base, its 2D matrix, the images it hands to
// textures, and the three interfaces the engine implements for it
// (textures, files, the renderer) with the records passed through them.
//
// Every kit object is allocated and freed with the global new and delete,
// so the engine's counting allocator sees them. An object handed to the
// kit carries the one reference the kit releases.
#pragma once
#include <cstdint>

// A reference count that starts at 1; the last Release deletes the object
// through its virtual destructor.
class GRefCounted
{
public:
    GRefCounted() : m_refCount(1) {}
    virtual ~GRefCounted() {}

    void AddRef() { ++m_refCount; }
    void Release()
    {
        if (--m_refCount == 0)
            delete this;
    }
    int GetRefCount() const { return m_refCount; }

private:
    GRefCounted(const GRefCounted&) = delete;
    GRefCounted& operator=(const GRefCounted&) = delete;

    int m_refCount;
};

// A 2D affine transform: x' = m00 x + m01 y + m02, y' = m10 x + m11 y + m12.
struct GMatrix2D
{
    float m00 = 1.0f, m01 = 0.0f, m02 = 0.0f;
    float m10 = 0.0f, m11 = 1.0f, m12 = 0.0f;

    GMatrix2D() = default;
    GMatrix2D(float a00, float a01, float a02, float a10, float a11, float a12)
        : m00(a00), m01(a01), m02(a02), m10(a10), m11(a11), m12(a12)
    {
    }

    void SetIdentity() { *this = GMatrix2D(); }
    // this = this x other: other applies first, then this.
    GMatrix2D& Prepend(const GMatrix2D& other);
    // The transformed point.
    void Transform(float x, float y, float* outX, float* outY) const;
};

// Pixels the kit hands to a texture. Not owned: the kit keeps them alive
// for the duration of the call.
struct GImage
{
    enum Format
    {
        FORMAT_NONE = 0,
        // Four bytes per pixel, in memory b, g, r, a.
        FORMAT_ARGB32 = 1,
        // Three bytes per pixel, in memory b, g, r.
        FORMAT_RGB24 = 2,
        // One alpha byte per pixel.
        FORMAT_A8 = 9
    };

    // Bytes per pixel of a format; 0 for another.
    static uint32_t BytesPerPixel(int32_t format)
    {
        return format == FORMAT_ARGB32 ? 4 : format == FORMAT_RGB24 ? 3 : format == FORMAT_A8 ? 1 : 0;
    }

    int32_t Format = FORMAT_NONE;
    uint32_t Width = 0;
    uint32_t Height = 0;
    // Bytes from the start of one row to the start of the next.
    uint32_t Pitch = 0;
    const uint8_t* pData = nullptr;
};

class GRenderer;
class GFxMovieView;

// A texture the renderer makes for the kit's bitmaps and glyph images.
class GTexture : public GRefCounted
{
public:
    ~GTexture() override {}
    // Fills the texture from an image; width and height 0 take the image's.
    virtual bool InitFromImage(const GImage* image, uint32_t width, uint32_t height) = 0;
    virtual bool InitTextureFromFile(const char* path, int32_t width, int32_t height) = 0;
    virtual GRenderer* GetRenderer() const = 0;
    virtual bool IsDataValid() const = 0;
    virtual uint32_t GetUserData() const = 0;
    virtual void SetUserData(uint32_t data) = 0;
    // Kept for implementations that track their users; the kit never calls them.
    virtual void AddUser(void* user) = 0;
    virtual void RemoveUser(void* user) = 0;
};

// A file the kit reads the movie and what it loads from. Counts and
// positions are in bytes; -1 reports failure where a count is returned.
class GFile : public GRefCounted
{
public:
    ~GFile() override {}
    virtual const char* GetFilePath() = 0;
    virtual bool IsValid() = 0;
    virtual bool IsWritable() = 0;
    virtual int32_t Tell() = 0;
    virtual int64_t LTell() = 0;
    virtual int32_t GetLength() = 0;
    virtual int64_t LGetLength() = 0;
    virtual int32_t GetErrorCode() = 0;
    virtual int32_t Write(const void* data, int32_t count) = 0;
    virtual int32_t Read(void* destination, int32_t count) = 0;
    virtual int32_t SkipBytes(int32_t count) = 0;
    virtual int32_t BytesAvailable() = 0;
    virtual bool Flush() = 0;
    // origin: SEEK_FROM_START, SEEK_FROM_CURRENT, SEEK_FROM_END.
    virtual int32_t Seek(int32_t offset, int32_t origin) = 0;
    virtual int64_t LSeek(int64_t offset, int32_t origin) = 0;
    virtual bool ChangeSize(int32_t newSize) = 0;
    virtual int32_t CopyFromStream(GFile* source, int32_t count) = 0;
    virtual bool Close() = 0;

    enum
    {
        SEEK_FROM_START = 0,
        SEEK_FROM_CURRENT = 1,
        SEEK_FROM_END = 2
    };
};

// Colour transform: c' = c x multiply + add per channel; adds in 0 to 255 units.
struct GColorTransform
{
    float RMultiply = 1.0f, RAdd = 0.0f;
    float GMultiply = 1.0f, GAdd = 0.0f;
    float BMultiply = 1.0f, BAdd = 0.0f;
    float AMultiply = 1.0f, AAdd = 0.0f;
};

// What a renderer reports it can do.
struct GRendererCaps
{
    uint32_t CapBits = 0;
    uint32_t VertexFormats = 0;
    uint32_t BlendModes = 0;
    uint32_t MaxTextureSize = 0;
};

// A bitmap fill: the texture, the matrix from shape to texel coordinates,
// and how it is sampled.
struct GBitmapFill
{
    enum
    {
        WRAP_REPEAT = 0,
        WRAP_CLAMP = 1
    };
    enum
    {
        SAMPLE_POINT = 0,
        SAMPLE_FILTERED = 1
    };

    GTexture* pTexture = nullptr;
    GMatrix2D TextureMatrix;
    int32_t WrapMode = WRAP_REPEAT;
    int32_t SampleMode = SAMPLE_POINT;
};

// One glyph: destination rectangle in the glyph matrix's coordinates, then
// texture rectangle in 0 to 1.
struct GGlyphRecord
{
    float x0, y0, x1, y1;
    float s0, t0, s1, t1;
};
static_assert(sizeof(GGlyphRecord) == 32, "a glyph record is eight floats");

struct GRenderStats
{
    uint32_t Triangles = 0;
    uint32_t Lines = 0;
    uint32_t Primitives = 0;
};

// The blend modes a renderer maps; the others draw as normal.
enum GBlendMode
{
    GBLEND_NONE = 0,
    GBLEND_NORMAL = 1,
    GBLEND_LAYER = 2,
    GBLEND_MULTIPLY = 3,
    GBLEND_LIGHTEN = 5,
    GBLEND_DARKEN = 6,
    GBLEND_ADD = 8,
    GBLEND_SUBTRACT = 9
};

// A coordinate as a signed 16-bit vertex value: rounded toward zero and
// kept within the type (NaN gives the lowest value).
inline int16_t GToVertexCoordinate(double v)
{
    if (!(v > -32768.0))
        return -32768;
    if (v > 32767.0)
        return 32767;
    return (int16_t)v;
}

// Vertex and index format codes.
enum
{
    GVERTEX_XY16I = 1,
    GINDEX_16 = 1
};

// Where a movie is shown, in pixels of a buffer.
struct GViewport
{
    int32_t BufferWidth = 0, BufferHeight = 0;
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    int32_t ScissorLeft = 0, ScissorTop = 0, ScissorWidth = 0, ScissorHeight = 0;
    float Scale = 1.0f, AspectRatio = 1.0f;
    uint32_t Flags = 0;
};

// The renderer interface through which the kit draws a movie frame.
class GRenderer : public GRefCounted
{
public:
    ~GRenderer() override {}
    virtual bool GetCapabilities(GRendererCaps* caps) = 0;
    // A new texture of this renderer, holding the one reference the kit releases.
    virtual GTexture* CreateTexture() = 0;
    // background: ARGB. x0, x1, y0, y1: the movie rectangle the viewport shows.
    virtual void BeginFrame(uint32_t background, const GViewport& viewport, float x0, float x1, float y0,
                            float y1) = 0;
    virtual void EndFrame() = 0;
    virtual void SetShapeTransform(const GMatrix2D& matrix) = 0;
    virtual void SetViewTransform(const GMatrix2D& matrix) = 0;
    virtual void SetColorTransform(const GColorTransform& transform) = 0;
    virtual void PushBlendMode(int32_t mode) = 0;
    virtual void PopBlendMode() = 0;
    // Vertices: two signed 16-bit coordinates each. Indices: 16-bit (format 1).
    virtual void SetVertices(const void* vertices, int32_t count, int32_t format, int32_t reserved) = 0;
    virtual void SetIndices(const void* indices, int32_t count, int32_t format, int32_t reserved) = 0;
    virtual void ReleaseCache(const void* handle) = 0;
    virtual void DrawTriangles(int32_t baseVertex, int32_t minVertexIndex, int32_t vertexCount, int32_t startIndex,
                               int32_t triangleCount) = 0;
    virtual void DrawLines(int32_t baseVertex, int32_t lineCount) = 0;
    virtual void DisableLineStyle() = 0;
    virtual void SetLineColor(uint32_t color) = 0;
    virtual void DisableFillStyle() = 0;
    virtual void SetFillColor(uint32_t color) = 0;
    virtual void SetFillBitmap(const GBitmapFill* fill) = 0;
    virtual void SetFillVertexColors(int32_t fillType, const GBitmapFill* bitmap0, const GBitmapFill* bitmap1,
                                     const GBitmapFill* bitmap2) = 0;
    virtual void DrawGlyphs(const GGlyphRecord* records, int32_t recordCount, int32_t first, int32_t count,
                            GTexture* texture, const GMatrix2D& matrix, uint32_t color) = 0;
    virtual void BeginMask(int32_t mode) = 0;
    virtual void EndMask() = 0;
    virtual void ClearMask() = 0;
    // Copies the counters into stats (when given); reset clears them.
    virtual void GetStatistics(GRenderStats* stats, bool reset) = 0;
};

// One input event for a movie view.
struct GFxEvent
{
    enum Type
    {
        NONE = 0,
        MOUSE_MOVE = 1,
        MOUSE_DOWN = 2,
        MOUSE_UP = 3,
        MOUSE_WHEEL = 4,
        KEY_DOWN = 5,
        KEY_UP = 6
    };
    enum Button
    {
        BUTTON_LEFT = 0,
        BUTTON_RIGHT = 1,
        BUTTON_MIDDLE = 2
    };
    enum Modifier
    {
        MOD_SHIFT = 1 << 0,
        MOD_CTRL = 1 << 1,
        MOD_ALT = 1 << 2,
        MOD_CAPS_LOCK = 1 << 3,
        MOD_NUM_LOCK = 1 << 4,
        MOD_SCROLL_LOCK = 1 << 5
    };

    int32_t EventType = NONE;
    // Mouse: relative to the viewport's top-left corner.
    int32_t X = 0, Y = 0;
    int32_t WheelDelta = 0;
    int32_t MouseButton = BUTTON_LEFT;
    // Keys: Windows virtual-key code and the character byte.
    uint32_t KeyCode = 0;
    uint8_t AsciiCode = 0;
    uint32_t Modifiers = 0;
};

// An argument of an invoked movie function.
struct GFxValue
{
    enum Type
    {
        BOOLEAN = 0,
        NUMBER = 1,
        STRING = 2
    };

    int32_t ValueType = NUMBER;
    bool BooleanValue = false;
    double NumberValue = 0.0;
    // Not owned.
    const char* StringValue = nullptr;

    static GFxValue Boolean(bool value)
    {
        GFxValue v;
        v.ValueType = BOOLEAN;
        v.BooleanValue = value;
        return v;
    }
    static GFxValue Number(double value)
    {
        GFxValue v;
        v.NumberValue = value;
        return v;
    }
    static GFxValue String(const char* value)
    {
        GFxValue v;
        v.ValueType = STRING;
        v.StringValue = value;
        return v;
    }
};

// A movie's fscommand: the view, the command text and the argument text.
typedef void (*GFxFSCommandHandler)(GFxMovieView* view, const char* command, const char* arguments);
// Opens a file for the kit: a file holding the one reference the kit
// releases, or null.
typedef GFile* (*GFxFileOpenCallback)(const char* path);
