// The movie player's tests: a renderer that writes down every slot call, a
// callback serving files from memory or disk, and the layer's sink captured.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gfx_hooks.h"
#include "gfx_player.h"

namespace gfx_test {

// A file over a copy of some bytes.
class MemoryFile : public GFile
{
public:
    // The path is copied too, because GetFilePath hands out a pointer into m_path that has to stay
    // good as long as the file lives.
    MemoryFile(const std::string& path, const std::string& bytes) : m_path(path), m_bytes(bytes) {}
    const char* GetFilePath() override { return m_path.c_str(); }
    bool IsValid() override { return true; }
    bool IsWritable() override { return false; }
    int32_t Tell() override { return m_at; }
    int64_t LTell() override { return m_at; }
    int32_t GetLength() override { return (int32_t)m_bytes.size(); }
    int64_t LGetLength() override { return (int64_t)m_bytes.size(); }
    int32_t GetErrorCode() override { return 0; }
    int32_t Write(const void*, int32_t) override { return -1; }
    int32_t Read(void* out, int32_t count) override
    {
        // Takes the smaller of the request and what is left: with 10 bytes, position 8 and count 5
        // it reads 2. At the end, or for a negative count, n is not positive and the position
        // stays.
        const int32_t n = count < (int32_t)m_bytes.size() - m_at ? count : (int32_t)m_bytes.size() - m_at;
        if (n <= 0)
            return 0;
        memcpy(out, m_bytes.data() + m_at, (size_t)n);
        m_at += n;
        return n;
    }
    int32_t SkipBytes(int32_t) override { return 0; }
    int32_t BytesAvailable() override { return (int32_t)m_bytes.size() - m_at; }
    bool Flush() override { return true; }
    int32_t Seek(int32_t offset, int32_t origin) override { return (int32_t)LSeek(offset, origin); }
    int64_t LSeek(int64_t offset, int32_t origin) override
    {
        // Moves only for origin 0, counted from the start, and the offset may equal the size,
        // which is the end. Other requests leave the position alone, and the caller learns that
        // from the returned value.
        if (origin == 0 && offset >= 0 && offset <= (int64_t)m_bytes.size())
            m_at = (int32_t)offset;
        return m_at;
    }
    bool ChangeSize(int32_t) override { return false; }
    int32_t CopyFromStream(GFile*, int32_t) override { return -1; }
    bool Close() override { return true; }

private:
    std::string m_path, m_bytes;
    int32_t m_at = 0;
};

// Texts served by path; a path not served is read from disk.
inline std::map<std::string, std::string>& Served()
{
    // A static in an inline function is one map for the whole program, so an entry stays for later
    // tests until someone erases it.
    static std::map<std::string, std::string> files;
    return files;
}

// A served text wins over a file on disk with the same path. The caller owns the returned file;
// null means the path is neither served nor can be opened.
inline GFile* OpenServed(const char* path)
{
    auto it = Served().find(path);
    if (it != Served().end())
        return new MemoryFile(path, it->second);
    FILE* f = fopen(path, "rb");
    if (!f)
        return nullptr;
    std::string bytes;
    char buffer[4096];
    size_t n;
    // The last chunk is usually short, so n bytes are appended and not the whole buffer: 5000
    // bytes arrive as 4096 and then 904.
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    fclose(f);
    return new MemoryFile(path, bytes);
}

// Every line of the layer's sink while it lives.
struct SinkCapture
{
    // The sink keeps this object's address, so the object must stay in place. Its end sets the
    // sink to none and does not restore an earlier one, so captures must not be nested.
    SinkCapture() { GfxHooks::SetLogSink(&SinkCapture::Take, this); }
    ~SinkCapture() { GfxHooks::SetLogSink(nullptr, nullptr); }
    // Static because the sink is a plain function pointer; user carries the object. The text is
    // copied into lines during the call.
    static void Take(int, const char* text, void* user) { static_cast<SinkCapture*>(user)->lines.push_back(text); }
    std::vector<std::string> lines;
};

// Keeps the format, size and pixels given to InitFromImage, and counts itself in a counter owned
// by its renderer. The destructor writes to that counter, so the renderer must outlive its
// textures.
class RecordedTexture : public GTexture
{
public:
    explicit RecordedTexture(GRenderer* r, int* live) : m_renderer(r), m_live(live) { ++*m_live; }
    ~RecordedTexture() override { --*m_live; }
    bool InitFromImage(const GImage* image, uint32_t, uint32_t) override
    {
        format = image->Format;
        width = image->Width;
        height = image->Height;
        const uint32_t bpp = GImage::BytesPerPixel(format);
        // Goes row by row because Pitch can be wider than the pixels: at width 3, 4 bytes a pixel
        // and Pitch 16, it takes 12 bytes and skips 4. pixels ends up without padding.
        for (uint32_t y = 0; y < height; ++y)
            pixels.append((const char*)image->pData + y * image->Pitch, width * bpp);
        return true;
    }
    bool InitTextureFromFile(const char*, int32_t, int32_t) override { return false; }
    GRenderer* GetRenderer() const override { return m_renderer; }
    bool IsDataValid() const override { return true; }
    uint32_t GetUserData() const override { return 0; }
    void SetUserData(uint32_t) override {}
    void AddUser(void*) override {}
    void RemoveUser(void*) override {}

    int format = 0;
    uint32_t width = 0, height = 0;
    std::string pixels;

private:
    GRenderer* m_renderer;
    int* m_live;
};

// Writes down every call as one line of text.
class RecordingRenderer : public GRenderer
{
public:
    std::vector<std::string> calls;
    std::vector<RecordedTexture*> textures;  // made, in order (not owned)
    // One batch for each DrawGlyphs call, since the line in calls gives the number of glyphs but
    // not the records.
    std::vector<std::vector<GGlyphRecord>> glyphBatches;
    // Raised by the texture's constructor and lowered by its destructor, so 0 means that all
    // textures made here are gone.
    int liveTextures = 0;

    bool GetCapabilities(GRendererCaps* caps) override
    {
        caps->MaxTextureSize = 2048;
        return true;
    }
    GTexture* CreateTexture() override
    {
        RecordedTexture* t = new RecordedTexture(this, &liveTextures);
        // The address stays in the list after the texture is deleted, so read through an entry
        // only while its texture is alive.
        textures.push_back(t);
        Add("CreateTexture");
        return t;
    }
    void BeginFrame(uint32_t background, const GViewport& vp, float x0, float x1, float y0, float y1) override
    {
        Add(Format("BeginFrame %08X %d %d %g %g %g %g", background, vp.Width, vp.Height, x0, x1, y0, y1));
    }
    void EndFrame() override { Add("EndFrame"); }
    void SetShapeTransform(const GMatrix2D& m) override
    {
        Add(Format("SetShapeTransform %g %g %g %g %g %g", m.m00, m.m01, m.m02, m.m10, m.m11, m.m12));
    }
    // The matrix is not written down, so a changed view transform does not show in the line.
    void SetViewTransform(const GMatrix2D&) override { Add("SetViewTransform"); }
    void SetColorTransform(const GColorTransform& t) override
    {
        Add(Format("SetColorTransform %g %g %g %g %g %g %g %g", t.RMultiply, t.RAdd, t.GMultiply, t.GAdd, t.BMultiply,
                   t.BAdd, t.AMultiply, t.AAdd));
    }
    void PushBlendMode(int32_t mode) override { Add(Format("PushBlendMode %d", mode)); }
    void PopBlendMode() override { Add("PopBlendMode"); }
    void SetVertices(const void* v, int32_t count, int32_t format, int32_t) override
    {
        std::string text = Format("SetVertices %d %d", count, format);
        // A vertex is a pair of 16-bit numbers, so a count of 4 prints 8 values.
        for (int i = 0; i < 2 * count; ++i)
            text += Format(" %d", ((const int16_t*)v)[i]);
        Add(text);
    }
    void SetIndices(const void* v, int32_t count, int32_t format, int32_t) override
    {
        std::string text = Format("SetIndices %d %d", count, format);
        for (int i = 0; i < count; ++i)
            text += Format(" %d", ((const uint16_t*)v)[i]);
        Add(text);
    }
    // Leaves no line in calls, and neither do GetCapabilities, SetFillVertexColors, the mask calls
    // and GetStatistics, so lists of expected calls must not name them.
    void ReleaseCache(const void*) override {}
    void DrawTriangles(int32_t b, int32_t m, int32_t n, int32_t s, int32_t t) override
    {
        Add(Format("DrawTriangles %d %d %d %d %d", b, m, n, s, t));
    }
    void DrawLines(int32_t b, int32_t n) override { Add(Format("DrawLines %d %d", b, n)); }
    void DisableLineStyle() override { Add("DisableLineStyle"); }
    void SetLineColor(uint32_t c) override { Add(Format("SetLineColor %08X", c)); }
    void DisableFillStyle() override { Add("DisableFillStyle"); }
    void SetFillColor(uint32_t c) override { Add(Format("SetFillColor %08X", c)); }
    void SetFillBitmap(const GBitmapFill* f) override
    {
        // The texture is written as its place in textures and not as an address, which keeps the
        // line the same from run to run.
        const GMatrix2D& m = f->TextureMatrix;
        Add(Format("SetFillBitmap %d %g %g %g %g %g %g %d %d", Index(f->pTexture), m.m00, m.m01, m.m02, m.m10, m.m11,
                   m.m12, f->WrapMode, f->SampleMode));
    }
    void SetFillVertexColors(int32_t, const GBitmapFill*, const GBitmapFill*, const GBitmapFill*) override {}
    void DrawGlyphs(const GGlyphRecord* records, int32_t, int32_t first, int32_t count, GTexture* texture,
                    const GMatrix2D& m, uint32_t color) override
    {
        // Copies the records, which belong to the caller: first 2 and count 3 keep records 2, 3
        // and 4.
        glyphBatches.emplace_back(records + first, records + first + count);
        // m01 and m10 are not part of the line.
        Add(Format("DrawGlyphs %d %d %g %g %g %g %08X", count, Index(texture), m.m00, m.m02, m.m11, m.m12, color));
    }
    void BeginMask(int32_t) override {}
    void EndMask() override {}
    void ClearMask() override {}
    void GetStatistics(GRenderStats*, bool) override {}

private:
    void Add(const std::string& call) { calls.push_back(call); }
    // Gives -1 for null or for a texture this renderer did not make.
    int Index(const GTexture* t) const
    {
        for (size_t i = 0; i < textures.size(); ++i)
            if (textures[i] == t)
                return (int)i;
        return -1;
    }
    // The attribute lets the compiler check the arguments against the format. Its positions 1 and
    // 2 hold because the method is static; a hidden this would shift them by one.
    static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)))
    {
        // Text beyond 4095 characters is cut. The long vertex and index lists are appended piece
        // by piece outside this buffer, so the limit does not touch them.
        char buffer[4096];
        va_list args;
        va_start(args, format);
        vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        return buffer;
    }
};

}  // namespace gfx_test
