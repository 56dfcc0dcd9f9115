// Stream-output skinning, points, instances and dynamic buffers: models of
// the object-archive builder on skinning effects in common Direct3D 10 HLSL
// (a vertex shader that streams the skinned position and normal out),
// animated by bone curves, with the skinned buffer read back from the
// device.
#include "EffectManager/VeEffectManager.h"
#include "graphics/D3D10/VeD3D10GPUBuffer.h"
#include "graphics/VeGPUResourceManager.h"
#include "scene/VeAnimatedModel.h"
#include "scene/VeAnimationSet.h"
#include "scene/VeObjectManager.h"
#include "tests/scene/curve_test_support.h"
#include "tests/scene/model_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utime.h>

using namespace velko_test;

namespace
{

// Source vertices: position, normal, bone indices, their weights and a
// texture coordinate (52 bytes). The target holds the skinned position and normal.
std::string SkinningEffect(const std::string& targetAnnotations = "SkinTarget = true, SourceStream = \"Geometry\"",
                           const std::string& skinningTechnique = "\"Skin\"",
                           const std::string& targetElements = "float3 POSITION, float3 NORMAL",
                           const std::string& outputs = "float3 pos : POSITION; float3 nrm : NORMAL;")
{
    // "Skin" streams the skinned vertices out and "Main" draws from the stream they were written
    // to. The parameters let a test spoil one part and keep the rest. The shader uses the first
    // two weights only, and the two matrices match the two bones of SkinnedModel. Writing through
    // .xyz after zeroing the output lets the same body compile for float3 and float4 outputs, with
    // whatever it does not set left at zero.
    return "Stream Geometry { float3 POSITION, float3 NORMAL, ubyte4 BLENDINDICES, float4 BLENDWEIGHT, "
           "float2 TEXCOORD0 }\n"
           "Stream Skinned <" +
           targetAnnotations + "> { " + targetElements +
           " }\n"
           "StreamMap Input { Geometry }\n"
           "StreamMap Output { Skinned }\n"
           "StreamMap Drawn { Skinned }\n"
           "Options <SkinningTechnique = " +
           skinningTechnique +
           ">\n"
           "Matrix mBones[2] <AppUpdate = \"Bones\">\n"
           "Technique Skin { Pass P {\n"
           "  StreamMap = Input StreamOutMap = Output\n"
           "  VertexShader(HLSL)\n"
           "    cbuffer Skinning { float4x4 mBones[2]; };\n"
           "    struct VS_OUTPUT { " +
           outputs +
           " };\n"
           "    VS_OUTPUT main(float3 position : POSITION, float3 normal : NORMAL, uint4 indices : BLENDINDICES,\n"
           "                   float4 weights : BLENDWEIGHT)\n"
           "    {\n"
           "        float4x4 skin = mBones[indices.x] * weights.x + mBones[indices.y] * weights.y;\n"
           "        VS_OUTPUT output = (VS_OUTPUT)0;\n"
           "        output.pos.xyz = mul(skin, float4(position, 1)).xyz;\n"
           "        output.nrm.xyz = mul((float3x3)skin, normal);\n"
           "        return output;\n"
           "    }\n"
           "  EndVertexShader\n"
           "} }\n"
           "Technique Main { Pass P {\n"
           "  StreamMap = Drawn CullMode = NONE\n"
           "  VertexShader(HLSL) float4 main(float3 p : POSITION) : SV_Position { return float4(p, 1); } "
           "EndVertexShader\n"
           "  PixelShader(HLSL) float4 main() : SV_Target { return float4(1, 1, 1, 1); } EndPixelShader\n"
           "} }\n";
}

// Copied to the buffer as raw memory, so the fields must keep the order and sizes of the stream
// "Geometry": 12 + 12 + 4 + 16 + 8 = 52 bytes.
struct SourceVertex
{
    float position[3];
    float normal[3];
    uint8_t indices[4];
    float weights[4];
    float uv[2];
};
static_assert(sizeof(SourceVertex) == 52, "packed as the stream declares");

// The left half of the target as two triangles, each vertex shared by the
// two bones with weights that differ per vertex.
std::vector<SourceVertex> LeftHalf()
{
    const float corners[6][2] = {{-1, -1}, {-1, 1}, {0, 1}, {-1, -1}, {0, 1}, {0, -1}};
    std::vector<SourceVertex> out;
    for (int i = 0; i < 6; ++i)
    {
        // Vertices 2 and 4 are the same corner (0, 1) in both triangles. They give bone 0 a
        // quarter and bone 1 three quarters, while the others follow bone 0 alone, so the
        // triangles stay joined when bone 1 moves.
        const float w = i == 2 || i == 4 ? 0.25f : 1.0f;
        SourceVertex v = {{corners[i][0], corners[i][1], 0.5f}, {0, 0, 1}, {0, 1, 0, 0}, {w, 1 - w, 0, 0}, {0, 0}};
        out.push_back(v);
    }
    return out;
}

std::string Bytes(const std::vector<SourceVertex>& vertices)
{
    // The length is passed explicitly because the bytes contain zeros, which would end a C string.
    return std::string(reinterpret_cast<const char*>(vertices.data()), vertices.size() * sizeof(SourceVertex));
}

std::array<float, 16> Identity()
{
    std::array<float, 16> e;
    VeMatrix4::IDENTITY.GetAsArray(e.data());
    return e;
}

// Two chunks on the effect: the leader names the source buffer, the
// follower draws the second triangle from what the leader bound.
ObjectArchiveBuilder SkinnedModel(const std::string& effect, const std::vector<int32_t>& boneMap = {},
                                  const std::vector<SourceVertex>& vertices = LeftHalf())
{
    ObjectArchiveBuilder b;
    b.AddItem(VBItem("Skin", sizeof(SourceVertex), Bytes(vertices)));
    b.AddItem(IBItem("Tris", 2, Shorts({0, 1, 2, 3, 4, 5})));
    // The leader draws indices 0 to 2, both ends included, and the follower 3 to 5. The follower
    // gives neither an index buffer nor a stream.
    ChunkRecord lead = ModelChunk("Lead", effect, "Tris", 0, 2, {{"Geometry", "Skin"}});
    lead.boneMap = boneMap;
    b.AddChunk(lead);
    b.AddChunk(ModelChunk("Follow", effect, "", 3, 5, {}));
    // The order sets the bone numbers used by the vertices: "Still" is 0 and "Mover" is 1. With
    // identity bind transforms, the animated translation is the skinning translation.
    b.SetSkeleton({{"Still", Identity(), ""}, {"Mover", Identity(), ""}});
    return b;
}

// Supplies what an animated object needs beyond a model: the object manager, an animation set for
// the two bones, and a list that owns the objects until tear-down.
class SOSkinningTest : public ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        VeObjectManager::GetPtr()->Initialize();
        // "Mover" goes one to the right and turns a quarter about z over
        // two seconds; "Still" stays.
        set.reset(new VeAnimationSet());
        // The translation in x runs from 0 to 2 over two seconds, so "Mover" is shifted by as many
        // units as seconds have passed. The expected positions below are built on that.
        set->AddCurve("bone.Still.translate", CountedCurve(VeAnimationCurve::VECTOR3, {{0, {0, 0, 0}}, {2, {0, 0, 0}}}));
        set->AddCurve("bone.Mover.translate", CountedCurve(VeAnimationCurve::VECTOR3, {{0, {0, 0, 0}}, {2, {2, 0, 0}}}));
    }
    void TearDown() override
    {
        // The objects were given a plain pointer to the set, so they go before it, and both go
        // before the object manager shuts down.
        objects.clear();
        set.reset();
        VeObjectManager::ShutDown();
        ModelTest::TearDown();
    }
    // The fixture owns the object. The pointer stays good when more are added, because the vector
    // moves only the owning pointers and not the objects.
    VeAnimatedModel* Make(VeModel* model)
    {
        objects.emplace_back(new VeAnimatedModel("skinned", model, set.get()));
        return objects.back().get();
    }
    // Reads the buffer's contents from the device, not from any copy in the test. A target of six
    // vertices of 24 bytes gives 36 floats.
    std::vector<float> ReadFloats(const VeCountedPtr<VeGPUVertexBuffer>& buffer)
    {
        std::vector<uint8_t> bytes = ReadBuffer(static_cast<VeD3D10GPUVertexBuffer*>(buffer.get())->GetD3D10Buffer());
        std::vector<float> floats(bytes.size() / 4);
        memcpy(floats.data(), bytes.data(), floats.size() * 4);
        return floats;
    }

    std::unique_ptr<VeAnimationSet> set;
    std::vector<std::unique_ptr<VeAnimatedModel>> objects;
};

} // namespace

// Follows the data all the way: the update evaluates the curves and streams the skinned vertices
// out, the test reads the buffer back, and a normal draw then shows that both chunks take their
// vertices from it.
TEST_F(SOSkinningTest, TheTargetHoldsTheSkinnedVerticesAndTheChunksDrawFromIt)
{
    WriteBytes(dir / "skin.vefx", SkinningEffect());
    VeModel* model = Load(SkinnedModel("skin.vefx"));
    ASSERT_NE(model, nullptr);
    VeAnimatedModel* object = Make(model);
    // Two chunks but one pass: the follower uses what the leader skinned, so skinning it again
    // would be wasted work.
    ASSERT_EQ(object->GetSkinningPasses().GetCount(), 1u);
    const VeAnimatedModel::SkinningPass& pass = object->GetSkinningPasses()[0];
    EXPECT_EQ(pass.chunk, model->chunks[0]);
    ASSERT_EQ(pass.targets.GetCount(), 1u);
    ASSERT_TRUE(pass.targets[0].IsValid());
    // Two float3 elements of 12 bytes each, with as many vertices as the source buffer has.
    EXPECT_EQ(pass.targets[0]->GetVertexSize(), 24u);
    EXPECT_EQ(pass.targets[0]->GetNumVertices(), 6u);

    LogCapture log;
    Target target(manager, Device());
    for (double time : {0.0, 1.0})
    {
        // Restarted for each update, so the count below is the number of draws in a single update.
        StartCallLog();
        ASSERT_TRUE(object->UpdateObject(time));
        EXPECT_EQ(VeObjectManager::GetPtr()->GetCurrentObject(), nullptr);
        EXPECT_EQ(object->GetCurrentChunk(), nullptr);
        EXPECT_EQ(Calls("ID3D10Device::Draw(").size(), 1u) << "one point per vertex";
        EXPECT_NE(Calls("ID3D10Device::Draw(")[0].find("(6, 0)"), std::string::npos) << Calls("ID3D10Device::Draw(")[0];
        // "Mover" has moved (time) to the right; a vertex goes with the
        // weight it gives that bone.
        const std::vector<float> skinned = ReadFloats(pass.targets[0]);
        const std::vector<SourceVertex> source = LeftHalf();
        ASSERT_EQ(skinned.size(), 36u);
        for (int i = 0; i < 6; ++i)
        {
            const SourceVertex& v = source[i];
            // Vertex 2 has weight 0.75 on "Mover", so at time 1 its x goes from 0 to 0.75. Vertex
            // 0 has weight 0 and stays at -1.
            const float shift = static_cast<float>(time) * v.weights[1];
            EXPECT_NEAR(skinned[6 * i + 0], v.position[0] + shift, 1e-5f) << "vertex " << i << " at " << time;
            EXPECT_NEAR(skinned[6 * i + 1], v.position[1], 1e-5f) << i;
            EXPECT_NEAR(skinned[6 * i + 2], v.position[2], 1e-5f) << i;
            EXPECT_NEAR(skinned[6 * i + 3], 0, 1e-5f) << i;
            EXPECT_NEAR(skinned[6 * i + 4], 0, 1e-5f) << i;
            EXPECT_NEAR(skinned[6 * i + 5], 1, 1e-5f) << i;
        }
    }
    EXPECT_FALSE(log.Has("", VE_LOG_ERROR)) << log.lines[0].first;

    // Both chunks draw from the target: the two corners at (0, 1) have
    // moved 0.75 to the right, into the right half.
    target.Clear();
    EXPECT_TRUE(object->Draw());
    // Unskinned, the triangles end at x = 0, so this pixel and the next are lit only if the draw
    // reads the target. At y = 0.75 the leader's edge now lies near x = 0.53; at y = -0.25 the
    // follower's lies near 0.28. The third pixel, at about x = 0.88, is beyond the furthest corner
    // and stays dark.
    EXPECT_EQ(target.Pixel(40, 8)[0], 255) << "the leader's triangle reaches (0.25, 0.75)";
    EXPECT_EQ(target.Pixel(36, 40)[0], 255) << "the follower's triangle reaches (0.125, -0.25)";
    EXPECT_EQ(target.Pixel(60, 32)[0], 0);
    EXPECT_FALSE(log.Has("", VE_LOG_ERROR));
    EXPECT_EQ(VeObjectManager::GetPtr()->GetCurrentObject(), nullptr);
}

// The rows show that two things are set up separately: the record of a target stream on the chunk,
// and the skinning pass on the object. A bad SourceStream costs the record and leaves the pass,
// while a bad technique option or a bone map costs the pass and leaves the record.
TEST_F(SOSkinningTest, SetUpCases)
{
    // A target stream of 48 bytes over 1,000 vertices.
    std::vector<SourceVertex> many(1000, LeftHalf()[0]);
    struct Case
    {
        const char* name;
        std::string effect;
        std::vector<int32_t> boneMap;
        std::vector<SourceVertex> vertices;
        // Null when the row must load without any error.
        const char* message;
        // The expected number of skinning passes, of target stream records on the first chunk, and
        // the size of the target buffer, where 0 skips the buffer checks.
        uint32_t passes, records, targetBytes;
    } cases[] = {
        {"no SourceStream", SkinningEffect("SkinTarget = true"), {}, LeftHalf(),
         "Streams with the SkinTarget annotation must include a STRING annotation called SourceStream", 1, 0, 0},
        {"a numeric SourceStream", SkinningEffect("SkinTarget = true, SourceStream = 3"), {}, LeftHalf(),
         "Streams with the SkinTarget annotation must include a STRING annotation called SourceStream", 1, 0, 0},
        {"a numeric SkinningTechnique", SkinningEffect(), {}, LeftHalf(), "SkinningTechnique option must be string valued.",
         0, 1, 0},
        {"a bone map", SkinningEffect(), {1, 0}, LeftHalf(), "Cannot do stream out skinning if the model has bone re-maps.",
         0, 1, 0},
        {"48 bytes by 1,000", SkinningEffect("SkinTarget = true, SourceStream = \"Geometry\"", "\"Skin\"",
                                              "float4 POSITION, float4 NORMAL, float4 TEXCOORD0",
                                              "float4 pos : POSITION; float4 nrm : NORMAL; float4 uv : TEXCOORD0;"),
         {}, many, nullptr, 1, 1, 48000},
    };
    // Gives the third row its real text, with SkinningTechnique = 3 as a number. The index is tied
    // to the row's place in the table.
    cases[2].effect = SkinningEffect("SkinTarget = true, SourceStream = \"Geometry\"", "3");
    int n = 0;
    for (const Case& c : cases)
    {
        // The effect and the archive share the number of the case; it is raised only when the
        // archive's name is built.
        const std::string file = "case" + std::to_string(n) + ".vefx";
        WriteBytes(dir / file, c.effect);
        LogCapture log;
        VeModel* model = Load(SkinnedModel(file, c.boneMap, c.vertices), "case" + std::to_string(n++) + ".veo2");
        // None of these mistakes stops the model itself from loading.
        ASSERT_NE(model, nullptr) << c.name;
        EXPECT_EQ(model->chunks[0]->GetSkinTargetStreams().GetCount(), c.records) << c.name;
        VeAnimatedModel* object = Make(model);
        if (c.message)
            EXPECT_TRUE(log.Has(c.message, VE_LOG_ERROR)) << c.name;
        else
            EXPECT_FALSE(log.Has("", VE_LOG_ERROR)) << c.name << ": " << log.lines[0].first;
        ASSERT_EQ(object->GetSkinningPasses().GetCount(), c.passes) << c.name;
        if (c.targetBytes)
        {
            const VeCountedPtr<VeGPUVertexBuffer>& t = object->GetSkinningPasses()[0].targets[0];
            ASSERT_TRUE(t.IsValid()) << c.name;
            // Three float4 elements are 48 bytes, times 1000 vertices is 48000.
            EXPECT_EQ(t->GetBufferSize(), c.targetBytes) << c.name;
            EXPECT_EQ(t->GetBindFlags(), 17u) << c.name;
            EXPECT_EQ(t->GetBehavior(), VeGPUResource::GPU_RESOURCE_DYNAMIC) << c.name;
        }
    }
}

TEST_F(SOSkinningTest, PointsInstancesAndTheirRefusals)
{
    VeModel* plain = Load(ModelThreeChunks(), "plain.veo2");
    ASSERT_NE(plain, nullptr);
    {
        LogCapture log;
        // None of this model's effects marks a target stream, so the call must return false and
        // say why.
        EXPECT_FALSE(plain->chunks[0]->DoSOSkinning("Main"));
        EXPECT_TRUE(log.Has("Attempted to perform SO skinning on a chunk with no skin targets. Only the first chunk "
                            "of an effect group should do SO skinning.",
                            VE_LOG_ERROR));
        // The follower has no Stream line of its own, though its leader
        // left a buffer bound to the stream.
        log.Clear();
        EXPECT_FALSE(plain->chunks[1]->DrawVBsAsPoints("Main"));
        EXPECT_TRUE(log.Has("DrawVBsAsPoints called on chunk with no vertex buffers.", VE_LOG_WARNING));
    }
    VeAnimatedModel* object = Make(plain);
    // One point per vertex for each effect group's first chunk, each pass.
    StartCallLog();
    EXPECT_TRUE(object->DrawVerticesAsPoints("Main"));
    std::vector<std::string> points = Calls("ID3D10Device::Draw(");
    // Three chunks but two effect groups. Only the first chunk of a group draws its vertices as
    // points, once per pass: three for the first group and one for the second.
    ASSERT_EQ(points.size(), 3u + 1u) << "three colour passes and the textured one";
    EXPECT_EQ(points[0], "ID3D10Device::Draw(6, 0)");
    EXPECT_EQ(points[3], "ID3D10Device::Draw(4, 0)");
    EXPECT_EQ(VeObjectManager::GetPtr()->GetCurrentObject(), nullptr);

    // A count of zero is tried too: the calls still reach the device, with zero instances.
    for (uint32_t count : {3u, 0u})
    {
        StartCallLog();
        EXPECT_TRUE(object->DrawInstances("Main", count));
        const std::vector<std::string> instanced = Calls("ID3D10Device::DrawIndexedInstanced");
        // Unlike the points, instances are drawn for every chunk. The first two chunks have three
        // passes each and the third has one, so seven calls are expected.
        ASSERT_EQ(instanced.size(), 3u + 3u + 1u) << count;
        EXPECT_EQ(instanced[0], "ID3D10Device::DrawIndexedInstanced(3, " + std::to_string(count) + ", 0, 0, 0)");
        EXPECT_EQ(VeObjectManager::GetPtr()->GetCurrentObject(), nullptr);
    }
}

// Skinning sets the current object for its own duration only. The test shows this from outside, by
// applying the skinning technique by hand and expecting the complaint about a missing object, and
// then checks that warming runs the same technique without that complaint.
TEST_F(SOSkinningTest, AfterSkinningNothingIsCurrentAndWarmingKeepsTheModelCurrent)
{
    WriteBytes(dir / "skin.vefx", SkinningEffect());
    VeModel* model = Load(SkinnedModel("skin.vefx"));
    ASSERT_NE(model, nullptr);
    VeAnimatedModel* object = Make(model);
    LogCapture log;
    object->UpdateObject(0.5);
    EXPECT_EQ(VeObjectManager::GetPtr()->GetCurrentObject(), nullptr);
    // The skinning pass's "Bones" parameter, applied outside any object's
    // draw, has no object to read.
    uint32_t passes = 0;
    VeEffect* effect = model->chunks[0]->GetEffect().get();
    // The number of passes is written to the second argument. BeginPass is where the parameters
    // are applied, and each Begin needs its matching End.
    ASSERT_TRUE(effect->Begin(VeString("Skin"), &passes));
    effect->BeginPass(0);
    effect->EndPass();
    effect->End();
    EXPECT_TRUE(log.Has("Unable to handle object-related app-update.  No object is set in the object manager.",
                        VE_LOG_ERROR));

    // Warming skins and then warms every chunk, the model current all along.
    log.Clear();
    // Restarted so that the earlier update's skinning draw is not counted with the warming.
    StartCallLog();
    object->WarmGPUCache();
    EXPECT_FALSE(log.Has("", VE_LOG_ERROR)) << log.lines[0].first;
    EXPECT_EQ(Calls("ID3D10Device::Draw(").size(), 1u) << "the skinning pass";
    // Two chunks times the techniques "Skin" and "Main", each with one pass.
    EXPECT_EQ(Calls("ID3D10Device::DrawIndexed(").size(), 2u * 2u) << "both chunks with both techniques";
    EXPECT_EQ(VeObjectManager::GetPtr()->GetCurrentObject(), nullptr);
}

TEST_F(SOSkinningTest, EffectReloadRegrowsATargetOnlyWhenItNoLongerFits)
{
    WriteBytes(dir / "skin.vefx", SkinningEffect());
    VeModel* model = Load(SkinnedModel("skin.vefx"));
    ASSERT_NE(model, nullptr);
    VeAnimatedModel* object = Make(model);
    // Registered by hand in this test, and taken off again at its end.
    effects->AddEffectReloadListener(model);
    effects->AddEffectReloadListener(object);
    // Kept for comparison only. Once the target is replaced this pointer is not to be followed.
    const VeGPUVertexBuffer* first = object->GetSkinningPasses()[0].targets[0].get();
    ASSERT_NE(first, nullptr);
    auto reload = [&](const std::string& text) {
        WriteBytes(dir / "skin.vefx", text);
        struct utimbuf later = {time(nullptr) + 10, time(nullptr) + 10};
        static int step = 0;
        // The counter is static, so each call sets a later time than the one before: eleven
        // seconds ahead, then twelve. With equal times the second rewrite might not be noticed.
        later.modtime += ++step;
        utime((dir / "skin.vefx").c_str(), &later);
        effects->ReloadEffects(true);
    };
    // Unchanged streams keep the buffer.
    reload(SkinningEffect());
    // A target of unchanged vertex size still fits, so the reload must keep the very same buffer.
    EXPECT_EQ(object->GetSkinningPasses()[0].targets[0].get(), first);
    // A wider target stream gets a new one of the new size.
    reload(SkinningEffect("SkinTarget = true, SourceStream = \"Geometry\"", "\"Skin\"",
                          "float4 POSITION, float4 NORMAL, float4 TEXCOORD0",
                          "float4 pos : POSITION; float4 nrm : NORMAL; float4 uv : TEXCOORD0;"));
    // A reference to the slot and not a copy, so the checks look at what the object itself will
    // use at the next update.
    const VeCountedPtr<VeGPUVertexBuffer>& wide = object->GetSkinningPasses()[0].targets[0];
    ASSERT_TRUE(wide.IsValid());
    EXPECT_NE(wide.get(), first);
    EXPECT_EQ(wide->GetVertexSize(), 48u);
    EXPECT_EQ(wide->GetNumVertices(), 6u);
    EXPECT_EQ(model->chunks[0]->GetSkinTargetStreams()[0].vertexSize, 48u);
    // And it is skinned into at the next update.
    LogCapture log;
    object->UpdateObject(1);
    EXPECT_FALSE(log.Has("", VE_LOG_ERROR)) << log.lines[0].first;
    // The first float is the x of vertex 0, which has no weight on "Mover" and so stays at -1 at
    // time 1.
    EXPECT_NEAR(ReadFloats(wide)[0], -1, 1e-5f);
    // Both come off the list before the fixture destroys the object, as they were registered by
    // plain pointer.
    effects->RemoveEffectReloadListener(object);
    effects->RemoveEffectReloadListener(model);
}

TEST_F(SOSkinningTest, DynamicBuffers)
{
    // A stream fed by a named buffer: two triangles covering the left half
    // or the right half of the target, as the test writes them.
    auto quad = [](float left) {
        // Six vertices of three floats, 72 bytes. With left = -1 they cover x from -1 to 0, and
        // with left = 0 they cover 0 to 1.
        return Floats({left, -1, 0.5f, left, 1, 0.5f, left + 1, 1, 0.5f, left, -1, 0.5f, left + 1, 1, 0.5f, left + 1, -1,
                       0.5f});
    };
    VeGPUResourceManager* resources = VeGPUResourceManager::GetRef();
    VeCountedPtr<VeMemoryBuffer> left(VeMemoryBuffer::Copy(quad(-1).data(), (int)quad(-1).size()));
    // The name "Feed" is what connects this buffer to the effect: the stream's annotation gives
    // the name, and neither the chunk nor the archive mentions the buffer.
    VeCountedPtr<VeGPUVertexBuffer> dynamic =
        resources->CreateResourceVertex(VeGPUResource::GPU_RESOURCE_DYNAMIC, 12, 6, left,
                                        VeGPUResource::BIND_VERTEX_BUFFER, VeString("Feed"));
    ASSERT_TRUE(dynamic.IsValid());
    // A resource that can be found by name but is not a buffer, for the second case. Two by two
    // texels of four bytes make the 16 bytes.
    VeCountedPtr<VeGPUTexture2DArray> texture = resources->CreateTexture2DArray(
        VeGPUResource::GPU_RESOURCE_STATIC, VeGPUResource::BIND_SHADER_RESOURCE, 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 1,
        2, 2, 1, 1, 0, VeCountedPtr<VeMemoryBuffer>(VeMemoryBuffer::Copy(std::string(16, '\x7f').data(), 16)),
        VeString("Picture"));
    ASSERT_TRUE(texture.IsValid());

    const std::string drawn =
        "StreamMap Input { Geometry }\n"
        "Technique Main { Pass P {\n"
        "  StreamMap = Input CullMode = NONE\n"
        "  VertexShader(HLSL) float4 main(float3 p : POSITION) : SV_Position { return float4(p, 1); } EndVertexShader\n"
        "  PixelShader(HLSL) float4 main() : SV_Target { return float4(1, 1, 1, 1); } EndPixelShader\n"
        "} }\n";
    struct Case
    {
        const char* name;
        const char* annotation;
        const char* message;
        VeLogMessageType level;
        // Whether the stream ends up fed; only then is the drawing part run.
        bool bound;
    } cases[] = {
        {"a vertex buffer", "\"Feed\"", nullptr, VE_LOG_ERROR, true},
        {"a texture", "\"Picture\"", "Resource named: Picture is not a buffer.", VE_LOG_ERROR, false},
        {"nothing registered", "\"Nobody\"", "Dynamic buffer named: Nobody not found.", VE_LOG_WARNING, false},
        {"a number", "4", "Type of 'BindDynamicBuffer' annotation should be string.", VE_LOG_ERROR, false},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        const std::string file = "dynamic" + std::to_string(n) + ".vefx";
        WriteBytes(dir / file, std::string("Stream Geometry <BindDynamicBuffer = ") + c.annotation +
                                   "> { float3 POSITION }\n" + drawn);
        // The chunk names no stream: the effect's annotation feeds it.
        ObjectArchiveBuilder b;
        b.AddItem(IBItem("Tris", 2, Shorts({0, 1, 2, 3, 4, 5})));
        // Draws indices 0 to 5 with an empty stream list, so the vertices can come only through
        // the annotation.
        b.AddChunk(ModelChunk("Fed", file, "Tris", 0, 5, {}));
        LogCapture log;
        VeModel* model = Load(b, "dynamic" + std::to_string(n++) + ".veo2");
        // A failed binding is logged, but the model still loads.
        ASSERT_NE(model, nullptr) << c.name;
        if (c.message)
            EXPECT_TRUE(log.Has(c.message, c.level)) << c.name;
        else
            EXPECT_FALSE(log.Has("")) << c.name << ": " << log.lines[0].first;
        if (!c.bound)
            continue;
        // What is written into the buffer between frames is drawn.
        Target target(manager, Device());
        for (float at : {-1.0f, 0.0f})
        {
            // Discarding gives up the old contents, so the whole buffer has to be written, as the
            // copy of all 72 bytes does.
            void* p = dynamic->Lock(VeGPUResource::MAP_WRITE_DISCARD, false);
            ASSERT_NE(p, nullptr);
            memcpy(p, quad(at).data(), quad(at).size());
            dynamic->Unmap();
            target.Clear();
            EXPECT_TRUE(model->chunks[0]->Draw()) << c.name;
            // Pixel 16 lies at about x = -0.5 and pixel 48 at about x = 0.5, so exactly one of
            // them is lit each time. The second round would fail if the draw used the contents
            // from the first.
            EXPECT_EQ(target.Pixel(16, 32)[0], at < 0 ? 255 : 0) << c.name << " at " << at;
            EXPECT_EQ(target.Pixel(48, 32)[0], at < 0 ? 0 : 255) << c.name << " at " << at;
        }
    }
}

TEST_F(SOSkinningTest, AFailedTargetIsBoundEmpty)
{
    WriteBytes(dir / "skin.vefx", SkinningEffect());
    VeModel* model = Load(SkinnedModel("skin.vefx"));
    ASSERT_NE(model, nullptr);
    LogCapture log;
    // Armed after the model has loaded, so the failing call is the one that creates the skin
    // target when the object is made.
    VeD3D10Hooks::FailNextCall("ID3D10Device::CreateBuffer", E_OUTOFMEMORY);
    VeAnimatedModel* object = Make(model);
    EXPECT_TRUE(log.Has("Failed to create skin target vertex buffer.", VE_LOG_ERROR));
    ASSERT_EQ(object->GetSkinningPasses().GetCount(), 1u);
    // The slot stays in the list, holding an invalid pointer. Code that walks the targets must
    // therefore check each one before using it.
    ASSERT_EQ(object->GetSkinningPasses()[0].targets.GetCount(), 1u);
    EXPECT_FALSE(object->GetSkinningPasses()[0].targets[0].IsValid());
    // The skinning pass has nowhere to write and the draws nothing to read
    // from their target stream: both say so and nothing breaks.
    object->UpdateObject(1);
    Target target(manager, Device());
    target.Clear();
    object->Draw();
    EXPECT_TRUE(log.Has("No VB bound for stream: Skinned", VE_LOG_ERROR));
}

TEST_F(SOSkinningTest, AnObjectReloadRebuildsThePassesAndSkinsAtOnce)
{
    WriteBytes(dir / "skin.vefx", SkinningEffect());
    VeModel* model = Load(SkinnedModel("skin.vefx"));
    ASSERT_NE(model, nullptr);
    VeAnimatedModel* object = Make(model);
    object->UpdateObject(1);
    // The passes point at chunks of the model, so they are dropped before Reload replaces the
    // chunks. The order is release, reload, rebuild.
    object->ReleaseModelState();
    EXPECT_EQ(object->GetSkinningPasses().GetCount(), 0u);
    ASSERT_TRUE(model->Reload());
    object->RebuildModelState();
    ASSERT_EQ(object->GetSkinningPasses().GetCount(), 1u);
    // The pass must refer to the chunk the model has now, after the reload.
    EXPECT_EQ(object->GetSkinningPasses()[0].chunk, model->chunks[0]);
    // Skinned at the last update time by the rebuild itself: vertex 2 gives
    // "Mover" three quarters.
    const std::vector<float> skinned = ReadFloats(object->GetSkinningPasses()[0].targets[0]);
    ASSERT_EQ(skinned.size(), 36u);
    // Each vertex takes six floats, so index 12 is the x of vertex 2: 0 + 1 * 0.75.
    EXPECT_NEAR(skinned[12], 0.75f, 1e-5f);
    EXPECT_EQ(VeObjectManager::GetPtr()->GetCurrentObject(), nullptr);
}

TEST_F(SOSkinningTest, InstancesArePlacedByTheirNumber)
{
    // A square a quarter of the target wide at the left edge; instance k
    // moves it k quarters to the right.
    WriteBytes(dir / "instanced.vefx",
               "Stream Geometry { float3 POSITION }\n"
               "StreamMap Input { Geometry }\n"
               "Technique Main { Pass P {\n"
               "  StreamMap = Input CullMode = NONE\n"
               "  VertexShader(HLSL)\n"
               "    float4 main(float3 p : POSITION, uint instance : SV_InstanceID) : SV_Position\n"
               "    { return float4(p.x + 0.5 * instance, p.y, p.z, 1); }\n"
               "  EndVertexShader\n"
               "  PixelShader(HLSL) float4 main() : SV_Target { return float4(1, 1, 1, 1); } EndPixelShader\n"
               "} }\n");
    ObjectArchiveBuilder b;
    // Four corners of 12 bytes, spanning x from -1 to -0.5 and y from -0.25 to 0.25. The six
    // indices below make two triangles of them.
    b.AddItem(VBItem("Square", 12, Floats({-1, -0.25f, 0.5f, -1, 0.25f, 0.5f, -0.5f, 0.25f, 0.5f, -0.5f, -0.25f, 0.5f})));
    b.AddItem(IBItem("Tris", 2, Shorts({0, 1, 2, 0, 2, 3})));
    ChunkRecord c = ModelChunk("Square", "instanced.vefx", "Tris", 0, 5, {{"Geometry", "Square"}});
    // Sets the end of the vertex range to the last of the four vertices, number 3.
    c.vbRange[1] = 3;
    b.AddChunk(c);
    VeModel* model = Load(b, "instanced.veo2");
    ASSERT_NE(model, nullptr);
    VeAnimatedModel* object = Make(model);
    Target target(manager, Device());
    target.Clear();
    EXPECT_TRUE(object->DrawInstances("Main", 3));
    // The samples at x = 8, 24, 40 and 56 fall in the middle of each quarter, on the row through
    // the squares. Instances 0 to 2 light the first three, and the fourth must stay dark. If the
    // instance number did not reach the shader, all three squares would lie on the first quarter.
    for (int quarter = 0; quarter < 4; ++quarter)
        EXPECT_EQ(target.Pixel(8 + 16 * quarter, 32)[0], quarter < 3 ? 255 : 0) << "quarter " << quarter;
}
