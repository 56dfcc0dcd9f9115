// The movie renderer's slots called directly (as the kit calls them) on the
// layer's device, drawing with the demo's UI effect into a render target
// with a depth-stencil buffer, pixels read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "EffectManager/VeEffectParameter.h"
#include "tests/EffectManager/d3d10_effect_fixture.h"
#include "tests/EffectManager/effect_start_support.h"
#include "tests/foundation/file_test_support.h"
#include "graphics/D3D10/VeD3D10GPUTexture.h"
#include "tests/graphics/d3d10_staging_copy.h"
#include "foundation/VeZipArchive.h"
#include "gfx_player.h"
#include "overlays/VeFlashFile.h"
#include "overlays/VeFlashRenderer.h"
#include "overlays/VeFlashTexture.h"

namespace {

using velko_test::ReadBytes;
using velko_test::TempDir;
using velko_test::WriteBytes;

// Checks the Flash renderer by calling its slots and then inspecting target pixels, logged
// Direct3D calls, messages or counters. A test calls Start to bind a cleared target and build the
// renderer, then Begin, uploads and draws, EndFrame, and ReadAll with Pixel and Near to judge the
// result. The fixture owns the targets, the renderer and the current size, so Begin and the
// readback helpers depend on the last Start. PlayMovie takes the same route with a loaded movie,
// whose view issues the slot calls itself. Colours are packed ARGB with alpha in the top byte.
const uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kBlack = 0xFF000000;

// Channels are signed ints so that differences can go below zero in Near, and so that -1 can mark
// an alpha that a table of expected values leaves unchecked.
struct Rgba
{
    int r, g, b, a;
};

class FlashRendererTest : public D3D10EffectTest
{
protected:
    // The base fixture comes first, since the effect files must be written before the effect
    // manager starts on them. The log is cleared last, so tests that expect zero errors count only
    // what they cause themselves.
    void SetUp() override
    {
        D3D10EffectTest::SetUp();
        velko_test::WriteGlobalEffects(dir, "Technique Flat { Pass P {\n"
                                            "  PixelShader(HLSL) float4 main() : SV_Target { return float4(0, 1, 0, 1); } "
                                            "EndPixelShader\n} }\n");
        velko_test::StartEffectManager(dir, {VELKO_DEMO_EFFECTS});
        log.Clear();
    }
    // The order matters: the renderer goes while the device and effects still exist, then the
    // targets are unbound before their textures are dropped, and the base fixture tears down last.
    void TearDown() override
    {
        renderer.reset();
        VeRenderManager::GetRef()->SetRenderTargets(0, nullptr, VeGPUDepthStencilResourceViewPtr());
        color = VeGPUTexture2DArrayPtr();
        depth = VeGPUTexture2DArrayPtr();
        D3D10EffectTest::TearDown();
    }

    // A width x height colour target with a D24S8 buffer, bound and cleared
    // to clear (ARGB), and a renderer.
    void Start(uint32_t w = 64, uint32_t h = 64, uint32_t clear = kBlack)
    {
        // The size is remembered because Begin, ReadAll and Pixel all compute from it. A second
        // Start with another size replaces both textures and the size together.
        width = w;
        height = h;
        color = manager->CreateTexture2DArray(VeGPUResource::GPU_RESOURCE_DYNAMIC,
                                              VeGPUResource::BIND_RENDER_TARGET, 0, VE_FORMAT_R8G8B8A8_UNORM,
                                              VeGPUTexture::MIP_NONE, 1, (uint16_t)w, (uint16_t)h, 1, 1, 0);
        depth = manager->CreateTexture2DArray(VeGPUResource::GPU_RESOURCE_DYNAMIC,
                                              VeGPUResource::BIND_DEPTH_STENCIL, 0, VE_FORMAT_D24_UNORM_S8_UINT,
                                              VeGPUTexture::MIP_NONE, 1, (uint16_t)w, (uint16_t)h, 1, 1, 0);
        ASSERT_TRUE(color.IsValid() && depth.IsValid());
        VeGPURenderableResourceViewPtr view = color->GetRenderableView(ViewDesc(
            VE_RENDERABLE_VIEW, VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY, 0, 1, 0, 1, color->GetFormat()));
        VeGPUDepthStencilResourceViewPtr depthView = depth->GetDepthStencilView(ViewDesc(
            VE_DEPTH_STENCIL_VIEW, VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY, 0, 1, 0, 1, depth->GetFormat()));
        // The views are bound before the clear, because the clear acts on whatever targets the
        // render manager has bound. Depth and stencil are cleared too, so a mask test starts with
        // a known stencil.
        VeRenderManager::GetRef()->SetRenderTargets(1, &view, depthView);
        float c[4];
        VeFlashRenderer::ColorToFloats(clear, c);
        VeRenderManager::GetRef()->SetClearColor(VeVector4(c[0], c[1], c[2], c[3]));
        VeRenderManager::GetRef()->Clear(true, true, true, 0);
        // An existing renderer is kept, so calling Start again changes the target without losing
        // renderer state. Tests that need to watch construction reset it first and build their
        // own.
        if (!renderer)
            renderer.reset(new VeFlashRenderer());
    }

    // A frame over the whole target with the movie rectangle in pixels.
    void Begin(uint32_t background = 0)
    {
        // Movie rectangle and viewport have the same size, so one movie unit is one pixel and
        // tests can use the same coordinates for drawing and for reading. The default background
        // has zero alpha, which draws nothing.
        GViewport vp;
        vp.BufferWidth = vp.Width = (int32_t)width;
        vp.BufferHeight = vp.Height = (int32_t)height;
        renderer->BeginFrame(background, vp, 0, (float)width, 0, (float)height);
    }

    // A filled rectangle in movie units, uploaded and drawn as the kit does.
    void Rect(int x0, int y0, int x1, int y1, uint32_t fill)
    {
        // Corners run top left, top right, bottom left, bottom right, and the two triangles 0-1-2
        // and 1-2-3 share the diagonal between corners 1 and 2. Rect(0, 0, 10, 10) therefore
        // covers pixels 0 to 9 on both axes.
        const int16_t v[8] = {(int16_t)x0, (int16_t)y0, (int16_t)x1, (int16_t)y0,
                              (int16_t)x0, (int16_t)y1, (int16_t)x1, (int16_t)y1};
        const uint16_t i[6] = {0, 1, 2, 1, 2, 3};
        renderer->SetVertices(v, 4, GVERTEX_XY16I, 0);
        renderer->SetIndices(i, 6, GINDEX_16, 0);
        // The fill colour passes through the current colour transform when it is set, so a
        // transform has to be in place before this call to affect the rectangle.
        renderer->SetFillColor(fill);
        renderer->DrawTriangles(0, 0, 4, 0, 2);
    }

    // The CPU cannot map a render target directly, so its contents are copied to a staging texture
    // and read from there. The result is tightly packed, four bytes a pixel, and empty if the
    // staging copy could not be made.
    std::vector<uint8_t> ReadAll()
    {
        std::vector<uint8_t> out;
        ID3D10Texture2D* source = static_cast<VeD3D10GPUTexture2DArray*>(color.get())->GetD3D10Texture();
        ID3D10Texture2D* staging = StagingCopy(Device(), source);
        if (!staging)
            return out;
        D3D10_MAPPED_TEXTURE2D mapped = {};
        EXPECT_EQ(S_OK, staging->Map(0, D3D10_MAP_READ, 0, &mapped));
        out.resize((size_t)width * height * 4);
        // Rows are copied one at a time because RowPitch may be larger than width * 4. A single
        // copy of the whole block would then shift every row after the first.
        for (uint32_t y = 0; y < height; ++y)
            memcpy(out.data() + y * width * 4, (const uint8_t*)mapped.pData + y * mapped.RowPitch, width * 4);
        staging->Unmap(0);
        staging->Release();
        return out;
    }
    // The target format stores bytes in r, g, b, a order, unlike the packed ARGB constants. In a
    // 64-wide target, pixel (10, 2) starts at byte 4 * (2 * 64 + 10) = 552. The pixels must come
    // from a ReadAll made at the current width.
    Rgba Pixel(const std::vector<uint8_t>& pixels, uint32_t x, uint32_t y)
    {
        const uint8_t* p = pixels.data() + 4 * (y * width + x);
        return {p[0], p[1], p[2], p[3]};
    }
    // Each channel may differ by up to the tolerance, inclusive, which absorbs rounding in 8-bit
    // blending. Returning an AssertionResult gives a failure message with both pixels, and it
    // still works as a condition in || and ?: expressions.
    static ::testing::AssertionResult Near(const Rgba& p, const Rgba& q, int tolerance = 2)
    {
        if (std::abs(p.r - q.r) <= tolerance && std::abs(p.g - q.g) <= tolerance &&
            std::abs(p.b - q.b) <= tolerance && std::abs(p.a - q.a) <= tolerance)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "pixel (" << p.r << ", " << p.g << ", " << p.b << ", " << p.a
                                             << ") against (" << q.r << ", " << q.g << ", " << q.b << ", " << q.a
                                             << ")";
    }
    // Shifts bind tighter than &, so each channel is moved down before it is masked. For example
    // 0x80C86432 becomes (200, 100, 50, 128).
    static Rgba Of(uint32_t argb)
    {
        return {(int)(argb >> 16 & 0xFF), (int)(argb >> 8 & 0xFF), (int)(argb & 0xFF), (int)(argb >> 24)};
    }
    // Names are compared whole and both the indexed and the plain draw count, so triangles, lines,
    // glyphs and background quads are all seen. The count covers the calls logged since the latest
    // StartCallLog.
    static size_t DrawCalls()
    {
        size_t n = 0;
        for (const std::string& name : VeD3D10Hooks::GetCallNames())
            if (name == "ID3D10Device::Draw" || name == "ID3D10Device::DrawIndexed")
                ++n;
        return n;
    }
    // A view of the movie at path, read through the engine's file-open
    // callback, drawing through the renderer into a w x h target cleared
    // to clear; null when it does not load.
    GFxMovieView* PlayMovie(const char* path, uint32_t w, uint32_t h, uint32_t clear = kBlack)
    {
        GFxLoader loader;
        loader.SetFileOpenCallback(VeOpenFlashFile);
        GFxMovieDef* def = loader.CreateMovie(path, 31);
        if (!def)
            return nullptr;
        GFxMovieView* view = def->CreateInstance(1);
        def->Release();
        if (!view)
            return nullptr;
        Start(w, h, clear);
        // The capabilities come from the renderer that Start has just ensured, so this cannot move
        // above that call.
        GRendererCaps caps;
        renderer->GetCapabilities(&caps);
        view->SetRenderConfig(renderer.get(), caps);
        GViewport vp;
        vp.BufferWidth = vp.Width = (int32_t)w;
        vp.BufferHeight = vp.Height = (int32_t)h;
        view->SetViewport(vp);
        return view;
    }
    // Reads the value the effect parameter holds now, which after a frame is what the last draw
    // left there. The name must exist in the effect, as the lookup result is used directly.
    const float* ParameterValue(const char* name)
    {
        return static_cast<const float*>(renderer->GetEffect()->GetParameter(VeString(name))->GetValuePtr());
    }

    TempDir dir;
    VeGPUTexture2DArrayPtr color, depth;
    uint32_t width = 0, height = 0;
    // Held by pointer so that a test can destroy and rebuild the renderer in the middle, to watch
    // construction, teardown or a changed effect file.
    std::unique_ptr<VeFlashRenderer> renderer;
};

}  // namespace

TEST_F(FlashRendererTest, BuildsFromTheDemoEffect)
{
    Start();
    EXPECT_TRUE(renderer->IsEffectReady());
    EXPECT_EQ(log.Count("", VE_LOG_CRITICAL), 0u);
    EXPECT_EQ(log.Count("", VE_LOG_ERROR), 0u) << (log.lines.empty() ? "" : log.lines[0].first);
    GRendererCaps caps;
    EXPECT_TRUE(renderer->GetCapabilities(&caps));
    EXPECT_EQ(caps.CapBits, 4u);
    EXPECT_EQ(caps.VertexFormats, 3u);
    EXPECT_EQ(caps.BlendModes, 0x36Bu);
    EXPECT_EQ(caps.MaxTextureSize, 2048u);
    // A new texture points back to its renderer and starts with one reference, so the single
    // Release below is enough to give it up.
    GTexture* texture = renderer->CreateTexture();
    EXPECT_EQ(texture->GetRenderer(), renderer.get());
    EXPECT_EQ(texture->GetRefCount(), 1);
    texture->Release();
}

// For each required name, the effect file is rewritten with that name changed, the effects are
// reloaded and a new renderer is built. It must report exactly the one missing name and then
// accept a whole frame silently without drawing.
TEST_F(FlashRendererTest, EachMissingNameIsOneCriticalAndNothingDraws)
{
    struct Name
    {
        const char* name;
        std::string message;
    };
    std::vector<Name> names;
    for (const char* p : {"bUseTexture", "bUseTextureFiltering", "bClampTexCoords", "cColor", "mTransform",
                          "vColorTransform", "vTexCoordTransform"})
    {
        // The message for vColorTransform uses a different name from the one in the effect file,
        // so the search text and the expected text are kept apart.
        const std::string shown = std::string(p) == "vColorTransform" ? "vColorTransformParam" : p;
        names.push_back({p, "Flash effect file is missing \"" + shown + "\" parameter"});
    }
    names.push_back({"normalVerts", "Flash effect file is missing \"normalVerts\" stream."});
    names.push_back({"glyphVerts", "Flash effect file is missing \"glyphVerts\" stream."});
    for (const char* t : VeFlashRenderer::ms_techniqueNames)
        names.push_back({t, std::string("Flash effect file is missing Technique: '") + t + "'"});
    // Seven parameters, two streams and 25 techniques make 34. The fixed total catches a technique
    // added to or dropped from the renderer's table.
    ASSERT_EQ(names.size(), 34u);

    const std::string original = ReadBytes(std::string(VELKO_DEMO_EFFECTS) + "Global/gUI.vefx");
    ASSERT_FALSE(original.empty());
    // Start is used here for its bound targets. Its renderer was built from the intact effect, so
    // it is dropped before the effects are reloaded.
    Start();
    renderer.reset();
    for (const Name& name : names)
    {
        SCOPED_TRACE(name.name);
        // Every use of the name renamed, so the file still builds without it.
        const std::string text =
            std::regex_replace(original, std::regex(std::string("\\b") + name.name + "\\b"), name.name + std::string("Gone"));
        // A name that does not occur in the file would leave the text unchanged, and the case
        // would then test nothing. The word boundaries in the pattern keep bUseTexture from also
        // matching inside bUseTextureFiltering.
        ASSERT_NE(text, original);
        // The changed text goes into the test's own directory and starts from the original each
        // round, so exactly one name is missing at a time.
        WriteBytes(dir / "Global/gUI.vefx", text);
        VeEffectManager::GetRef()->ReloadEffects(true);
        log.Clear();
        renderer.reset(new VeFlashRenderer());
        EXPECT_FALSE(renderer->IsEffectReady());
        // The first count takes in any critical message and the second only the expected one.
        // Together they show that there is one message and that it names the right item.
        EXPECT_EQ(log.Count("", VE_LOG_CRITICAL), 1u);
        EXPECT_EQ(log.Count(name.message, VE_LOG_CRITICAL), 1u);

        // A frame of every kind of draw issues no draw call and says nothing more.
        log.Clear();
        StartCallLog();
        // An opaque background is chosen because it would normally issue a draw of its own, so the
        // background path is covered as well.
        Begin(kRed);
        Rect(0, 0, 10, 10, kGreen);
        renderer->DrawLines(0, 2);
        const GGlyphRecord glyph = {0, 0, 4, 4, 0, 0, 1, 1};
        renderer->DrawGlyphs(&glyph, 1, 0, 1, nullptr, GMatrix2D(), kBlue);
        renderer->EndFrame();
        VeD3D10Hooks::SetCallLogging(false);
        EXPECT_EQ(DrawCalls(), 0u);
        // The streamed part is evaluated only when the expectation fails, so lines[0] is not read
        // from an empty log.
        EXPECT_TRUE(log.lines.empty()) << log.lines[0].first;
        renderer.reset();
    }
}

// Start has already created its targets before the failure is armed, so the failing call is the
// new renderer's first texture creation. The renderer logs an error but still counts as ready,
// since readiness depends on the effect.
TEST_F(FlashRendererTest, DummyTextureFailure)
{
    Start();
    renderer.reset();
    log.Clear();
    VeD3D10Hooks::FailNextCall("ID3D10Device::CreateTexture2D", E_OUTOFMEMORY);
    renderer.reset(new VeFlashRenderer());
    EXPECT_TRUE(renderer->IsEffectReady());
    EXPECT_TRUE(log.Has("Creating dummy texture for Flash renderer", VE_LOG_ERROR));
}

TEST_F(FlashRendererTest, BlendStack)
{
    Start();
    Begin();
    struct Step
    {
        int push;  // -1 pops
        int mode;
    };
    // Modes 1 and 2 leave the mode in force unchanged but still take a stack entry. After 3,
    // pushing 1 keeps 3, the first pop uncovers 3 and the second returns to 0. In the same way, 2
    // on top of 9 stays 9 and needs its own pop.
    const Step steps[] = {{3, 3}, {1, 3}, {-1, 3}, {-1, 0}, {8, 8}, {9, 9}, {2, 9}, {-1, 9}, {-1, 8}, {-1, 0}};
    for (const Step& s : steps)
    {
        if (s.push >= 0)
            renderer->PushBlendMode(s.push);
        else
            renderer->PopBlendMode();
        EXPECT_EQ(renderer->GetBlendMode(), s.mode);
    }
    EXPECT_EQ(log.Count("", VE_LOG_WARNING), 0u);
    // This push is left without a pop on purpose: the next Begin must empty the stack and return
    // to mode 0. The pop after it then finds nothing, warns once and leaves the mode at 0.
    renderer->PushBlendMode(5);
    Begin();
    EXPECT_EQ(renderer->GetBlendMode(), 0);
    renderer->PopBlendMode();
    EXPECT_EQ(renderer->GetBlendMode(), 0);
    EXPECT_EQ(log.Count("VeFlashRenderer::PopBlendMode(): Blend mode stack is empty", VE_LOG_WARNING), 1u);
}

TEST_F(FlashRendererTest, BackgroundClear)
{
    Start(64, 64, kBlue);
    StartCallLog();
    // The colour bits are set but alpha is zero, so the background must be skipped rather than
    // drawn invisibly.
    Begin(0x00FF0000);
    renderer->EndFrame();
    EXPECT_EQ(DrawCalls(), 0u);

    // Half-transparent red over blue blends; opaque green replaces.
    Begin(0x80FF0000);
    renderer->EndFrame();
    const float* c = ParameterValue("cColor");
    EXPECT_FLOAT_EQ(c[0], 1.0f);
    EXPECT_FLOAT_EQ(c[1], 0.0f);
    EXPECT_FLOAT_EQ(c[2], 0.0f);
    // Alpha 0x80 is 128 / 255 = 0.50196, slightly over a half. Over blue this gives red 128 and
    // blue 127, while the target's alpha stays 255.
    EXPECT_NEAR(c[3], 0.5019608f, 1e-6);
    std::vector<uint8_t> pixels = ReadAll();
    EXPECT_TRUE(Near(Pixel(pixels, 10, 10), {128, 0, 127, 255}, 2)) << Pixel(pixels, 10, 10).r;
    Begin(0xFF00FF00);
    renderer->EndFrame();
    pixels = ReadAll();
    // Steps of 9 run 0, 9, ... 63, so the samples include the first and last row and column of the
    // target.
    for (uint32_t y = 0; y < 64; y += 9)
        for (uint32_t x = 0; x < 64; x += 9)
            EXPECT_TRUE(Near(Pixel(pixels, x, y), {0, 255, 0, 255}, 0)) << x << "," << y;
    GRenderStats stats;
    renderer->GetStatistics(&stats, false);
    // Counters add up across frames until they are reset. The transparent background adds nothing
    // and the other two add one primitive of two triangles each.
    EXPECT_EQ(stats.Triangles, 4u);
    EXPECT_EQ(stats.Primitives, 2u);
}

TEST_F(FlashRendererTest, ViewportClip)
{
    Start(800, 600);
    GViewport vp;
    vp.BufferWidth = 800;
    vp.BufferHeight = 600;
    // The movie viewport spans columns -100 to 300, of which 0 to 300 lie in the target. The
    // renderer must clip the viewport to 300 wide and cut 100 units off the movie rectangle's left
    // side, or the picture would be squeezed instead of cropped.
    vp.Left = -100;
    vp.Width = 400;
    vp.Height = 300;
    renderer->BeginFrame(0, vp, 0, 400, 0, 300);
    uint32_t x, y, w, h;
    VeRenderManager::GetRef()->GetViewport(x, y, w, h);
    EXPECT_EQ(x, 0u);
    EXPECT_EQ(y, 0u);
    EXPECT_EQ(w, 300u);
    EXPECT_EQ(h, 300u);
    // x0' = 100: movie x 100 is pixel column 0.
    Rect(100, 0, 110, 10, kRed);
    // EndFrame puts back the viewport that was in force before BeginFrame, here the full 800 x 600
    // target, so later rendering is not confined to the movie's area.
    renderer->EndFrame();
    VeRenderManager::GetRef()->GetViewport(x, y, w, h);
    EXPECT_EQ(w, 800u);
    EXPECT_EQ(h, 600u);
    const std::vector<uint8_t> pixels = ReadAll();
    EXPECT_TRUE(Near(Pixel(pixels, 0, 0), Of(kRed)));
    EXPECT_TRUE(Near(Pixel(pixels, 9, 9), Of(kRed)));
    EXPECT_TRUE(Near(Pixel(pixels, 10, 5), Of(kBlack)));
    EXPECT_TRUE(Near(Pixel(pixels, 5, 10), Of(kBlack)));
}

TEST_F(FlashRendererTest, EmptyMovieViewportDrawsNothing)
{
    Start();
    // The first case has zero width, and the second starts at column 100, beyond the 64-pixel
    // target. In both, neither the red background nor the green rectangle may appear, and the full
    // viewport must be back after EndFrame.
    for (int left : {0, 100})
    {
        GViewport vp;
        vp.Left = left;
        vp.Width = left ? 50 : 0;
        vp.Height = 64;
        renderer->BeginFrame(kRed, vp, 0, 64, 0, 64);
        Rect(0, 0, 64, 64, kGreen);
        renderer->EndFrame();
        uint32_t x, y, w, h;
        VeRenderManager::GetRef()->GetViewport(x, y, w, h);
        EXPECT_EQ(w, 64u);
        EXPECT_EQ(h, 64u);
        const std::vector<uint8_t> pixels = ReadAll();
        EXPECT_TRUE(Near(Pixel(pixels, 32, 32), Of(kBlack)));
    }
}

TEST_F(FlashRendererTest, ColorStylesUnderTheColorTransform)
{
    Start();
    GColorTransform t;
    // The transform is applied when a colour is set, and the result is clamped: red 0x80 * 2 = 256
    // becomes 255, while the other channels keep 0x80.
    t.RMultiply = 2;
    renderer->SetColorTransform(t);
    renderer->SetFillColor(0xFF808080);
    EXPECT_EQ(renderer->GetFillStyle().color, 0xFFFF8080u);
    EXPECT_EQ(renderer->GetFillStyle().mode, VeFlashRenderer::STYLE_COLOR);
    t = GColorTransform();
    // Results are clamped and then cut down to whole numbers. Alpha 255 * 0.5 = 127.5 gives 0x7F,
    // green 64 - 300 gives 0, and blue 96 + 10.9 = 106.9 gives 106, or 0x6A.
    t.AMultiply = 0.5f;
    t.GAdd = -300;
    t.BAdd = 10.9f;
    renderer->SetColorTransform(t);
    renderer->SetLineColor(0xFF204060);
    EXPECT_EQ(renderer->GetLineStyle().color, 0x7F20006Au);
    renderer->DisableLineStyle();
    EXPECT_EQ(renderer->GetLineStyle().mode, VeFlashRenderer::STYLE_DISABLED);
}

TEST_F(FlashRendererTest, UnsupportedBlendModeDrawsAsNormal)
{
    Start(64, 64, kBlue);
    Begin();
    // The left half is drawn in the unsupported mode and the right half in normal mode, so the two
    // can be compared exactly. Two layers are drawn because the second shows real blending: red
    // goes 0, 128, about 191 and blue 255, 127, about 63.
    renderer->PushBlendMode(4);
    Rect(0, 0, 32, 64, 0x80FF0000);
    Rect(0, 0, 32, 64, 0x80FF0000);
    renderer->PopBlendMode();
    Rect(32, 0, 64, 64, 0x80FF0000);
    Rect(32, 0, 64, 64, 0x80FF0000);
    renderer->EndFrame();
    EXPECT_EQ(log.Count("Unsupported blend mode", VE_LOG_WARNING), 2u);
    const std::vector<uint8_t> pixels = ReadAll();
    EXPECT_TRUE(Near(Pixel(pixels, 10, 10), Pixel(pixels, 50, 10), 0));
    EXPECT_TRUE(Near(Pixel(pixels, 10, 10), {191, 0, 63, 255}, 2)) << Pixel(pixels, 10, 10).r;
}

// Follows the vertex ring through a series of uploads, checking how the buffer is mapped, whether
// it is replaced and where the data starts. The vertices are all zero because only the logged
// calls matter here.
TEST_F(FlashRendererTest, RingUploads)
{
    Start();
    Begin();
    std::vector<int16_t> vertices(2 * 150, 0);
    const uint16_t indices[3] = {0, 1, 2};
    struct Step
    {
        int count;
        int mapType;  // D3D10_MAP_WRITE_DISCARD 4, D3D10_MAP_WRITE_NO_OVERWRITE 5
        bool newBuffer;
        unsigned start;
    };
    // The first 100 vertices create the buffer and the next 100 do not fit behind them, so it is
    // discarded and restarted at 0. An upload of 150 exceeds the capacity and forces a new buffer.
    // Then 100 discards again, and 50 fits exactly behind it at 100, since 100 + 50 = 150.
    // Appending uses no-overwrite, which promises the driver that data still in use is left alone.
    const Step steps[] = {{100, 5, true, 0}, {100, 4, false, 0}, {150, 5, true, 0}, {100, 4, false, 0}, {50, 5, false, 100}};
    const VeGPUVertexBuffer* last = nullptr;
    renderer->SetIndices(indices, 3, GINDEX_16, 0);
    renderer->SetFillColor(kRed);
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.count);
        // Logging restarts for each step, so the single Map found belongs to this vertex upload.
        // The indices were uploaded before the loop and do not add to it.
        StartCallLog();
        renderer->SetVertices(vertices.data(), s.count, 1, 0);
        std::vector<std::string> maps = Calls("ID3D10Buffer::Map");
        ASSERT_EQ(maps.size(), 1u);
        EXPECT_NE(maps[0].find(", " + std::to_string(s.mapType) + ", 0x0)"), std::string::npos) << maps[0];
        EXPECT_EQ(renderer->GetVertexRing().get() != last, s.newBuffer);
        last = renderer->GetVertexRing().get();
        EXPECT_EQ(renderer->GetVertexRingStart(), s.start);
        renderer->DrawTriangles(0, 0, 3, 0, 1);
        std::vector<std::string> draws = Calls("ID3D10Device::DrawIndexed");
        ASSERT_EQ(draws.size(), 1u);
        // The ring start is passed as the base vertex of the indexed draw, so the indices can stay
        // zero-based wherever the upload landed.
        EXPECT_NE(draws[0].find("(3, 0, " + std::to_string(s.start) + ")"), std::string::npos) << draws[0];
    }
    EXPECT_EQ(last->GetNumVertices(), 150u);

    log.Clear();
    renderer->SetIndices(indices, 3, 2, 0);
    EXPECT_EQ(log.Count("Unsupported index format for flash renderer.", VE_LOG_ERROR), 1u);
    // Nothing was uploaded: the earlier indices are no longer there to draw.
    StartCallLog();
    renderer->DrawTriangles(0, 0, 3, 0, 1);
    EXPECT_EQ(DrawCalls(), 0u);
    EXPECT_EQ(log.Count("VeFlashRenderer::DrawTriangles(): vertex or index data not set", VE_LOG_ERROR), 1u);
    renderer->EndFrame();
}

TEST_F(FlashRendererTest, RingGuards)
{
    Start();
    Begin();
    Rect(0, 0, 10, 10, kRed);
    log.Clear();
    // A lock that fails leaves no data to draw.
    VeD3D10Hooks::FailNextCall("ID3D10Buffer::Map", E_OUTOFMEMORY);
    // The rectangle drawn earlier left valid vertices behind. After the failed lock they must no
    // longer count as current, or the next draw would show the old shape.
    const int16_t v[8] = {0, 0, 64, 0, 0, 64, 64, 64};
    renderer->SetVertices(v, 4, 1, 0);
    EXPECT_EQ(log.Count("Failed to lock vertex buffer for flash renderer.", VE_LOG_ERROR), 1u);
    StartCallLog();
    renderer->DrawTriangles(0, 0, 4, 0, 2);
    renderer->DrawLines(0, 3);
    EXPECT_EQ(log.Count("VeFlashRenderer::DrawTriangles(): vertex or index data not set", VE_LOG_ERROR), 1u);
    // Lines use no indices, so they have their own check and message for missing vertices.
    EXPECT_EQ(log.Count("Vertex data not specified", VE_LOG_ERROR), 1u);
    EXPECT_EQ(DrawCalls(), 0u);

    // Draws beyond the uploaded vertices or indices are refused.
    renderer->SetVertices(v, 4, 1, 0);
    log.Clear();
    // Four vertices and the six indices from the earlier Rect are in place. Base 1 plus 4 vertices
    // needs 5, start 3 plus two triangles needs 9 indices, four connected lines need 5 points, and
    // a negative base is out of range.
    renderer->DrawTriangles(1, 0, 4, 0, 2);
    renderer->DrawTriangles(0, 0, 4, 3, 2);
    renderer->DrawLines(0, 4);
    renderer->DrawTriangles(-1, 0, 4, 0, 1);
    EXPECT_EQ(log.Count("beyond the uploaded data", VE_LOG_ERROR), 4u);
    EXPECT_EQ(DrawCalls(), 0u);
    // A draw that exactly fits still works, which shows that the refused ones did not discard the
    // uploaded data and that the limit itself is allowed.
    renderer->DrawTriangles(0, 0, 4, 0, 2);
    EXPECT_EQ(DrawCalls(), 1u);
    renderer->EndFrame();
}

TEST_F(FlashRendererTest, LinesBehindTrianglesInOneRing)
{
    Start();
    Begin();
    // A full ring of 64 earlier vertices: the triangles' upload discards it
    // and starts again at 0, and a rectangle outline is appended behind them.
    const std::vector<int16_t> earlier(2 * 64, 0);
    renderer->SetVertices(earlier.data(), 64, 1, 0);
    Rect(20, 20, 40, 40, kRed);
    EXPECT_EQ(renderer->GetVertexRingStart(), 0u);
    // The first corner is repeated at the end because the points are drawn as one connected strip:
    // five points give four lines and a closed outline.
    const int16_t outline[10] = {4, 4, 59, 4, 59, 59, 4, 59, 4, 4};
    renderer->SetVertices(outline, 5, 1, 0);
    // The rectangle took entries 0 to 3, so the outline starts at 4. If it overwrote them or was
    // drawn from 0, the red centre or the green sides checked below would be wrong.
    EXPECT_EQ(renderer->GetVertexRingStart(), 4u);
    renderer->SetLineColor(kGreen);
    renderer->DrawLines(0, 4);
    renderer->EndFrame();
    const std::vector<uint8_t> pixels = ReadAll();
    // Each side lights the pixels on one side or the other of its line
    // (the line runs along pixel edges).
    struct Side
    {
        int x, y, dx, dy;
    };
    // Each side gives a pixel and the step to its neighbour above or to the left, because the line
    // lies on the border between the two and either one may be lit.
    for (const Side& side : {Side{30, 4, 0, -1}, Side{59, 30, -1, 0}, Side{30, 59, 0, -1}, Side{4, 30, -1, 0}})
        EXPECT_TRUE(Near(Pixel(pixels, side.x, side.y), Of(kGreen)) ||
                    Near(Pixel(pixels, side.x + side.dx, side.y + side.dy), Of(kGreen)))
            << side.x << "," << side.y;
    EXPECT_TRUE(Near(Pixel(pixels, 30, 30), Of(kRed)));
    EXPECT_TRUE(Near(Pixel(pixels, 10, 10), Of(kBlack)));
    GRenderStats stats;
    renderer->GetStatistics(&stats, false);
    EXPECT_EQ(stats.Lines, 4u);
    EXPECT_EQ(stats.Triangles, 2u);
}

TEST_F(FlashRendererTest, GlyphBatch)
{
    Start();
    // A 4 x 4 alpha image: the left half covered, the right half empty.
    std::vector<uint8_t> alpha(16, 0);
    for (int y = 0; y < 4; ++y)
        alpha[y * 4] = alpha[y * 4 + 1] = 255;
    GImage image;
    image.Format = GImage::FORMAT_A8;
    image.Width = image.Height = image.Pitch = 4;
    image.Pitch = 4;
    image.pData = alpha.data();
    GTexture* texture = renderer->CreateTexture();
    ASSERT_TRUE(texture->InitFromImage(&image, 0, 0));
    // Ten glyphs of 6 x 6 pixels along the top row.
    std::vector<GGlyphRecord> glyphs;
    // Each record holds the corners of the glyph's box followed by its texture coordinates, and
    // each glyph here shows the whole image. Glyph 3, for example, covers columns 18 to 23.
    for (int i = 0; i < 10; ++i)
        glyphs.push_back({(float)(6 * i), 0, (float)(6 * i + 6), 6, 0, 0, 1, 1});
    Begin();
    // The counters are reset without asking for their values, so the totals below belong to the
    // glyph call alone.
    renderer->GetStatistics(nullptr, true);
    StartCallLog();
    renderer->DrawGlyphs(glyphs.data(), 10, 0, 10, texture, GMatrix2D(), kGreen);
    // Ten glyphs of two triangles each are 60 vertices without indices, and they must go out in a
    // single draw call. That is why the statistics show 20 triangles but one primitive.
    EXPECT_EQ(Calls("ID3D10Device::Draw"), std::vector<std::string>{"ID3D10Device::Draw(60, 0)"});
    renderer->EndFrame();
    GRenderStats stats;
    renderer->GetStatistics(&stats, false);
    EXPECT_EQ(stats.Triangles, 20u);
    EXPECT_EQ(stats.Primitives, 1u);
    const std::vector<uint8_t> pixels = ReadAll();
    for (int i = 0; i < 10; ++i)
    {
        // The sampled columns avoid the blurred middle. The centre of column 1 falls at 1.5 / 6 *
        // 4 = 1, between two covered texels, and that of column 4 falls at 3, between two empty
        // ones.
        EXPECT_TRUE(Near(Pixel(pixels, 6 * i + 1, 3), Of(kGreen), 8)) << i;
        EXPECT_TRUE(Near(Pixel(pixels, 6 * i + 4, 3), Of(kBlack), 8)) << i;
    }
    EXPECT_TRUE(Near(Pixel(pixels, 1, 10), Of(kBlack)));
    texture->Release();
}

TEST_F(FlashRendererTest, BitmapFill)
{
    Start();
    // 2 x 2: red, green / blue, white (format 1: b, g, r, a in memory).
    const std::vector<uint8_t> texels = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
    GImage image;
    image.Format = GImage::FORMAT_ARGB32;
    image.Width = image.Height = 2;
    image.Pitch = 8;
    image.pData = texels.data();
    GTexture* texture = renderer->CreateTexture();
    ASSERT_TRUE(texture->InitFromImage(&image, 0, 0));
    GBitmapFill fill;
    fill.pTexture = texture;
    // The rectangle (16, 16)-(48, 48) onto the 2 x 2 texels.
    fill.TextureMatrix = GMatrix2D(1.0f / 16, 0, -1, 0, 1.0f / 16, -1);
    fill.WrapMode = GBitmapFill::WRAP_CLAMP;
    fill.SampleMode = GBitmapFill::SAMPLE_POINT;
    Begin();
    const int16_t v[8] = {16, 16, 48, 16, 16, 48, 48, 48};
    const uint16_t i[6] = {0, 1, 2, 1, 2, 3};
    renderer->SetVertices(v, 4, 1, 0);
    renderer->SetIndices(i, 6, 1, 0);
    renderer->SetFillBitmap(&fill);
    renderer->DrawTriangles(0, 0, 4, 0, 2);
    renderer->EndFrame();
    std::vector<uint8_t> pixels = ReadAll();
    EXPECT_TRUE(Near(Pixel(pixels, 20, 20), Of(kRed)));
    EXPECT_TRUE(Near(Pixel(pixels, 44, 20), Of(kGreen)));
    EXPECT_TRUE(Near(Pixel(pixels, 20, 44), Of(kBlue)));
    EXPECT_TRUE(Near(Pixel(pixels, 44, 44), Of(0xFFFFFFFF)));
    EXPECT_TRUE(Near(Pixel(pixels, 8, 8), Of(kBlack)));

    // Under a colour transform that halves red and adds 64 to blue.
    GColorTransform t;
    t.RMultiply = 0.5f;
    t.BAdd = 64;
    // The transform is set before the fill, and both before Begin, so this frame also shows that
    // the fill style lasts into a new frame. Red 255 becomes 128 and blue 0 becomes 64, while
    // white's blue stays limited to 255.
    renderer->SetColorTransform(t);
    renderer->SetFillBitmap(&fill);
    Begin();
    renderer->SetVertices(v, 4, 1, 0);
    renderer->SetIndices(i, 6, 1, 0);
    renderer->DrawTriangles(0, 0, 4, 0, 2);
    renderer->EndFrame();
    pixels = ReadAll();
    EXPECT_TRUE(Near(Pixel(pixels, 20, 20), {128, 0, 64, 255}));
    EXPECT_TRUE(Near(Pixel(pixels, 44, 44), {128, 255, 255, 255}));
    texture->Release();
}

TEST_F(FlashRendererTest, BlendModes)
{
    // Source (200, 100, 50) at alpha 128 over (60, 120, 180).
    const uint32_t background = 0xFF3C78B4, source = 0x80C86432;
    const float a = 128 / 255.0f;
    const Rgba s = {200, 100, 50, 128}, d = {60, 120, 180, 255};
    struct Case
    {
        int mode;
        Rgba expected;
    };
    // Scales one channel by a factor, adds an offset and rounds. With a = 128 / 255, mix(200, 0,
    // a) is 100.
    auto mix = [](int x, int y, float f) { return (int)std::lround(x * f + y); };
    // Expected red by mode: 0 blends by alpha to 100 + 30 = 130, 3 multiplies to 47, 5 takes the
    // larger, 200, and 6 the smaller, 60. Mode 8 adds 100 to get 160, and 9 subtracts it and stops
    // at 0. Modes 3, 5 and 6 use the source without its alpha. The -1 marks alpha, which is not
    // compared.
    const Case cases[] = {
        {0, {mix(s.r, 0, a) + mix(d.r, 0, 1 - a), mix(s.g, 0, a) + mix(d.g, 0, 1 - a), mix(s.b, 0, a) + mix(d.b, 0, 1 - a), -1}},
        {3, {(int)std::lround(s.r * d.r / 255.0), (int)std::lround(s.g * d.g / 255.0), (int)std::lround(s.b * d.b / 255.0), -1}},
        {5, {200, 120, 180, -1}},
        {6, {60, 100, 50, -1}},
        {8, {std::min(255, mix(s.r, d.r, a)), std::min(255, mix(s.g, d.g, a)), std::min(255, mix(s.b, d.b, a)), -1}},
        {9, {std::max(0, d.r - mix(s.r, 0, a)), std::max(0, d.g - mix(s.g, 0, a)), std::max(0, d.b - mix(s.b, 0, a)), -1}},
    };
    Start();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        // The opaque background repaints the whole target, so each case blends over the same
        // colour and not over the result of the case before.
        Begin(background);
        renderer->PushBlendMode(c.mode);
        Rect(0, 0, 64, 64, source);
        renderer->PopBlendMode();
        renderer->EndFrame();
        const std::vector<uint8_t> pixels = ReadAll();
        const Rgba p = Pixel(pixels, 32, 32);
        EXPECT_NEAR(p.r, c.expected.r, 2);
        EXPECT_NEAR(p.g, c.expected.g, 2);
        EXPECT_NEAR(p.b, c.expected.b, 2);
    }
    EXPECT_EQ(log.Count("", VE_LOG_WARNING), 0u);
}

TEST_F(FlashRendererTest, Masks)
{
    Start();
    Begin();
    // Shapes drawn between BeginMask and EndMask define the mask area instead of the picture. The
    // full-size green rectangle that follows must then show only inside 8 to 24.
    renderer->BeginMask(0);
    Rect(8, 8, 24, 24, kRed);
    renderer->EndMask();
    Rect(0, 0, 64, 64, kGreen);
    renderer->ClearMask();
    renderer->EndFrame();
    std::vector<uint8_t> pixels = ReadAll();
    EXPECT_TRUE(Near(Pixel(pixels, 16, 16), Of(kGreen)));
    EXPECT_TRUE(Near(Pixel(pixels, 40, 40), Of(kBlack)));
    EXPECT_TRUE(Near(Pixel(pixels, 4, 4), Of(kBlack)));

    // A nested mask suppresses every draw until EndMask; ClearMask does not lift it.
    Begin();
    log.Clear();
    renderer->BeginMask(1);
    EXPECT_EQ(log.Count("Nested masks are not supported yet", VE_LOG_WARNING), 1u);
    StartCallLog();
    Rect(0, 0, 64, 64, kBlue);
    renderer->ClearMask();
    EXPECT_TRUE(renderer->IsDrawingSuppressed());
    Rect(0, 0, 64, 64, kBlue);
    const GGlyphRecord glyph = {0, 0, 4, 4, 0, 0, 1, 1};
    renderer->DrawGlyphs(&glyph, 1, 0, 1, nullptr, GMatrix2D(), kBlue);
    renderer->DrawLines(0, 2);
    EXPECT_EQ(DrawCalls(), 0u);
    renderer->EndMask();
    EXPECT_FALSE(renderer->IsDrawingSuppressed());
    renderer->ClearMask();
    Rect(0, 0, 64, 64, kBlue);
    // The log has been running since before the suppressed draws, so a count of one proves both
    // that they issued nothing and that drawing resumed after EndMask.
    EXPECT_EQ(DrawCalls(), 1u);
    renderer->EndFrame();

    GRenderStats stats;
    renderer->GetStatistics(&stats, false);
    EXPECT_GT(stats.Triangles, 0u);
    // A reset request may come without a place to store the values. The next query must then read
    // zero in every counter.
    renderer->GetStatistics(nullptr, true);
    renderer->GetStatistics(&stats, false);
    EXPECT_EQ(stats.Triangles, 0u);
    EXPECT_EQ(stats.Lines, 0u);
    EXPECT_EQ(stats.Primitives, 0u);
}

TEST_F(FlashRendererTest, LeavesTheResourceCountsAsTheyWere)
{
    Start();
    renderer.reset();
    // The baseline is taken with the targets alive but no renderer. The frame that follows uses
    // the background, triangles and an untextured glyph, so buffers created on first use are
    // included in what the destructor must give back.
    const uint32_t textures = Stats().GetValue(VE_STAT_TEX2DCOUNT);
    const uint32_t vbs = Stats().GetValue(VE_STAT_VBCOUNT);
    const uint32_t ibs = Stats().GetValue(VE_STAT_IBCOUNT);
    renderer.reset(new VeFlashRenderer());
    Begin(kRed);
    Rect(0, 0, 10, 10, kGreen);
    const GGlyphRecord glyph = {0, 0, 4, 4, 0, 0, 1, 1};
    renderer->DrawGlyphs(&glyph, 1, 0, 1, nullptr, GMatrix2D(), kBlue);
    renderer->EndFrame();
    renderer.reset();
    EXPECT_EQ(Stats().GetValue(VE_STAT_TEX2DCOUNT), textures);
    EXPECT_EQ(Stats().GetValue(VE_STAT_VBCOUNT), vbs);
    EXPECT_EQ(Stats().GetValue(VE_STAT_IBCOUNT), ibs);
}

TEST_F(FlashRendererTest, ShapeMovieFromTheArchive)
{
    // The test movie inside a zip archive written by Python's zipfile, as
    // the global archive, read through the engine's file-open callback.
    const std::string command = std::string("cd '") + dir.Path() + "' && '" VELKO_PYTHON3 "' -c \"import zipfile; " +
                                "z = zipfile.ZipFile('movies.zip', 'w', zipfile.ZIP_DEFLATED); z.write('" +
                                VELKO_GFX_MOVIES + "shapes.movie', 'UI/shapes.movie'); z.close()\"";
    // The archive has to exist on disk before it is opened as the global archive. The entry's name
    // inside it, UI/shapes.movie, is the path the loader asks for.
    ASSERT_EQ(system(command.c_str()), 0);
    VeArchive::SetGlobalArchive(new VeZipArchive((dir / "movies.zip").c_str()));
    GFxMovieView* view = PlayMovie("UI/shapes.movie", 320, 180);
    ASSERT_NE(view, nullptr);
    view->Display();
    const std::vector<uint8_t> pixels = ReadAll();
    const Rgba background = Of(0xFF202040);
    EXPECT_TRUE(Near(Pixel(pixels, 5, 170), background));
    EXPECT_TRUE(Near(Pixel(pixels, 40, 30), Of(kRed)));
    EXPECT_TRUE(Near(Pixel(pixels, 40, 10), Of(kGreen)) || Near(Pixel(pixels, 40, 9), Of(kGreen)));
    EXPECT_TRUE(Near(Pixel(pixels, 130, 25), Of(kBlue)));
    EXPECT_TRUE(Near(Pixel(pixels, 35, 100), Of(0xFFFFFF00)) || Near(Pixel(pixels, 35, 99), Of(0xFFFFFF00)));
    // The text's box: pixels of its colour, its corner the background.
    int white = 0;
    // Glyph edges are softened and the exact shape may vary, so near-white pixels are counted over
    // the text's box instead of testing fixed positions.
    for (uint32_t y = 100; y < 132; ++y)
        for (uint32_t x = 100; x < 150; ++x)
            white += Near(Pixel(pixels, x, y), Of(0xFFFFFFFF), 8) ? 1 : 0;
    EXPECT_GT(white, 20);
    EXPECT_TRUE(Near(Pixel(pixels, 100, 100), background));
    EXPECT_TRUE(Near(Pixel(pixels, 160, 130), background));
    // The bitmap's texels, point-sampled.
    EXPECT_TRUE(Near(Pixel(pixels, 200, 10), Of(kRed)));
    EXPECT_TRUE(Near(Pixel(pixels, 201, 10), Of(kGreen)));
    EXPECT_TRUE(Near(Pixel(pixels, 200, 11), Of(kBlue)));
    EXPECT_TRUE(Near(Pixel(pixels, 201, 11), Of(0xFFFFFFFF)));
    // Added, and half transparent, over the background.
    EXPECT_TRUE(Near(Pixel(pixels, 220, 120), {0x60, 0x60, 0x80, 255}));
    EXPECT_TRUE(Near(Pixel(pixels, 280, 120), {143, 143, 159, 255}, 3));
    EXPECT_EQ(log.Count("", VE_LOG_ERROR), 0u);
    view->Release();
    // The global archive is not part of the fixture, so it is put back to none here. Otherwise
    // file lookups in later tests could go through it.
    VeArchive::SetGlobalArchive(nullptr);
}

TEST_F(FlashRendererTest, LoadingScreenProgressBar)
{
    // The target is cleared to red, which the movie does not use at the sampled points. Black
    // pixels later on therefore prove that the movie painted its own background.
    GFxMovieView* view = PlayMovie(VELKO_DEMO_UI "LoadingScreen.vmov", 640, 360, kRed);
    ASSERT_NE(view, nullptr);
    const GFxValue version = GFxValue::String("Velko"), half = GFxValue::Number(50);
    // Both calls come before Display, so the frame that is read back already shows the new text
    // and progress.
    ASSERT_TRUE(view->Invoke("SetVer", &version, 1, nullptr));
    ASSERT_TRUE(view->Invoke("SetProgress", &half, 1, nullptr));
    view->Display();
    const std::vector<uint8_t> pixels = ReadAll();
    // The bar fills the left half of its 400-pixel track at (120, 300).
    EXPECT_TRUE(Near(Pixel(pixels, 130, 308), Of(0xFF3080FF)));
    EXPECT_TRUE(Near(Pixel(pixels, 310, 308), Of(0xFF3080FF)));
    EXPECT_TRUE(Near(Pixel(pixels, 330, 308), Of(kBlack)));
    EXPECT_TRUE(Near(Pixel(pixels, 500, 308), Of(kBlack)));
    EXPECT_TRUE(Near(Pixel(pixels, 600, 200), Of(kBlack)));
    // The version text in white at the top left.
    int white = 0;
    for (uint32_t y = 20; y < 40; ++y)
        for (uint32_t x = 20; x < 80; ++x)
            white += Near(Pixel(pixels, x, y), Of(0xFFFFFFFF), 8) ? 1 : 0;
    EXPECT_GT(white, 10);
    view->Release();
}
