// System fonts of the D3DX10 stand-in: faces by family name, layout, pixels
// blended into the bound target, results, the call log, and the device's
// bound state left as it was.
#include <d3dx10.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "d3d10_pipeline_test_util.h"

namespace {

// Each test draws text into the 256 by 64 target made in SetUp and reads it back with Pixels().
// Most then reduce the pixels to an ink box, since exact glyph shapes depend on the font
// rasterizer, while bounds, line counts and blended colours can be predicted.
class D3DX10FontTest : public D3D10PipelineTest {
protected:
    void SetUp() override {
        D3D10PipelineTest::SetUp();
        MakeTarget(256, 64);
    }
    // Returns the reference that creation made, so the caller owns it; the tests hand it to a
    // ComPtr, which releases it. The default height of 20 is also the line height that the
    // DrawText results are compared with.
    ID3DX10Font* Font(const char* face = "DejaVu Sans", INT height = 20, UINT weight = 0, BOOL italic = FALSE) {
        ID3DX10Font* font = nullptr;
        EXPECT_EQ(S_OK, D3DX10CreateFont(device, height, 0, weight, 1, italic, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                         DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face, &font));
        return font;
    }
    // The bounding box of pixels whose red differs from the background's
    // (x0, y0, x1, y1 exclusive); x0 > x1 when there is none.
    struct Box {
        // The lower corner starts above any coordinate of the target and the upper one at -1, so
        // the first ink pixel replaces all four. A single pixel at (5, 7) gives 5, 7, 6, 8.
        int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
        bool Empty() const { return x1 < x0; }
    };
    // The whole packed pixel is compared, so a change in any channel counts as ink, alpha
    // included.
    Box Ink(const std::vector<uint32_t>& pixels, uint32_t background) {
        Box box;
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x)
                if (pixels[y * width + x] != background) {
                    box.x0 = std::min(box.x0, (int)x);
                    box.y0 = std::min(box.y0, (int)y);
                    box.x1 = std::max(box.x1, (int)x + 1);
                    box.y1 = std::max(box.y1, (int)y + 1);
                }
        return box;
    }
    void Clear(float r, float g, float b, float a) {
        const FLOAT color[4] = {r, g, b, a};
        device->ClearRenderTargetView(rtv, color);
    }
};

const D3DXCOLOR kWhite(1, 1, 1, 1);

TEST_F(D3DX10FontTest, FacesResolveByFamilyName) {
    VeD3D10Hooks::SetCallLogging(true);
    struct Case {
        const char* face;
        UINT weight;
    };
    // The order matters: the log checks below pick their lines by index, 4 being the bold face and
    // 5 the last one. A case inserted in the middle shifts them.
    const Case cases[] = {{"Arial", 0}, {"Ariel", 0}, {"DejaVu Sans", 0}, {"qwzx nonsense face", 0},
                          {"DejaVu Sans", FW_BOLD}, {":file=/etc/passwd", 0}};
    for (const Case& c : cases) {
        ComPtr<ID3DX10Font> font(Font(c.face, 20, c.weight));
        EXPECT_NE(font.p, nullptr) << c.face;
    }
    const std::vector<std::string>& log = VeD3D10Hooks::GetCallLog();
    ASSERT_EQ(log.size(), 6u);
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test.
    for (const std::string& line : log) EXPECT_EQ(line.rfind("D3DX10CreateFont(20, ", 0), 0u) << line;
    EXPECT_NE(log[0].find("\"Arial\" -> \"Liberation Sans\""), std::string::npos) << log[0];
    // The misspelt name matches no family and falls back to the default face instead of failing
    // the call.
    EXPECT_NE(log[1].find("-> \"DejaVu Sans\""), std::string::npos) << log[1];
    EXPECT_NE(log[4].find("Bold"), std::string::npos) << log[4];
    // Pattern syntax is only a family name: the default face, not a file.
    EXPECT_NE(log[5].find("-> \"DejaVu Sans\""), std::string::npos) << log[5];

    // Refusals leave no font.
    ID3DX10Font* font = reinterpret_cast<ID3DX10Font*>(&font);
    // The pointer starts out as a non-null junk value, so finding null afterwards shows that the
    // refused call wrote to it.
    EXPECT_EQ(E_INVALIDARG, D3DX10CreateFont(device, 0, 0, 0, 1, FALSE, 1, 0, 0, 0, "Arial", &font));
    EXPECT_EQ(font, nullptr);
    EXPECT_EQ(E_INVALIDARG, D3DX10CreateFont(device, 5000, 0, 0, 1, FALSE, 1, 0, 0, 0, "Arial", &font));
    EXPECT_EQ(E_INVALIDARG, D3DX10CreateFont(nullptr, 20, 0, 0, 1, FALSE, 1, 0, 0, 0, "Arial", &font));
    EXPECT_EQ(E_INVALIDARG, D3DX10CreateFont(device, 20, 0, 0, 1, FALSE, 1, 0, 0, 0, nullptr, &font));
    // The arguments of the next call are acceptable, so its error can come only from the hook.
    VeD3D10Hooks::FailNextCall("D3DX10CreateFont", E_OUTOFMEMORY);
    EXPECT_EQ(E_OUTOFMEMORY, D3DX10CreateFont(device, 20, 0, 0, 1, FALSE, 1, 0, 0, 0, "Arial", &font));
    EXPECT_EQ(font, nullptr);
}

TEST_F(D3DX10FontTest, InkStaysInTheRectangleAndFollowsTheFormat) {
    ComPtr<ID3DX10Font> font(Font());
    const uint32_t black = Rgba(0, 0, 0, 0);

    RECT rect = {20, 10, 220, 50};
    // The result is the height of the laid-out text, not of the rectangle: one line of a 20-high
    // font gives 20, though the rectangle is 40 high.
    EXPECT_EQ(20, font->DrawText(nullptr, "Hello, world", -1, &rect, DT_LEFT, kWhite));
    Box left = Ink(Pixels(), black);
    ASSERT_FALSE(left.Empty());
    EXPECT_GE(left.x0, 20);
    // Up to four pixels are allowed for the blank space that a glyph may have on its left side.
    EXPECT_LE(left.x0, 24);
    EXPECT_GE(left.y0, 10);
    EXPECT_LE(left.y1, 30);
    EXPECT_LE(left.x1, 220);

    Clear(0, 0, 0, 0);
    EXPECT_EQ(20, font->DrawText(nullptr, "Hello", -1, &rect, DT_CENTER, kWhite));
    Box centre = Ink(Pixels(), black);
    ASSERT_FALSE(centre.Empty());
    // The sum of the two edges is twice the centre, which avoids halving. The rectangle's sum is
    // 240, so a tolerance of 4 lets the ink sit two pixels off centre.
    EXPECT_LE(std::abs((centre.x0 + centre.x1) - (20 + 220)), 4) << centre.x0 << " " << centre.x1;

    // Two words in a box narrower than both: two lines.
    Clear(0, 0, 0, 0);
    RECT narrow = {0, 0, 70, 64};
    EXPECT_EQ(40, font->DrawText(nullptr, "Hello world", -1, &narrow, DT_WORDBREAK, kWhite));
    Box two = Ink(Pixels(), black);
    // The first line ends at row 20, so ink beyond row 22 must belong to a second line.
    EXPECT_GT(two.y1, 22);
    EXPECT_LE(two.x1, 70);
    // Without the break flag the line runs on and is clipped; a line feed breaks.
    Clear(0, 0, 0, 0);
    EXPECT_EQ(20, font->DrawText(nullptr, "Hello world", -1, &narrow, DT_LEFT, kWhite));
    EXPECT_LE(Ink(Pixels(), black).y1, 20);
    Clear(0, 0, 0, 0);
    EXPECT_EQ(40, font->DrawText(nullptr, "Hello\nworld", -1, &narrow, DT_LEFT, kWhite));
    EXPECT_GT(Ink(Pixels(), black).y1, 22);
    // A carriage return with a line feed is one break and a lone carriage return is another: a, b
    // and c make three lines, 60 in all.
    EXPECT_EQ(60, font->DrawText(nullptr, "a\r\nb\rc", -1, &narrow, DT_LEFT, kWhite));

    // A rectangle partly outside: clipped to it.
    Clear(0, 0, 0, 0);
    // Narrower than the text and lower than one 20-pixel line, so both the right and the bottom
    // edge have to cut.
    RECT clipped = {0, 0, 30, 12};
    font->DrawText(nullptr, "WWWWWWWW", -1, &clipped, DT_LEFT, kWhite);
    Box cut = Ink(Pixels(), black);
    EXPECT_LE(cut.x1, 30);
    EXPECT_LE(cut.y1, 12);
}

TEST_F(D3DX10FontTest, BlendsWithTheColoursAlpha) {
    ComPtr<ID3DX10Font> font(Font("DejaVu Sans", 60));
    Clear(1, 0, 0, 1);
    RECT rect = {0, 0, 256, 64};
    // A full block glyph covers whole pixels.
    EXPECT_EQ(60, font->DrawText(nullptr, "\xDB\xDB\xDB\xDB\xDB\xDB", -1, &rect, DT_LEFT, D3DXCOLOR(1, 1, 1, 0.5f)));
    std::vector<uint32_t> pixels = Pixels();
    // Somewhere fully covered: colour and alpha blended by the colour's alpha.
    int blended = 0;
    for (uint32_t p : pixels)
        if (Near(p, Rgba(255, 128, 128, 191), 2)) ++blended;
    EXPECT_GT(blended, 100);
    for (uint32_t p : pixels) {
        const int g = (p >> 8) & 255, r = p & 255;
        ASSERT_EQ(r, 255);
        // Full coverage gives about 128. A pixel blended twice, where neighbouring blocks overlap,
        // would reach about 191, so this bound also shows that each pixel is blended at most once.
        ASSERT_LE(g, 129);
    }
}

TEST_F(D3DX10FontTest, ResultsAndFailures) {
    ComPtr<ID3DX10Font> font(Font());
    RECT rect = {0, 0, 256, 64};
    // Empty text still measures one line, so 0 is left to mean failure.
    EXPECT_EQ(20, font->DrawText(nullptr, "", 0, &rect, DT_LEFT, kWhite));
    EXPECT_EQ(20, font->DrawText(nullptr, "", -1, &rect, DT_LEFT, kWhite));
    // An explicit count ends the text early: only "Hello" is laid out.
    EXPECT_EQ(20, font->DrawText(nullptr, "Hello there", 5, &rect, DT_LEFT, kWhite));
    EXPECT_EQ(0, font->DrawText(nullptr, nullptr, 3, &rect, DT_LEFT, kWhite));
    EXPECT_EQ(0, font->DrawText(nullptr, "x", -1, nullptr, DT_LEFT, kWhite));
    // The pointer leads to a RECT, so a sprite has to be refused before any method is called
    // through it.
    EXPECT_EQ(0, font->DrawText(reinterpret_cast<ID3DX10Sprite*>(&rect), "x", -1, &rect, DT_LEFT, kWhite));
    Clear(0, 0, 0, 0);
    VeD3D10Hooks::FailNextCall("ID3DX10Font::DrawText", E_FAIL);
    EXPECT_EQ(0, font->DrawText(nullptr, "Hello", -1, &rect, DT_LEFT, kWhite));
    for (uint32_t p : Pixels()) ASSERT_EQ(p, Rgba(0, 0, 0, 0));
    // Corners at the ends of the range lay out without overflow.
    RECT huge = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    // The width here is 4294967295, which does not fit in a signed 32-bit integer; centring and
    // word breaking both depend on the width.
    EXPECT_EQ(20, font->DrawText(nullptr, "Hello there", -1, &huge, DT_CENTER | DT_WORDBREAK, kWhite));
    // Without a render target: nothing to draw into.
    device->OMSetRenderTargets(0, nullptr, nullptr);
    EXPECT_EQ(0, font->DrawText(nullptr, "Hello", -1, &rect, DT_LEFT, kWhite));
}

TEST_F(D3DX10FontTest, BoundStateStaysAndTheNextDrawIsUnchanged) {
    UseQuads();
    D3D10_BLEND_DESC blendDesc = {};
    // Green and blue are masked out. If the text's own blend state stayed bound, the later grey
    // quad would write them and the comparison would fail.
    blendDesc.RenderTargetWriteMask[0] = D3D10_COLOR_WRITE_ENABLE_RED | D3D10_COLOR_WRITE_ENABLE_ALPHA;
    // Blending is off, but the factors are still set because zero is not a valid value of these
    // enumerations.
    blendDesc.SrcBlend = D3D10_BLEND_ONE;
    blendDesc.DestBlend = D3D10_BLEND_ZERO;
    blendDesc.BlendOp = D3D10_BLEND_OP_ADD;
    blendDesc.SrcBlendAlpha = D3D10_BLEND_ONE;
    blendDesc.DestBlendAlpha = D3D10_BLEND_ZERO;
    blendDesc.BlendOpAlpha = D3D10_BLEND_OP_ADD;
    ComPtr<ID3D10BlendState> blend;
    ASSERT_EQ(S_OK, device->CreateBlendState(&blendDesc, blend.out()));
    device->OMSetBlendState(blend, nullptr, 0xFFFFFFFF);
    D3D10_RASTERIZER_DESC rasterDesc = {};
    rasterDesc.FillMode = D3D10_FILL_SOLID;
    rasterDesc.CullMode = D3D10_CULL_NONE;
    rasterDesc.ScissorEnable = TRUE;
    ComPtr<ID3D10RasterizerState> raster;
    ASSERT_EQ(S_OK, device->CreateRasterizerState(&rasterDesc, raster.out()));
    device->RSSetState(raster);
    // The scissor covers the left half of the target, so a lost scissor or rasterizer state would
    // let the quad fill the right half too.
    D3D10_RECT scissor = {0, 0, 128, 64};
    device->RSSetScissorRects(1, &scissor);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};

    // What the draw gives with no text before it.
    PixelQuad(0, 0, 256, 64, 0.5f, grey);
    const std::vector<uint32_t> expected = Pixels();

    ComPtr<ID3DX10Font> font(Font());
    Clear(0, 0, 0, 0);
    VeD3D10Hooks::ClearCallLog();
    VeD3D10Hooks::SetCallLogging(true);
    RECT rect = {0, 0, 256, 64};
    EXPECT_EQ(20, font->DrawText(nullptr, "Text \"quoted\"", -1, &rect, DT_CENTER | DT_WORDBREAK,
                                 D3DXCOLOR(1, 0.5f, 0.25f, 1)));
    VeD3D10Hooks::SetCallLogging(false);
    // One DrawText call must add exactly one line, whatever device calls it makes to draw the
    // glyphs. The size is asserted before the first entry is read.
    ASSERT_EQ(VeD3D10Hooks::GetCallLog().size(), 1u);
    // 0x11 is DT_CENTER (1) together with DT_WORDBREAK (0x10). Quotes inside the text are logged
    // unescaped.
    EXPECT_EQ(VeD3D10Hooks::GetCallLog()[0],
              "ID3DX10Font::DrawText(0, 0, 256, 64, 0x11, 1, 0.5, 0.25, 1, \"Text \"quoted\"\")");

    ComPtr<ID3D10BlendState> gotBlend;
    FLOAT factor[4];
    UINT mask = 0;
    device->OMGetBlendState(gotBlend.out(), factor, &mask);
    EXPECT_EQ(gotBlend.p, blend.p);
    ComPtr<ID3D10RasterizerState> gotRaster;
    device->RSGetState(gotRaster.out());
    EXPECT_EQ(gotRaster.p, raster.p);
    // The count is passed in as the room available, one rectangle, and is overwritten with the
    // number returned.
    UINT count = 1;
    D3D10_RECT gotScissor = {};
    device->RSGetScissorRects(&count, &gotScissor);
    EXPECT_EQ(gotScissor.right, 128);
    ComPtr<ID3D10RenderTargetView> gotTarget;
    device->OMGetRenderTargets(1, gotTarget.out(), nullptr);
    EXPECT_EQ(gotTarget.p, rtv.p);

    // Clearing ignores the scissor, so the text is wiped from the right half as well before the
    // draw is repeated.
    Clear(0, 0, 0, 0);
    PixelQuad(0, 0, 256, 64, 0.5f, grey);
    EXPECT_EQ(Pixels(), expected);
}

TEST_F(D3DX10FontTest, CreateAndReleaseRepeatedly) {
    RECT rect = {0, 0, 256, 64};
    for (int i = 0; i < 20; ++i) {
        // Heights run from 10 to 29 while face, weight and slant change at different periods. Pass
        // 0 is bold italic DejaVu Sans at 10, pass 1 regular Arial at 11. The ComPtr lives for one
        // pass, so each font is released before the next is made.
        ComPtr<ID3DX10Font> font(Font(i % 2 ? "Arial" : "DejaVu Sans", 10 + i, i % 3 ? 0 : FW_BOLD, i % 4 == 0));
        ASSERT_NE(font.p, nullptr);
        EXPECT_GT(font->DrawText(nullptr, "The quick brown fox", -1, &rect, DT_WORDBREAK, kWhite), 0);
    }
}

}  // namespace
