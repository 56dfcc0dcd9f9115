// Morphing models end to end on the headless Direct3D 10 device: an object
// archive with a texture array of targets and a morph-target info, an
// effect whose vertex shader reads the blended offsets through the slot
// declared for its morph stream, weight curves built in memory.
#include "EffectManager/VeTextureSlot.h"
#include "scene/VeAnimatedModel.h"
#include "scene/VeAnimationSet.h"
#include "scene/VeKeyframeCurve.h"
#include "scene/VeObjectManager.h"
#include "tests/scene/curve_test_support.h"
#include "tests/scene/model_fixture.h"

#include <gtest/gtest.h>

using namespace velko_test;

namespace
{

// The quad reads the offset at texel (0, 0) of the blended result, a
// single render target read as a 2D texture.
const char* const kMorphEffect =
    "Stream Geometry { float3 POSITION }\n"
    "Stream Morph <Morph = true> { float4 TEXCOORD1 }\n"
    "StreamMap Input { Geometry }\n"
    "Texture2D tMorph <MorphStreamName = \"Morph\">\n"
    "Sampler sMorph { Texture = tMorph Filter = MIN_MAG_MIP_POINT AddressU = CLAMP AddressV = CLAMP }\n"
    "Technique Main { Pass P {\n"
    "  StreamMap = Input CullMode = NONE\n"
    "  VertexShader(HLSL) Texture2D tMorph; SamplerState sMorph;\n"
    "    float4 main(float3 p : POSITION) : SV_Position {\n"
    "      return float4(p + tMorph.SampleLevel(sMorph, float2(0.5, 0.5), 0).xyz, 1); }\n"
    "  EndVertexShader\n"
    "  PixelShader(HLSL) float4 main() : SV_Target { return float4(1, 1, 1, 1); } EndPixelShader\n"
    "} }\n";

// The same without a slot for the stream: vertex-buffer morphing.
const char* const kNoSlotEffect =
    "Stream Geometry { float3 POSITION }\n"
    "Stream Morph <Morph = true> { float4 TEXCOORD1 }\n"
    "StreamMap Input { Geometry }\n"
    "Technique Main { Pass P {\n"
    "  StreamMap = Input CullMode = NONE\n"
    "  VertexShader(HLSL) float4 main(float3 p : POSITION) : SV_Position { return float4(p, 1); } EndVertexShader\n"
    "  PixelShader(HLSL) float4 main() : SV_Target { return float4(1, 1, 1, 1); } EndPixelShader\n"
    "} }\n";

// Two targets of one texel: (1, 0, 0) and (0.5, 0, 0).
ArchiveItem Targets()
{
    ItemTextureDesc desc;
    desc.format = 2; // R32G32B32A32_FLOAT
    desc.arraySize = 2;
    return TextureItem("Targets", desc, Floats({1, 0, 0, 0, 0.5f, 0, 0, 0}));
}

std::string Info(const std::string& effect)
{
    return "[VeMorphTargetInfo v1]\nTargets\n" + effect + "\nMorph\n4\n2\nright w.right\nhalf w.half\n";
}

// The left half of the target, in one or two chunks of one effect.
ObjectArchiveBuilder MorphModel(const std::string& effect = "morph.vefx", bool info = true, bool texture = true)
{
    ObjectArchiveBuilder b;
    b.AddItem(VBItem("Quad", 12, Floats({-1, -1, 0.5f, -1, 1, 0.5f, 0, 1, 0.5f, -1, -1, 0.5f, 0, 1, 0.5f, 0, -1, 0.5f})));
    b.AddItem(IBItem("Tris", 2, Shorts({0, 1, 2, 3, 4, 5})));
    if (texture)
        b.AddItem(Targets());
    if (info)
        b.AddItem(TextADBItem("Info", "MorphTargetInfo", Info(effect)));
    ChunkRecord c = ModelChunk("Quad", effect, "Tris", 0, 5, {{"Geometry", "Quad"}});
    b.AddChunk(c);
    return b;
}

class MorphModelTest : public ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        effects->AddSearchPath(VELKO_DEMO_EFFECTS);
        WriteBytes(dir / "morph.vefx", kMorphEffect);
        WriteBytes(dir / "noslot.vefx", kNoSlotEffect);
    }
    void TearDown() override
    {
        objects.clear();
        sets.clear();
        VeObjectManager::ShutDown();
        ModelTest::TearDown();
    }
    VeAnimatedModel* Make(VeModel* model, VeAnimationSet* set, const std::string& name = "morph")
    {
        objects.emplace_back(new VeAnimatedModel(name.c_str(), model, set));
        return objects.back().get();
    }
    // w.right from 0 to 1 over a second; w.half as given (or absent).
    VeAnimationSet* Weights(bool half)
    {
        sets.emplace_back(new VeAnimationSet());
        sets.back()->AddCurve("w.right", CountedCurve(VeAnimationCurve::FLOAT, {{0, {0}}, {1, {1}}}));
        if (half)
            sets.back()->AddCurve("w.half", CountedCurve(VeAnimationCurve::FLOAT, {{0, {1}}, {1, {1}}}));
        return sets.back().get();
    }
    // Whether the quad covers pixel x of row 32.
    static bool Covers(Target& target, int x) { return target.Pixel(x, 32)[0] == 255; }

    std::vector<std::unique_ptr<VeAnimationSet>> sets;
    std::vector<std::unique_ptr<VeAnimatedModel>> objects;
};

} // namespace

TEST_F(MorphModelTest, TheQuadMovesByTheWeightedTargets)
{
    LogCapture log;
    VeModel* model = Load(MorphModel());
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->morphTargets.GetCount(), 1u);
    ASSERT_TRUE(model->morphTargets[0].IsValid());
    struct Case
    {
        const char* name;
        VeAnimationSet* set;
        double time;
        bool left, middle, right; // pixels 8, 32 and 56
    } cases[] = {
        // Offset d = w.right + 0.5 w.half: the quad spans [-1 + d, d].
        {"right only at 0", Weights(false), 0.0, true, false, false},
        {"right only at 0.5", nullptr, 0.5, false, true, false},
        {"right only at 0.99", nullptr, 0.99, false, true, true},
        {"both at 0", Weights(true), 0.0, false, true, false},
        {"both at 0.5", nullptr, 0.5, false, true, true},
        {"no set", nullptr, 0.5, true, false, false},
    };
    VeAnimatedModel* object = nullptr;
    Target target(manager, Device());
    for (Case& c : cases)
    {
        if (c.set || std::string(c.name) == "no set")
            object = Make(model, c.set, c.name);
        ASSERT_EQ(object->GetMorphBlenders().GetCount(), 1u) << c.name;
        object->UpdateObject(c.time);
        target.Clear();
        EXPECT_TRUE(object->Draw()) << c.name;
        EXPECT_EQ(Covers(target, 8), c.left) << c.name;
        EXPECT_EQ(Covers(target, 32), c.middle) << c.name;
        EXPECT_EQ(Covers(target, 56), c.right) << c.name;
    }
    EXPECT_FALSE(log.Has("", VE_LOG_ERROR)) << log.lines[0].first;
}

TEST_F(MorphModelTest, BindingsAndTheirFailures)
{
    // A morph stream without a slot: the vertex-buffer blender fails and
    // the stream draws unmorphed.
    {
        LogCapture log;
        VeModel* model = Load(MorphModel("noslot.vefx"), "noslot.veo2");
        ASSERT_NE(model, nullptr);
        VeAnimatedModel* object = Make(model, Weights(true), "noslot");
        EXPECT_TRUE(log.Has("Error creating R2VB buffer for blendshape accumulation", VE_LOG_ERROR));
        EXPECT_TRUE(log.Has("Failed to initialize morph target blender.  Morphing for noslot.vefx will not be done.",
                            VE_LOG_ERROR));
        EXPECT_EQ(object->GetMorphBlenders().GetCount(), 0u);
        EXPECT_TRUE(object->Draw());
    }
    {
        LogCapture log;
        VeModel* model = Load(MorphModel("morph.vefx", false), "noinfo.veo2");
        ASSERT_NE(model, nullptr);
        Make(model, nullptr, "noinfo");
        EXPECT_TRUE(log.Has("Missing morph target info for vertex stream Morph", VE_LOG_ERROR));
    }
    {
        LogCapture log;
        VeModel* model = Load(MorphModel("morph.vefx", true, false), "notexture.veo2");
        ASSERT_NE(model, nullptr);
        Make(model, nullptr, "notexture");
        EXPECT_TRUE(log.Has("Can't find morph target texture \"Targets\"", VE_LOG_ERROR));
    }
    // A binary info fails the load; a text that does not parse does not.
    {
        ObjectArchiveBuilder binary = MorphModel("morph.vefx", false);
        binary.AddItem(ADBItem("Info", "MorphTargetInfo", 1, "xx"));
        LogCapture log;
        EXPECT_EQ(Load(binary, "binary.veo2"), nullptr);
        EXPECT_EQ(log.Count("Morph target ADBs must be text", VE_LOG_INFO), 1u);
        ObjectArchiveBuilder broken = MorphModel("morph.vefx", false);
        broken.AddItem(TextADBItem("Info", "MorphTargetInfo", "[VeMorphTargetInfo v9]\n\n\n\n\n\n"));
        VeModel* model = Load(broken, "broken.veo2");
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(model->morphTargets.GetCount(), 1u);
        EXPECT_FALSE(model->morphTargets[0].IsValid());
        Make(model, nullptr, "broken");
        EXPECT_TRUE(log.Has("Missing morph target info for vertex stream Morph"));
    }
}

TEST_F(MorphModelTest, OnlyTheGroupsFirstChunkBindsAndUnbindsAfterItsPasses)
{
    ObjectArchiveBuilder b = MorphModel();
    b.AddChunk(ModelChunk("Second", "morph.vefx", "", 0, 5, {}));
    VeModel* model = Load(b);
    ASSERT_NE(model, nullptr);
    VeAnimatedModel* object = Make(model, Weights(true));
    object->UpdateObject(0.5);
    for (const auto& draw : std::vector<std::function<bool()>>{[&] { return object->Draw(); },
                                                                [&] { return object->DrawAuto("Main"); },
                                                                [&] { object->WarmGPUCache(); return true; }})
    {
        StartCallLog();
        draw();
        // Bound by the first chunk only, during its draw: one sampling view
        // into the vertex stage per chunk, the first a real one.
        size_t bound = 0;
        for (const std::string& call : VeD3D10Hooks::GetCallLog())
            bound += call.find("ID3D10Device::VSSetShaderResources") == 0 ? 1 : 0;
        EXPECT_GE(bound, 1u);
        EXPECT_EQ(model->chunks[0]->GetMorphBindings().GetCount(), 0u) << "nothing kept past the draw";
        // After the passes the slot holds nothing.
        VeTextureSlot* slot = model->chunks[0]->GetEffect()->GetTextureSlot("tMorph");
        ASSERT_NE(slot, nullptr);
        EXPECT_FALSE(slot->GetBoundTexture().IsValid());
    }
}

TEST_F(MorphModelTest, AnObjectReloadRebuildsTheBlenders)
{
    VeObjectManager* objects = VeObjectManager::GetPtr();
    objects->Initialize();
    objects->AddSearchPath((dir.Path() + "/").c_str());
    ObjectArchiveBuilder b = MorphModel();
    b.WriteZip(dir / "model.veo2");
    VeAnimatedModel* object = objects->CreateAnimatedModel("m", "model.veo2", "");
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->GetMorphBlenders().GetCount(), 1u);
    // The old blender is held, so a new one cannot take its address.
    const VeCountedPtr<VeMorphTargetBlender> before = object->GetMorphBlenders()[0];
    objects->ReloadObjects(true);
    ASSERT_EQ(object->GetMorphBlenders().GetCount(), 1u);
    EXPECT_NE(object->GetMorphBlenders()[0].get(), before.get());
    Target target(this->manager, Device());
    target.Clear();
    EXPECT_TRUE(object->Draw());
    EXPECT_TRUE(Covers(target, 8));
}

TEST_F(MorphModelTest, TwoGroupsOfOneEffectFileGetABlenderEach)
{
    ObjectArchiveBuilder b = MorphModel();
    b.AddChunk(ModelChunk("Other", "colour.vefx", "Tris", 0, 2, {{"Geometry", "Quad"}}));
    b.AddChunk(ModelChunk("Again", "morph.vefx", "Tris", 0, 5, {{"Geometry", "Quad"}}));
    VeModel* model = Load(b);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->effectGroups.GetCount(), 3u);
    VeAnimatedModel* object = Make(model, Weights(true));
    ASSERT_EQ(object->GetMorphBlenders().GetCount(), 2u);
    EXPECT_NE(object->GetMorphBlenders()[0].get(), object->GetMorphBlenders()[1].get());
    object->UpdateObject(0.5);
    EXPECT_TRUE(object->Draw());
}
