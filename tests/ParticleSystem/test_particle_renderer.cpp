// The particle renderer base on effects loaded for real: parameter uploads
// by variable type, refusals, effect reloads, technique choice and textures.

#include "particle_system_support.h"

#include "ParticleSystem/VeParameter.h"
#include "foundation/VeRandom.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeGPUTexture.h"
#include "tests/graphics/log_capture.h"

namespace {

using velko_test::RecordingRenderer;

// The initial values differ from what the tests upload (7 against 0.5, true against 0), so an
// upload that did nothing would be noticed. Bright belongs to the first technique, Soft and Dark
// to the second.
const char* const kEffect =
    "Float gSize(7)\nBool gOn(true)\nVector gTint(9, 9, 9, 9)\nMatrix gFrame()\nTexture2D gTex <>\n"
    "Technique Sparks { Properties { Bright } Pass P { } }\n"
    "Technique Smoke { Properties { Soft, Dark } Pass P { } }\n";
const char* const kReloaded = "Float gSize(7)\nBool gOn(true)\nMatrix gFrame()\nTexture2D gTex <>\n"
                              "Technique Smoke { Properties { Soft } Pass P { } }\n";

// Returns a raw pointer. The renderer takes it over only when AddEffectParameter returns true;
// after a refusal the caller must delete it.
VeParameter* Fixed(float value)
{
    VeParameter* p = new VeParameter(VeParameter::Fixed);
    p->SetValue(VeVector4(value, value, value, value));
    return p;
}

// Reads the variable's current value through an untyped pointer, so it may be used on a Float
// variable only.
float FloatOf(VeEffectParameter* variable)
{
    return *(const float*)variable->GetValuePtr();
}

class ParticleRendererTest : public velko_test::ParticleEffectTest
{
};

}  // namespace

// Each parameter is bound by name, and the type of the effect variable decides how its four
// components are written: one float, a bool as an integer, or a whole vector. A matrix has no such
// conversion.
TEST_F(ParticleRendererTest, UploadsByVariableType)
{
    VeEffectPtr effect = Load("renderer.vefx", kEffect);
    ASSERT_TRUE(effect.IsValid());
    VeEffectParameter* size = effect->GetParameter("gSize");
    VeEffectParameter* on = effect->GetParameter("gOn");
    VeEffectParameter* tint = effect->GetParameter("gTint");
    VeEffectParameter* frame = effect->GetParameter("gFrame");
    ASSERT_TRUE(size && on && tint && frame);
    // Taken as a copy, because a pointer would later compare the matrix with itself.
    const VeMatrix4 frameBefore = *(const VeMatrix4*)frame->GetValuePtr();

    RecordingRenderer renderer;
    renderer.SetEffect(effect);
    EXPECT_TRUE(renderer.AddEffectParameter("gSize", Fixed(0.5f)));
    EXPECT_TRUE(renderer.AddEffectParameter("gOn", Fixed(0.0f)));
    VeParameter* random = new VeParameter(VeParameter::Random);
    random->SetValue(VeVector4(10, 20, 30, 40));
    // The range is the full width around the value: with 2, the first component falls between 9
    // and 11.
    random->SetRange(VeVector4(2, 2, 2, 2));
    EXPECT_TRUE(renderer.AddEffectParameter("gTint", random));
    EXPECT_TRUE(renderer.AddEffectParameter("gFrame", Fixed(1.0f)));

    LogCapture log;
    // The second round shows that the matrix error neither ends uploading nor is logged just once:
    // the count is 1 after the first upload and 2 after the second.
    for (int upload = 1; upload <= 2; ++upload)
    {
        // Restarting the generator before the upload, and again before the check, lets the test
        // draw the same numbers that the upload drew.
        VeRandom::Reset();
        renderer.UploadEffectParameters(3.0);
        EXPECT_EQ(FloatOf(size), 0.5f);
        EXPECT_EQ(*(const int32_t*)on->GetValuePtr(), 0);
        VeRandom::Reset();
        const float* v = (const float*)tint->GetValuePtr();
        // Components use one draw each, in order. A draw of 0.75 gives 0.25 * 2 + 10 = 10.5 for
        // the first and 40.5 for the last. The fixed parameters uploaded earlier must not draw, or
        // the sequence would be shifted.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(v[k], (float)((VeRandom::NextFloat() - 0.5) * 2 + 10 * (k + 1))) << k;
        EXPECT_TRUE(*(const VeMatrix4*)frame->GetValuePtr() == frameBefore);
        EXPECT_EQ(log.Count("Particle effect param type handling not implemented", VE_LOG_ERROR), (size_t)upload);
    }

    // A reloaded effect without gTint: that record is skipped, the others set.
    VeEffectPtr reloaded = Load("reloaded.vefx", kReloaded);
    // Setting another effect looks the same records up again by name; the parameters are not added
    // a second time.
    renderer.SetEffect(reloaded);
    renderer.UploadEffectParameters(1.0);
    // The reloaded effect declares 7, so 0.5 proves that the value reached the new effect's
    // variable and not the old one's.
    EXPECT_EQ(FloatOf(reloaded->GetParameter("gSize")), 0.5f);
    EXPECT_EQ(*(const int32_t*)reloaded->GetParameter("gOn")->GetValuePtr(), 0);
    // The record for gTint is kept although this effect has no such variable.
    EXPECT_EQ(renderer.GetNumEffectParameters(), 4u);
}

// Two refusals with different causes: no effect is set yet, or the effect lacks the name. Neither
// may leave a record behind.
TEST_F(ParticleRendererTest, ParametersAreTakenOnlyWhenBound)
{
    LogCapture log;
    RecordingRenderer renderer;
    VeParameter* early = Fixed(1.0f);
    EXPECT_FALSE(renderer.AddEffectParameter("gSize", early));
    EXPECT_EQ(log.Count("VeParticleRenderer::AddEffectParameter(): Can't set effect parameter before setting effect",
                        VE_LOG_ERROR),
              1u);
    renderer.SetEffect(Load("renderer.vefx", kEffect));
    VeParameter* unknown = Fixed(1.0f);
    EXPECT_FALSE(renderer.AddEffectParameter("gMissing", unknown));
    EXPECT_EQ(log.Count("Effect parameter gMissing not found in effect", VE_LOG_ERROR), 1u);
    EXPECT_EQ(renderer.GetNumEffectParameters(), 0u);
    // Not taken: the caller deletes them (ASan reports a double free otherwise).
    delete early;
    delete unknown;
    const float* tiling = renderer.GetTextureTiling();
    EXPECT_EQ(tiling[0], 1.0f);
    EXPECT_EQ(tiling[1], 1.0f);
}

// Draw walks the caller's properties in order and takes a technique that lists the first one it
// can match. Finding none is not an error, while having no effect is.
TEST_F(ParticleRendererTest, DrawPicksATechniqueByProperty)
{
    RecordingRenderer renderer;
    // Glow is a property that neither technique lists.
    const VeString none[] = {"Glow"};
    LogCapture log;
    EXPECT_FALSE(renderer.Draw(1, none, VeGPUVertexBufferPtr(), 3));
    EXPECT_EQ(log.Count("Effect not set", VE_LOG_ERROR), 1u);

    renderer.SetEffect(Load("renderer.vefx", kEffect));
    EXPECT_TRUE(renderer.Draw(1, none, VeGPUVertexBufferPtr(), 3));
    EXPECT_TRUE(renderer.draws.empty());
    const VeString properties[] = {"Glow", "Dark", "Bright"};
    // Glow matches nothing, then Dark selects Smoke. Bright would select Sparks, which the effect
    // declares first, so the order of the caller's list wins over the order of the techniques.
    EXPECT_TRUE(renderer.Draw(3, properties, VeGPUVertexBufferPtr(), 5));
    EXPECT_EQ(renderer.draws, (std::vector<std::string>{"Smoke/5"}));
}

TEST_F(ParticleRendererTest, TexturesAreBoundAndReleased)
{
    VeEffectPtr effect = Load("renderer.vefx", kEffect);
    // Two by two texels of four bytes each account for the 16 bytes of data.
    VeGPUTexture2DArrayPtr texture = manager->CreateTexture2DArray(
        VeGPUResource::GPU_RESOURCE_STATIC, VeGPUResource::BIND_SHADER_RESOURCE, 0, VE_FORMAT_R8G8B8A8_UNORM,
        VeGPUTexture::MIP_NONE, 1, 2, 2, 1, 1, 0, Bytes(std::vector<uint8_t>(16, 0x80)));
    ASSERT_TRUE(texture.IsValid());
    {
        // The inner scope destroys the renderer while the effect is still alive, so the last check
        // can see what its destructor did to the slot.
        RecordingRenderer renderer;
        renderer.SetEffect(effect);
        EXPECT_TRUE(renderer.AddTexture("gTex", VeCountedPtr<VeGPUTexture>(texture)));
        // An empty texture is refused, and it must not displace the one already added: the binding
        // checked below is still the first.
        EXPECT_FALSE(renderer.AddTexture("gTex", VeCountedPtr<VeGPUTexture>()));
        renderer.BindTextures();
        VeGPUSamplingResourceViewPtr bound = effect->GetBoundTexture("gTex");
        ASSERT_TRUE(bound.IsValid());
        EXPECT_EQ(bound.get(), texture->GetDefaultSamplingView().get());
    }
    EXPECT_FALSE(effect->GetBoundTexture("gTex").IsValid()) << "the renderer unbinds its slots";
}
