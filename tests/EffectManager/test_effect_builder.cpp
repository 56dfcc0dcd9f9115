// The base builder's techniques, passes, shaders, render states and samplers
// through whole parses with the test platform builder, and the override data
// replayed into the passes of later effects.
#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParser.h"
#include "EffectManager/VeEffectPassOverrideData.h"
#include "EffectManager/VeEffectScanner.h"
#include "EffectManager/VeEffectTechnique.h"
#include "EffectManager/VeStreamMap.h"
#include "effect_fakes.h"
#include "foundation/file_test_support.h"
#include "graphics/log_capture.h"
#include "parse_support.h"
#include "test_platform_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

// The separator goes in before an item only once some text has been gathered, so an empty list
// gives "" and one item comes back bare. Empty items at the front leave no separator behind: {"",
// "a"} joins to "a". Most expectations compare the joined text, which checks count, order and
// content in one go.
std::string Join(const std::vector<std::string>& items, const char* separator = "; ")
{
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : separator) + item;
    return out;
}

// Gives null when the effect, the technique or the pass is missing, and also when the pass is not
// a FakePass, so one ASSERT_TRUE on the result covers all of these cases. The pointer still
// belongs to the effect and dies with it.
FakePass* PassOf(VeEffect* effect, const char* technique, const char* pass)
{
    VeEffectTechnique* t = effect ? effect->GetTechnique(technique) : nullptr;
    return t ? dynamic_cast<FakePass*>(t->GetPassByName(pass)) : nullptr;
}

// The names of list k of a technique.
std::string OverrideNames(const VeEffectTechnique* t, uint32_t k)
{
    std::vector<std::string> names;
    // A list number past the end gives an empty string instead of reading outside the lists, so a
    // missing list shows up as a failed comparison. A list that exists but holds no passes looks
    // the same.
    if (k < t->GetNumOverrideLists())
        for (const VeEffectPass* p : t->GetOverridePasses(k))
            names.push_back(p->GetName().GetText());
    return Join(names, ",");
}

// The fixture owns the default pass and sampler, while the effect manager is given bare pointers
// to them. Both members are destroyed with the fixture object, after TearDown has finished, so
// they are still alive while the base class tears down.
class Builder : public EffectTest
{
protected:
    void TearDown() override
    {
        // The scanner's state is static and outlasts a test, and Start is given the address of a
        // builder that is local to the test. It is reset here so that nothing pointing at such a
        // builder is carried into the next test.
        VeEffectScanner::Reset();
        EffectTest::TearDown();
    }

    // A default pass with CullMode = BACK and a pixel shader, and a default
    // sampler with a linear filter.
    void SetDefaults()
    {
        // This one state is why the settings expected after SetDefaults begin with "2 enum 5": 2
        // is the cull mode state and 5 is BACK. The fake records settings in the order they are
        // added, so whatever a pass sets itself comes after it.
        defaultPass.reset(new FakePass("DEFAULT_PASS", nullptr));
        defaultPass->AddRenderState(VE_RS_CULL_MODE, VE_CULL_BACK);
        // Slot 2 is the pixel shader and slot 0 the vertex shader, the same numbers the builder
        // passes on as the stage of a compiled shader.
        defaultPass->shaders[2] = "default ps";
        defaultSampler.reset(new FakeSampler("DEFAULT_SAMPLER", nullptr));
        // Shows up as "81 enum 52" at the head of the settings of samplers copied from this one.
        defaultSampler->AddSamplerState(VE_SS_FILTER, VE_FILTER_MIN_MAG_MIP_LINEAR);
        VeEffectManager::GetRef()->SetDefaultPassAndSampler(defaultPass.get(), defaultSampler.get());
    }

    // The object goes to the manager, and the returned pointer is only borrowed so that a test can
    // go on adding states; no test deletes it. The order of the calls matters: the first technique
    // added fills override list 0 of later effects, the second fills list 1.
    VeEffectPassOverrideData* AddOverride(const char* name)
    {
        VeEffectPassOverrideData* data = new VeEffectPassOverrideData(name);
        VeEffectManager::GetRef()->AppendOverrideTechnique(name, data);
        return data;
    }

    std::unique_ptr<FakePass> defaultPass;
    std::unique_ptr<FakeSampler> defaultSampler;
};

// Pins down where a pass gets its starting state: the first from the default pass, the next from
// the pass before it, and a repeated name from the existing pass itself.
TEST_F(Builder, PassesStartAsCopiesAndReopenInPlace)
{
    SetDefaults();
    TestPlatformBuilder builder;
    std::vector<std::string> errors;
    std::unique_ptr<VeEffect> effect(ParseEffectText("Technique T {\n"
                                                     "  Pass A { ZEnable = false }\n"
                                                     "  Pass B { StencilRef = 3 }\n"
                                                     "  Pass A { ZBias = 2 }\n"
                                                     "}\n",
                                                     builder, &errors));
    ASSERT_TRUE(effect) << Join(errors);
    VeEffectTechnique* t = effect->GetTechnique("T");
    // Three Pass blocks give two passes, because the second block named A continues the first one
    // instead of adding another.
    ASSERT_EQ(t->GetOwnPasses().GetCount(), 2u);
    FakePass* a = PassOf(effect.get(), "T", "A");
    FakePass* b = PassOf(effect.get(), "T", "B");
    ASSERT_TRUE(a && b);
    // A from the default pass, B from A as it was then, A changed in place.
    EXPECT_EQ(Join(a->Settings()), "2 enum 5; 10 bool 0; 3 float 2");
    EXPECT_EQ(Join(b->Settings()), "2 enum 5; 10 bool 0; 24 int 3");
    // The copy takes over shaders as well as states; neither block in the text sets a pixel
    // shader.
    EXPECT_EQ(a->shaders[2], "default ps");
    EXPECT_EQ(b->GetTechnique(), t);
    // Resources are made each time a Pass block closes, so the reopened A appears a second time,
    // after B.
    EXPECT_EQ(Join(builder.resourcesFor), "T/A; T/B; T/A");
    EXPECT_EQ(t->GetNumOverrideLists(), 0u);

    // Without a default pass (the default effect itself), passes start empty.
    VeEffectManager::GetRef()->SetDefaultPassAndSampler(nullptr, nullptr);
    // The first constructor argument marks the build as that of the default effect. The defaults
    // are cleared before it, so a setting that turned up in pass A could not have come from them.
    TestPlatformBuilder first(true);
    std::unique_ptr<VeEffect> plain(ParseEffectText("Technique T { Pass A { } Pass B { ZEnable = true } }", first));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(PassOf(plain.get(), "T", "A")->Settings().empty());
    EXPECT_EQ(Join(PassOf(plain.get(), "T", "B")->Settings()), "10 bool 1");
}

// A derived technique starts with copies of the base's passes and properties, so its own "Pass P"
// block edits the inherited pass instead of starting a new one.
TEST_F(Builder, DerivedTechniquesCopyTheirBase)
{
    SetDefaults();
    TestPlatformBuilder builder;
    std::vector<std::string> errors;
    std::unique_ptr<VeEffect> effect(ParseEffectText("BaseTechnique Base { Properties { Lit } Pass P {\n"
                                                     "  PixelShader(HLSL) base ps EndPixelShader ZEnable = false } }\n"
                                                     "Technique T : Base { Pass P { PixelShader(NULL) } }\n",
                                                     builder, &errors));
    ASSERT_TRUE(effect) << Join(errors);
    // A BaseTechnique serves only for deriving: it cannot be found by name in the finished effect,
    // and the technique list holds T alone.
    EXPECT_EQ(effect->GetTechnique("Base"), nullptr);
    ASSERT_EQ(effect->GetTechniques().GetCount(), 1u);
    FakePass* p = PassOf(effect.get(), "T", "P");
    ASSERT_TRUE(p);
    // ZEnable comes from the base although T never mentions it. PixelShader(NULL) clears just the
    // shader slot, which held the base's pixel shader and not the default one.
    EXPECT_EQ(Join(p->Settings()), "2 enum 5; 10 bool 0");
    EXPECT_EQ(p->shaders[2], "");
    EXPECT_EQ(effect->GetTechnique("T")->GetProperties().GetCount(), 1u);

    // The number before the colon is the line in the parsed text; each text breaks the line before
    // its second technique, hence 2. Comparing the joined messages also proves that a single error
    // was reported.
    struct Case
    {
        const char* text;
        const char* error;
    } cases[] = {
        {"Technique T { Pass P { } }\nTechnique U : Missing { Pass P { } }",
         "2: Technique \"U\" is trying to derive from undefined base technique \"Missing\""},
        {"Technique T { Pass P { } }\nTechnique T { Pass P { } }", "2: Technique redefinition: T"},
    };
    for (const Case& c : cases)
    {
        TestPlatformBuilder other;
        std::vector<std::string> messages;
        EXPECT_EQ(ParseEffectText(c.text, other, &messages), nullptr);
        EXPECT_EQ(Join(messages), c.error);
    }
}

// With two override techniques and three passes, each list must end up with three passes, in the
// same order as the technique's own, so that index i in a list matches pass i.
TEST_F(Builder, EveryPassGetsOneOverridePassPerOverrideTechnique)
{
    SetDefaults();
    // FillMode WIREFRAME appears below as "1 enum 2", and the ZBias of Flat as "3 float 1.5".
    AddOverride("Wire")->AddEnumState("FillMode", "WIREFRAME");
    AddOverride("Flat")->AddFloatState("ZBias", 1.5f);
    const char* text = "Technique T { Pass P0 { } Pass P1 { } Pass P2 { ZEnable = false } }";
    TestPlatformBuilder builder;
    std::unique_ptr<VeEffect> effect(ParseEffectText(text, builder));
    ASSERT_TRUE(effect);
    VeEffectTechnique* t = effect->GetTechnique("T");
    EXPECT_EQ(OverrideNames(t, 0), "P0_Wire,P1_Wire,P2_Wire");
    EXPECT_EQ(OverrideNames(t, 1), "P0_Flat,P1_Flat,P2_Flat");
    // Each is a copy of its pass with the override's states after its own.
    EXPECT_EQ(Join(dynamic_cast<FakePass*>(t->GetOverridePasses(0)[2])->Settings()), "2 enum 5; 10 bool 0; 1 enum 2");
    // P0_Flat holds no FillMode, so it was copied from P0 and not from P0_Wire, which was made
    // just before it. In the same way P2_Wire holds FillMode once and no ZBias, so later passes
    // copy the plain pass before them and not its override passes.
    EXPECT_EQ(Join(dynamic_cast<FakePass*>(t->GetOverridePasses(1)[0])->Settings()), "2 enum 5; 3 float 1.5");
    // The override passes of a pass are made as soon as that pass closes and before the next one
    // opens, in the order the override techniques were added.
    EXPECT_EQ(Join(builder.resourcesFor),
              "T/P0; T/P0_Wire; T/P0_Flat; T/P1; T/P1_Wire; T/P1_Flat; T/P2; T/P2_Wire; T/P2_Flat");

    // The same text built as the default effect gets no override lists, even though both override
    // techniques are still registered with the manager.
    TestPlatformBuilder defaultBuilder(true);
    std::unique_ptr<VeEffect> defaults(ParseEffectText(text, defaultBuilder));
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->GetTechnique("T")->GetNumOverrideLists(), 0u);
}

// Override data only records calls; names, types and shaders are checked when the data is replayed
// into a pass of a later effect. Wire covers a replay that succeeds and Bad one that stops
// halfway.
TEST_F(Builder, OverrideDataIsReplayedInFileOrder)
{
    SetDefaults();
    VeEffectPassOverrideData* wire = AddOverride("Wire");
    wire->AddEnumState("FillMode", "WIREFRAME");
    // ZBias is a float state, so the recorded int must be converted at replay and comes out as "3
    // float 2". StencilRef takes ints and stays "24 int 7".
    wire->AddIntState("ZBias", 2);
    wire->AddBoolState("ZEnable", false);
    wire->AddVectorState("BlendFactor", 1, 0.5f, 0, 1);
    wire->AddIntState("StencilRef", 7);
    VeEffectCodeBlock shader;
    // File name and start line travel with the code, so that messages about an override shader
    // point into the file it was written in and not into the effect being loaded.
    shader.fileName = "Global/gOverrides.vefx";
    shader.startLine = 4;
    shader.code = "float4 main() : SV_Target { return COLOUR; }\n";
    VeAnnotationMap first;
    // A bare word in shader options, such as GLSL in PixelShader(GLSL), is represented as an
    // annotation with the value true.
    first.SetValue("GLSL", VeAnnotationValuePtr(new VeAnnotationValue(true)));
    wire->SetPixelShader(shader, &first);  // replaced by the second
    VeAnnotationMap options;
    options.SetValue("HLSL", VeAnnotationValuePtr(new VeAnnotationValue(true)));
    options.SetValue("EntryPoint", VeAnnotationValuePtr(new VeAnnotationValue(VeString("main"))));
    wire->SetPixelShader(shader, &options);
    // Dump has to be a string, so if this float reached the recorded options, the replay would be
    // refused and the shader would not be compiled.
    options.SetValue("Dump", VeAnnotationValuePtr(new VeAnnotationValue(1.0f)));  // the data keeps its own copy
    VeEffectPassOverrideData* bad = AddOverride("Bad");
    bad->AddEnumState("CullMode", "NONE");
    // The name differs from FillMode only in case, which is enough to make it unknown. Adding it
    // succeeds, and the states around it show how far the replay got: CullMode before it is
    // applied, ZEnable after it is not.
    bad->AddEnumState("Fillmode", "SOLID");
    bad->AddBoolState("ZEnable", true);

    TestPlatformBuilder builder;
    // Must exist before the parse, since the replay errors are logged while the effect is being
    // loaded.
    LogCapture log;
    std::unique_ptr<VeEffect> effect(
        ParseEffectText("#define COLOUR 1\n"
                        "Technique T { Pass P0 { PixelShader(HLSL) own EndPixelShader } }\n"
                        "#define LATER 2\n",
                        builder));
    ASSERT_TRUE(effect);
    VeEffectTechnique* t = effect->GetTechnique("T");
    EXPECT_EQ(OverrideNames(t, 0), "P0_Wire");
    FakePass* p0Wire = dynamic_cast<FakePass*>(t->GetOverridePasses(0)[0]);
    EXPECT_EQ(Join(p0Wire->Settings()), "2 enum 5; 1 enum 2; 3 float 2; 10 bool 0; 77 vector 1,0.5,0,1; 24 int 7");
    // Two shaders and not three: P0's own comes first, then Wire's second one. The GLSL version it
    // replaced is never compiled, and Bad brings no shader of its own.
    ASSERT_EQ(builder.compiled.size(), 2u);
    const TestPlatformBuilder::CompiledShader& ps = builder.compiled[1];
    EXPECT_EQ(ps.pass, "P0_Wire");
    EXPECT_EQ(ps.stage, 2);
    EXPECT_EQ(ps.language, VE_SHADING_LANGUAGE_HLSL);
    EXPECT_NE(ps.code.find("#line 4 \"Global/gOverrides.vefx\""), std::string::npos) << ps.code;
    EXPECT_NE(ps.code.find("return COLOUR;"), std::string::npos);
    // An override shader is compiled with the macros of the effect being loaded, as they stand
    // when the pass closes. COLOUR is defined above the technique and is seen; LATER is defined
    // below it and is not.
    EXPECT_EQ(ps.macros.count("COLOUR"), 1u);
    EXPECT_EQ(ps.macros.count("LATER"), 0u);
    EXPECT_EQ(p0Wire->shaders[2], ps.code);
    // The override shader replaces the one in the copy only; the pass it was copied from keeps its
    // own.
    EXPECT_EQ(PassOf(effect.get(), "T", "P0")->shaders[2], builder.compiled[0].code);

    // A wrong state name surfaces now, and the pass is kept as far as it got.
    EXPECT_EQ(log.Count("Unknown render state: Fillmode", VE_LOG_ERROR), 1u);
    EXPECT_EQ(log.Count("Error applying override technique Bad", VE_LOG_ERROR), 1u);
    EXPECT_EQ(OverrideNames(t, 1), "P0_Bad");
    // CullMode is recorded twice, as 5 from the default pass and then 4 for NONE, because a
    // repeated state is added after the earlier one and does not replace it. ZEnable is absent
    // since the replay stopped at the bad name.
    EXPECT_EQ(Join(dynamic_cast<FakePass*>(t->GetOverridePasses(1)[0])->Settings()), "2 enum 5; 2 enum 4");
}

// Changing an inherited pass makes the override passes inherited with it out of date, so they have
// to be rebuilt from the changed pass, while untouched passes keep their copies.
TEST_F(Builder, ReopenedInheritedPassesGetFreshOverridePasses)
{
    SetDefaults();
    AddOverride("Wire")->AddEnumState("FillMode", "WIREFRAME");
    AddOverride("Flat")->AddBoolState("ZEnable", false);
    TestPlatformBuilder builder;
    std::vector<std::string> errors;
    std::unique_ptr<VeEffect> effect(ParseEffectText("BaseTechnique Base { Pass P0 { } Pass P1 { } }\n"
                                                     "Technique A : Base { Properties { X } }\n"
                                                     "Technique B : Base { Pass P0 { StencilRef = 9 } }\n",
                                                     builder, &errors));
    ASSERT_TRUE(effect) << Join(errors);
    // Base: its own passes only. A: every inherited pass once. B: the
    // reopened P0 and its new override passes, then the rest it inherited.
    EXPECT_EQ(Join(builder.resourcesFor),
              "Base/P0; Base/P0_Wire; Base/P0_Flat; Base/P1; Base/P1_Wire; Base/P1_Flat; "
              "A/P0; A/P1; A/P0_Wire; A/P1_Wire; A/P0_Flat; A/P1_Flat; "
              "B/P0; B/P0_Wire; B/P0_Flat; B/P1; B/P1_Wire; B/P1_Flat");
    VeEffectTechnique* b = effect->GetTechnique("B");
    EXPECT_EQ(OverrideNames(b, 0), "P0_Wire,P1_Wire");
    EXPECT_EQ(OverrideNames(b, 1), "P0_Flat,P1_Flat");
    // StencilRef 9 stands before the FillMode of the override, so this pass was copied from the
    // reopened P0 and the override replayed on top. The inherited P0_Wire would have lacked the 9.
    EXPECT_EQ(Join(dynamic_cast<FakePass*>(b->GetOverridePasses(0)[0])->Settings()), "2 enum 5; 24 int 9; 1 enum 2");
    EXPECT_EQ(Join(dynamic_cast<FakePass*>(b->GetOverridePasses(1)[0])->Settings()), "2 enum 5; 24 int 9; 10 bool 0");
    EXPECT_EQ(Join(dynamic_cast<FakePass*>(b->GetOverridePasses(0)[1])->Settings()), "2 enum 5; 1 enum 2");

    // A failure for an inherited pass is reported and the load goes on.
    TestPlatformBuilder failing;
    // The technique name is part of the key here, so that Base/P1_Flat still succeeds and only the
    // copy inherited by A fails. A bare pass name, as used in other tests, matches in whichever
    // technique the pass is.
    failing.failResources = {"A/P1_Flat"};
    std::vector<std::string> messages;
    std::unique_ptr<VeEffect> other(ParseEffectText("BaseTechnique Base { Pass P1 { } }\n"
                                                    "Technique A : Base { Properties { X } }",
                                                    failing, &messages));
    ASSERT_TRUE(other);
    EXPECT_EQ(Join(messages), "2: Error creating resources for pass P1_Flat of technique A");
    // The pass stays in its list despite the failure, unlike a newly made override pass, which is
    // dropped.
    EXPECT_EQ(OverrideNames(other->GetTechnique("A"), 1), "P1_Flat");
}

// Losing one override pass must not cost the effect, the other override passes or the passes that
// follow.
TEST_F(Builder, AFailedOverridePassIsDroppedAndClosed)
{
    SetDefaults();
    // Both override techniques are left without states, so failed resource creation is the one
    // thing that can go wrong.
    AddOverride("Wire");
    AddOverride("Flat");
    TestPlatformBuilder builder;
    builder.failResources = {"P0_Wire"};
    LogCapture log;
    std::unique_ptr<VeEffect> effect(ParseEffectText("Technique T { Pass P0 { } Pass P1 { } }", builder));
    ASSERT_TRUE(effect);
    EXPECT_EQ(log.Count("Error applying override technique Wire", VE_LOG_ERROR), 1u);
    // An override pass left open after its failure would make the start of the next pass fail with
    // this message.
    EXPECT_EQ(log.Count("Nested passes"), 0u);
    VeEffectTechnique* t = effect->GetTechnique("T");
    // With P0_Wire gone, P1_Wire is at index 0 of its list, so after a failure the index in an
    // override list no longer has to match the index of the technique's own pass.
    EXPECT_EQ(OverrideNames(t, 0), "P1_Wire");
    EXPECT_EQ(OverrideNames(t, 1), "P0_Flat,P1_Flat");
    EXPECT_EQ(builder.GetCurrentPass(), nullptr);
}

TEST_F(Builder, PassAndShaderRefusals)
{
    SetDefaults();
    struct Case
    {
        const char* text;
        const char* error;
    } cases[] = {
        {"Technique T { Pass P {\n VertexShader(EntryPoint = \"VSMain\") x EndVertexShader } }\n",
         "2: Shading language undefined for this shader"},
        {"Technique T { Pass P {\n VertexShader(HLSL, EntryPoint = 5) x EndVertexShader } }\n",
         "2: Shader option \"EntryPoint\" must be a string"},
        {"Technique T { Pass P {\n PixelShader(HLSL, Dump = true) x EndPixelShader } }\n",
         "2: Shader option \"Dump\" must be a string"},
        {"Technique T { Pass P {\n PixelShader(HLSL, glsl) x EndPixelShader } }\n",
         "2: Shading language redefinition in shader options"},
        {"Technique T { Pass P {\n StreamMap = Missing } }", "2: Undefined stream map: Missing"},
        {"Technique T { Pass P {\n StreamOutMap = Missing } }", "2: Undefined stream map: Missing"},
        {"Technique T { Pass P {\n BinaryShaderPair(\"a.bin\") } }", "2: Error opening binary shader file \"a.bin\""},
    };
    for (const Case& c : cases)
    {
        TestPlatformBuilder builder;
        std::vector<std::string> errors;
        EXPECT_EQ(ParseEffectText(c.text, builder, &errors), nullptr) << c.text;
        EXPECT_EQ(Join(errors), c.error) << c.text;
        // Options are checked before anything is compiled, so a refused shader never reaches the
        // platform builder.
        EXPECT_TRUE(builder.compiled.empty()) << c.text;
    }

    // Accepted options: the language in any case, the entry point, "main".
    struct Options
    {
        const char* options;
        const char* entry;
        int32_t language;
    } accepted[] = {
        {"hlsl", "main", 0}, {"GLSL, EntryPoint = \"VS\"", "VS", 1}, {"HLSL, Dump = \"d\", X = 1", "main", 0}};
    for (const Options& o : accepted)
    {
        TestPlatformBuilder builder;
        std::unique_ptr<VeEffect> effect(ParseEffectText(
            std::string("Technique T { Pass P { VertexShader(") + o.options + ") x EndVertexShader } }\n", builder));
        ASSERT_TRUE(effect) << o.options;
        ASSERT_EQ(builder.compiled.size(), 1u);
        EXPECT_EQ(builder.compiled[0].entryPoint, o.entry);
        EXPECT_EQ(builder.compiled[0].language, o.language);
        EXPECT_EQ(PassOf(effect.get(), "T", "P")->shaders[0], builder.compiled[0].code);
    }

    // A copy that gives no pass fails the block.
    defaultPass->refuseClone = true;
    TestPlatformBuilder builder;
    std::vector<std::string> errors;
    EXPECT_EQ(ParseEffectText("Technique T {\n Pass P { } }", builder, &errors), nullptr);
    EXPECT_EQ(Join(errors), "2: Cannot copy pass DEFAULT_PASS");
}

using velko_test::ShortArchive;

// A binary shader pair is named relative to the folder of the effect file, and its bytes are
// passed on untouched.
TEST_F(Builder, BinaryShaderPairsAreReadBesideTheEffectFile)
{
    SetDefaults();
    velko_test::TempDir dir(true);
    mkdir("Effects", 0755);
    // The length is given because the data holds a zero byte: 4 letters, the zero and 4 more make
    // 9. Without it the string would end after "PAIR".
    velko_test::WriteBytes("Effects/pair.bin", std::string("PAIR\0data", 9));
    velko_test::WriteBytes("Effects/empty.bin", "");
    // Starts the scanner by hand because the effect needs a path: "pair.bin" named in
    // Effects/Water.vefx becomes Effects/pair.bin. The scanner is reset before returning, since
    // the builder it was given is local to the caller.
    auto parse = [](TestPlatformBuilder& builder, const std::string& text) {
        VeEffectScanner::Start("Effects/Water.vefx", VeString(text.c_str()), &builder);
        VeEffect* effect = VeEffectParser::Parse();
        VeEffectScanner::Reset();
        return std::unique_ptr<VeEffect>(effect);
    };
    {
        TestPlatformBuilder builder;
        ASSERT_TRUE(parse(builder, "Technique T { Pass P { BinaryShaderPair(\"pair.bin\") } }"));
        ASSERT_EQ(builder.binaryPairs.size(), 1u);
        EXPECT_EQ(builder.binaryPairs[0], std::string("PAIR\0data", 9));
    }
    struct Case
    {
        const char* text;
        const char* message;
        // How many pairs reached the platform builder. In the first case the first pair was
        // already accepted when the second was refused, so it is 1; the others fail while the file
        // is read.
        size_t pairs;
    } cases[] = {
        {"Technique T { Pass P { BinaryShaderPair(\"pair.bin\") BinaryShaderPair(\"pair.bin\") } }",
         "Binary shader pair redefinition in pass \"P\"", 1},
        {"Technique T { Pass P { BinaryShaderPair(\"empty.bin\") } }",
         "No data in binary shader file \"Effects/empty.bin\"", 0},
        {"Technique T { Pass P { BinaryShaderPair(\"short.bin\") } }",
         "Error reading data in binary shader file \"Effects/short.bin\"", 0},
    };
    ShortArchive* archive = new ShortArchive;
    archive->Add("Effects/short.bin", "abc");
    // The archive holds just short.bin. The cases for pair.bin and empty.bin run with it in place
    // as well, so files it does not have are still found on disk.
    VeArchive::SetGlobalArchive(archive);
    for (const Case& c : cases)
    {
        TestPlatformBuilder builder;
        LogCapture log;
        EXPECT_FALSE(parse(builder, c.text)) << c.text;
        EXPECT_EQ(log.Count(c.message, VE_LOG_ERROR), 1u) << c.text;
        EXPECT_EQ(builder.binaryPairs.size(), c.pairs) << c.text;
    }
    // The archive is global, so it is taken out again before other tests run. The loop above uses
    // EXPECT and not ASSERT, so a failing case cannot skip this line.
    VeArchive::SetGlobalArchive(nullptr);
}

// The table pins down type conversion. An int is accepted for a float state (ZBias = 1 gives 1),
// but a float is refused for an int state. A number is refused for an enum render state such as
// CullMode, yet the sampler's Filter takes 3 as it stands. Names and enum values must match in
// case, so ZEnable = TRUE is read as an enum value and not as a bool.
TEST_F(Builder, RenderAndSamplerStates)
{
    SetDefaults();
    struct Case
    {
        const char* text;
        const char* result;  // the pass's or sampler's settings after the default's, or the error
    } cases[] = {
        {"CullMode = FRONT", "2 enum 6"},
        {"CullMode = back", "1: Invalid parameter for render state CullMode: back"},
        {"cullmode = BACK", "1: Unknown render state: cullmode"},
        {"StencilRef = 1.0", "1: Render state StencilRef does not take a float parameter"},
        {"ZBias = 1", "3 float 1"},
        {"ZBias = -0.25", "3 float -0.25"},
        {"StencilRef = 3", "24 int 3"},
        {"CullMode = 2", "1: Render state CullMode does not take an int or float parameter"},
        {"ZEnable = 1", "1: Render state ZEnable does not take an int or float parameter"},
        {"ZEnable = true", "10 bool 1"},
        {"ZBias = false", "1: Render state ZBias does not take a bool parameter"},
        {"BlendFactor = (1, 0.5, 0, 1)", "77 vector 1,0.5,0,1"},
        {"BlendFactor = 1.0", "1: Render state BlendFactor does not take a float parameter"},
        {"ZBias = (1, 2, 3, 4)", "1: Render state ZBias does not take a vector parameter"},
        {"ZEnable = TRUE", "1: Render state ZEnable does not take an enum parameter"},
        {"S: Filter = 3", "81 enum 3"},
        {"S: AddressU = CLAMP", "82 enum 66"},
        {"S: AddressU = Clamp", "1: Invalid parameter for sampler state AddressU: Clamp"},
        {"S: MinLOD = 1", "85 float 1"},
        {"S: MaxAniso = 8", "88 int 8"},
        {"S: MaxAniso = 8.0", "1: Sampler state MaxAniso does not take a float parameter"},
        {"S: BorderColor = (0, 0, 0, 1)", "90 vector 0,0,0,1"},
        {"S: BorderColor = true", "1: Sampler state BorderColor does not take a bool parameter"},
        {"S: MinLOD = POINT", "1: Sampler state MinLOD does not take an enum parameter"},
        {"S: MinLOD = (1, 1, 1, 1)", "1: Sampler state MinLOD does not take a vector parameter"},
        {"S: Filter = 0.5", "1: Sampler state Filter does not take a float parameter"},
        {"S: Filter = true", "1: Sampler state Filter does not take a bool parameter"},
        {"S: filter = POINT", "1: Unknown sampler state: filter"},
    };
    for (const Case& c : cases)
    {
        // A leading "S:" selects the sampler form, and skipping 3 characters also removes the
        // space after it. The sampler text declares and assigns a texture first, because a sampler
        // without one is refused.
        const bool sampler = c.text[0] == 'S' && c.text[1] == ':';
        const std::string setting = sampler ? c.text + 3 : c.text;
        const std::string text = sampler ? "Texture2D t <> Sampler Smp { Texture = t " + setting + " }"
                                         : "Technique T { Pass P { " + setting + " } }";
        TestPlatformBuilder builder;
        std::vector<std::string> errors;
        std::unique_ptr<VeEffect> effect(ParseEffectText(text, builder, &errors));
        // Both characters have to be checked, since a settings entry can also begin with a 1, as
        // in "10 bool 1". The texts are a single line, so errors start with "1:".
        if (c.result[0] == '1' && c.result[1] == ':')
        {
            EXPECT_FALSE(effect) << c.text;
            EXPECT_EQ(Join(errors), c.result) << c.text;
            continue;
        }
        ASSERT_TRUE(effect) << c.text << ": " << Join(errors);
        const std::vector<std::string> got =
            sampler ? dynamic_cast<FakeSampler*>(effect->GetSampler("Smp"))->Settings()
                    : PassOf(effect.get(), "T", "P")->Settings();
        // Entry 0 is the setting copied from the default pass or sampler, and entry 1 is the one
        // under test.
        ASSERT_EQ(got.size(), 2u) << c.text;
        EXPECT_EQ(got[1], c.result) << c.text;
    }
}

// Textures are looked up when the sampler names them, so a texture declared further down does not
// count. An error starting with "?" carries no line number.
TEST_F(Builder, SamplerBlocks)
{
    SetDefaults();
    struct Case
    {
        const char* text;
        const char* error;
    } cases[] = {
        {"Sampler S { Texture = T }\nTexture2D T <>",
         "1: Trying to set undefined texture \"T\" in sampler declaration \"S\""},
        {"Texture2D A <> Texture2D B <>\nSampler S { Texture = A, Texture = B }", "2: Sampler S already has a texture"},
        {"Sampler S { Filter = MIN_MAG_MIP_POINT }", "?: Sampler S doesn't have a texture associated with it"},
        {"Texture2D t <>\nSampler S { Texture = t }\nSampler S <A> { Texture = t }", "3: Sampler redefinition: S"},
    };
    for (const Case& c : cases)
    {
        TestPlatformBuilder builder;
        std::vector<std::string> errors;
        EXPECT_EQ(ParseEffectText(c.text, builder, &errors), nullptr) << c.text;
        EXPECT_EQ(Join(errors), c.error) << c.text;
    }

    // A sampler without texture is still added; the sampler starts from the
    // default sampler; the sampler's own refusal has its message.
    TestPlatformBuilder builder;
    // The result is ignored because this parse fails, as the table shows. The unfinished effect
    // stays with the builder, which is how the sampler can still be looked at.
    ParseEffectText("Sampler S { Filter = MIN_MAG_MIP_POINT }", builder);
    ASSERT_TRUE(builder.GetEffect());
    FakeSampler* s = dynamic_cast<FakeSampler*>(builder.GetEffect()->GetSampler("S"));
    ASSERT_TRUE(s);
    // The default's linear filter (52) comes first and the sampler's own point filter (45) after
    // it.
    EXPECT_EQ(Join(s->Settings()), "81 enum 52; 81 enum 45");

    defaultSampler->refuseStates = true;  // copied into the new sampler
    defaultSampler->records.clear();
    TestPlatformBuilder refusing;
    std::vector<std::string> errors;
    // MinLOD takes a float, so 1.0 passes the builder's own checks and the refusal comes from the
    // sampler object.
    EXPECT_EQ(ParseEffectText("Texture2D t <> Sampler S { Texture = t MinLOD = 1.0 }", refusing, &errors), nullptr);
    EXPECT_EQ(Join(errors), "?: Failed to add sampler state to effect.");
}

// Each operation checks that the right block is open before it does anything, and logs one message
// when it is not.
TEST_F(Builder, OperationsOutsideTheirBlocks)
{
    // Called directly, as only a broken caller would; every refusal deletes
    // what it was given.
    TestPlatformBuilder builder;
    LogCapture log;
    // A local object passed by address, so the builder may only borrow it. The annotation maps
    // given to StartSampler are made with new and pass to the builder.
    VeEffectCodeBlock code;
    EXPECT_FALSE(builder.EndTechnique());
    EXPECT_FALSE(builder.AddTechniqueProperty("X"));
    EXPECT_FALSE(builder.StartPass("P"));
    EXPECT_FALSE(builder.EndPass());
    EXPECT_FALSE(builder.SetStreamMap("M"));
    EXPECT_FALSE(builder.ResetStreamOutMap());
    EXPECT_FALSE(builder.SetRenderState("ZEnable", true));
    EXPECT_FALSE(builder.SetShader(0, &code, nullptr));
    EXPECT_FALSE(builder.ResetShader(0));
    EXPECT_FALSE(builder.SetBinaryShaderPair("a.bin"));
    EXPECT_FALSE(builder.EndSampler());
    EXPECT_FALSE(builder.SetSamplerTexture("t"));
    EXPECT_FALSE(builder.AddSamplerState("Filter", 1));
    // From here on the blocks are really opened, since the nesting refusals need an active
    // technique and then an active pass.
    ASSERT_TRUE(builder.StartTechnique("T", false));
    EXPECT_FALSE(builder.StartTechnique("U", false));
    EXPECT_FALSE(builder.StartSampler("S", new VeAnnotationMap));
    ASSERT_TRUE(builder.StartPass("P"));
    EXPECT_FALSE(builder.StartPass("Q"));
    // Listed in the order of the calls above: 13 with nothing open, then 3 for nesting.
    // ResetStreamOutMap shares its text with SetStreamMap, so that line appears twice.
    const std::vector<std::string> expected = {
        "EndTechnique() without corresponding StartTechnique()",
        "Trying to add a technique property outside of a Technique {...} block",
        "Pass block cannot be outside a Technique block",
        "EndPass() without corresponding StartPass()",
        "SetStreamMap outside of a Pass {...} block",
        "SetStreamMap outside of a Pass {...} block",
        "Trying to set render state outside of a Pass {...} block",
        "Trying to create shader outside of a Pass {...} block",
        "Trying to reset a shader outside of a Pass {...} block",
        "Trying to create binary shader pair outside of a Pass {...} block",
        "EndSampler() without corresponding StartSampler()",
        "Trying to set sampler texture outside of a Sampler {...} block",
        "Trying to set sampler state outside of a Sampler {...} block",
        "Nested techniques are not allowed. Currently active technique is \"T\"",
        "Sampler declaration must be outside pass and technique blocks",
        "Nested passes are not allowed. Currently active pass is \"P\"",
    };
    EXPECT_EQ(Join(log.Messages(), "\n"), Join(expected, "\n"));
    // The open technique and its unadded pass die with the builder.
}

TEST_F(Builder, WithoutAnEffectOperationsRefuseWithoutReadingThroughNull)
{
    // A builder that makes no effect: the block checks still give their own
    // messages; what needs the effect says it has none.
    TestPlatformBuilder builder(false, false);
    LogCapture log;
    EXPECT_FALSE(builder.ResetStreamOutMap());
    EXPECT_FALSE(builder.SetBinaryShaderPair("pair.bin"));
    EXPECT_FALSE(builder.StartTechnique("T", false));
    EXPECT_FALSE(builder.StartTechnique("T", "Base", false));
    EXPECT_FALSE(builder.StartSampler("S", new VeAnnotationMap));
    // The refused StartTechnique calls must not leave a technique open; if one did, this call
    // would not give the message for a missing start.
    EXPECT_FALSE(builder.EndTechnique());
    const std::vector<std::string> expected = {
        "SetStreamMap outside of a Pass {...} block",
        "Trying to create binary shader pair outside of a Pass {...} block",
        "VeEffectBuilder::StartTechnique: the builder has no effect to build",
        "VeEffectBuilder::StartTechnique: the builder has no effect to build",
        "VeEffectBuilder::StartSampler: the builder has no effect to build",
        "EndTechnique() without corresponding StartTechnique()",
    };
    EXPECT_EQ(Join(log.Messages(), "\n"), Join(expected, "\n"));
}

// The texts stop the parse at different points: in a first pass, in an inherited pass, in a second
// pass after a property, in a sampler with annotations, and at the end of a sampler without a
// texture.
TEST_F(Builder, FailedParsesLeaveNothingBehind)
{
    // Run under the sanitizer build, these show no leak.
    SetDefaults();
    AddOverride("Wire");
    const char* texts[] = {
        "Technique T { Pass P { ZEnable = 1 } }",
        "BaseTechnique B { Pass P { } }\nTechnique T : B { Pass P { ZEnable = 1 } }",
        "Technique T { Pass P { } Properties { X } Pass Q { CullMode = UP } }",
        "Texture2D t <> Sampler S <A = 1> { Texture = t Filter = UP }",
        "Technique T { Pass P { } }\nSampler S <A> { }",
    };
    for (const char* text : texts)
    {
        // Made anew for each text, so its destructor runs on whatever that failure left open.
        TestPlatformBuilder builder;
        EXPECT_EQ(ParseEffectText(text, builder), nullptr) << text;
    }
    // A reopened pass that fails belongs to its technique only once.
    TestPlatformBuilder builder;
    // While P is reopened, both the technique and the builder refer to it, so cleaning up after
    // the failure must delete it once and not twice.
    EXPECT_EQ(ParseEffectText("Technique T { Pass P { } Pass P { ZEnable = 1 } }", builder), nullptr);
    TestPlatformBuilder resources;
    resources.failResources = {"P"};
    // Failed resources for a pass of the effect's own fail the whole parse, whereas for an
    // override pass they cost only that pass.
    EXPECT_EQ(ParseEffectText("Technique T { Pass P { } }", resources), nullptr);
    // A sampler whose object could not be made is the builder's to delete.
    TestPlatformBuilder direct;
    // EndSampler is never called, so the open sampler and its annotation map are left to the
    // builder's destructor.
    ASSERT_TRUE(direct.StartSampler("S", new VeAnnotationMap));
}

} // namespace
