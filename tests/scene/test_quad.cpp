// The screen quad on the layer's windowless device: the effects it accepts,
// a full-target draw of a texture bound by "BindRT", its strip draws per
// pass, technique choice, reloads and its buffers.

#include <sys/time.h>

#include <functional>
#include <memory>

#include "EffectManager/VeEffectManager.h"
#include "scene/VeQuad.h"
#include "tests/scene/scene_draw_support.h"

namespace
{

using velko_test::IndexedDraw;
using velko_test::Pixels;

// D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP.
const int kTriangleStrip = 5;

// The stream has the element order VeQuad asks for, float3 then float2, and the stream map "Quad"
// is the name the passes below refer to. The text ends in a line break, so a test can append
// further declarations, such as a second stream, and get a new effect.
const char* kQuadStream = "Stream QuadStream { float3 POSITION, float2 TEXCOORD0 }\n"
                          "StreamMap Quad { QuadStream }\n";

// Passes that copy the "BindRT" texture to the target, texel for pixel.
const char* kCopyPass = "  StreamMap = Quad\n"
                        "  CullMode = NONE\n"
                        "  VertexShader(HLSL)\n"
                        "    struct VSOut { float4 position : SV_Position; float2 uv : TEXCOORD0; };\n"
                        "    VSOut main(float3 p : POSITION, float2 uv : TEXCOORD0)\n"
                        "    { VSOut o; o.position = float4(p, 1.0f); o.uv = uv; return o; }\n"
                        "  EndVertexShader\n"
                        "  PixelShader(HLSL)\n"
                        "    Texture2D source;\n"
                        "    SamplerState pointClamp;\n"
                        "    float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target\n"
                        "    { return source.Sample(pointClamp, uv); }\n"
                        "  EndPixelShader\n";

// The "BindRT" value must equal the name MakeSource gives its texture, and the names source and
// pointClamp must match those inside kCopyPass. "Default" has one pass. "Twice" has two, and its
// property "Doubled" lets a test pick it by property as well as by name.
std::string CopyEffect()
{
    return std::string("Texture2D source <BindRT = \"QuadSource\">\n"
                       "Sampler pointClamp { Texture = source Filter = MIN_MAG_MIP_POINT AddressU = CLAMP "
                       "AddressV = CLAMP }\n") +
           kQuadStream + "Technique Default { Pass P {\n" + kCopyPass + "} }\n" +
           "Technique Twice { Properties { Doubled } Pass A {\n" + kCopyPass + "} Pass B {\n" + kCopyPass +
           "} }\n";
}

// The texel of the source texture: red across, green down.
uint32_t SourceTexel(int x, int y)
{
    // With x and y from 0 to 63 the products reach 252 at most, so neither colour spills into the
    // next byte. Texel (63, 0) is 0xFF4000FC: red 252 in the lowest byte, green 0, blue 0x40,
    // alpha 255. No two texels are equal, so a flipped, shifted or filtered copy shows up.
    return (uint32_t)(x * 4) | (uint32_t)(y * 4) << 8 | 0x40u << 16 | 0xFFu << 24;
}

// Writes copy.vefx for each test and leaves the texture to MakeSource, which a test calls itself,
// before it creates the quad on copy.vefx.
class Quad : public velko_test::SceneDrawTest
{
protected:
    void SetUp() override
    {
        velko_test::SceneDrawTest::SetUp();
        Write("copy.vefx", CopyEffect());
    }
    void TearDown() override
    {
        // The texture reference goes first, so the fixture holds no GPU resource while the base
        // class tears down.
        source = VeGPUTexture2DArrayPtr();
        velko_test::SceneDrawTest::TearDown();
    }
    void Write(const std::string& name, const std::string& text)
    {
        velko_test::WriteBytes(dir / name, text);
    }
    // The texture the binder finds under "QuadSource"; made before the
    // effect, whose binders are made when it is built.
    void MakeSource()
    {
        // Rows follow each other without padding, texel (x, y) at y * 64 + x, which makes 64 * 64
        // * 4 = 16384 bytes for the copy below.
        std::vector<uint32_t> texels(64 * 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                texels[y * 64 + x] = SourceTexel(x, y);
        source = manager->CreateTexture2DArray(
            VeGPUResource::GPU_RESOURCE_STATIC, VeGPUResource::BIND_SHADER_RESOURCE, 0, VE_FORMAT_R8G8B8A8_UNORM,
            VeGPUTexture::MIP_NONE, 1, 64, 64, 1, 1, 0,
            VeCountedPtr<VeMemoryBuffer>(VeMemoryBuffer::Copy(texels.data(), (int)texels.size() * 4)), "QuadSource");
        // A failed ASSERT leaves this helper only; the calling test goes on to its next statement.
        ASSERT_TRUE(source.IsValid());
    }

    // Empty until MakeSource runs.
    VeGPUTexture2DArrayPtr source;
};

// Each row is written to a file of its own and handed to CreateQuad. The row's error must then be
// logged once and the other two messages not at all, which also fixes that checking ends at the
// first failure.
TEST_F(Quad, EffectsItAcceptsAndRefuses)
{
    // The three messages are compared with the log, so they have to change together with the
    // wording in the quad.
    const char* streamError = "VeQuad effects must have exactly one stream, named 'QuadStream'";
    const char* elementError =
        "The 'QuadStream' stream must have a float3 element and a float2 element, in that order, and nothing else.";
    const char* slotError = "All texture slots on an VeQuad effect must have the 'BindRT' annotation.";
    struct Case
    {
        const char* what;
        std::string text;
        const char* error;  // null: a quad is made
    } cases[] = {
        {"two streams", std::string(kQuadStream) + "Stream Extra { float4 COLOR }\n", streamError},
        {"one stream named otherwise", "Stream Screen { float3 POSITION, float2 TEXCOORD0 }\n", streamError},
        {"no stream", "Float gain\n", streamError},
        {"float3, float2 and float4", "Stream QuadStream { float3 POSITION, float2 TEXCOORD0, float4 COLOR }\n",
         elementError},
        {"float2 then float3", "Stream QuadStream { float2 TEXCOORD0, float3 POSITION }\n", elementError},
        {"a slot without BindRT", std::string("Texture2D plain <>\n") + kQuadStream, slotError},
        {"a slot without BindRT after one with it",
         std::string("Texture2D bound <BindRT = \"QuadSource\">\nTexture2D plain <Other>\n") + kQuadStream, slotError},
        {"BindRT as a plain key", std::string("Texture2D flagged <BindRT>\n") + kQuadStream, nullptr},
        {"no texture slots", kQuadStream, nullptr},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        // The names run from case0.vefx to case8.vefx, so no row can meet an effect loaded under
        // the same name for an earlier row.
        const std::string name = "case" + std::to_string(n++) + ".vefx";
        Write(name, c.text);
        // Made anew for each row and before the quad, so the counts below cover this one creation.
        LogCapture log;
        std::unique_ptr<VeQuad> quad(VeQuad::CreateQuad(name.c_str()));
        // Both sides are booleans: a quad must exist exactly when the row expects no error.
        EXPECT_EQ(quad != nullptr, c.error == nullptr) << c.what;
        // Only the first failure is reported (a plain "BindRT" key is the
        // effect builder's complaint, not the quad's).
        for (const char* error : {streamError, elementError, slotError})
            EXPECT_EQ(log.Count(error, VE_LOG_ERROR), error == c.error ? 1u : 0u) << c.what << ": " << error;
    }
    LogCapture log;
    EXPECT_EQ(VeQuad::CreateQuad("missing.vefx"), nullptr);
    EXPECT_TRUE(log.Has("Missing effect for VeQuad.", VE_LOG_ERROR));
    // The quads of the loop were destroyed at the end of their iterations, so an empty list shows
    // that neither they nor the refused creations left a listener behind.
    EXPECT_TRUE(VeEffectManager::GetRef()->GetEffectReloadListeners().IsEmpty());
}

TEST_F(Quad, FillsTheTargetWithTheBoundTextureTopLeftFirst)
{
    MakeSource();
    LogCapture log;
    std::unique_ptr<VeQuad> quad(VeQuad::CreateQuad("copy.vefx"));
    ASSERT_TRUE(quad);
    EXPECT_FALSE(log.Has("", VE_LOG_WARNING));
    // Clearing first means that a pixel the quad misses holds the clear colour and counts as
    // wrong.
    ClearTarget();
    ASSERT_TRUE(quad->Draw());
    const Pixels pixels = Read();
    // Mismatches are counted and reported once, since a check per pixel could print 4096 failures.
    int wrong = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const uint32_t texel = SourceTexel(x, y);
            // Splits the texel into bytes in memory order, red from the lowest bits.
            const uint8_t want[4] = {(uint8_t)texel, (uint8_t)(texel >> 8), (uint8_t)(texel >> 16), 255};
            wrong += !pixels.Is(x, y, want);
        }
    EXPECT_EQ(wrong, 0);
    // Three corners pin the orientation with plain numbers, apart from the loop: red grows to the
    // right up to 63 * 4 = 252, and green grows downwards to the same value.
    EXPECT_EQ(pixels.At(0, 0)[0], 0);
    EXPECT_EQ(pixels.At(63, 0)[0], 252);
    EXPECT_EQ(pixels.At(0, 63)[1], 252);
}

TEST_F(Quad, OneStripDrawPerPassAndTechniqueChoice)
{
    // This effect has a single technique, "Other", so a Draw without a name finds no "Default" in
    // it.
    Write("other.vefx", std::string(kQuadStream) + "Technique Other { Pass P {\n" +
                            "  StreamMap = Quad\n  CullMode = NONE\n"
                            "  VertexShader(HLSL) float4 main(float3 p : POSITION, float2 uv : TEXCOORD0) : "
                            "SV_Position { return float4(p, 1); } EndVertexShader\n"
                            "  PixelShader(HLSL) float4 main() : SV_Target { return float4(1, 0, 0, 1); } "
                            "EndPixelShader\n} }\n");
    MakeSource();
    std::unique_ptr<VeQuad> quad(VeQuad::CreateQuad("copy.vefx"));
    std::unique_ptr<VeQuad> other(VeQuad::CreateQuad("other.vefx"));
    ASSERT_TRUE(quad && other);
    ClearTarget();
    // The name that no technique carries comes first, so a match depends on looking beyond the
    // first entry.
    const VeString doubled[] = {VeString("Missing"), VeString("Doubled")};
    const VeString nothing[] = {VeString("Missing")};
    struct Case
    {
        const char* what;
        // The lambdas capture by reference and run in the loop below, while the quads and the
        // property lists are still alive.
        std::function<bool()> draw;
        bool result;
        size_t draws;
    } cases[] = {
        {"Default", [&] { return quad->Draw(); }, true, 1},
        {"two passes by name", [&] { return quad->Draw("Twice"); }, true, 2},
        {"two passes by property", [&] { return quad->Draw(2, doubled); }, true, 2},
        {"no technique with the property", [&] { return quad->Draw(1, nothing); }, true, 0},
        {"an effect without Default", [&] { return other->Draw(); }, false, 0},
        {"an unknown technique", [&] { return quad->Draw("Missing"); }, false, 0},
        {"tessellated", [&] { return quad->DrawIndexedTessellated("Default", 4); }, true, 0},
    };
    // One log for all cases: the device module binds only what changes.
    StartCallLog();
    // The log keeps growing, so this marks where the current case begins. After "Default" it is 1,
    // and the two-pass case then checks entries 1 and 2 and moves it to 3.
    size_t before = 0;
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.draw(), c.result) << c.what;
        const std::vector<IndexedDraw> draws = IndexedDraws();
        // Has to be an ASSERT: the loop below and the next case's starting point rely on this
        // number.
        ASSERT_EQ(draws.size() - before, c.draws) << c.what;
        for (size_t i = before; i < draws.size(); ++i)
        {
            const IndexedDraw& d = draws[i];
            EXPECT_EQ(d.topology, kTriangleStrip) << c.what;
            // Four indices in a strip make the two triangles of the quad.
            EXPECT_EQ(d.count, 4u) << c.what;
            EXPECT_EQ(d.start, 0u) << c.what;
            EXPECT_EQ(d.baseVertex, 0) << c.what;
            EXPECT_NE(d.format.find("R16_UINT"), std::string::npos) << c.what;
        }
        before = draws.size();
    }
    // Draw also returns true when no technique has the property and nothing is drawn, so this
    // query is what tells the two outcomes apart.
    EXPECT_TRUE(quad->HasMatchingTechnique(2, doubled));
    EXPECT_FALSE(quad->HasMatchingTechnique(1, nothing));
}

TEST_F(Quad, ReloadsWithoutValidationAndReleasesItsBuffers)
{
    // Taken before the quad exists, so the checks below compare differences and do not depend on
    // buffers made by the set-up.
    const uint32_t vb = Stats().GetValue(VE_STAT_VBCOUNT), ib = Stats().GetValue(VE_STAT_IBCOUNT);
    MakeSource();
    std::unique_ptr<VeQuad> quad(VeQuad::CreateQuad("copy.vefx"));
    ASSERT_TRUE(quad);
    EXPECT_EQ(Stats().GetValue(VE_STAT_VBCOUNT), vb + 1);
    EXPECT_EQ(Stats().GetValue(VE_STAT_IBCOUNT), ib + 1);

    // The reloaded effect declares a second stream: taken all the same.
    VeEffect* before = quad->GetEffect().get();
    // CreateQuad would refuse this text for its two streams; a reload of a quad that already
    // exists must not.
    Write("copy.vefx", CopyEffect() + "Stream Extra { float4 COLOR }\n");
    // The file time is moved ten seconds ahead, so the file counts as newer even if both writes
    // fall within one second.
    struct timeval later[2] = {{time(nullptr) + 10, 0}, {time(nullptr) + 10, 0}};
    ASSERT_EQ(utimes((dir / "copy.vefx").c_str(), later), 0);
    LogCapture log;
    VeEffectManager::GetRef()->ReloadEffects(false);
    EXPECT_FALSE(log.Has("", VE_LOG_ERROR));
    // The old pointer is only compared, not followed, as its effect may be gone by now.
    EXPECT_NE(quad->GetEffect().get(), before);
    EXPECT_NE(quad->GetEffect()->GetVertexStreamDecl("Extra"), nullptr);
    ClearTarget();
    EXPECT_TRUE(quad->Draw());
    EXPECT_FALSE(Read().Is(32, 32, kClear));

    // Destroying the quad must give back both buffers and its place in the listener list.
    quad.reset();
    EXPECT_EQ(Stats().GetValue(VE_STAT_VBCOUNT), vb);
    EXPECT_EQ(Stats().GetValue(VE_STAT_IBCOUNT), ib);
    EXPECT_TRUE(VeEffectManager::GetRef()->GetEffectReloadListeners().IsEmpty());

    // A buffer that cannot be made gives no quad, and leaves nothing behind.
    VeEffectPtr held = VeEffectManager::GetRef()->LoadEffect("copy.vefx");
    ASSERT_TRUE(held.IsValid());
    // Armed only after the effect is loaded and held, so the failure meets a buffer the quad asks
    // for and not one made while building the effect.
    VeD3D10Hooks::FailNextCall("CreateBuffer", E_OUTOFMEMORY);
    EXPECT_EQ(VeQuad::CreateQuad("copy.vefx"), nullptr);
    VeD3D10Hooks::ClearForcedResults();
    EXPECT_EQ(Stats().GetValue(VE_STAT_VBCOUNT), vb);
    EXPECT_EQ(Stats().GetValue(VE_STAT_IBCOUNT), ib);
    EXPECT_TRUE(VeEffectManager::GetRef()->GetEffectReloadListeners().IsEmpty());
}

} // namespace
