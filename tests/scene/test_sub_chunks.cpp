// Sub-chunk culling: the visibility set's ranges for boxes inside and
// outside a frustum, the bone bounding sets, and chunks of archives with a
// SUBCHUNKS file drawn through animated models on the headless Direct3D 10
// device, with the camera of the scene drawing tests.
#include "scene/VeAnimatedModel.h"
#include "scene/VeAnimationSet.h"
#include "scene/VeBoundingVolumeVisualizer.h"
#include "scene/VeBox.h"
#include "scene/VeObjectManager.h"
#include "scene/VeSubChunkBoneSet.h"
#include "scene/VeSubChunkVisibility.h"
#include "tests/graphics/log_capture.h"
#include "tests/scene/curve_test_support.h"
#include "tests/scene/model_fixture.h"
#include "tests/scene/scene_draw_support.h"

#include <gtest/gtest.h>

using namespace velko_test;

namespace
{

struct Range
{
    uint32_t start, count, firstVertex, lastVertex;
    bool operator==(const Range& o) const
    {
        return start == o.start && count == o.count && firstVertex == o.firstVertex && lastVertex == o.lastVertex;
    }
};

std::ostream& operator<<(std::ostream& out, const Range& r)
{
    return out << "{" << r.start << ", " << r.count << ", " << r.firstVertex << "-" << r.lastVertex << "}";
}

std::vector<Range> Visible(const VeSubChunkVisibility& culler)
{
    std::vector<Range> ranges;
    for (uint32_t i = 0; i < culler.GetVisibleCount(); ++i)
    {
        const VeSubChunkRange& r = culler.GetVisibleRange(i);
        ranges.push_back({r.startIndex, r.indexCount, r.firstVertex, r.lastVertex});
    }
    return ranges;
}

VeMatrix4 Translation(float x, float y, float z)
{
    VeMatrix4 m;
    m.MakeTranslation(x, y, z);
    return m;
}

// Four sub-chunks of three indices each; sub-chunk 1 reads vertices 0-8
// (more than its neighbours), the others their own three. Each box is a
// small cube centred at the x given.
VeArray<VeModelSubChunkDesc> FourSubChunks(const std::vector<float>& x, const std::vector<int32_t>& bones = {0, 0, 0, 0})
{
    VeArray<VeModelSubChunkDesc> records;
    for (int k = 0; k < 4; ++k)
    {
        VeModelSubChunkDesc r;
        r.firstIndex = 3 * k;
        r.lastIndex = 3 * k + 2;
        r.vbRange[0] = k == 1 ? 0 : 3 * k;
        r.vbRange[1] = k == 1 ? 8 : 3 * k + 2;
        r.group = bones[k];
        r.bounds = VeBoundingBox(VePoint3(x[k] - 0.1f, -0.1f, 0.4f), VePoint3(x[k] + 0.1f, 0.1f, 0.6f));
        records.PushBack(r);
    }
    return records;
}

template <class T>
VeArray<T> Array(const std::vector<T>& values)
{
    VeArray<T> out;
    for (const T& v : values)
        out.PushBack(v);
    return out;
}

} // namespace

TEST(SubChunkVisibility, CullsAgainstEachPlacementAndMergesRuns)
{
    // The identity as view-projection: the frustum is x, y in [-1, 1] and z
    // in [0, 1]; a box at x = 5 is outside.
    const float out = 5;
    struct Case
    {
        const char* name;
        std::vector<float> x;
        std::vector<VeMatrix4> placements;
        std::vector<uint32_t> slots;
        std::vector<Range> expected;
    } cases[] = {
        {"all visible", {0, 0, 0, 0}, {VeMatrix4::IDENTITY}, {0, 0, 0, 0}, {{0, 12, 0, 11}}},
        {"third outside", {0, 0, out, 0}, {VeMatrix4::IDENTITY}, {0, 0, 0, 0}, {{0, 6, 0, 8}, {9, 3, 9, 11}}},
        {"first outside", {out, 0, 0, 0}, {VeMatrix4::IDENTITY}, {0, 0, 0, 0}, {{3, 9, 0, 11}}},
        {"second and fourth outside", {0, out, 0, out}, {VeMatrix4::IDENTITY}, {0, 0, 0, 0},
         {{0, 3, 0, 2}, {6, 3, 6, 8}}},
        {"all outside", {out, out, out, out}, {VeMatrix4::IDENTITY}, {0, 0, 0, 0}, {}},
        // The second matrix brings the last two back into view, the first
        // moves the first two out of it.
        {"two placements", {0, 0, out, out}, {Translation(out, 0, 0), Translation(-out, 0, 0)}, {0, 0, 1, 1},
         {{6, 6, 6, 11}}},
        {"a slot without a matrix is kept", {out, out, out, out}, {VeMatrix4::IDENTITY}, {0, 0, 3, 0},
         {{6, 3, 6, 8}}},
    };
    for (const Case& c : cases)
    {
        VeSubChunkVisibility culler;
        culler.Build(FourSubChunks(c.x));
        EXPECT_EQ(Visible(culler), (std::vector<Range>{{0, 3, 0, 2}, {3, 3, 0, 8}, {6, 3, 6, 8}, {9, 3, 9, 11}}))
            << c.name << ": before the first cull every sub-chunk is visible";
        culler.Cull(Array(c.placements), Array(c.slots), VeMatrix4::IDENTITY);
        EXPECT_EQ(Visible(culler), c.expected) << c.name;
        // A second cull starts afresh.
        culler.Cull(Array(c.placements), Array(c.slots), VeMatrix4::IDENTITY);
        EXPECT_EQ(Visible(culler), c.expected) << c.name << ", again";
    }
}

TEST(SubChunkBoneSet, OneSlotPerDistinctBoneInOrderOfFirstAppearance)
{
    VeSubChunkVisibility culler;
    culler.Build(FourSubChunks({0, 0, 0, 0}, {4, 4, 7, 4}));
    VeSubChunkBoneSet set(culler);
    ASSERT_EQ(set.GetBoneIndices().GetCount(), 2u);
    EXPECT_EQ(set.GetBoneIndices()[0], 4);
    EXPECT_EQ(set.GetBoneIndices()[1], 7);
    ASSERT_EQ(set.GetSlots().GetCount(), 4u);
    EXPECT_EQ(std::vector<uint32_t>(set.GetSlots().begin(), set.GetSlots().end()),
              (std::vector<uint32_t>{0, 0, 1, 0}));
    ASSERT_EQ(set.GetMatrices().GetCount(), 2u);
    EXPECT_EQ(set.GetMatrices()[0], VeMatrix4::IDENTITY);
    EXPECT_EQ(set.GetMatrices()[1], VeMatrix4::IDENTITY);
    EXPECT_EQ(set.GetRecords().GetCount(), 4u);
}

namespace
{

// The camera of the scene drawing tests stands at (0, 0, 2) looking at the
// origin: a box at the origin is in view, one at x = 1000 is not.
const float kFar = 1000;

std::array<float, 16> Identity()
{
    std::array<float, 16> e;
    VeMatrix4::IDENTITY.GetAsArray(e.data());
    return e;
}

// A model of four triangles in one chunk on the colour effect, split into
// four sub-chunks of one triangle each, moved by the bones given and boxed
// at the x given; two bones, "Still" and "Mover".
ObjectArchiveBuilder SubChunkedModel(const std::vector<int32_t>& bones, const std::vector<float>& x,
                                     uint8_t indexSize = 2, const std::string& effect = "colour.vefx")
{
    std::vector<float> positions;
    for (int k = 0; k < 4; ++k)
        for (float p : {-0.1f, -0.1f, 0.5f, 0.1f, -0.1f, 0.5f, 0.0f, 0.1f, 0.5f})
            positions.push_back(p);
    ObjectArchiveBuilder b;
    b.AddItem(VBItem("Tris", 12, Floats(positions)));
    std::string indices;
    for (uint32_t i = 0; i < 12; ++i)
        indices += indexSize == 2 ? Shorts({(uint16_t)i}) : std::string(reinterpret_cast<const char*>(&i), 4);
    b.AddItem(IBItem("Indices", indexSize, indices));
    b.AddItem(ADBItem("Box", "BoundingBox", 1, Floats({-0.2f, -0.2f, -0.2f, 0.2f, 0.2f, 0.2f})));
    ChunkRecord c = ModelChunk("Pieces", effect, "Indices", 0, 11, {{"Geometry", "Tris"}});
    c.vbRange[1] = 11;
    c.subChunkFile = "pieces.txt";
    b.AddChunk(c);
    std::vector<SubChunkRecord> records;
    for (int k = 0; k < 4; ++k)
    {
        SubChunkRecord r;
        r.firstIndex = 3 * k;
        r.lastIndex = 3 * k + 2;
        r.firstVertex = 3 * k;
        r.lastVertex = 3 * k + 2;
        r.bone = bones[k];
        r.min = {{x[k] - 0.25f, -0.25f, -0.25f}};
        r.max = {{x[k] + 0.25f, 0.25f, 0.25f}};
        records.push_back(r);
    }
    b.AddSubChunkFile("pieces.txt", records);
    b.SetSkeleton({{"Still", Identity(), ""}, {"Mover", Identity(), ""}});
    return b;
}

// One pass that draws the positions as they stand.
const char* const kOnePass =
    "Stream Geometry { float3 POSITION }\n"
    "StreamMap Input { Geometry }\n"
    "Technique Main { Pass P {\n"
    "  StreamMap = Input CullMode = NONE\n"
    "  VertexShader(HLSL) float4 main(float3 p : POSITION) : SV_Position { return float4(p, 1); } EndVertexShader\n"
    "  PixelShader(HLSL) float4 main() : SV_Target { return float4(1, 0, 0, 1); } EndPixelShader\n"
    "} }\n";

class SubChunkDraws : public SceneDrawTest
{
protected:
    void SetUp() override
    {
        SceneDrawTest::SetUp();
        WriteBytes(dir / "colour.vefx", kOnePass);
        WriteBytes(dir / "whole.vefx", std::string("Options <NoSubChunking>\n") + kOnePass);
        VeObjectManager::GetPtr()->Initialize();
        // "Mover" goes 1000 to the left per second.
        set.reset(new VeAnimationSet());
        set->AddCurve("bone.Still.translate", CountedCurve(VeAnimationCurve::VECTOR3, {{0, {0, 0, 0}}, {2, {0, 0, 0}}}));
        set->AddCurve("bone.Mover.translate",
                      CountedCurve(VeAnimationCurve::VECTOR3, {{0, {0, 0, 0}}, {2, {-2 * kFar, 0, 0}}}));
    }
    void TearDown() override
    {
        objects.clear();
        models.clear();
        set.reset();
        VeObjectManager::ShutDown();
        SceneDrawTest::TearDown();
    }
    VeModel* Load(const ObjectArchiveBuilder& builder)
    {
        const std::string path = (dir / ("model" + std::to_string(models.size()) + ".veo2")).c_str();
        builder.WriteZip(path);
        models.emplace_back(VeModel::LoadFromFile(path.c_str()));
        return models.back().get();
    }
    VeAnimatedModel* Make(VeModel* model)
    {
        objects.emplace_back(new VeAnimatedModel("pieces", model, set.get()));
        return objects.back().get();
    }
    // The (index count, start index) of every indexed draw of a draw.
    static std::vector<std::pair<unsigned, unsigned>> Counts(const std::vector<IndexedDraw>& draws)
    {
        std::vector<std::pair<unsigned, unsigned>> out;
        for (const IndexedDraw& d : draws)
            out.emplace_back(d.count, d.start);
        return out;
    }

    std::unique_ptr<VeAnimationSet> set;
    std::vector<std::unique_ptr<VeModel>> models;
    std::vector<std::unique_ptr<VeAnimatedModel>> objects;
};

typedef std::vector<std::pair<unsigned, unsigned>> Draws;

} // namespace

TEST_F(SubChunkDraws, AnimatedModelsDrawTheVisibleRanges)
{
    struct Case
    {
        const char* name;
        std::vector<int32_t> bones;
        std::vector<float> x;
        double time;
        uint8_t indexSize;
        Draws expected;
        bool warns;
    } cases[] = {
        {"all visible", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 2, {{12, 0}}, false},
        {"third outside", {0, 0, 0, 0}, {0, 0, kFar, 0}, 0, 4, {{6, 0}, {3, 9}}, false},
        {"all outside", {0, 0, 0, 0}, {kFar, kFar, kFar, kFar}, 0, 2, {}, false},
        {"the third's bone has not moved yet", {0, 0, 1, 0}, {0, 0, kFar, 0}, 0, 2, {{6, 0}, {3, 9}}, false},
        {"the third's bone moves it into view", {0, 0, 1, 0}, {0, 0, kFar, 0}, 1, 2, {{12, 0}}, false},
        {"a bone the skeleton lacks", {0, 0, 9, 0}, {0, 0, kFar, 0}, 1, 2, {{6, 0}, {3, 9}}, true},
        {"a negative bone", {0, 0, -1, 0}, {0, 0, kFar, 0}, 1, 2, {{6, 0}, {3, 9}}, true},
    };
    for (const Case& c : cases)
    {
        VeModel* model = Load(SubChunkedModel(c.bones, c.x, c.indexSize));
        ASSERT_NE(model, nullptr) << c.name;
        ASSERT_NE(model->chunks[0]->GetSubChunkCuller(), nullptr) << c.name;
        VeAnimatedModel* object = Make(model);
        ASSERT_NE(object->GetSubChunkBoneSet(0), nullptr) << c.name;
        LogCapture log;
        // Two updates and two draws: the ranges and the one warning stay.
        for (double time : {c.time, c.time + 1e-6})
        {
            object->UpdateObject(time);
            ClearTarget();
            StartCallLog();
            EXPECT_TRUE(object->Draw()) << c.name;
            const std::vector<IndexedDraw> draws = IndexedDraws();
            EXPECT_EQ(Counts(draws), c.expected) << c.name << " at " << time;
            // The device keeps the index buffer bound by the first draw.
            if (time == c.time)
            {
                for (const IndexedDraw& d : draws)
                    EXPECT_EQ(d.format, c.indexSize == 2 ? "R16_UINT" : "R32_UINT") << c.name;
            }
        }
        EXPECT_EQ(log.Count("is not one of its 2 bones", VE_LOG_WARNING), c.warns ? 1u : 0u) << c.name;
        EXPECT_FALSE(log.Has("", VE_LOG_ERROR)) << c.name;
        // Drawn on its own, the chunk has no bone set and is drawn whole.
        StartCallLog();
        EXPECT_TRUE(model->chunks[0]->Draw()) << c.name;
        EXPECT_EQ(Counts(IndexedDraws()), (Draws{{12, 0}})) << c.name;
    }
}

TEST_F(SubChunkDraws, WithoutACameraTheLastRangesAreDrawnAndTheErrorIsLoggedEachTime)
{
    VeAnimatedModel* object = Make(Load(SubChunkedModel({0, 0, 0, 0}, {0, 0, kFar, 0})));
    object->UpdateObject(0);
    StartCallLog();
    EXPECT_TRUE(object->Draw());
    EXPECT_EQ(Counts(IndexedDraws()), (Draws{{6, 0}, {3, 9}}));
    VeCameraManager::GetRef().SetActiveCamera(nullptr);
    LogCapture log;
    StartCallLog();
    EXPECT_TRUE(object->Draw());
    EXPECT_TRUE(object->Draw("Main"));
    EXPECT_EQ(log.Count("Trying to draw with no camera set!!  You should not do this!!!", VE_LOG_ERROR), 2u);
    EXPECT_EQ(Counts(IndexedDraws()), (Draws{{6, 0}, {3, 9}, {6, 0}, {3, 9}}));
}

TEST_F(SubChunkDraws, NoSubChunkingLeavesTheChunkWhole)
{
    VeModel* model = Load(SubChunkedModel({0, 0, 0, 0}, {0, 0, kFar, 0}, 2, "whole.vefx"));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->chunks[0]->GetSubChunkCuller(), nullptr);
    VeAnimatedModel* object = Make(model);
    EXPECT_EQ(object->GetSubChunkBoneSet(0), nullptr);
    object->UpdateObject(0);
    StartCallLog();
    EXPECT_TRUE(object->Draw());
    EXPECT_EQ(Counts(IndexedDraws()), (Draws{{12, 0}}));
}

TEST_F(SubChunkDraws, BoundingVolumesShowEverySubChunkUnderItsBoneThenTheObjectBox)
{
    // Sub-chunk 0 stands at the left; sub-chunk 1 is boxed far to the right
    // and its bone brings it back just right of the centre; the object's
    // box sits in the middle.
    VeAnimatedModel* object = Make(Load(SubChunkedModel({0, 1, 0, 0}, {-1.25f, kFar + 0.75f, -1.25f, -1.25f})));
    object->UpdateObject(1);
    VeBoundingVolumeVisualizer visualizer;
    ClearTarget();
    StartCallLog();
    object->DrawBoundingVolumes(visualizer);
    const std::vector<IndexedDraw> draws = IndexedDraws();
    ASSERT_EQ(draws.size(), 5u);
    for (const IndexedDraw& d : draws)
        EXPECT_EQ(d.count, 24u);
    EXPECT_EQ(visualizer.GetBox()->GetColor(), VeVector3(1, 1, 1));

    const Pixels pixels = Read();
    const uint8_t green[4] = {0, 255, 0, 255}, white[4] = {255, 255, 255, 255};
    auto columns = [&](const uint8_t colour[4], int from, int to) {
        for (int y = 0; y < 64; ++y)
            for (int x = from; x < to; ++x)
                if (pixels.Is(x, y, colour))
                    return true;
        return false;
    };
    // x = -1.25 +- 0.25 at z = 0 spans pixels 8-16, x = 0.75 +- 0.25 pixels
    // 40-48; the white box +-0.2 (nearer the camera in front) about 28-36.
    EXPECT_TRUE(columns(green, 4, 20));
    EXPECT_TRUE(columns(green, 38, 50));
    EXPECT_FALSE(columns(green, 52, 64));
    EXPECT_TRUE(columns(white, 24, 40));
    EXPECT_FALSE(columns(white, 0, 22));
}

TEST_F(SubChunkDraws, AnObjectReloadRebuildsTheBoneSetsFromTheNewChunks)
{
    VeModel* model = Load(SubChunkedModel({0, 0, 0, 0}, {0, 0, kFar, 0}));
    VeAnimatedModel* object = Make(model);
    object->UpdateObject(0);
    StartCallLog();
    EXPECT_TRUE(object->Draw());
    EXPECT_EQ(Counts(IndexedDraws()), (Draws{{6, 0}, {3, 9}}));

    // The archive rewritten with every sub-chunk in view, reloaded in the
    // object manager's order.
    SubChunkedModel({0, 0, 1, 0}, {0, kFar, 0, 0}).WriteZip(model->GetArchiveName().GetText());
    object->ReleaseModelState();
    EXPECT_EQ(object->GetSubChunkBoneSet(0), nullptr);
    ASSERT_TRUE(model->Reload());
    object->RebuildModelState();
    const VeSubChunkBoneSet* set = object->GetSubChunkBoneSet(0);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetBoneIndices().GetCount(), 2u);
    StartCallLog();
    EXPECT_TRUE(object->Draw());
    EXPECT_EQ(Counts(IndexedDraws()), (Draws{{3, 0}, {6, 6}}));
}
