// The base builder's declarations through whole parses with the test
// platform builder: redefinitions, defaults, streams, binders, and the
// effect of a failed parse.
#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParameter.h"
#include "EffectManager/VeEffectParser.h"
#include "EffectManager/VeEffectScanner.h"
#include "EffectManager/VeStreamMap.h"
#include "EffectManager/VeTextureSlot.h"
#include "effect_fakes.h"
#include "foundation/file_test_support.h"
#include "graphics/log_capture.h"
#include "parse_support.h"
#include "test_platform_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

// Feeds whole effect texts to the parser through a platform test builder and checks three results:
// the returned effect, the joined error lines and the number of deletions. Each parse gets a
// builder of its own, which keeps the effect under construction. Success hands the effect to the
// caller, who must release it; after a refusal Parse returns null and the effect stays with the
// builder until the builder goes. The manager and the scanner are reached through static calls, so
// their state is not tied to one builder, and the fixture resets the scanner after each test.
VeEffect* Parse(const std::string& text, VeEffectBuilder& builder, std::vector<std::string>* errors = nullptr)
{
    return ParseEffectText(text, builder, errors);
}

std::string Join(const std::vector<std::string>& items)
{
    return JoinLines(items);
}

class Declarations : public EffectTest
{
protected:
    // The scanner's reset is static and independent of any builder, so it belongs here and not in
    // the single tests; it runs while the base fixture is still up.
    void TearDown() override
    {
        VeEffectScanner::Reset();
        EffectTest::TearDown();
    }
};

// A name is taken for its whole kind, not just its exact type: Texture3D t collides with Texture2D
// t, and Int x(1) with Float x.
TEST_F(Declarations, RefusalsEndTheLoadAtTheirLine)
{
    struct Case
    {
        const char* text;
        const char* error;
    } cases[] = {
        {"Options <>\nOptions <A>", "2: Redefinition of global options."},
        {"StartHLSL Common\nEndHLSL\nStartHLSL Common\nEndHLSL\n", "4: HLSL block redefinition: Common"},
        {"StartGLSL G\nEndGLSL\nStartGLSL G\nEndGLSL\n", "4: GLSL block redefinition: G"},
        {"Texture2D t <>\nTexture3D t <A>", "2: Texture redefinition: t"},
        {"Float x <A>\nInt x(1) <B>", "2: Effect parameter redefinition: x"},
        {"Matrix m[67108864] <A>", "1: Effect parameter array too large: m"},
        {"Stream S { float3 p }\nStream S <A> { float3 q <B> }", "2: Vertex stream redefinition: S"},
        {"Stream A { float p }\nStreamMap M <K> { A, Q }", "2: Undefined vertex stream \"Q\" in stream map definition \"M\""},
        {"Stream A { float p }\nStreamMap M { A }\nStreamMap M <K> { A }", "3: Stream map redefinition: M"},
    };
    for (const Case& c : cases)
    {
        TestPlatformBuilder builder;
        std::vector<std::string> errors;
        EXPECT_EQ(Parse(c.text, builder, &errors), nullptr) << c.text;
        // The whole joined list is compared, so a second message after the refusal would fail the
        // case too.
        EXPECT_EQ(Join(errors), c.error) << c.text;
    }

    // The stream map of an unknown stream creates nothing.
    TestPlatformBuilder builder;
    // The result is ignored because the refused effect is inspected through the builder, which
    // still holds it at this point.
    Parse("Stream A { float p }\nStreamMap M { A, Q }", builder);
    ASSERT_NE(builder.GetEffect(), nullptr);
    EXPECT_EQ(builder.GetEffect()->GetStreamMap("M"), nullptr);
}

// An array constant is a shader constant: one constant buffer, 64 KiB, is
// the most an effect file may ask for, and the refusal comes before any
// allocation of that size.
TEST_F(Declarations, ArrayConstantsFitOneConstantBuffer)
{
    // The accepted rows sit exactly on the limit: 4096 * 16, 16384 * 4 and 1024 * 64 bytes are
    // each 65536, and one more Vector or Float is refused. The last two rows, 67108863 * 64 = 2^32
    // - 64 and 445501615 * 4 = 1782006460 bytes, still fit in 32 bits, so they test the limit
    // itself and not a wrapped size.
    struct Case
    {
        const char* text;
        bool accepted;
    } cases[] = {
        {"Vector a[4096]", true},
        {"Float a[16384]", true},
        {"Matrix a[1024]", true},
        {"Vector a[4097]", false},
        {"VectorB a[4097]", false},
        {"Float a[16385]", false},
        {"Matrix a[67108863]", false},
        {"Float a[445501615]", false},
    };
    for (const Case& c : cases)
    {
        TestPlatformBuilder builder;
        std::vector<std::string> errors;
        // Owns the effect of an accepted case; for a refused one it holds null and the builder
        // disposes of the effect.
        std::unique_ptr<VeEffect> effect(Parse(c.text, builder, &errors));
        EXPECT_EQ(effect != nullptr, c.accepted) << c.text;
        EXPECT_EQ(Join(errors), c.accepted ? "" : "1: Effect parameter array too large: a") << c.text;
        if (c.accepted)
        {
            ASSERT_NE(effect.get(), nullptr);
            // The reported size covers the whole array, not one element.
            EXPECT_EQ(effect->GetParameter("a")->GetParameterSize(), 65536u) << c.text;
        }
    }
}

// One text holds all the declarations, so they are also shown to live together in one effect.
TEST_F(Declarations, AcceptedDeclarationsAndTheirDefaults)
{
    velko_test::TempDir dir;
    // The included file and the including text both define Common. Unlike the same pair within one
    // text, this gives no error.
    velko_test::WriteBytes(dir / "common.vefx", "StartHLSL Common\nfloat4 a;\nEndHLSL\n");
    // The include names a bare file, so the directory has to be a search path before the parse
    // starts.
    VeEffectManager::GetRef()->AddSearchPath(dir.Path().c_str());

    TestPlatformBuilder builder;
    std::vector<std::string> errors;
    std::unique_ptr<VeEffect> effect(Parse("ArtNotes { first }\nArtNotes { second }\n"
                                           "#include \"common.vefx\"\nStartHLSL Common\nfloat4 b;\nEndHLSL\n"
                                           "Vector v(1, 2)\nMatrix m\nFloat f[3](0.5)\nVectorB b(true)\n"
                                           "VectorI vi[2](1, 2, 3)\nFloat shared <A>\nTexture2D shared <>\n"
                                           "Stream A { float p }\nStream B { float2 q }\nStreamMap M { A, B, A }\n",
                                           builder, &errors));
    ASSERT_NE(effect.get(), nullptr) << Join(errors);
    // Repeated art notes are the exception among redefinitions: the message is recorded, the parse
    // goes on, and the first notes stay, with the blanks inside the braces.
    EXPECT_EQ(Join(errors), "2: Art notes redefinition.");
    EXPECT_STREQ(effect->GetArtNotes().GetText(), " first ");

    VeEffectParameter* v = effect->GetParameter("v");
    ASSERT_NE(v, nullptr);
    const VeVector4& dv = v->GetDefaultValueVector();
    // Components missing from a vector's initializer become 0, so (1, 2) reads as (1, 2, 0, 0).
    EXPECT_EQ(std::vector<float>({dv.x, dv.y, dv.z, dv.w}), std::vector<float>({1, 2, 0, 0}));
    VeEffectParameter* m = effect->GetParameter("m");
    ASSERT_NE(m, nullptr);
    // A matrix without an initializer starts as identity, not as zeros.
    EXPECT_TRUE(m->GetDefaultValueMatrix().IsIdentity());
    VeEffectParameter* f = effect->GetParameter("f");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->GetArraySize(), 3u);
    const float* values = static_cast<const float*>(f->GetValuePtr());
    // A single initializer is repeated for every element of the array.
    EXPECT_EQ(std::vector<float>(values, values + 3), std::vector<float>({0.5f, 0.5f, 0.5f}));
    VeEffectParameter* vi = effect->GetParameter("vi");
    ASSERT_NE(vi, nullptr);
    const int32_t* ints = static_cast<const int32_t*>(vi->GetValuePtr());
    // The initializer describes one element: (1, 2, 3) is padded to (1, 2, 3, 0) and then copied
    // to both, giving 2 * 4 ints.
    EXPECT_EQ(std::vector<int32_t>(ints, ints + 8), std::vector<int32_t>({1, 2, 3, 0, 1, 2, 3, 0}));

    // Parameters and texture slots have separate names, so shared can be both.
    EXPECT_NE(effect->GetParameter("shared"), nullptr);
    EXPECT_NE(effect->GetTextureSlot("shared"), nullptr);
    VeStreamMap* map = effect->GetStreamMap("M");
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->GetNumStreams(), 3u);
    // The map points at the effect's own stream declarations, keeps their order and may list one
    // twice.
    EXPECT_EQ(map->GetStreamDecl(0), effect->GetVertexStreamDecl("A"));
    EXPECT_EQ(map->GetStreamDecl(1), effect->GetVertexStreamDecl("B"));
    EXPECT_EQ(map->GetStreamDecl(2), effect->GetVertexStreamDecl("A"));
}

// A BindRT string picks the factory registered under that name, or else the default one. A failed
// choice costs only the binder: the effect still loads and the slot exists. Without the annotation
// no factory is asked, even when a default is set.
TEST_F(Declarations, TextureBindersComeFromTheBindRTAnnotation)
{
    FakeBinderFactory shadow, fallback;
    VeEffectManager* em = VeEffectManager::GetRef();
    em->RegisterTextureSlotBinderFactory("Shadow", &shadow);
    struct Case
    {
        bool withDefault;
        const char* annotations;
        VeTextureSlotBinderFactory* factory; // the one asked, or null
        const char* error;
    } cases[] = {
        {true, "<BindRT = Shadow>", &shadow, nullptr},
        {true, "<BindRT = \"Other\">", &fallback, nullptr},
        {false, "<BindRT = Other>", nullptr,
         "?: Error creating texture slot binder for BindRT value: 'Other'.  No factory is set!"},
        {true, "<BindRT = 1>", nullptr, "?: Value of 'BindRT' annotation must be a non-empty STRING"},
        {true, "<>", nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        shadow.slots.clear();
        fallback.slots.clear();
        // The manager outlives the single case, so the default factory is set or cleared each
        // time.
        em->SetDefaultTextureSlotBinderFactory(c.withDefault ? &fallback : nullptr);
        TestPlatformBuilder builder;
        std::vector<std::string> errors;
        std::unique_ptr<VeEffect> effect(Parse(std::string("Texture2D t ") + c.annotations, builder, &errors));
        ASSERT_NE(effect.get(), nullptr) << c.annotations;
        VeTextureSlot* slot = effect->GetTextureSlot("t");
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->GetBinder().get() != nullptr, c.factory != nullptr) << c.annotations;
        EXPECT_EQ(shadow.slots.size(), c.factory == &shadow ? 1u : 0u) << c.annotations;
        EXPECT_EQ(fallback.slots.size(), c.factory == &fallback ? 1u : 0u) << c.annotations;
        // Only the start of the errors is compared, up to the length of the expected text. These
        // messages carry ? where others have a line number.
        EXPECT_EQ(Join(errors).substr(0, c.error ? strlen(c.error) : 0), c.error ? c.error : "") << c.annotations;
    }
}

// An effect that counts its deletions.
class CountingEffect : public VeEffect
{
public:
    // Only the address of the counter is kept, so the counter must outlive the effect.
    explicit CountingEffect(int* deleted) : deleted(deleted) {}
    ~CountingEffect() override { ++*deleted; }
    int* deleted;
};

class CountingBuilder : public TestPlatformBuilder
{
public:
    explicit CountingBuilder(int* deleted) : deleted(deleted) {}
    VeEffect* CreateEffect() override { return new CountingEffect(deleted); }
    int* deleted;
};

// Follows ownership in both outcomes by counting deletions at each step: the builder deletes a
// refused effect exactly once, and leaves an accepted one alone.
TEST_F(Declarations, TheEffectOfAFailedParseIsDeleted)
{
    int deleted = 0;
    for (const char* failing : {"Float f <A>\nFloat f <B>", "Options <> Float g\n%", "Texture2D t <A>\nTexture2D t <B>",
                                "Stream S { float p <A> } Stream S <B> { float q <C> }", "Float f(1)\nInt i(1, 2)"})
    {
        deleted = 0;
        {
            CountingBuilder builder(&deleted);
            EXPECT_EQ(Parse(failing, builder), nullptr) << failing;
            // The failed effect is still alive here; it is deleted only when the builder leaves
            // the scope.
            EXPECT_EQ(deleted, 0);
        }
        EXPECT_EQ(deleted, 1) << failing;
    }

    deleted = 0;
    VeEffect* effect;
    {
        CountingBuilder builder(&deleted);
        effect = Parse("Float f(1) <A>\nStreamMap M { }", builder);
        ASSERT_NE(effect, nullptr);
    }
    // The builder is gone but the effect is not, since success passed it to the caller.
    EXPECT_EQ(deleted, 0);
    {
        // The handle is the first counted reference to the raw pointer, and its end deletes the
        // effect.
        VeCountedPtr<VeEffect> handle(effect);
    }
    EXPECT_EQ(deleted, 1);
}

// The annotation maps are passed as bare new expressions with no pointer kept here, so the builder
// has to own them even when it refuses.
TEST_F(Declarations, WithoutAnEffectEveryOperationRefuses)
{
    TestPlatformBuilder builder(false, false);
    LogCapture log;
    VeArray<float> none;
    EXPECT_FALSE(builder.SetArtNotes("x"));
    EXPECT_FALSE(builder.SetOptions(new VeAnnotationMap));
    EXPECT_FALSE(builder.AddTexture("t", 0, new VeAnnotationMap));
    EXPECT_FALSE(builder.AddFloatParameter("f", VeEffectParameter::FLOAT, none, new VeAnnotationMap));
    EXPECT_FALSE(builder.AddStreamMap("M", VeArray<VeString>(), new VeAnnotationMap));
    EXPECT_FALSE(builder.Finalize());
    EXPECT_EQ(builder.GetEffect(), nullptr);
    // Each of the six refusals logs exactly one line, so index 2 belongs to the third call,
    // AddTexture.
    ASSERT_EQ(log.lines.size(), 6u);
    EXPECT_EQ(log.Messages()[2], "VeEffectBuilder::AddTexture: the builder has no effect to build");

    // The anonymous block is refused at the engine's source and deleted.
    log.Clear();
    TestPlatformBuilder other;
    EXPECT_FALSE(other.AddCodeBlock(new VeEffectCodeBlock));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.Messages()[0], "Trying to add an anonymous code block");
}

} // namespace
