// Texture-atlas fonts: VeCustomFont::RenderText of a 60-byte line into a 640
// by 360 target (CustomFontText), and the log displayer's Display of a fading
// 80-character line against the same RenderText called directly
// (LogDisplayerFrame). glFinish ends every iteration. The peer
// (bench_custom_font_peers) lays out the same bytes from the same metrics on
// raw OpenGL 4.5, writes the quads into an orphaned buffer and draws them with
// one glDrawElements through a minimal shader pair with the same blending.
// Both sides use the same 1024 x 512 atlas with its full mip chain.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

const char kLine[] = "Sixty bytes of text: the quick brown fox jumps over the dog.";  // 60 bytes
const int kWidth = 640, kHeight = 360;
const int kAtlasWidth = 1024, kAtlasHeight = 512;
const unsigned kSize = 36;  // points: 48 pixels a line

// Cells of 64 x 64 in rows of 16, advance 0.5; alpha varies across texels.
void Metrics(float (*records)[5])
{
    for (int i = 0; i < 128; ++i)
    {
        const int x = (i % 16) * 64, y = (i / 16) * 64;
        records[i][0] = (float)x / kAtlasWidth;
        records[i][1] = (float)y / kAtlasHeight;
        records[i][2] = (float)(x + 32) / kAtlasWidth;
        records[i][3] = (float)(y + 64) / kAtlasHeight;
        records[i][4] = 0.5f;
    }
}

// RGBA texels of every level, largest first; the level count.
std::string Atlas(int* levels)
{
    std::string texels;
    *levels = 0;
    for (int w = kAtlasWidth, h = kAtlasHeight;; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1)
    {
        for (int i = 0; i < w * h; ++i)
            texels += std::string{(char)255, (char)255, (char)255, (char)((i * 37) & 255)};
        ++*levels;
        if (w == 1 && h == 1)
            break;
    }
    return texels;
}

} // namespace

#ifndef VE_BENCH_PEERS

#include <d3d10.h>

#include <memory>

#include "EffectManager/VeEffectManager.h"
#include "bench_effect_util.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeTimer.h"
#include "graphics/D3D10/VeD3D10Device.h"
#include "graphics/VeRenderManager.h"
#include "overlays/VeCustomFont.h"
#include "overlays/VeLogDisplayer.h"
#include "tests/fixtures/FontArchiveBuilder.h"
#include "tests/foundation/file_test_support.h"

extern "C" void glFinish(void);

namespace
{

// The engine's device with a bound 640 x 360 target, the demo's effects and
// a font archive of the shared atlas on the font search path.
struct Scene
{
    Scene()
    {
        StartDeviceWithTarget(kWidth, kHeight);
        VeRenderManager::GetRef()->ViewportAndScissor(0, 0, kWidth, kHeight);
        VeEffectManager* effects = VeEffectManager::GetRef();
        effects->AddSearchPath(VELKO_DEMO_EFFECTS);
        effects->SetDefaultEffect(effects->LoadEffect("Global/gDefault.vefx", VeEffectManager::LOAD_DEFAULT_EFFECT));
        velko_test::FontArchiveSpec spec;
        spec.atlasWidth = kAtlasWidth;
        spec.atlasHeight = kAtlasHeight;
        int levels = 0;
        spec.atlas = Atlas(&levels);
        spec.mipLevels = (uint8_t)levels;
        float records[128][5];
        Metrics(records);
        spec.block = velko_test::FontMetricsRecords(records, 128);
        velko_test::FontArchive(spec).WriteZip(dir / "defaultfont.vef2");
        VeFont::AddSearchPath(dir.Path().c_str());
    }
    velko_test::TempDir dir;
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void CustomFontText_Velko(benchmark::State& state)
{
    TheScene();
    std::unique_ptr<VeFont> font(VeFont::CreateCustomFont("defaultfont.vef2", kSize));
    bool done = font != nullptr;
    for (auto _ : state)
    {
        done &= font && font->RenderText(10, 10, 0, 0, kLine, VeVector4(1, 1, 1, 1));
        glFinish();
    }
    state.counters["done"] = done;
}
BENCHMARK(CustomFontText_Velko)->Name("CustomFontText/Velko")->Unit(benchmark::kMicrosecond);

const std::string kLogLine(80, 'w');

// Each step 4.5 seconds: one step puts a fresh line into its fade.
struct FadeStep : VeTimeSubject
{
    double GetFrameDuration() override { return 4.5; }
};

// The displayer in its fade (4.5 s after the line) against the same call.
void LogDisplayerFrame_Velko(benchmark::State& state)
{
    TheScene();
    FadeStep step;
    VeLogDisplayer displayer(&step);
    displayer.LogMessage(kLogLine.c_str(), VE_LOG_WARNING);
    step.NotifyObservers();
    // No other line replaces it while it is measured.
    VeLogManager::GetRef()->RemoveListener(&displayer);
    for (auto _ : state)
    {
        displayer.Display();
        glFinish();
    }
    VeLogManager::GetRef()->AddListener(&displayer);
}
BENCHMARK(LogDisplayerFrame_Velko)->Name("LogDisplayerFrame/Velko")->Unit(benchmark::kMicrosecond);

void LogDisplayerFrame_Direct(benchmark::State& state)
{
    TheScene();
    std::unique_ptr<VeFont> font(VeFont::CreateCustomFont("defaultfont.vef2", 12));
    bool done = font != nullptr;
    for (auto _ : state)
    {
        done &= font && font->RenderText(0, 0, kWidth, kHeight, kLogLine.c_str(), VeVector4(1, 1, 0, 0.5f));
        glFinish();
    }
    state.counters["done"] = done;
}
BENCHMARK(LogDisplayerFrame_Direct)->Name("LogDisplayerFrame/Direct")->Unit(benchmark::kMicrosecond);

} // namespace

#else

#include <memory>

#include "gl_peer_util.h"

namespace
{

// A surfaceless GL 4.5 core context, a 640 x 360 RGBA8 framebuffer, the atlas,
// the quads' buffers and the shader pair.
struct Peer
{
    Peer()
    {
        ok = MakeSurfacelessGLContext();
        if (!ok)
            return;
        target.reset(new GLTarget(kWidth, kHeight));

        int levels = 0;
        const std::string texels = Atlas(&levels);
        glCreateTextures(GL_TEXTURE_2D, 1, &atlas);
        glTextureStorage2D(atlas, levels, GL_RGBA8, kAtlasWidth, kAtlasHeight);
        size_t offset = 0;
        for (int l = 0, w = kAtlasWidth, h = kAtlasHeight; l < levels; ++l, w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1)
        {
            glTextureSubImage2D(atlas, l, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, texels.data() + offset);
            offset += (size_t)w * h * 4;
        }
        glTextureParameteri(atlas, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTextureParameteri(atlas, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTextureParameteri(atlas, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTextureParameteri(atlas, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        Metrics(records);

        const int n = sizeof(kLine) - 1;
        std::vector<uint32_t> indices(6 * n);
        for (int i = 0; i < n; ++i)
        {
            const uint32_t b = 4 * i;
            const uint32_t six[6] = {b, b + 1, b + 2, b + 1, b + 2, b + 3};
            for (int k = 0; k < 6; ++k)
                indices[6 * i + k] = six[k];
        }
        glCreateBuffers(1, &indexBuffer);
        glNamedBufferStorage(indexBuffer, indices.size() * 4, indices.data(), 0);
        glCreateBuffers(1, &vertexBuffer);
        glNamedBufferData(vertexBuffer, 4 * n * 16, nullptr, GL_STREAM_DRAW);
        glCreateVertexArrays(1, &vao);
        GLFloatAttribute(vao, 0, 4, 0);
        glVertexArrayVertexBuffer(vao, 0, vertexBuffer, 0, 16);
        glVertexArrayElementBuffer(vao, indexBuffer);

        const char* vs = "#version 450\nlayout(location=0) in vec4 c; layout(location=0) uniform vec4 place;\n"
                         "out vec2 t; void main(){ t = c.zw; vec2 f = place.zw + c.xy * place.xy;\n"
                         "gl_Position = vec4(f.x * 2.0 - 1.0, 1.0 - f.y * 2.0, 0, 1); }\n";
        const char* fs = "#version 450\nlayout(location=1) uniform vec4 color; layout(binding=0) uniform sampler2D a;\n"
                         "in vec2 t; out vec4 o; void main(){ o = vec4(color.rgb, color.a * texture(a, t).a); }\n";
        program = LinkGLProgram(vs, fs);
    }

    // The same layout as the engine's: the pen in line heights.
    int Layout(const char* text, float* v) const
    {
        float x = 0, y = 0;
        int count = 0;
        for (const unsigned char* p = (const unsigned char*)text; *p; ++p)
        {
            const unsigned c = *p;
            if (c == 9)
                x += 1;
            else if (c == 10)
                x = 0, y += 1;
            else if (c == 13)
                x = 0;
            else if (c == 12)
                y += 1;
            else if (c == 32 || c >= 128)
                x += 0.25f;
            else
            {
                const float* g = records[c];
                const float r = x + g[4], b = y + 1;
                const float quad[16] = {x, y, g[0], g[1], r, y, g[2], g[1], x, b, g[0], g[3], r, b, g[2], g[3]};
                for (int k = 0; k < 16; ++k)
                    v[16 * count + k] = quad[k];
                x = r;
                ++count;
            }
        }
        return count;
    }

    bool ok = false;
    std::unique_ptr<GLTarget> target;
    GLuint atlas = 0, vertexBuffer = 0, indexBuffer = 0, vao = 0, program = 0;
    float records[128][5];
};

Peer& ThePeer()
{
    static Peer peer;
    return peer;
}

void CustomFontText_Peer(benchmark::State& state)
{
    Peer& peer = ThePeer();
    const int n = sizeof(kLine) - 1;
    const float scale = (float)kSize * 0.013888889f * 96.0f;
    std::vector<float> vertices(16 * n);
    for (auto _ : state)
    {
        const int count = peer.Layout(kLine, vertices.data());
        glNamedBufferData(peer.vertexBuffer, 4 * n * 16, nullptr, GL_STREAM_DRAW);  // orphaned
        glNamedBufferSubData(peer.vertexBuffer, 0, count * 64, vertices.data());
        glUseProgram(peer.program);
        glUniform4f(0, scale / kWidth, scale / kHeight, 10.0f / kWidth, 10.0f / kHeight);
        glUniform4f(1, 1, 1, 1, 1);
        glBindTextureUnit(0, peer.atlas);
        glBindVertexArray(peer.vao);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDrawElements(GL_TRIANGLES, 6 * count, GL_UNSIGNED_INT, nullptr);
        glFinish();
    }
    state.counters["done"] = peer.ok;
}
BENCHMARK(CustomFontText_Peer)->Name("CustomFontText/Peer")->Unit(benchmark::kMicrosecond);

} // namespace

#endif
