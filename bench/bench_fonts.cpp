// System fonts: VeD3DX10Font::RenderText of a word-wrapped line (five
// DrawText calls) into a 640 by 360 target, and font creation with the first
// DrawText of the printable ASCII characters (on both sides). bench_fonts holds the Velko
// sides; bench_fonts_peers (VE_BENCH_PEERS) the peers: the same work on
// fontconfig, FreeType and raw OpenGL 4.5 on a surfaceless EGL context.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{

const char kLine[] = "The quick brown fox jumps over the lazy dog twice";  // 48 characters
const int kWidth = 640, kHeight = 360;
const unsigned kPixelHeight = 20;

// Codes 32 to 126 make 95 characters, starting with the space; 127 is a control character and is
// left out.
std::string Printable()
{
    std::string text;
    for (char c = 32; c < 127; ++c)
        text += c;
    return text;
}

} // namespace

#ifndef VE_BENCH_PEERS

#include <d3d10.h>
#include <d3dx10.h>

#include "bench_effect_util.h"
#include "graphics/D3D10/VeD3D10Device.h"
#include "graphics/VeRenderManager.h"
#include "overlays/D3D10/VeD3DX10Font.h"

// The one GL function used on this side, declared directly instead of through a GL header.
extern "C" void glFinish(void);

namespace
{

// The engine's device on the windowless context with a bound 640 x 360 target.
struct Target
{
    Target()
    {
        StartDeviceWithTarget(kWidth, kHeight);
        VeRenderManager::GetRef()->Viewport(0, 0, kWidth, kHeight);
    }
};

// The first call starts the device and later calls reuse it. It has to come before a font is
// created or the device is fetched.
Target& TheTarget()
{
    static Target target;
    return target;
}

void SystemFontText_Velko(benchmark::State& state)
{
    TheTarget();
    VeD3DX10Font* font = VeD3DX10Font::Create("Arial", kPixelHeight, false, false);
    bool done = font != nullptr;
    for (auto _ : state)
    {
        // A single failed call leaves done false for good, and the test of font keeps a failed
        // creation from being dereferenced.
        done &= font && font->RenderText(10, 10, 300, 200, kLine, VeVector4(1, 1, 1, 1));
        // Waits for the drawing to complete, so that the time includes its execution and not just
        // its submission.
        glFinish();
    }
    delete font;
    state.counters["done"] = done;
}
BENCHMARK(SystemFontText_Velko)->Name("SystemFontText/Velko")->Unit(benchmark::kMicrosecond);

void SystemFontCreate_Velko(benchmark::State& state)
{
    TheTarget();
    const std::string text = Printable();
    bool done = true;
    for (auto _ : state)
    {
        ID3DX10Font* font = nullptr;
        D3DX10CreateFont(VeD3D10Device::GetDevice(), kPixelHeight, 0, 0, 1, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Arial", &font);
        RECT rect = {0, 0, kWidth, kHeight};
        // The -1 marks the text as null-terminated. DrawText returns the text height, or 0 on
        // failure, hence the comparison. Without DT_WORDBREAK the text is not wrapped.
        done &= font && font->DrawText(nullptr, text.c_str(), -1, &rect, DT_LEFT, D3DXCOLOR(1, 1, 1, 1)) > 0;
        glFinish();
        // Released inside the loop, so the measured time includes destroying the font; the peer
        // deletes its font there too.
        if (font)
            font->Release();
    }
    state.counters["done"] = done;
}
BENCHMARK(SystemFontCreate_Velko)->Name("SystemFontCreate/Velko")->Unit(benchmark::kMicrosecond);

} // namespace

#else

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <memory>

#include "gl_peer_util.h"

namespace
{

// A surfaceless GL 4.5 core context with a 640 x 360 RGBA8 framebuffer.
struct PeerContext
{
    // ok is declared before target, so the context exists before the framebuffer is made. If the
    // context fails, target stays null and the benchmarks report done as 0.
    PeerContext() : ok(MakeSurfacelessGLContext())
    {
        if (ok)
            target.reset(new GLTarget(kWidth, kHeight));
    }
    bool ok;
    std::unique_ptr<GLTarget> target;
};

PeerContext& Context()
{
    static PeerContext context;
    return context;
}

// Maps pixels with the origin at the top left to clip space: (0, 0) becomes (-1, 1) and (640, 360)
// becomes (1, -1). The 320 and 180 are half of kWidth and kHeight and must change with them.
const char* kVS = "#version 450\nlayout(location=0) in vec4 c; out vec2 t;\n"
                  "void main(){ t = c.zw; gl_Position = vec4(c.x/320.0-1.0, 1.0-c.y/180.0, 0, 1); }\n";
// Texture coordinates are whole texels, fetched without filtering. The red channel holds the
// glyph's coverage and scales the alpha.
const char* kFS = "#version 450\nlayout(location=1) uniform vec4 color; layout(binding=0) uniform sampler2D a;\n"
                  "in vec2 t; out vec4 o; void main(){ o = vec4(color.rgb, color.a * texelFetch(a, ivec2(t), 0).r); }\n";

// Asks fontconfig for the file and face index that best match Arial, which may be a substitute
// font. Returns an empty string if there is no match.
std::string MatchFile(int* index)
{
    FcInit();
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, (const FcChar8*)"Arial");
    // Both substitutions have to be applied to the pattern before FcFontMatch for the match to be
    // correct.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    std::string file;
    FcChar8* value = nullptr;
    // The returned string belongs to match, so it is copied into file before match is destroyed.
    if (match && FcPatternGetString(match, FC_FILE, 0, &value) == FcResultMatch)
        file = (const char*)value;
    *index = 0;
    if (match)
        FcPatternGetInteger(match, FC_INDEX, 0, index);
    if (match)
        FcPatternDestroy(match);
    return file;
}

// x, y, w and h locate the bitmap in the atlas. left is its offset from the pen, top its height
// above the baseline and advance the pen's step, in whole pixels.
struct PeerGlyph
{
    int x = 0, y = 0, w = 0, h = 0, left = 0, top = 0, advance = 0;
};

// Face, size and the printable glyphs rendered into one R8 texture.
struct PeerFont
{
    explicit PeerFont(FT_Library library)
    {
        int index = 0;
        std::string file = MatchFile(&index);
        // On failure the glyphs keep zero sizes and texture stays 0, so Quads emits nothing and
        // the destructor has no texture to delete.
        if (FT_New_Face(library, file.c_str(), index, &face) != 0)
            return;
        FT_Size_RequestRec request = {};
        // Scales the font so that ascender plus descender depth, not the em square, equals the
        // requested height. FreeType takes it in 1/64 pixel: 20 * 64 = 1280.
        request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
        request.height = kPixelHeight * 64;
        FT_Request_Size(face, &request);
        ascender = (int)std::lround(face->size->metrics.ascender / 64.0);
        const int atlasWidth = 256;
        std::vector<unsigned char> atlas(atlasWidth * 256);
        int x = 0, y = 0, row = 0;
        for (int c = 32; c < 127; ++c)
        {
            // FreeType reuses one glyph slot per face, so the metrics and the bitmap are copied
            // out before the next load overwrites them.
            FT_Load_Char(face, c, FT_LOAD_RENDER);
            const FT_Bitmap& b = face->glyph->bitmap;
            PeerGlyph& g = glyphs[c];
            g.w = (int)b.width;
            g.h = (int)b.rows;
            g.left = face->glyph->bitmap_left;
            g.top = face->glyph->bitmap_top;
            g.advance = (int)std::lround(face->glyph->advance.x / 64.0);
            // Starts a new atlas row when the glyph and its gap do not fit: x = 245 with w = 11
            // gives 257 > 256. y then moves down by the tallest glyph of the old row plus one.
            if (x + g.w + 1 > atlasWidth)
            {
                x = 0;
                y += row;
                row = 0;
            }
            g.x = x;
            g.y = y;
            // Copied row by row because the bitmap's pitch can differ from both its width and the
            // atlas width.
            for (int r = 0; r < g.h; ++r)
                memcpy(&atlas[(y + r) * atlasWidth + x], b.buffer + r * b.pitch, (size_t)g.w);
            x += g.w + 1;
            row = std::max(row, g.h + 1);
        }
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, 1, GL_R8, atlasWidth, 256);
        // The atlas rows have no padding. A width of 256 would also satisfy the default alignment
        // of 4, but another width might not.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTextureSubImage2D(texture, 0, 0, 0, atlasWidth, 256, GL_RED, GL_UNSIGNED_BYTE, atlas.data());
    }
    // Needs the GL context current and the FreeType library still open, so the callers delete the
    // font before FT_Done_FreeType, which would otherwise free the face first.
    ~PeerFont()
    {
        if (texture)
            glDeleteTextures(1, &texture);
        if (face)
            FT_Done_Face(face);
    }
    FT_Face face = nullptr;
    PeerGlyph glyphs[128];
    GLuint texture = 0;
    int ascender = 0;
};

// Greedy word wrap from the advances, as the layer does.
void Quads(const PeerFont& font, const char* text, int left, int top, int width, std::vector<float>& out)
{
    const size_t length = strlen(text);
    std::vector<std::pair<size_t, size_t>> lines;
    size_t lineBegin = 0, at = 0;
    int lineWidth = 0;
    while (at < length)
    {
        size_t end = at;
        int word = 0;
        while (end < length && text[end] != ' ')
            word += font.glyphs[(int)text[end++]].advance;
        // A space counts towards the width only between words, not before the first word of a
        // line.
        const int space = at > lineBegin ? font.glyphs[' '].advance : 0;
        // With width 300, a line of 290, a space of 5 and a word of 30 make 325, so the word
        // starts a new line of width 30. A first word wider than the limit stays whole on its
        // line.
        if (at > lineBegin && lineWidth + space + word > width)
        {
            // The range excludes its end, so at - 1 drops the space before the moved word.
            lines.push_back({lineBegin, at - 1});
            lineBegin = at;
            lineWidth = word;
        }
        else
            lineWidth += space + word;
        at = end < length ? end + 1 : end;
    }
    // Closes the last line; empty text gives one empty line and no quads.
    lines.push_back({lineBegin, length});
    for (size_t l = 0; l < lines.size(); ++l)
    {
        int x = left;
        // Lines are kPixelHeight apart. With top 11 and an ascender of 18, the second baseline is
        // at 11 + 20 + 18 = 49.
        const int baseline = top + (int)l * (int)kPixelHeight + font.ascender;
        for (size_t k = lines[l].first; k < lines[l].second; ++k)
        {
            const PeerGlyph& g = font.glyphs[(int)text[k]];
            // A space has no bitmap and just moves the pen.
            if (g.w > 0 && g.h > 0)
            {
                const float x0 = (float)(x + g.left), y0 = (float)(baseline - g.top), x1 = x0 + g.w, y1 = y0 + g.h;
                const float u0 = (float)g.x, v0 = (float)g.y, u1 = u0 + g.w, v1 = v0 + g.h;
                // Two triangles of three (x, y, u, v) vertices: 24 floats, or 96 bytes per glyph.
                const float quad[24] = {x0, y0, u0, v0, x1, y0, u1, v0, x0, y1, u0, v1,
                                        x1, y0, u1, v0, x1, y1, u1, v1, x0, y1, u0, v1};
                out.insert(out.end(), quad, quad + 24);
            }
            x += g.advance;
        }
    }
}

// The text program with its vertex array and a 64 KiB vertex buffer of
// (x, y, u, v) quads, blended over the target.
struct TextPipeline
{
    TextPipeline() : program(LinkGLProgram(kVS, kFS))
    {
        glCreateVertexArrays(1, &vao);
        glCreateBuffers(1, &buffer);
        // Immutable storage accepts glNamedBufferSubData only with this flag. At 96 bytes per
        // glyph the buffer holds 682 glyphs; a longer text needs a larger one.
        glNamedBufferStorage(buffer, 1 << 16, nullptr, GL_DYNAMIC_STORAGE_BIT);
        GLFloatAttribute(vao, 0, 4, 0);
        glVertexArrayVertexBuffer(vao, 0, buffer, 0, 16);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    ~TextPipeline()
    {
        glDeleteBuffers(1, &buffer);
        glDeleteVertexArrays(1, &vao);
        glDeleteProgram(program);
    }
    GLuint program, vao = 0, buffer = 0;
};

void SystemFontText_Peer(benchmark::State& state)
{
    // Comes first because the font's texture and the pipeline's objects need a current context.
    PeerContext& context = Context();
    FT_Library library;
    FT_Init_FreeType(&library);
    PeerFont* font = new PeerFont(library);
    TextPipeline pipeline;
    const GLuint program = pipeline.program, vao = pipeline.vao, buffer = pipeline.buffer;
    glEnable(GL_SCISSOR_TEST);
    glScissor(10, 10, 302, 202);
    std::vector<float> vertices;
    // Four one-pixel neighbours of (1, 1), then (1, 1) itself. The centre must stay last, as it is
    // drawn white over the four black copies that form its outline.
    static const int offsets[5][2] = {{0, 1}, {2, 1}, {1, 0}, {1, 2}, {1, 1}};
    for (auto _ : state)
    {
        glUseProgram(program);
        glBindVertexArray(vao);
        glBindTextureUnit(0, font->texture);
        for (const auto& offset : offsets)
        {
            vertices.clear();
            Quads(*font, kLine, 10 + offset[0], 10 + offset[1], 300, vertices);
            // The same buffer is refilled between draws. GL runs commands in order, so each draw
            // sees its own copy's vertices.
            glNamedBufferSubData(buffer, 0, (GLsizeiptr)(vertices.size() * 4), vertices.data());
            const bool coloured = &offset == &offsets[4];
            glProgramUniform4f(program, 1, coloured ? 1.0f : 0.0f, coloured ? 1.0f : 0.0f, coloured ? 1.0f : 0.0f, 1);
            glDrawArrays(GL_TRIANGLES, 0, (GLsizei)(vertices.size() / 4));
        }
        glFinish();
    }
    state.counters["done"] = context.ok && font->face != nullptr;
    delete font;
    FT_Done_FreeType(library);
}
BENCHMARK(SystemFontText_Peer)->Name("SystemFontText/Peer")->Unit(benchmark::kMicrosecond);

void SystemFontCreate_Peer(benchmark::State& state)
{
    PeerContext& context = Context();
    FT_Library library;
    FT_Init_FreeType(&library);
    bool done = context.ok;
    // The program and buffers stand before the loop, as the device's do on
    // the Velko side; each font then draws the printable characters once.
    const std::string text = Printable();
    TextPipeline pipeline;
    const GLuint program = pipeline.program, vao = pipeline.vao, buffer = pipeline.buffer;
    std::vector<float> vertices;
    for (auto _ : state)
    {
        // A new font per iteration, so loading the face, rasterising the glyphs and uploading the
        // atlas are timed.
        PeerFont* font = new PeerFont(library);
        done &= font->face != nullptr;
        vertices.clear();
        // After the leading space the printable characters form one unbroken word, which the wrap
        // may move to a second line but does not split.
        Quads(*font, text.c_str(), 0, 0, kWidth, vertices);
        done &= !vertices.empty();
        glUseProgram(program);
        glBindVertexArray(vao);
        glBindTextureUnit(0, font->texture);
        glNamedBufferSubData(buffer, 0, (GLsizeiptr)(vertices.size() * 4), vertices.data());
        glProgramUniform4f(program, 1, 1, 1, 1, 1);
        glDrawArrays(GL_TRIANGLES, 0, (GLsizei)(vertices.size() / 4));
        glFinish();
        delete font;
    }
    FT_Done_FreeType(library);
    state.counters["done"] = done;
}
BENCHMARK(SystemFontCreate_Peer)->Name("SystemFontCreate/Peer")->Unit(benchmark::kMicrosecond);

} // namespace

#endif
