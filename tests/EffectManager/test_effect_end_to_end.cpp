// Effect files loaded by the Direct3D 10 effect manager on the layer's
// windowless device, in the order the engine starts: the shader cache, the
// search paths (a directory and a zip), the default effect, the override
// file, then an effect that draws. Also the override file's refusals.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EffectManager/VeEffectPassOverrideData.h"
#include "EffectManager/VeEffectTechnique.h"
#include "EffectManager/VeOverrideTechniqueEffectBuilder.h"
#include "foundation/file_test_support.h"
#include "tests/EffectManager/d3d10_draw_support.h"
#include "tests/EffectManager/d3d10_effect_fixture.h"
#include "tests/EffectManager/effect_start_support.h"
#include "tests/fixtures/ZipBuilder.h"

namespace {

using velko_test::Draw;
using velko_test::ExpectColour;
using velko_test::Target;

// Runs the effect manager from start-up to drawn pixels. SetUp writes the global effect files with
// these two override techniques, and a zip holding the triangle effect; StartManager then brings
// the manager up over that directory. The tests load effects, switch overrides, and judge the
// outcome by pixels, by logged device calls and by captured messages. Override techniques must be
// loaded before an effect, because the effect gets its override passes while it is built. The last
// test skips the manager and drives the override builder directly.
const char* kOverrides =
    "Technique Wire { Pass P {\n"
    "  FillMode = WIREFRAME\n"
    "  PixelShader(HLSL) float4 main() : SV_Target { return float4(0, 0, 1, 1); } EndPixelShader\n"
    "} }\n"
    "Technique Flat { Pass P {\n"
    "  PixelShader(HLSL) float4 main() : SV_Target { return float4(0, 1, 0, 1); } EndPixelShader\n"
    "} }\n";

// RED is not defined in this text; the define is put in front when the zip is written, and the
// pixel shader depends on it. The vertex shader passes positions through, so vertices are given
// directly in clip space.
const char* kTriangleEffect =
    "Stream Geometry { float3 POSITION }\n"
    "StreamMap Input { Geometry }\n"
    "Technique T { Pass P {\n"
    "  StreamMap = Input\n"
    "  VertexShader(HLSL) float4 main(float3 p : POSITION) : SV_Position { return float4(p, 1); } "
    "EndVertexShader\n"
    "  PixelShader(HLSL) float4 main() : SV_Target { return float4(RED, 0, 0, 1); } EndPixelShader\n"
    "} }\n";

std::vector<std::string> List(const std::string& path)
{
    return velko_test::ListDirectory(path);
}

class EffectsEndToEnd : public D3D10EffectTest
{
protected:
    void SetUp() override
    {
        D3D10EffectTest::SetUp();
        // The directory and the zip must be complete before StartManager is called, as the manager
        // reads them then.
        velko_test::WriteGlobalEffects(dir, kOverrides);
        velko_test::ZipBuilder zip;
        // The effect exists only inside the zip, so loading it by name proves that the zip works
        // as a search path.
        zip.Add("tri.vefx", std::string("#define RED 1\n") + kTriangleEffect);
        ASSERT_TRUE(zip.Write(dir / "effects.zip"));
    }
    void TearDown() override
    {
        // The manager goes first, while what the base fixture set up still exists.
        VeEffectManager::ShutDown();
        D3D10EffectTest::TearDown();
    }

    // The engine's start-up order of the effect manager.
    VeEffectManager* StartManager() { return velko_test::StartEffectManager(dir, {dir / "effects.zip"}); }

    // Draws every pass of technique T of effect, as a draw loop does.
    void DrawAllPasses(VeEffect* effect)
    {
        // The loop trusts the count from Begin, not the single pass that T declares: with Wire
        // active both the red fill and the blue edges appear, though each turn draws once. A
        // failing ASSERT leaves only this helper, and the calling test goes on.
        uint32_t passes = 0;
        ASSERT_TRUE(effect->Begin("T", &passes));
        for (uint32_t i = 0; i < passes; ++i)
        {
            ASSERT_TRUE(effect->BeginPass(i));
            Draw(3);
            effect->EndPass();
        }
        effect->End();
    }

    // Blue pixels along row 32.
    static int BlueInRow(Target& target)
    {
        // A pixel counts when blue is high and red is low, so the red fill, the green override and
        // the cleared background all stay out.
        int blue = 0;
        for (int x = 0; x < 64; ++x)
        {
            std::vector<uint8_t> p = target.Pixel(x, 32);
            blue += p[2] > 128 && p[0] < 128;
        }
        return blue;
    }

    // Outlives a restart of the manager within a test, so the second run finds the shader cache of
    // the first.
    velko_test::TempDir dir;
};

TEST_F(EffectsEndToEnd, DefaultEffectOverridesAndAnEffectFromTheZipDraw)
{
    // Logging begins before the manager starts, so compiles during start-up would show in the
    // total of 4.
    StartCallLog();
    VeEffectManager* em = StartManager();
    // The overrides keep the order of their file, and that index is the first argument of
    // GetOverridePassByName below.
    ASSERT_EQ(em->GetNumOverrideTechniques(), 2u);
    EXPECT_STREQ(em->GetOverrideTechniqueName(0).GetText(), "Wire");
    EXPECT_STREQ(em->GetOverrideTechniqueName(1).GetText(), "Flat");
    ASSERT_NE(em->GetDefaultPass(), nullptr);
    VeEffectPtr tri = em->LoadEffect("tri.vefx");
    ASSERT_TRUE(tri.IsValid());
    VeEffectTechnique* technique = tri->GetTechnique("T");
    ASSERT_NE(technique, nullptr);
    // The name joins a pass name and the override technique's name with an underscore.
    EXPECT_NE(technique->GetOverridePassByName(0, "P_Wire"), nullptr);
    EXPECT_NE(technique->GetOverridePassByName(1, "P_Flat"), nullptr);
    const size_t compiles = Calls("D3D10CompileShader").size();
    EXPECT_EQ(compiles, 4u);  // two of the tri effect, one per override pass

    // A triangle over the lower left half of the target, its long edge along x + y = 0. Pixel (8,
    // 50) lies at about (-0.73, -0.58), inside; pixel (60, 4) at about (0.89, 0.86), outside. The
    // nine floats make 36 bytes, three vertices of 12.
    std::vector<float> vertices = {-1, -1, 0.5f, 1, -1, 0.5f, -1, 1, 0.5f};
    VeMemoryBuffer* data = VeMemoryBuffer::Allocate(int(vertices.size() * 4));
    memcpy(data->GetData(), vertices.data(), vertices.size() * 4);
    VeCountedPtr<VeGPUVertexBuffer> vb =
        manager->CreateResourceVertex(VeGPUResource::GPU_RESOURCE_STATIC, 12, 3, VeCountedPtr<VeMemoryBuffer>(data),
                                      VeGPUResource::BIND_VERTEX_BUFFER);
    ASSERT_TRUE(tri->BindVertexBuffer("Geometry", vb.get(), 0));
    {
        // The inner scope ends the target before the effect, the vertex buffer and the manager are
        // released.
        Target target(manager, Device());
        target.Clear();
        DrawAllPasses(tri.get());
        ExpectColour(target.Pixel(8, 50), 255, 0, 0, 255);
        ExpectColour(target.Pixel(60, 4), 0, 0, 0, 0);
        EXPECT_EQ(BlueInRow(target), 0);

        // The override passes were built with the effect, so switching needs no reload; the cache
        // count below confirms that no shader was added.
        em->SetOverrideTechnique("Flat");
        target.Clear();
        DrawAllPasses(tri.get());
        // Flat covers the same area as the effect's own pass and is drawn after it, so green
        // replaces red.
        ExpectColour(target.Pixel(8, 50), 0, 255, 0, 255);

        em->SetOverrideTechnique("Wire");
        target.Clear();
        DrawAllPasses(tri.get());
        ExpectColour(target.Pixel(8, 50), 255, 0, 0, 255);  // the filled own pass first
        EXPECT_GT(BlueInRow(target), 0);                     // then the edges

        // Wire is still selected here; the force switch wins over the selection without clearing
        // it.
        em->ForceDisableOverrideTechniques(true);
        target.Clear();
        DrawAllPasses(tri.get());
        EXPECT_EQ(BlueInRow(target), 0);
        ExpectColour(target.Pixel(8, 50), 255, 0, 0, 255);
        em->ForceDisableOverrideTechniques(false);
        em->SetOverrideTechnique("");
    }
    // Takes the effect's shaders off the device before the effect is released.
    VeD3D10Device::SetShaders(nullptr, nullptr, nullptr);
    std::vector<std::string> cached = List(dir / "ShaderCache");
    // One cache file per compile: neither the draws nor the switches between overrides added any.
    EXPECT_EQ(cached.size(), compiles);
    for (const std::string& name : cached)
        EXPECT_EQ(name.compare(0, 5, "DX10_"), 0) << name;
    // The effect and the buffer are let go before the manager shuts down. The old em pointer must
    // not be used after that either, so it is fetched again below.
    tri = VeEffectPtr();
    vb = VeCountedPtr<VeGPUVertexBuffer>();

    // A later run over the same cache compiles nothing.
    VeEffectManager::ShutDown();
    StartCallLog();
    em = StartManager();
    EXPECT_TRUE(em->LoadEffect("tri.vefx").IsValid());
    EXPECT_EQ(Calls("D3D10CompileShader").size(), 0u);

    // A file time that cannot be read (inside the zip) is 0: unchanged on reload.
    LogCapture log;
    // Kept in a variable so that the effect is still loaded when the reload runs.
    VeEffectPtr again = em->LoadEffect("tri.vefx");
    em->ReloadEffects(false);
    EXPECT_EQ(log.Count("Skipping unchanged effect: tri.vefx"), 1u);
}

// Each text breaks one rule of override files. The expected result is one error naming the reason
// and, where the load fails, a second one naming the file.
TEST_F(EffectsEndToEnd, OverrideFileRefusals)
{
    VeEffectManager* em = VeEffectManager::GetRef();
    em->AddSearchPath((dir.Path() + "/").c_str());
    struct Case
    {
        const char* text;
        const char* message;
        // Only the NULL shader case sets this: its error is logged, yet the technique is still
        // added.
        bool loads = false;  // the grammar goes on after this refusal
    } cases[] = {
        {"Technique T { Pass A { } Pass B { } }",
         "Only one override pass per technique is allowed in override technique effect files."},
        {"Technique T { Pass P { VertexShader(HLSL) x EndVertexShader } }",
         "Only pixel shaders are supported for override technique effect files."},
        {"Technique T { Pass P { PixelShader(NULL) } }",
         "Setting shader stages to NULL isn't currently supported in override technique effect files.", true},
        {"Sampler S { }", "Sampler declarations not supported for override technique effect files."},
        {"Texture2D t <>", "Texture declarations not supported for override technique effect files."},
        {"Float x", "Effect parameter declarations not supported for override technique effect files."},
        {"BaseTechnique B { Pass P { } }", "Base techniques not supported for override technique effect files."},
        {"Technique A { Pass P { } }\nTechnique T : A { Pass P { } }",
         "Technique inheritance not supported for override technique effect files."},
        {"StartHLSL C\nEndHLSL\n", "Code blocks not supported for override technique effect files."},
        {"Stream S { float3 p }", "Vertex stream declarations not supported for override technique effect files."},
        {"Technique T { Pass P { StreamMap = M } }",
         "StreamMap setting not supported for override technique effect files."},
        {"Options <A>\nOptions <B>", "Redefinition of global options."},
    };
    for (const Case& c : cases)
    {
        // Every case overwrites the same file name, so each load has to read the file anew.
        velko_test::WriteBytes(dir / "o.vefx", std::string(c.text) + "\n");
        const uint32_t before = em->GetNumOverrideTechniques();
        LogCapture log;
        EXPECT_EQ(em->LoadOverrideTechniqueEffect("o.vefx"), c.loads) << c.text;
        EXPECT_EQ(log.Count(c.message, VE_LOG_ERROR), 1u) << c.text;
        EXPECT_EQ(log.Count("Error loading override technique effect file o.vefx", VE_LOG_ERROR), c.loads ? 0u : 1u)
            << c.text;
        // A failed load adds nothing, not even techniques already finished: in the inheritance
        // case A is complete before T is refused, and the count stays the same.
        EXPECT_EQ(em->GetNumOverrideTechniques(), before + (c.loads ? 1u : 0u)) << c.text;
    }
}

TEST_F(EffectsEndToEnd, OverrideFileIncludesNotesOptionsAndUncheckedStates)
{
    velko_test::WriteBytes(dir / "inc.vefx", "Technique I { Pass P { FillMode = WIREFRAME } }\n");
    velko_test::WriteBytes(dir / "more.vefx",
                           "#include \"inc.vefx\"\n#include \"inc.vefx\"\nArtNotes { a }\nArtNotes { b }\n"
                           "Options <A>\n"
                           "Technique Z { Pass Anything { ZBias = 2 Bogus = 1 } }\n");
    VeEffectManager* em = StartManager();
    LogCapture log;
    // The repeated art notes log an error but do not stop the load.
    ASSERT_TRUE(em->LoadOverrideTechniqueEffect("more.vefx"));
    EXPECT_EQ(log.Count("Art notes redefinition.", VE_LOG_ERROR), 1u);
    // After the two of the first file.
    ASSERT_EQ(em->GetNumOverrideTechniques(), 4u);
    EXPECT_STREQ(em->GetOverrideTechniqueName(2).GetText(), "I");
    EXPECT_STREQ(em->GetOverrideTechniqueName(3).GetText(), "Z");
    em->SetOverrideTechnique("Z");
    EXPECT_EQ(em->GetActiveOverrideTechnique(), 3);
    // The record is named after the technique; the pass name Anything does not appear. Both
    // settings are stored, Bogus included, since state names are not checked here.
    const VeEffectPassOverrideData* z = em->GetEffectPassOverrideData()[3].get();
    EXPECT_STREQ(z->GetName().GetText(), "Z");
    EXPECT_EQ(z->GetSettings().GetCount(), 2u);

    // The unknown state surfaces when the next effect is built.
    LogCapture build;
    // Building the effect applies the loaded overrides. Z fails on Bogus with one message, and the
    // effect itself stays valid.
    VeEffectPtr tri = em->LoadEffect("tri.vefx");
    EXPECT_TRUE(tri.IsValid());
    EXPECT_EQ(build.Count("Error applying override technique Z"), 1u);
    EXPECT_TRUE(build.Has("Bogus"));
    em->SetOverrideTechnique("");
}

TEST_F(EffectsEndToEnd, ATechniqueWithoutPassGivesNoOverrideData)
{
    // The grammar wants a pass or properties (refused here) in a technique,
    // so the builder is driven as the grammar would.
    VeOverrideTechniqueEffectBuilder builder;
    EXPECT_TRUE(builder.StartTechnique("Empty", false));
    EXPECT_TRUE(builder.EndTechnique());
    EXPECT_TRUE(builder.StartTechnique("One", false));
    EXPECT_TRUE(builder.StartPass("Ignored"));
    EXPECT_TRUE(builder.SetRenderState("ZBias", int32_t(2)));
    EXPECT_TRUE(builder.EndPass());
    EXPECT_TRUE(builder.EndTechnique());
    // Empty left no record although its calls all succeeded; only a technique with a pass produces
    // one.
    ASSERT_EQ(builder.GetOverrideData().GetCount(), 1u);
    EXPECT_STREQ(builder.GetOverrideData()[0]->GetName().GetText(), "One");
    // The builder has an effect too, although its results are read from GetOverrideData.
    EXPECT_NE(builder.GetEffect(), nullptr);
    // A record still being filled goes with the builder.
    EXPECT_TRUE(builder.StartTechnique("Open", false));
    // Neither the pass nor the technique is ended, so the record is unfinished when the builder is
    // destroyed.
    EXPECT_TRUE(builder.StartPass("P"));
}

}  // namespace
