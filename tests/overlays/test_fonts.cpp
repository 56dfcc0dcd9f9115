// Fonts: the base's messages, the system font's five copies through the
// layer's call log, the metrics block checks, custom fonts from fixture
// archives and the font search path.
#include "overlays/D3D10/VeD3DX10Font.h"
#include "overlays/VeCustomFont.h"
#include "overlays/VeFont.h"

#include <d3dx10.h>

#include <cstring>
#include <functional>
#include <memory>
#include <unistd.h>

#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeTextureSlot.h"
#include "foundation/VeMD5Hash.h"
#include "foundation/VeSearchPath.h"
#include "scene/VeModelDataItem.h"
#include "tests/fixtures/FontArchiveBuilder.h"
#include "tests/foundation/file_test_support.h"
#include "tests/overlays/font_test_fixture.h"

namespace
{

using velko_test::FontArchive;
using velko_test::FontArchiveSpec;
using velko_test::FontMetricsBlock;

// Both drawing calls of the plain base class report failure to the caller and log one error each.
// The messages are compared whole and in call order.
TEST_F(FontTest, TheBaseDrawsNothing)
{
    VeFont font;
    EXPECT_FALSE(font.RenderTextCentered(0.5f, "x", VeVector4(1, 1, 1, 1)));
    EXPECT_FALSE(font.RenderText(0, 0, 10, 10, "x", VeVector4(1, 1, 1, 1)));
    EXPECT_EQ(Errors(), (std::vector<std::string>{"RenderTextCenteredH() not implemented for this font!",
                                                  "RenderText() not implemented!"}));
}

// Checks the arguments that reach the D3DX font, call by call. Text is drawn four times in black
// and then once in its own colour, and that order matters: the coloured copy has to land on top of
// the outline.
TEST_F(FontTest, SystemFontDrawsFiveCopies)
{
    StartCallLog();
    std::unique_ptr<VeFont> font(VeFont::CreateSystemFont("Ariel", 36, false, false));
    ASSERT_TRUE(font);
    ASSERT_EQ(Calls("D3DX10CreateFont").size(), 1u);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The face name must arrive exactly as it was given.
    EXPECT_EQ(Calls("D3DX10CreateFont")[0].rfind("D3DX10CreateFont(36, 0, 0, \"Ariel\"", 0), 0u);

    VeRenderManager::GetRef()->Viewport(0, 0, 800, 600);
    // Starts the log afresh, so that the creation call does not count among the drawing calls.
    StartCallLog();
    EXPECT_TRUE(font->RenderTextCentered(0.5f, "Hi", VeVector4(1, 0.5f, 0.25f, 0.75f)));
    // The position is a fraction of the viewport's height: 0.5 x 600 puts the top at 300, and the
    // box reaches down to the viewport's bottom. The black copies carry the text's alpha of 0.75,
    // so the outline fades together with the text.
    EXPECT_EQ(Calls("ID3DX10Font::DrawText"),
              (std::vector<std::string>{
                  "ID3DX10Font::DrawText(0, 300, 800, 600, 0x11, 0, 0, 0, 0.75, \"Hi\")",
                  "ID3DX10Font::DrawText(2, 300, 802, 600, 0x11, 0, 0, 0, 0.75, \"Hi\")",
                  "ID3DX10Font::DrawText(1, 299, 801, 599, 0x11, 0, 0, 0, 0.75, \"Hi\")",
                  "ID3DX10Font::DrawText(1, 301, 801, 601, 0x11, 0, 0, 0, 0.75, \"Hi\")",
                  "ID3DX10Font::DrawText(0, 300, 800, 600, 0x11, 1, 0.5, 0.25, 0.75, \"Hi\")",
              }));
    // An odd height gives a fractional top: 0.25 x 601 = 150.25 has to arrive as 150, while the
    // bottom stays at 601.
    VeRenderManager::GetRef()->Viewport(0, 0, 800, 601);
    StartCallLog();
    EXPECT_TRUE(font->RenderTextCentered(0.25f, "Hi", VeVector4(1, 1, 1, 1)));
    EXPECT_EQ(Calls("ID3DX10Font::DrawText")[0], "ID3DX10Font::DrawText(0, 150, 800, 601, 0x11, 0, 0, 0, 1, \"Hi\")");

    StartCallLog();
    // The arguments are left, top, width and height. The coloured text is moved one pixel right
    // and down, to 11, 21, and its far corner is 11 + 100 = 111 and 21 + 50 = 71. The black copies
    // sit one pixel to the left, right, top and bottom of that, so the outline starts exactly at
    // the requested 10, 20.
    EXPECT_TRUE(font->RenderText(10, 20, 100, 50, "Hi", VeVector4(1, 1, 1, 0.5f)));
    EXPECT_EQ(Calls("ID3DX10Font::DrawText"),
              (std::vector<std::string>{
                  "ID3DX10Font::DrawText(10, 21, 110, 71, 0x10, 0, 0, 0, 0.5, \"Hi\")",
                  "ID3DX10Font::DrawText(12, 21, 112, 71, 0x10, 0, 0, 0, 0.5, \"Hi\")",
                  "ID3DX10Font::DrawText(11, 20, 111, 70, 0x10, 0, 0, 0, 0.5, \"Hi\")",
                  "ID3DX10Font::DrawText(11, 22, 111, 72, 0x10, 0, 0, 0, 0.5, \"Hi\")",
                  "ID3DX10Font::DrawText(11, 21, 111, 71, 0x10, 1, 1, 1, 0.5, \"Hi\")",
              }));
    // The device saw none of it.
    EXPECT_EQ(VeD3D10Hooks::GetCallLog().size(), 5u);

    // The third call fails: one message, no fourth call.
    log.Clear();
    StartCallLog();
    // Forced results are used up one per call, in the order they were queued. Two successes
    // therefore come first to make the third call the one that fails.
    VeD3D10Hooks::FailNextCall("ID3DX10Font::DrawText", S_OK);
    VeD3D10Hooks::FailNextCall("ID3DX10Font::DrawText", S_OK);
    VeD3D10Hooks::FailNextCall("ID3DX10Font::DrawText", E_FAIL);
    EXPECT_FALSE(font->RenderText(0, 0, 10, 10, "a", VeVector4(1, 1, 1, 1)));
    // Three calls in the log mean that drawing stopped at the failure: neither the last black copy
    // nor the coloured one was attempted.
    EXPECT_EQ(Calls("ID3DX10Font::DrawText").size(), 3u);
    EXPECT_EQ(Errors(), std::vector<std::string>{"DrawText call failed"});

    log.Clear();
    VeD3D10Hooks::FailNextCall("D3DX10CreateFont", E_FAIL);
    // A failed creation gives a null pointer and one message, not a font that fails later.
    EXPECT_EQ(VeFont::CreateSystemFont("Arial", 20, true, false), nullptr);
    EXPECT_EQ(Errors(), std::vector<std::string>{"D3DX10CreateFont failed."});
    StartCallLog();
    std::unique_ptr<VeFont> bold(VeFont::CreateSystemFont("Arial", 20, true, true));
    // Bold arrives as weight 700 and italic as 1; the plain font above passed 0 for both.
    EXPECT_EQ(Calls("D3DX10CreateFont")[0].rfind("D3DX10CreateFont(20, 700, 1, \"Arial\"", 0), 0u);
}

// Looks at the pixels instead of the calls: white ink, a black outline, and an untouched grey
// background away from the text box.
TEST_F(FontTest, SystemFontOutlinesItsInk)
{
    std::unique_ptr<VeFont> font(VeFont::CreateSystemFont("Arial", 36, true, false));
    ASSERT_TRUE(font);
    // Half grey is about 128 in a byte, clearly apart from both the white ink and the black
    // outline.
    const FLOAT grey[4] = {0.5f, 0.5f, 0.5f, 1};
    Device()->ClearRenderTargetView(rtv, grey);
    VeRenderManager::GetRef()->Viewport(0, 0, 800, 601);
    EXPECT_TRUE(font->RenderText(10, 10, 300, 100, "Hello", VeVector4(1, 1, 1, 1)));

    UINT width = 0, height = 0;
    std::vector<unsigned char> pixels = ReadTarget(&width, &height);
    ASSERT_FALSE(pixels.empty());
    int white = 0, black = 0, outside = 0;
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x)
        {
            // The rows are packed without gaps, four bytes to a pixel.
            const unsigned char* p = &pixels[(y * width + x) * 4];
            // The requested box is 300 x 100 at 10, 10. The rightmost copy starts at 12 and ends
            // at 312, the lowest ends at 112, and the limits leave one further pixel.
            const bool inBox = x >= 10 && x < 313 && y >= 10 && y < 113;
            if (p[0] > 240 && p[1] > 240)
                ++white;
            else if (p[0] < 16 && p[1] < 16)
                ++black;
            else if (!inBox && (p[0] < 120 || p[0] > 136))
                ++outside;
        }
    // Lower bounds only, so the result does not hang on the exact shape of the glyphs.
    EXPECT_GT(white, 50);
    EXPECT_GT(black, 50);
    EXPECT_EQ(outside, 0);
}

// The device wrapper skips a state that it believes is already set. That holds only if drawing
// text leaves the device's states as they were, so the test compares what the wrapper skips with
// what the device really holds.
TEST_F(FontTest, TheDeviceModulesFilterStaysTrue)
{
    D3D10_BLEND_DESC blendDesc = {};
    blendDesc.SrcBlend = D3D10_BLEND_ONE;
    blendDesc.DestBlend = D3D10_BLEND_ZERO;
    blendDesc.BlendOp = D3D10_BLEND_OP_ADD;
    blendDesc.SrcBlendAlpha = D3D10_BLEND_ONE;
    blendDesc.DestBlendAlpha = D3D10_BLEND_ZERO;
    blendDesc.BlendOpAlpha = D3D10_BLEND_OP_ADD;
    // Red-only writes here, and wireframe with front culling below, differ from the device's
    // defaults. A font that left default states behind would therefore show up.
    blendDesc.RenderTargetWriteMask[0] = D3D10_COLOR_WRITE_ENABLE_RED;
    ID3D10BlendState* blend = nullptr;
    ASSERT_EQ(S_OK, Device()->CreateBlendState(&blendDesc, &blend));
    D3D10_RASTERIZER_DESC rasterDesc = {};
    rasterDesc.FillMode = D3D10_FILL_WIREFRAME;
    rasterDesc.CullMode = D3D10_CULL_FRONT;
    ID3D10RasterizerState* raster = nullptr;
    ASSERT_EQ(S_OK, Device()->CreateRasterizerState(&rasterDesc, &raster));
    const float factor[4] = {1, 1, 1, 1};
    // Set through the wrapper and not on the device directly, so that the wrapper remembers both
    // states.
    VeD3D10Device::SetBlendState(blend, factor, 0xFFFFFFFF);
    VeD3D10Device::SetRasterizerState(raster);

    std::unique_ptr<VeFont> font(VeFont::CreateSystemFont("Arial", 20, false, false));
    ASSERT_TRUE(font);
    VeRenderManager::GetRef()->Viewport(0, 0, 800, 601);
    // Logging starts after the first setting of the states, so any state call found later comes
    // from the drawing or from the repeated setting.
    StartCallLog();
    EXPECT_TRUE(font->RenderText(0, 0, 200, 50, "Text", VeVector4(1, 1, 1, 1)));
    // Setting the same states again is filtered out, and rightly: the device
    // still holds them.
    VeD3D10Device::SetBlendState(blend, factor, 0xFFFFFFFF);
    VeD3D10Device::SetRasterizerState(raster);
    EXPECT_TRUE(Calls("ID3D10Device::OMSetBlendState").empty());
    EXPECT_TRUE(Calls("ID3D10Device::RSSetState").empty());
    // The questions below go to the device itself and are of no interest to the log.
    VeD3D10Hooks::SetCallLogging(false);
    ID3D10BlendState* gotBlend = nullptr;
    FLOAT gotFactor[4];
    UINT mask = 0;
    // The Get calls add a reference to each object they return, which the loop below gives back.
    Device()->OMGetBlendState(&gotBlend, gotFactor, &mask);
    EXPECT_EQ(gotBlend, blend);
    ID3D10RasterizerState* gotRaster = nullptr;
    Device()->RSGetState(&gotRaster);
    EXPECT_EQ(gotRaster, raster);
    for (IUnknown* object : {(IUnknown*)gotBlend, (IUnknown*)gotRaster})
        if (object)
            object->Release();
    // Unset before the release, through the wrapper again, so that it does not go on remembering
    // objects this test is about to give up.
    VeD3D10Device::SetBlendState(nullptr, factor, 0xFFFFFFFF);
    VeD3D10Device::SetRasterizerState(nullptr);
    blend->Release();
    raster->Release();
}

// A loaded "FontMetrics" item of the usage, version and block.
VeCountedPtr<VeModelDataItem> MetricsItem(const std::string& usage, int32_t version, const std::string& block)
{
    // Sized to the block exactly, because the size checks under test depend on every byte. An
    // empty block skips the copy.
    VeMemoryBuffer* buffer = VeMemoryBuffer::Allocate((int)block.size());
    if (!block.empty())
        memcpy(buffer->GetData(), block.data(), block.size());
    // The raw buffer goes straight into a counted pointer, so nothing here has to free it.
    // Building the item by hand lets a test choose a usage or version without writing an archive.
    return VeCountedPtr<VeModelDataItem>(new VeModelADB("FontMetrics", VeMemoryBufferPtr(),
                                                        VeMemoryBufferPtr(buffer), "FontMetrics.bin",
                                                        usage.c_str(), (int32_t)block.size(), version));
}

TEST_F(FontTest, MetricsBlocksAreChecked)
{
    // A well-formed block is an 8-byte header and 128 glyphs of 20 bytes: 8 + 2560 = 2568.
    const std::string good = FontMetricsBlock();
    ASSERT_EQ(good.size(), 2568u);
    {
        std::unique_ptr<VeCustomFontMetrics> metrics(VeCustomFontMetrics::Deserialize(MetricsItem("FONT_METRICS", 1, good)));
        ASSERT_TRUE(metrics);
        EXPECT_EQ(0, memcmp(metrics->glyphs, good.data() + 8, 2560));
        EXPECT_EQ(metrics->glyphs[65].topV, 65.25f);
    }
    // A table further on, after a gap.
    std::unique_ptr<VeCustomFontMetrics> gapped(
        VeCustomFontMetrics::Deserialize(MetricsItem("FONT_METRICS", 1, FontMetricsBlock(40))));
    ASSERT_TRUE(gapped);
    // 0.5 + 127 / 256 = 0.99609375 has an exact float value, so comparing for equality is fine.
    EXPECT_EQ(gapped->glyphs[127].advance, 0.5f + 127 / 256.0f);

    struct Case
    {
        const char* name;
        std::string usage;
        int32_t version;
        std::string block;
        const char* message;
    };
    // Each row must give exactly one message. A table at offset 9 would need 9 + 2560 = 2569
    // bytes. The wrapping offset is the subtle one: 0xFFFFFFF8 + 2560 overflows 32 bits to 2552,
    // which is below the block's size, so a check on the plain sum would let it through. Seven
    // bytes are one short of the header, and the usage is compared with regard to case.
    const Case cases[] = {
        {"count 127", "FONT_METRICS", 1, FontMetricsBlock(8, 127),
         "Font metric ADB contains the wrong number of fonts.  Either the data is corrupt, or you need a new engine "
         "build!!!"},
        {"offset 9", "FONT_METRICS", 1, good.substr(0, 0) + FontMetricsBlock(9, 128, 128, 1),
         "Font metric ADB is smaller than size required by header.  The data is corrupt!!!"},
        {"lower-case usage", "font_metrics", 1, good, "Wrong ADB passed to VeCustomFontMetrics::Deserialize()"},
        {"version 2", "FONT_METRICS", 2, good, "Unsupported font metric file format.  You need a new engine build!!!"},
        {"7 bytes", "FONT_METRICS", 1, good.substr(0, 7),
         "Size of font metric ADB is too small.  This is probably due to a corrupt file"},
        {"wrapping offset", "FONT_METRICS", 1, FontMetricsBlock(0xFFFFFFF8u, 128, 0) + good.substr(8),
         "Invalid offset in font metric ADB header.  The data is corrupt!!"},
        {"a byte short", "FONT_METRICS", 1, FontMetricsBlock(8, 128, 128, 1),
         "Font metric ADB is smaller than size required by header.  The data is corrupt!!!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.Clear();
        EXPECT_EQ(VeCustomFontMetrics::Deserialize(MetricsItem(c.usage, c.version, c.block)), nullptr);
        EXPECT_EQ(Errors(), std::vector<std::string>{c.message});
    }
}

// First every way a font file can be refused, then two good fonts that share one file. The last
// part follows the shared texture until both fonts are gone.
TEST_F(FontTest, CustomFontsFromArchives)
{
    struct Case
    {
        const char* name;
        // Runs inside the loop, after the previous file has been removed, so each case decides
        // alone what is on disk.
        std::function<void()> make;  // writes "case.vef2" (or not)
        const char* effect;
        const char* forced;          // a layer entry point forced to fail
        std::vector<std::string> messages;
    };
    // The fatal check leaves only this lambda, not the test; the case then goes on and fails on
    // its messages.
    auto write = [&](const FontArchiveSpec& spec) { ASSERT_TRUE(FontArchive(spec).WriteZip(dir / "case.vef2")); };
    // Each of these differs from the default archive in a single property, so that the refusal can
    // be put down to it.
    FontArchiveSpec noTexture, adbTexture, noMetrics, texMetrics, badMetrics;
    noTexture.texture = false;
    adbTexture.textureType = "ADB";
    noMetrics.metrics = false;
    texMetrics.metricsType = "TEX";
    badMetrics.version = 2;
    const char* effectFile = "Global/gCustomFont.vefx";
    const Case cases[] = {
        {"not on the path", [] {}, effectFile, nullptr, {"Font file: case.vef2 not found in search path."}},
        {"not an archive", [&] { velko_test::WriteBytes(dir / "case.vef2", "just some text\n"); }, effectFile, nullptr,
         {"Unable to load font file: case.vef2"}},
        {"no effect", [&] { write(FontArchiveSpec()); }, "Global/missing.vefx", nullptr,
         {"Unable to load font effect file: Global/missing.vefx"}},
        {"no texture", [&] { write(noTexture); }, effectFile, nullptr,
         {"Font texture is missing from font file: case.vef2"}},
        {"texture of ADB type", [&] { write(adbTexture); }, effectFile, nullptr,
         {"Font texture is missing from font file: case.vef2"}},
        {"no metrics", [&] { write(noMetrics); }, effectFile, nullptr,
         {"Font metrics ADB is missing from font file: case.vef2"}},
        {"metrics of TEX type", [&] { write(texMetrics); }, effectFile, nullptr,
         {"Font metrics ADB is missing from font file: case.vef2"}},
        {"bad metrics", [&] { write(badMetrics); }, effectFile, nullptr,
         {"Unsupported font metric file format.  You need a new engine build!!!",
          "Error extracting font metrics from font file: case.vef2"}},
        {"texture creation fails", [&] { write(FontArchiveSpec()); }, effectFile, "CreateTexture2D",
         {"Error creating GPU resource for font texture."}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Removes the previous case's archive. Without this, a case that writes nothing would find
        // the old file.
        unlink((dir / "case.vef2").c_str());
        c.make();
        log.Clear();
        // Armed only after the archive is written, right before the font is created.
        if (c.forced)
            VeD3D10Hooks::FailNextCall(c.forced, E_OUTOFMEMORY);
        std::unique_ptr<VeFont> font(VeFont::CreateCustomFont("case.vef2", 36, c.effect));
        // Drops a forced failure that was never reached, so that it cannot hit a later case or the
        // good fonts below.
        VeD3D10Hooks::ClearForcedResults();
        EXPECT_FALSE(font);
        std::vector<std::string> errors = Errors();
        // The last lines are the font's own; the readers and the layers
        // below may report first.
        ASSERT_GE(errors.size(), c.messages.size());
        // Compares the tail of the list. The fatal size check above keeps the subtraction from
        // going before the beginning. For the bad metrics the tail is two lines: the block's own
        // complaint, then the font's.
        EXPECT_EQ(std::vector<std::string>(errors.end() - c.messages.size(), errors.end()), c.messages);
    }

    // The baseline for the leak check at the end, taken once the refused fonts are gone.
    const uint32_t texturesBefore = Stats().GetValue(VE_STAT_TEX2DCOUNT);
    FontArchiveSpec good;
    good.atlasWidth = 16;
    good.atlasHeight = 8;
    ASSERT_TRUE(FontArchive(good).WriteZip(dir / "good.vef2"));
    log.Clear();
    // No effect file is named here, so the default one is used.
    std::unique_ptr<VeFont> first(VeFont::CreateCustomFont("good.vef2", 24));
    std::unique_ptr<VeFont> second(VeFont::CreateCustomFont("good.vef2", 36));
    ASSERT_TRUE(first && second);
    // The streamed part is evaluated only when the check fails, so an empty list is never indexed.
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
    // Borrowed pointers for looking inside; the unique pointers still own the fonts, and both
    // become invalid at the resets below.
    VeCustomFont* a = static_cast<VeCustomFont*>(first.get());
    VeCustomFont* b = static_cast<VeCustomFont*>(second.get());
    EXPECT_EQ(a->GetSize(), 24u);
    // The sizes differ but the file is the same, so both fonts must hold the very same texture
    // object.
    EXPECT_EQ(a->GetTexture().get(), b->GetTexture().get());
    ASSERT_TRUE(a->GetSamplingView().IsValid());
    auto* texture = static_cast<VeGPUTexture2DArray*>(a->GetTexture().get());
    EXPECT_EQ(texture->GetWidth(), 16u);
    EXPECT_EQ(texture->GetHeight(), 8u);
    EXPECT_EQ(a->GetMetrics()->glyphs[3].leftU, 3.0f);

    // Bound, then the font goes: the slot is empty again.
    VeEffectPtr effect = a->GetEffect();
    VeTextureSlot* slot = effect->GetTextureSlot("tFontTexture");
    ASSERT_NE(slot, nullptr);
    effect->BindTexture(slot, a->GetSamplingView());
    // The second font still holds the texture, so the slot is not emptied by the texture's end;
    // the departing font has to take its own view out.
    first.reset();
    EXPECT_FALSE(slot->GetBoundTexture().IsValid());
    second.reset();
    // The test's own effect reference goes before the count is read, so that nothing held here can
    // affect it.
    effect = VeEffectPtr();
    EXPECT_EQ(Stats().GetValue(VE_STAT_TEX2DCOUNT), texturesBefore);
}

// A search path entry may be an archive as well as a directory. Here a font archive is packed
// inside an outer zip, and the zip file itself is added to the path.
TEST_F(FontTest, ZipArchivesOnTheSearchPath)
{
    velko_test::TempDir other;
    ASSERT_TRUE(FontArchive().WriteZip(other / "inner.vef2"));
    velko_test::ZipBuilder outer;
    std::string bytes;
    {
        // Binary mode, because the archive's bytes must go into the outer zip unchanged.
        FILE* f = fopen((other / "inner.vef2").c_str(), "rb");
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
            bytes.append(buffer, n);
        fclose(f);
    }
    // The name inside the zip, folder included, is the name that the lookup below has to use.
    outer.Add("fonts/zipped.vef2", bytes);
    ASSERT_TRUE(outer.Write(other / "fonts.zip"));
    VeFont::AddSearchPath((other / "fonts.zip").c_str());
    VeString fullPath;
    EXPECT_TRUE(VeFont::GetSearchPath().FileExists("fonts/zipped.vef2", &fullPath));
    // The output string is optional: null is passed when only the answer matters.
    EXPECT_FALSE(VeFont::GetSearchPath().FileExists("fonts/absent.vef2", nullptr));
}

} // namespace
