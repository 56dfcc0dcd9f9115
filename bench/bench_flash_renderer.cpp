// The movie renderer into a 640 x 360 target, then a wait for the GPU.
// FlashRects: 1,000 rectangles of their own colours per frame, each
// uploaded and drawn on its own (four vertices, six indices, one draw)
// through the renderer's slots in the kit's order, against raw OpenGL 4.5
// doing the same shading (an ivec2 attribute, a matrix and a colour
// uniform), the same ring rule (buffers sized by the first upload, appended
// with unsynchronised maps and orphaned when full) and one
// glDrawElementsBaseVertex per rectangle. FlashGlyphs: one batch of 2,000
// glyphs against the same 12,000 vertices written into one buffer and drawn
// with one call. One frame per iteration.
#include <benchmark/benchmark.h>
#include <d3d10.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EffectManager/VeEffectManager.h"
#include "bench_effect_util.h"
#include "gl_peer_util.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeGPUTexture.h"
#include "graphics/VeRenderManager.h"
#include "overlays/VeFlashRenderer.h"
#include "overlays/VeFlashTexture.h"

namespace {

const int kWidth = 640, kHeight = 360, kRects = 1000, kGlyphs = 2000;

uint32_t RectColor(int i)
{
    // The product wraps at 2^32, the shift keeps its upper 24 bits as the colour, and the top byte
    // is set to FF for full opacity. For i = 1 the product is 0x9E3779B1 and the result
    // 0xFF9E3779.
    return 0xFF000000u | (uint32_t)(i * 2654435761u >> 8 & 0xFFFFFF);
}
void RectVertices(int i, int16_t v[8])
{
    // The remainders by 620 and 340 keep each 20 x 20 square inside the target. For i = 20, 740 %
    // 620 = 120 and 1060 % 340 = 40, so the corners run from (120, 40) to (140, 60).
    const int16_t x = (int16_t)(i * 37 % (kWidth - 20)), y = (int16_t)(i * 53 % (kHeight - 20));
    const int16_t corners[8] = {x, y, (int16_t)(x + 20), y, x, (int16_t)(y + 20), (int16_t)(x + 20), (int16_t)(y + 20)};
    memcpy(v, corners, sizeof(corners));
}
// The corners come as top left, top right, bottom left, bottom right, so the two triangles share
// the edge from 1 to 2. They wind in opposite directions, so back-face culling would drop one of
// them.
const uint16_t kRectIndices[6] = {0, 1, 2, 1, 2, 3};

// Lays the glyphs out in 80 columns of 8 pixels, which fill the width of 640, and 25 rows of 14,
// which take 350 of the 360 lines. Glyph 85 covers (40, 14) to (48, 28). Each one shows the whole
// texture.
std::vector<GGlyphRecord> Glyphs()
{
    std::vector<GGlyphRecord> glyphs;
    for (int i = 0; i < kGlyphs; ++i)
    {
        const float x = (float)(i % 80 * 8), y = (float)(i / 80 * 14);
        glyphs.push_back({x, y, x + 8, y + 14, 0, 0, 1, 1});
    }
    return glyphs;
}
std::vector<uint8_t> GlyphAlpha()
{
    // Because 7 is odd, the 256 texels take each value from 0 to 255 exactly once.
    std::vector<uint8_t> alpha(16 * 16);
    for (size_t i = 0; i < alpha.size(); ++i)
        alpha[i] = (uint8_t)((i * 7) & 0xFF);
    return alpha;
}

// The device, the resource manager, the effect manager over the demo's
// effects and a temporary default effect, and a colour target with a
// depth-stencil buffer.
struct VelkoScene
{
    VelkoScene()
    {
        // The device comes first and the renderer last, once the effects are loaded and the target
        // is bound.
        StartDevice();
        dir = StartEffectsWithDefault(VELKO_DEMO_EFFECTS);
        color = BindRenderTarget(kWidth, kHeight, &depth);
        renderer = new VeFlashRenderer();
    }
    ~VelkoScene()
    {
        // The renderer and both textures must go before the device. The pointers are cleared by
        // hand because members are destroyed only after this body, when the device would already
        // be shut down.
        renderer->Release();
        VeRenderManager::GetRef()->SetRenderTargets(0, nullptr, VeGPUDepthStencilResourceViewPtr());
        color = VeGPUTexture2DArrayPtr();
        depth = VeGPUTexture2DArrayPtr();
        ShutDownEffectsAndDevice();
        RemoveTempDir(dir);
    }
    void BeginFrame()
    {
        // Viewport and buffer have the same size, and the movie's rectangle is 0 to 640 by 0 to
        // 360, so one movie unit is one pixel.
        GViewport vp;
        vp.BufferWidth = vp.Width = kWidth;
        vp.BufferHeight = vp.Height = kHeight;
        renderer->BeginFrame(0, vp, 0, kWidth, 0, kHeight);
    }

    std::string dir;
    VeGPUTexture2DArrayPtr color, depth;
    VeFlashRenderer* renderer = nullptr;
};

void FlashRects_Velko(benchmark::State& state)
{
    VelkoScene scene;
    // Returning here is enough, as the destructor of scene takes everything down.
    if (!scene.renderer->IsEffectReady())
    {
        state.SkipWithError("no UI effect");
        return;
    }
    VeFlashRenderer* r = scene.renderer;
    int16_t v[8];
    for (auto _ : state)
    {
        scene.BeginFrame();
        for (int i = 0; i < kRects; ++i)
        {
            RectVertices(i, v);
            r->SetVertices(v, 4, GVERTEX_XY16I, 0);
            r->SetIndices(kRectIndices, 6, GINDEX_16, 0);
            r->SetFillColor(RectColor(i));
            // Draws the four vertices just set as two triangles, which use up the six indices.
            r->DrawTriangles(0, 0, 4, 0, 2);
        }
        r->EndFrame();
        // Waits until the GPU has drawn the frame, so that the time covers the rendering and not
        // just the issuing of commands.
        glFinish();
        VeRenderManager::GetRef()->GetFrameStats()->Clear();
    }
    state.SetItemsProcessed(state.iterations() * kRects);
}
BENCHMARK(FlashRects_Velko)->Name("FlashRects/Velko")->Unit(benchmark::kMillisecond);

void FlashGlyphs_Velko(benchmark::State& state)
{
    VelkoScene scene;
    if (!scene.renderer->IsEffectReady())
    {
        state.SkipWithError("no UI effect");
        return;
    }
    const std::vector<uint8_t> alpha = GlyphAlpha();
    GImage image;
    image.Format = GImage::FORMAT_A8;
    // The format has one byte per texel, so the pitch equals the width.
    image.Width = image.Height = image.Pitch = 16;
    image.pData = alpha.data();
    GTexture* texture = scene.renderer->CreateTexture();
    // Uploaded once before the loop, so the frames time the drawing alone.
    texture->InitFromImage(&image, 0, 0);
    const std::vector<GGlyphRecord> glyphs = Glyphs();
    for (auto _ : state)
    {
        scene.BeginFrame();
        scene.renderer->DrawGlyphs(glyphs.data(), kGlyphs, 0, kGlyphs, texture, GMatrix2D(), 0xFFFFFFFF);
        scene.renderer->EndFrame();
        glFinish();
        VeRenderManager::GetRef()->GetFrameStats()->Clear();
    }
    // Released while scene still exists, because its destructor shuts down the device.
    texture->Release();
    state.SetItemsProcessed(state.iterations() * kGlyphs);
}
BENCHMARK(FlashGlyphs_Velko)->Name("FlashGlyphs/Velko")->Unit(benchmark::kMillisecond);

// The movie-to-clip matrix of a full-target frame, column-major.
void ViewMatrix(float m[16])
{
    // Maps x from 0..640 to -1..1 and y from 0..360 to 1..-1; the negative scale puts the origin
    // at the top left. Being column-major, the matrix has its translation (-1, 1) in the last four
    // values.
    const float sx = 2.0f / kWidth, sy = -2.0f / kHeight;
    const float values[16] = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    memcpy(m, values, sizeof(values));
}

// A target of the benchmark's size with a depth-stencil buffer, bound, with
// normal alpha blending.
struct PeerTarget : GLTarget
{
    PeerTarget() : GLTarget(kWidth, kHeight, true)
    {
        // The tests are switched off so that nothing discards the rectangles or glyphs, and
        // culling too because the two triangles of a rectangle wind in opposite directions.
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        // Alpha has its own factors, so coverage accumulates in the target: a source alpha of 0.5
        // over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
};

// A buffer used as a ring: sized by the first upload, appended with
// unsynchronised maps, orphaned when full.
struct PeerRing
{
    ~PeerRing() { glDeleteBuffers(1, &buffer); }
    // The element at which the data now starts.
    GLint Upload(const void* data, GLsizeiptr count, GLsizeiptr size, GLsizeiptr growth)
    {
        // Makes the buffer on the first upload, or anew when a single upload exceeds the whole
        // capacity. Deleting the name 0 on the first call does nothing in OpenGL.
        if (!buffer || capacity < count)
        {
            glDeleteBuffers(1, &buffer);
            glCreateBuffers(1, &buffer);
            // Counted in elements: four vertices with growth 1 give room for 4, six indices with
            // growth 2 give room for 12.
            capacity = count * growth;
            glNamedBufferData(buffer, capacity * size, nullptr, GL_DYNAMIC_DRAW);
            fill = 0;
            // The new buffer has to be attached to the vertex array; the caller does that and
            // clears the flag. Orphaning keeps the buffer's name, so it leaves the flag alone.
            rebound = true;
        }
        GLbitfield access = GL_MAP_WRITE_BIT;
        GLsizeiptr start;
        // With room for 12 indices, uploads of 6 start at 0, then 6, then 0 again, as 12 + 6
        // exceeds 12. The vertex ring holds only one rectangle, so each upload after the first
        // takes this branch.
        if (fill + count > capacity)
        {
            // Invalidating lets the driver supply new storage while earlier draws still read the
            // old, instead of waiting for them.
            access |= GL_MAP_INVALIDATE_BUFFER_BIT;
            start = 0;
            fill = count;
        }
        else
        {
            // Skipping synchronisation is sound because this range has not been written since the
            // buffer was created or last orphaned, so no pending draw reads it.
            access |= GL_MAP_UNSYNCHRONIZED_BIT;
            start = fill;
            fill += count;
        }
        void* p = glMapNamedBufferRange(buffer, start * size, count * size, access);
        if (p)
            memcpy(p, data, (size_t)(count * size));
        // The buffer must be unmapped before a draw can read from it.
        glUnmapNamedBuffer(buffer);
        return (GLint)start;
    }
    GLuint buffer = 0;
    // Both count elements, not bytes. Elements from fill up to capacity are unused since the last
    // orphaning.
    GLsizeiptr capacity = 0, fill = 0;
    bool rebound = false;
};

// The position arrives as integers and is turned into floats in the shader.
const char* const kRectVertex = "#version 450 core\n"
                                "layout(location = 0) in ivec2 p;\n"
                                "layout(location = 0) uniform mat4 transform;\n"
                                "void main() { gl_Position = transform * vec4(vec2(p), 0.0, 1.0); }\n";
const char* const kRectFragment = "#version 450 core\n"
                                  "layout(location = 1) uniform vec4 color;\n"
                                  "layout(location = 0) out vec4 result;\n"
                                  "void main() { result = color; }\n";

void FlashRects_Peer(benchmark::State& state)
{
    StartDevice();
    {
        // The enclosing block makes the target and the rings run their destructors, which call
        // OpenGL, before the device is shut down at the end.
        GLuint program = LinkGLProgram(state, kRectVertex, kRectFragment);
        if (!program)
        {
            // Leaving early skips the shutdown at the end of the function, so it is done here.
            VeD3D10Device::ShutDown();
            return;
        }
        PeerTarget target;
        PeerRing vertices, indices;
        GLuint vao;
        glCreateVertexArrays(1, &vao);
        glEnableVertexArrayAttrib(vao, 0);
        glVertexArrayAttribIFormat(vao, 0, 2, GL_SHORT, 0);
        glVertexArrayAttribBinding(vao, 0, 0);
        glUseProgram(program);
        glBindVertexArray(vao);
        float view[16];
        ViewMatrix(view);
        // Set once, since a uniform stays with its program. The program has to be current when
        // this is called.
        glUniformMatrix4fv(0, 1, GL_FALSE, view);
        int16_t v[8];
        for (auto _ : state)
        {
            for (int i = 0; i < kRects; ++i)
            {
                RectVertices(i, v);
                const GLint base = vertices.Upload(v, 4, 4, 1);
                const GLint first = indices.Upload(kRectIndices, 6, 2, 2);
                // Attaches a buffer only when Upload has made a new one, which here happens on the
                // first rectangle.
                if (vertices.rebound)
                    glVertexArrayVertexBuffer(vao, 0, vertices.buffer, 0, 4);
                if (indices.rebound)
                    glVertexArrayElementBuffer(vao, indices.buffer);
                vertices.rebound = indices.rebound = false;
                float c[4];
                VeFlashRenderer::ColorToFloats(RectColor(i), c);
                glUniform4fv(1, 1, c);
                // The index offset is in bytes, so element 6 becomes 12. The base is added to each
                // index, which lets the same 0 to 3 serve wherever the vertices landed.
                glDrawElementsBaseVertex(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, (const void*)(intptr_t)(first * 2),
                                         base);
            }
            glFinish();
        }
        state.SetItemsProcessed(state.iterations() * kRects);
        glBindVertexArray(0);
        glUseProgram(0);
        glDeleteVertexArrays(1, &vao);
        glDeleteProgram(program);
    }
    VeD3D10Device::ShutDown();
}
BENCHMARK(FlashRects_Peer)->Name("FlashRects/Peer")->Unit(benchmark::kMillisecond);

// One vec4 carries the position in xy and the texture coordinates in zw, so a vertex takes 16
// bytes.
const char* const kGlyphVertex = "#version 450 core\n"
                                 "layout(location = 0) in vec4 p;\n"
                                 "layout(location = 0) uniform mat4 transform;\n"
                                 "layout(location = 0) out vec2 uv;\n"
                                 "void main() { gl_Position = transform * vec4(p.xy, 0.0, 1.0); uv = p.zw; }\n";
// The texture contributes its alpha alone; the colour comes from the uniform.
const char* const kGlyphFragment = "#version 450 core\n"
                                   "layout(location = 1) uniform vec4 color;\n"
                                   "layout(binding = 0) uniform sampler2D glyphs;\n"
                                   "layout(location = 0) in vec2 uv;\n"
                                   "layout(location = 0) out vec4 result;\n"
                                   "void main() { result = vec4(color.rgb, color.a * texture(glyphs, uv).a); }\n";

void FlashGlyphs_Peer(benchmark::State& state)
{
    StartDevice();
    {
        GLuint program = LinkGLProgram(state, kGlyphVertex, kGlyphFragment);
        if (!program)
        {
            VeD3D10Device::ShutDown();
            return;
        }
        PeerTarget target;
        const std::vector<uint8_t> alpha = GlyphAlpha();
        std::vector<uint8_t> rgba;
        // Copies each alpha byte into all four channels, making RGBA texels out of single bytes.
        for (uint8_t a : alpha)
            rgba.insert(rgba.end(), {a, a, a, a});
        GLuint texture, buffer, vao;
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, 1, GL_RGBA8, 16, 16);
        glTextureSubImage2D(texture, 0, 0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glCreateBuffers(1, &buffer);
        // A glyph needs six vertices of 16 bytes, hence 96 bytes, and the whole batch 192,000.
        glNamedBufferData(buffer, kGlyphs * 96, nullptr, GL_DYNAMIC_DRAW);
        glCreateVertexArrays(1, &vao);
        GLFloatAttribute(vao, 0, 4, 0);
        glVertexArrayVertexBuffer(vao, 0, buffer, 0, 16);
        glUseProgram(program);
        glBindVertexArray(vao);
        glBindTextureUnit(0, texture);
        float view[16];
        ViewMatrix(view);
        glUniformMatrix4fv(0, 1, GL_FALSE, view);
        const float white[4] = {1, 1, 1, 1};
        glUniform4fv(1, 1, white);
        const std::vector<GGlyphRecord> glyphs = Glyphs();
        for (auto _ : state)
        {
            // Maps the whole buffer and discards the previous frame's contents, so the loop has to
            // write all the glyphs again.
            float* out = static_cast<float*>(
                glMapNamedBufferRange(buffer, 0, kGlyphs * 96, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT));
            for (const GGlyphRecord& g : glyphs)
            {
                // Two triangles without indices: top left, top right, bottom left, then bottom
                // left, top right, bottom right. The shared corners are written twice.
                const float quad[24] = {g.x0, g.y0, g.s0, g.t0, g.x1, g.y0, g.s1, g.t0, g.x0, g.y1, g.s0, g.t1,
                                        g.x0, g.y1, g.s0, g.t1, g.x1, g.y0, g.s1, g.t0, g.x1, g.y1, g.s1, g.t1};
                memcpy(out, quad, sizeof(quad));
                // Moves on by 24 floats, the 96 bytes of one glyph.
                out += 24;
            }
            glUnmapNamedBuffer(buffer);
            glDrawArrays(GL_TRIANGLES, 0, 6 * kGlyphs);
            glFinish();
        }
        state.SetItemsProcessed(state.iterations() * kGlyphs);
        glBindVertexArray(0);
        glUseProgram(0);
        // These are plain OpenGL names that no destructor frees, so they are deleted here, before
        // the device goes.
        glDeleteVertexArrays(1, &vao);
        glDeleteBuffers(1, &buffer);
        glDeleteTextures(1, &texture);
        glDeleteProgram(program);
    }
    VeD3D10Device::ShutDown();
}
BENCHMARK(FlashGlyphs_Peer)->Name("FlashGlyphs/Peer")->Unit(benchmark::kMillisecond);

}  // namespace
