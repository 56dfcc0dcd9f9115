// One frame of the texture visualizer over 64 textures of 520 x 520 (a size
// square each) into a 1280 x 720 target, then a wait for the GPU: through
// VeTextureVisualizer::DrawFrame with the demo's "Global/gTextureVis.vefx"
// (Velko) against raw OpenGL 4.5 on the layer's context drawing the same
// grid lines, tiles and squares (Peer): the same layout, GLSL forms of the
// effect's shaders, and per line or quad one orphaned write of its corners
// into the position buffer and one draw. Neither side draws text: the
// caption font is made to fail, so the visualizer has none (and the pointer
// is over no tile). "drawn" is 1 when the first tile's middle shows the
// textures' colour; "tiles" counts the tiles drawn.
#include <benchmark/benchmark.h>
#include <d3d10.h>
#include <d3d10_hooks.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EffectManager/VeEffectManager.h"
#include "bench_effect_util.h"
#include "foundation/VeMemoryBuffer.h"
#include "gl_peer_util.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeGPUTexture.h"
#include "graphics/VeRenderManager.h"
#include "overlays/VeTextureVisualizer.h"

namespace
{

const int kWidth = 1280, kHeight = 720;
const int kTextures = 64;
const uint16_t kTextureSize = 520;  // above a megabyte: one size square
// The textures' texel as B, G, R, X bytes.
const uint8_t kTexel[4] = {0xc0, 0x80, 0x30, 0xff};

std::vector<uint8_t> Texels()
{
    std::vector<uint8_t> texels((size_t)kTextureSize * kTextureSize * 4);
    for (size_t i = 0; i < texels.size(); i += 4)
        std::memcpy(&texels[i], kTexel, 4);
    return texels;
}

// Whether an RGBA pixel shows the textures' colour.
bool IsTexel(const uint8_t* rgba)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs((int)rgba[c] - (int)kTexel[2 - c]) > 3)
            return false;
    return true;
}

// The engine's device and effects, a bound 1280 x 720 target, the 64
// textures and the visualizer synchronised with them.
struct VelkoScene
{
    VelkoScene()
    {
        StartDevice();
        dir = StartEffectsWithDefault(VELKO_DEMO_EFFECTS);
        target = BindRenderTarget(kWidth, kHeight);
        VeRenderManager::GetRef()->ViewportAndScissor(0, 0, kWidth, kHeight);
        const std::vector<uint8_t> texels = Texels();
        VeGPUResourceManager* manager = VeGPUResourceManager::GetRef();
        for (int i = 0; i < kTextures; ++i)
        {
            VeCountedPtr<VeMemoryBuffer> data(VeMemoryBuffer::Allocate((int)texels.size()));
            std::memcpy(data->GetData(), texels.data(), texels.size());
            textures.push_back(manager->CreateTexture2DArray(
                VeGPUResource::GPU_RESOURCE_STATIC, VeGPUResource::BIND_SHADER_RESOURCE, 0, VE_FORMAT_B8G8R8X8_UNORM,
                VeGPUTexture::MIP_NONE, 1, kTextureSize, kTextureSize, 1, 1, 0, data));
        }
        // No caption font: the custom font is missing and the system font
        // made to fail.
        VeD3D10Hooks::FailNextCall("D3DX10CreateFont", E_FAIL);
        visualizer = VeTextureVisualizer::GetPtr();
        ok = visualizer->Initialize();
        VeD3D10Hooks::ClearForcedResults();
        visualizer->SyncWithGRM();
    }
    ~VelkoScene()
    {
        VeTextureVisualizer::ShutDown();
        textures.clear();
        VeRenderManager::GetRef()->SetRenderTargets(0, nullptr, VeGPUDepthStencilResourceViewPtr());
        target = VeGPUTexture2DArrayPtr();
        ShutDownEffectsAndDevice();
        RemoveTempDir(dir);
    }
    // The middle of the first tile in pixels, from the top left.
    void FirstTileMiddle(int* x, int* y) const
    {
        const VeTextureVisualizer::Tile& tile = visualizer->GetTiles()[0];
        *x = (int)((tile.x + tile.width / 2) * kWidth);
        *y = (int)((tile.y + tile.height / 2) * kHeight);
    }

    std::string dir;
    VeGPUTexture2DArrayPtr target;
    std::vector<VeGPUTexture2DArrayPtr> textures;
    VeTextureVisualizer* visualizer = nullptr;
    bool ok = false;
};

void TextureVisFrame_Velko(benchmark::State& state)
{
    VelkoScene scene;
    if (!scene.ok)
    {
        state.SkipWithError("the visualizer did not initialise");
        return;
    }
    for (auto _ : state)
    {
        scene.visualizer->DrawFrame();
        glFinish();
    }
    int x = 0, y = 0;
    scene.FirstTileMiddle(&x, &y);
    const std::vector<uint32_t> row = ReadTargetRow(scene.target, (uint32_t)y);
    uint8_t pixel[4] = {0, 0, 0, 0};
    if ((size_t)x < row.size())
        std::memcpy(pixel, &row[x], 4);
    state.counters["drawn"] = IsTexel(pixel);
    state.counters["tiles"] = scene.visualizer->GetTiles().GetCount();
}
BENCHMARK(TextureVisFrame_Velko)->Name("TextureVisFrame/Velko")->Unit(benchmark::kMillisecond);

// The effect's vertex stage and the pixel stages of "Grid", "ConstantColor"
// and "Tex2D" (sampled with the bias fMipBias, shaded as the effect shades).
const char* const kVertexGLSL =
    "#version 450 core\n"
    "layout(location = 0) in vec2 g;\n"
    "layout(location = 1) in vec2 uv;\n"
    "layout(location = 0) uniform float fZoomLevel;\n"
    "layout(location = 1) uniform vec2 vViewPosition;\n"
    "layout(location = 0) out vec2 t;\n"
    "void main()\n"
    "{\n"
    "    float s = exp2(fZoomLevel);\n"
    "    gl_Position = vec4((2.0 * (g.x - vViewPosition.x) - 1.0) * s, -(2.0 * (g.y - vViewPosition.y) - 1.0) * s,\n"
    "                       0.0, 1.0);\n"
    "    t = uv;\n"
    "}\n";
const char* const kGridGLSL = "#version 450 core\n"
                              "layout(location = 0) out vec4 o;\n"
                              "void main() { o = vec4(0.55, 0.55, 0.55, 1.0); }\n";
const char* const kConstantGLSL = "#version 450 core\n"
                                  "layout(location = 2) uniform vec4 vConstantColor;\n"
                                  "layout(location = 0) out vec4 o;\n"
                                  "void main() { o = vConstantColor; }\n";
const char* const kTextureGLSL = "#version 450 core\n"
                                 "layout(location = 2) uniform float fMipBias;\n"
                                 "layout(location = 3) uniform bool bDrawAlpha;\n"
                                 "layout(location = 4) uniform bool bDrawGreyscale;\n"
                                 "layout(binding = 0) uniform sampler2D tTex;\n"
                                 "layout(location = 0) in vec2 t;\n"
                                 "layout(location = 0) out vec4 o;\n"
                                 "void main()\n"
                                 "{\n"
                                 "    vec4 texel = texture(tTex, t, fMipBias);\n"
                                 "    o = bDrawAlpha ? vec4(texel.aaa, 1.0)\n"
                                 "        : bDrawGreyscale ? vec4(texel.rrr, 1.0) : vec4(texel.rgb, 1.0);\n"
                                 "}\n";

void TextureVisFrame_Peer(benchmark::State& state)
{
    // The layout is the visualizer's own, taken before the timing; the
    // layer's context is current once its device exists.
    VelkoScene scene;
    if (!scene.ok)
    {
        state.SkipWithError("the visualizer did not initialise");
        return;
    }
    const VeTextureVisualizer& v = *scene.visualizer;
    std::vector<VeTextureVisualizer::Tile> tiles;
    for (uint32_t i = 0; i < v.GetTiles().GetCount(); ++i)
        tiles.push_back(v.GetTiles()[i]);
    const uint32_t columns = v.GetColumns(), rows = v.GetRows();
    const float cellWidth = v.GetCellWidth(), cellHeight = v.GetCellHeight();

    GLuint grid = LinkGLProgram(state, kVertexGLSL, kGridGLSL);
    GLuint constant = LinkGLProgram(state, kVertexGLSL, kConstantGLSL);
    GLuint textured = LinkGLProgram(state, kVertexGLSL, kTextureGLSL);
    if (!grid || !constant || !textured)
        return;
    std::unique_ptr<GLTarget> target(new GLTarget(kWidth, kHeight));
    const std::vector<uint8_t> texels = Texels();
    std::vector<GLuint> textures(kTextures);
    glCreateTextures(GL_TEXTURE_2D, kTextures, textures.data());
    for (GLuint texture : textures)
    {
        glTextureStorage2D(texture, 1, GL_RGBA8, kTextureSize, kTextureSize);
        glTextureSubImage2D(texture, 0, 0, 0, kTextureSize, kTextureSize, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    }
    GLuint sampler = 0;
    glCreateSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    static const float kUV[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    GLuint buffers[2], vao = 0;
    glCreateBuffers(2, buffers);
    glNamedBufferData(buffers[0], 32, nullptr, GL_STREAM_DRAW);
    glNamedBufferStorage(buffers[1], sizeof kUV, kUV, 0);
    glCreateVertexArrays(1, &vao);
    GLFloatAttribute(vao, 0, 2, 0, 0);
    GLFloatAttribute(vao, 1, 2, 0, 1);
    glVertexArrayVertexBuffer(vao, 0, buffers[0], 0, 8);
    glVertexArrayVertexBuffer(vao, 1, buffers[1], 0, 8);
    for (GLuint program : {grid, constant, textured})
    {
        glProgramUniform1f(program, 0, 0.0f);
        glProgramUniform2f(program, 1, 0.0f, 0.0f);
    }

    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glViewport(0, 0, kWidth, kHeight);
    glBindVertexArray(vao);
    glBindSampler(0, sampler);
    const auto draw = [&](const float* corners, GLsizei count, GLenum primitive) {
        glNamedBufferData(buffers[0], 32, nullptr, GL_STREAM_DRAW);  // orphaned
        glNamedBufferSubData(buffers[0], 0, count * 8, corners);
        glDrawArrays(primitive, 0, count);
    };
    for (auto _ : state)
    {
        const float gridWidth = columns * cellWidth, gridHeight = rows * cellHeight;
        glUseProgram(grid);
        for (uint32_t i = 0; i <= columns; ++i)
        {
            const float line[4] = {i * cellWidth, 0.0f, i * cellWidth, gridHeight};
            draw(line, 2, GL_LINES);
        }
        for (uint32_t j = 0; j <= rows; ++j)
        {
            const float line[4] = {0.0f, j * cellHeight, gridWidth, j * cellHeight};
            draw(line, 2, GL_LINES);
        }
        for (const VeTextureVisualizer::Tile& tile : tiles)
        {
            const float quad[8] = {tile.x, tile.y, tile.x + tile.width, tile.y, tile.x, tile.y + tile.height,
                                   tile.x + tile.width, tile.y + tile.height};
            if (tile.kind == VeTextureVisualizer::TILE_SIZE_SQUARE)
            {
                glUseProgram(constant);
                glUniform4f(2, 1.0f, 0.0f, 0.0f, 0.0f);
            }
            else
            {
                glUseProgram(textured);
                glUniform1f(2, 0.0f);
                glUniform1i(3, tile.drawAlpha);
                glUniform1i(4, tile.drawGreyscale);
                glBindTextureUnit(0, textures[tile.entry % kTextures]);
            }
            draw(quad, 4, GL_TRIANGLE_STRIP);
        }
        glFinish();
    }
    int x = 0, y = 0;
    scene.FirstTileMiddle(&x, &y);
    uint8_t pixel[4] = {0, 0, 0, 0};
    // The layer's context puts the clip-space origin at the upper left, as
    // Direct3D does: row y from the top is row y in memory.
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    state.counters["drawn"] = IsTexel(pixel);
    state.counters["tiles"] = (double)tiles.size();

    target.reset();
    glBindVertexArray(0);
    glBindSampler(0, 0);
    glUseProgram(0);
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(2, buffers);
    glDeleteSamplers(1, &sampler);
    glDeleteTextures(kTextures, textures.data());
    for (GLuint program : {grid, constant, textured})
        glDeleteProgram(program);
}
BENCHMARK(TextureVisFrame_Peer)->Name("TextureVisFrame/Peer")->Unit(benchmark::kMillisecond);

} // namespace
