// Custom-font text: the layout and centring on vertex arrays, then drawing
// with the demo's font effect on the windowless device (pixels, the draw
// calls, buffer reuse, placement and the failures).
#include "overlays/VeCustomFont.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeTextureSlot.h"
#include "tests/fixtures/FontArchiveBuilder.h"
#include "tests/overlays/font_test_fixture.h"

namespace
{

// Glyph i: cell (i, i + 0.25, i + 0.5, i + 0.75), advance 0.5.
VeCustomFontMetrics HalfMetrics()
{
    // The five values fill leftU, topV, rightU, bottomV and advance, in that order. The four
    // corner values of a glyph all differ, so a layout that swapped two of them would show, and
    // quarters and halves are exact in float.
    VeCustomFontMetrics m;
    for (int i = 0; i < VeCustomFontMetrics::GLYPH_COUNT; ++i)
        m.glyphs[i] = {(float)i, i + 0.25f, i + 0.5f, i + 0.75f, 0.5f};
    return m;
}

// An expected top-left corner in line heights: y counts lines from 0, and x has the same unit, so
// an advance of 0.5 is half a line height.
struct Placed
{
    float x;
    float y;
};

// The table fixes what a byte does to the pen. A space and the bytes above 0x7F tried here move it
// by 0.25 without a quad, a tab by 1.0. \n goes to x 0 of the next line, \r to x 0 of the same
// line, and \f one line down at the same x. The other bytes tried, NUL and control codes included,
// draw their record and move by its advance.
TEST(CustomFontLayout, BytesMoveThePenOrDrawTheirRecords)
{
    const VeCustomFontMetrics metrics = HalfMetrics();
    struct Case
    {
        std::string text;
        std::vector<Placed> glyphs;  // top-left corners
    };
    // In "A B" the A moves the pen to 0.5 and the space adds 0.25, not the 0.5 of its own record,
    // so B starts at 0.75. In the row with a two-byte character both bytes add 0.25: 0.5 + 0.25 +
    // 0.25 = 1.0. Some literals are split in two because a hex escape would swallow a following A
    // or B as another digit.
    const Case cases[] = {
        {"AB", {{0, 0}, {0.5f, 0}}},
        {"\tA", {{1, 0}}},
        {"A\nB", {{0, 0}, {0, 1}}},
        {"AB\rC", {{0, 0}, {0.5f, 0}, {0, 0}}},
        {"A\fB", {{0, 0}, {0.5f, 1}}},
        {"A B", {{0, 0}, {0.75f, 0}}},
        {"A\xC3\xA9" "B", {{0, 0}, {1.0f, 0}}},
        {"\x80\xFF" "A", {{0.5f, 0}}},
        {std::string("\x01\x00\x08", 3), {{0, 0}, {0.5f, 0}, {1.0f, 0}}},
        {"\x0B\x0E\x1F", {{0, 0}, {0.5f, 0}, {1.0f, 0}}},
        {" \t\n\r\f", {}},
        {"", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.text));
        // LayoutText is told no capacity, so the caller has to provide room for the worst case,
        // one quad of four vertices for every byte. The extra 4 keep the array non-empty for a
        // text of no bytes.
        std::vector<VeFontVertex> v(4 * c.text.size() + 4);
        VeString text;
        // The length is passed along because one row holds a NUL byte; the assert that follows
        // catches a string cut short there.
        text.Assign(c.text.data(), 0, (int)c.text.size());
        ASSERT_EQ(text.GetLength(), (int)c.text.size());
        const uint32_t count = VeCustomFont::LayoutText(metrics, text, v.data());
        // The result counts glyphs, not vertices. A mismatch has to end the test, since the loop
        // uses the count to index the expected corners.
        ASSERT_EQ(count, c.glyphs.size());
        for (uint32_t i = 0; i < count; ++i)
        {
            // A quad's vertices run top left, top right, bottom left, bottom right. It is as wide
            // as the glyph's advance and one line high.
            const VeFontVertex* q = &v[4 * i];
            EXPECT_FLOAT_EQ(q[0].x, c.glyphs[i].x) << i;
            EXPECT_FLOAT_EQ(q[0].y, c.glyphs[i].y) << i;
            EXPECT_FLOAT_EQ(q[1].x, c.glyphs[i].x + 0.5f);
            EXPECT_FLOAT_EQ(q[1].y, q[0].y);
            EXPECT_FLOAT_EQ(q[2].x, q[0].x);
            EXPECT_FLOAT_EQ(q[2].y, q[0].y + 1);
            EXPECT_FLOAT_EQ(q[3].x, q[1].x);
            EXPECT_FLOAT_EQ(q[3].y, q[2].y);
        }
    }
    // The glyph's record gives the atlas corners.
    std::vector<VeFontVertex> v(8);
    // Record 7 is {7, 7.25, 7.5, 7.75, 0.5}, so the top-left vertex must carry (7, 7.25) and the
    // bottom-right one (7.5, 7.75). The other two mix these values.
    ASSERT_EQ(VeCustomFont::LayoutText(metrics, "\x07", v.data()), 1u);
    EXPECT_EQ(v[0].u, 7.0f);
    EXPECT_EQ(v[0].v, 7.25f);
    EXPECT_EQ(v[3].u, 7.5f);
    EXPECT_EQ(v[3].v, 7.75f);
    EXPECT_EQ(v[1].u, 7.5f);
    EXPECT_EQ(v[1].v, 7.25f);
    EXPECT_EQ(v[2].u, 7.0f);
    EXPECT_EQ(v[2].v, 7.75f);
}

// CenterLines gets the vertices that LayoutText wrote and no text, moves them in place and returns
// the width of the block. A line's own width runs from its first glyph's left edge to its last
// glyph's right edge.
TEST(CustomFontLayout, LinesAreCentredWithinTheBlock)
{
    const VeCustomFontMetrics metrics = HalfMetrics();
    struct Case
    {
        const char* text;
        float width;
        std::vector<float> lefts;
    };
    const Case cases[] = {
        {"A\nBC", 1.0f, {0.25f, 0, 0.5f}},
        // Leading spaces stay on top of the shift: line 2 is 0.5 wide from
        // 0.5, so it shifts by (1.5 - 0.5) / 2 to 1.0.
        {"ABC\n  D", 1.5f, {0, 0.5f, 1.0f, 1.0f}},
        {"AB", 1.0f, {0, 0.5f}},
        // A form feed keeps x: the third line's glyph starts at 1.0.
        {"AB\nCD\fE", 1.5f, {0.25f, 0.75f, 0.25f, 0.75f, 1.5f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Room for 16 glyphs; the longest text here has 7 bytes.
        std::vector<VeFontVertex> v(64);
        const uint32_t count = VeCustomFont::LayoutText(metrics, c.text, v.data());
        ASSERT_EQ(count, c.lefts.size());
        EXPECT_FLOAT_EQ(VeCustomFont::CenterLines(v.data(), count), c.width);
        for (uint32_t i = 0; i < count; ++i)
        {
            // The top-left, bottom-left and bottom-right corners are compared, so a shift that
            // missed part of a quad would show.
            EXPECT_FLOAT_EQ(v[4 * i].x, c.lefts[i]) << i;
            EXPECT_FLOAT_EQ(v[4 * i + 2].x, c.lefts[i]) << i;
            EXPECT_FLOAT_EQ(v[4 * i + 3].x, c.lefts[i] + 0.5f) << i;
        }
    }
}

// Draws with an atlas whose bytes are all 255, so a glyph comes out as a filled rectangle in the
// text's colour. Placement can then be checked by counting pixels, without knowing any letter
// shapes.
class CustomFontText : public FontTest
{
protected:
    void SetUp() override
    {
        FontTest::SetUp();
        velko_test::FontArchiveSpec spec;
        spec.atlasWidth = 4;
        spec.atlasHeight = 4;
        spec.atlas.assign(16 * 4, (char)255);
        ASSERT_TRUE(velko_test::FontArchive(spec).WriteZip(dir / "solid.vef2"));
        // With 601 rows a quarter of the height is 150.25, so the centring test also meets a
        // position that is not a whole pixel.
        VeRenderManager::GetRef()->ViewportAndScissor(0, 0, 800, 601);
        // The tests look for error lines of their own, so whatever the setup logged has to go
        // first.
        log.Clear();
    }
    // The fixture owns the font and the result is a borrowed pointer. A second call destroys the
    // earlier font, so a pointer from before it must not be used again. The result is null when
    // creation fails.
    VeCustomFont* Make(uint32_t size, const char* effect = "Global/gCustomFont.vefx")
    {
        font.reset(VeFont::CreateCustomFont("solid.vef2", size, effect));
        return static_cast<VeCustomFont*>(font.get());
    }
    void Clear()
    {
        const FLOAT black[4] = {0, 0, 0, 1};
        Device()->ClearRenderTargetView(rtv, black);
    }
    // Counts of pixels inside and outside the rectangle [x0, x1) x [y0, y1)
    // whose red is above 200 (the text's colour is red).
    void Ink(int x0, int y0, int x1, int y1, int* inside, int* outside, int* insideTotal = nullptr)
    {
        // The tests call this twice for a block: once with a slightly smaller rectangle that must
        // be filled completely, and once with a slightly larger one that must have no ink around
        // it. The gap between the two absorbs edges that fall between pixels.
        UINT w = 0, h = 0;
        std::vector<unsigned char> p = ReadTarget(&w, &h);
        *inside = *outside = 0;
        int total = 0;
        for (int y = 0; y < (int)h; ++y)
            for (int x = 0; x < (int)w; ++x)
            {
                const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
                // Pixels of the target are counted here, so a part of the rectangle that lies off
                // the target adds nothing to the total.
                total += in;
                if (p[(y * w + x) * 4] > 200)
                    ++(in ? *inside : *outside);
            }
        if (insideTotal)
            *insideTotal = total;
    }
    void TearDown() override
    {
        // The font goes while the base fixture is still up; as a member it would otherwise outlive
        // the base TearDown.
        font.reset();
        FontTest::TearDown();
    }
    const VeVector4 red{1, 0, 0, 1};
    std::unique_ptr<VeFont> font;
};

// Advance of glyph i in the fixture's metrics.
float Advance(int i)
{
    // 'A' is 65, so its advance is 0.75390625, or 36.1875 pixels at 48 pixels a line. 'B' is 66
    // and comes to 36.375 pixels.
    return 0.5f + i / 256.0f;
}

TEST_F(CustomFontText, PixelScaleAndTheQuadsOnScreen)
{
    VeCustomFont* f36 = Make(36);
    ASSERT_TRUE(f36);
    // The scale is the font size times 4/3: 36 gives 48 pixels a line and 72 gives 96.
    EXPECT_EQ(f36->GetPixelScale(1), 48.0f);
    std::unique_ptr<VeFont> big(VeFont::CreateCustomFont("solid.vef2", 72));
    EXPECT_EQ(static_cast<VeCustomFont*>(big.get())->GetPixelScale(1), 96.0f);

    Clear();
    StartCallLog();
    EXPECT_TRUE(f36->RenderText(10, 20, 0, 0, "AB", red));
    const std::vector<std::string> draws = Calls("ID3D10Device::DrawIndexed");
    ASSERT_EQ(draws.size(), 1u);
    // The whole string goes out in one call, with six indices for each of its two quads.
    EXPECT_EQ(draws[0], "ID3D10Device::DrawIndexed(12, 0, 0)");
    // 10 + 36.1875 + 36.375 = 82.5625, cut to 82. The inner rectangle therefore ends before column
    // 81 and the outer one before column 84.
    const int right = (int)(10 + (Advance('A') + Advance('B')) * 48);
    int inside = 0, outside = 0, total = 0;
    Ink(11, 21, right - 1, 67, &inside, &outside, &total);
    EXPECT_EQ(inside, total);
    Ink(9, 19, right + 2, 70, &inside, &outside);
    EXPECT_EQ(outside, 0);

    // Size 72: 96 pixels a line.
    Clear();
    EXPECT_TRUE(big->RenderText(0, 0, 0, 0, "A\nA", red));
    // The two lines cover rows 0 to 191. The rectangle crosses row 96, so a gap between the lines
    // would leave unfilled pixels.
    Ink(1, 1, 20, 191, &inside, &outside, &total);
    EXPECT_EQ(inside, total);
    Ink(0, 0, 200, 193, &inside, &outside);
    EXPECT_EQ(outside, 0);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(CustomFontText, CentredBlocksAndPlacement)
{
    VeCustomFont* f = Make(36);
    ASSERT_TRUE(f);
    Clear();
    EXPECT_TRUE(f->RenderTextCentered(0.25f, "AB", red));
    // The first argument places the block's top edge as a fraction of the viewport height: 601 *
    // 0.25 = 150.25, cut to 150. The width is 72.5625 pixels, cut to 72, which gives a left edge
    // of (800 - 72) / 2 = 364.
    const int top = (int)(601 * 0.25f);
    const int width = (int)((Advance('A') + Advance('B')) * 48);
    const int left = (800 - width) / 2;
    int inside = 0, outside = 0, total = 0;
    Ink(left + 1, top + 1, left + width - 1, top + 47, &inside, &outside, &total);
    EXPECT_EQ(inside, total);
    Ink(left - 1, top - 1, left + width + 2, top + 50, &inside, &outside);
    EXPECT_EQ(outside, 0);

    // A block wider than the viewport starts at its left edge.
    Clear();
    // Thirty glyphs of 36.1875 pixels make about 1085 pixels, against a viewport of 800.
    EXPECT_TRUE(f->RenderTextCentered(0, std::string(30, 'A').c_str(), red));
    UINT w = 0, h = 0;
    std::vector<unsigned char> p = ReadTarget(&w, &h);
    EXPECT_GT(p[(10 * w + 0) * 4], 200);

    // Left of the viewport: the right part shows at the left edge.
    Clear();
    EXPECT_TRUE(f->RenderText(-10, 5, 0, 0, "A", red));
    // -10 + 36.1875 = 26.1875, so 26 columns of the glyph remain visible.
    const int end = (int)(-10 + Advance('A') * 48);
    Ink(0, 6, end - 1, 52, &inside, &outside, &total);
    EXPECT_EQ(inside, total);
    Ink(0, 4, end + 1, 55, &inside, &outside);
    EXPECT_EQ(outside, 0);
}

TEST_F(CustomFontText, HalfAlphaBlends)
{
    VeCustomFont* f = Make(36);
    ASSERT_TRUE(f);
    const FLOAT blue[4] = {0, 0, 1, 1};
    Device()->ClearRenderTargetView(rtv, blue);
    EXPECT_TRUE(f->RenderText(0, 0, 0, 0, "A", VeVector4(1, 0, 0, 0.5f)));
    UINT w = 0, h = 0;
    std::vector<unsigned char> p = ReadTarget(&w, &h);
    const unsigned char* px = &p[(10 * w + 10) * 4];
    // Half of the red goes over half of the blue, 127.5 in both channels; the tolerance covers
    // rounding.
    EXPECT_NEAR(px[0], 128, 2);
    EXPECT_NEAR(px[2], 128, 2);
}

TEST_F(CustomFontText, BuffersOnlyGrow)
{
    VeCustomFont* f = Make(36);
    ASSERT_TRUE(f);
    // One text length, and the number of buffers that drawing it has to create: vertex and index
    // buffer together make 2.
    struct Step
    {
        size_t length;
        size_t created;
    };
    // Empty text on a fresh font creates nothing; 20 bytes make both; 10
    // reuse them; 21 replace both.
    const Step steps[] = {{0, 0}, {20, 2}, {10, 0}, {20, 0}, {21, 2}, {0, 0}};
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.length);
        StartCallLog();
        EXPECT_TRUE(f->RenderText(0, 0, 0, 0, std::string(s.length, 'x').c_str(), red));
        EXPECT_EQ(Calls("ID3D10Device::CreateBuffer").size(), s.created);
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(CustomFontText, TextWithoutGlyphsSetsOnlyTheColour)
{
    VeCustomFont* f = Make(36);
    ASSERT_TRUE(f);
    VeEffectParameter* color = f->GetEffect()->GetParameter("vFontColor");
    ASSERT_NE(color, nullptr);
    VeTextureSlot* slot = f->GetEffect()->GetTextureSlot("tFontTexture");
    ASSERT_NE(slot, nullptr);
    const char* texts[] = {"", "  \n\t \r\f"};
    // The red value differs in the four draws (0.25, 0.375, 0.5, 0.625), so a colour left over
    // from the previous draw cannot pass. The steps are exact in float, which allows the exact
    // comparison below.
    float c = 0.25f;
    for (const char* text : texts)
        for (bool centred : {false, true})
        {
            SCOPED_TRACE(text);
            StartCallLog();
            const VeVector4 colour(c, 0.5f, 0.75f, 1);
            c += 0.125f;
            EXPECT_TRUE(centred ? f->RenderTextCentered(0.5f, text, colour) : f->RenderText(0, 0, 0, 0, text, colour));
            EXPECT_TRUE(Calls("ID3D10Device::DrawIndexed").empty());
            // This font has not drawn a glyph yet, so a bound texture could only come from one of
            // these calls.
            EXPECT_FALSE(slot->GetBoundTexture().IsValid());
            VeVector4 got;
            memcpy(&got, color->GetValuePtr(), sizeof(got));
            EXPECT_EQ(got.x, colour.x);
        }
}

TEST_F(CustomFontText, FailuresAreReported)
{
    VeCustomFont* f = Make(36);
    ASSERT_TRUE(f);
    struct Case
    {
        const char* forced;
        size_t length;
        const char* message;
    };
    // Lengths grow so that each case needs new buffers.
    const Case cases[] = {
        {"ID3D10Device::CreateBuffer", 4, "Failed to create font rendering vertex buffer"},
        {"ID3D10Buffer::Map", 4, "Failed to lock font vertex buffer"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.forced);
        log.Clear();
        VeD3D10Hooks::FailNextCall(c.forced, E_OUTOFMEMORY);
        EXPECT_FALSE(f->RenderText(0, 0, 0, 0, std::string(c.length, 'x').c_str(), red));
        // Takes back a forced result that was not used up, so it cannot hit a later call.
        VeD3D10Hooks::ClearForcedResults();
        ASSERT_FALSE(Errors().empty());
        EXPECT_EQ(Errors().back(), c.message);
    }
    // The buffers come on the next draw.
    log.Clear();
    // Eight bytes are more than the four tried before, so this draw needs new buffers whatever the
    // failures left behind.
    EXPECT_TRUE(f->RenderText(0, 0, 0, 0, "xxxxxxxx", red));
    EXPECT_TRUE(Errors().empty());
}

TEST_F(CustomFontText, TheFontsOwnTechniqueWhateverTheOverride)
{
    // An effect without "Default": nothing drawn, false, and the override
    // suppression lifted again.
    velko_test::WriteBytes(dir / "NoDefault.vefx",
                           "Stream sFontVB { float4 position POSITION }\n"
                           "Texture2D tFontTexture <>\n"
                           "Technique Other { Pass P0 { } }\n");
    // Creation succeeds without the technique; the lack of it shows when the text is drawn.
    VeCustomFont* f = Make(36, "NoDefault.vefx");
    ASSERT_TRUE(f);
    StartCallLog();
    EXPECT_FALSE(f->RenderText(0, 0, 0, 0, "A", red));
    EXPECT_TRUE(Calls("ID3D10Device::DrawIndexed").empty());
    EXPECT_FALSE(VeEffectManager::GetRef()->AreOverrideTechniquesDisabled());

    // An active override technique that draws black: the font's own
    // technique still draws.
    VeEffectManager* effects = VeEffectManager::GetRef();
    velko_test::WriteBytes(dir / "Override.vefx", "Technique Blank { Pass P0 {\n"
                                                  "  PixelShader(HLSL) float4 main() : SV_Target "
                                                  "{ return float4(0, 0, 0, 1); } EndPixelShader\n} }\n");
    ASSERT_TRUE(effects->LoadOverrideTechniqueEffect("Override.vefx"));
    effects->SetOverrideTechnique("Blank");
    // Proves that the override was found by name and is active. Without this the check on the red
    // pixel would prove nothing.
    ASSERT_GE(effects->GetActiveOverrideTechnique(), 0);
    // The effect without "Default" belonged to the previous font, which this call destroys, so the
    // pointer has to be taken anew.
    f = Make(36);
    ASSERT_TRUE(f);
    Clear();
    EXPECT_TRUE(f->RenderText(0, 0, 0, 0, "A", red));
    UINT w = 0, h = 0;
    std::vector<unsigned char> p = ReadTarget(&w, &h);
    EXPECT_GT(p[(10 * w + 10) * 4], 200);
    EXPECT_FALSE(effects->AreOverrideTechniquesDisabled());
    effects->SetOverrideTechnique("");
}

} // namespace

namespace
{

TEST_F(FontTest, TheFontToolsArchiveLoads)
{
    const std::string archive = dir / "tool.vef2";
    // The shell runs this line; the quotes keep paths with spaces together.
    const std::string command = std::string("'") + VELKO_FONT_TOOL + "' '" + archive + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    log.Clear();
    std::unique_ptr<VeFont> font(VeFont::CreateCustomFont("tool.vef2", 36));
    ASSERT_TRUE(font);
    // The streamed part is evaluated only on failure, so an empty log is not indexed.
    EXPECT_TRUE(log.lines.empty()) << log.lines[0].first;
    VeCustomFont* custom = static_cast<VeCustomFont*>(font.get());
    auto* texture = static_cast<VeGPUTexture2DArray*>(custom->GetTexture().get());
    // A full mip chain halves the larger side down to 1: a side of 256 takes eight halvings, so
    // nine levels.
    uint32_t levels = 1;
    for (uint32_t size = std::max(texture->GetWidth(), texture->GetHeight()); size > 1; size /= 2)
        ++levels;
    EXPECT_EQ(texture->GetNumMipLevels(), levels);
    const VeCustomFontMetrics& metrics = *custom->GetMetrics();
    for (int code = 32; code < 127; ++code)
    {
        const VeGlyphMetrics& g = metrics.glyphs[code];
        SCOPED_TRACE(code);
        EXPECT_GE(g.leftU, 0.0f);
        EXPECT_LT(g.leftU, g.rightU);
        EXPECT_LE(g.rightU, 1.0f);
        EXPECT_GE(g.topV, 0.0f);
        EXPECT_LT(g.topV, g.bottomV);
        EXPECT_LE(g.bottomV, 1.0f);
        // The space is exempt because the layout moves the pen by a fixed 0.25 for it and does not
        // use its record.
        if (code != 32)
        {
            EXPECT_GT(g.advance, 0.0f);
        }
    }
    EXPECT_EQ(metrics.glyphs[9].advance, 0.0f);
    EXPECT_EQ(metrics.glyphs[127].advance, 0.0f);

    // Its text leaves ink, all of it inside the line.
    VeRenderManager::GetRef()->ViewportAndScissor(0, 0, 800, 601);
    const FLOAT black[4] = {0, 0, 0, 1};
    Device()->ClearRenderTargetView(rtv, black);
    EXPECT_TRUE(font->RenderText(20, 100, 0, 0, "Velko Hg", VeVector4(1, 1, 1, 1)));
    UINT w = 0, h = 0;
    std::vector<unsigned char> p = ReadTarget(&w, &h);
    int ink = 0, outside = 0;
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x)
            if (p[(y * w + x) * 4] > 128)
                ++(y >= 100 && y < 148 && x >= 20 ? ink : outside);
    EXPECT_GT(ink, 300);
    EXPECT_EQ(outside, 0);
}

} // namespace
