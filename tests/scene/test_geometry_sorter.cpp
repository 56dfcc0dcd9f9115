// Face sorting for effects that ask for it: sorters set up from archives of
// the object-archive builder and effects written as effect authors write
// them, sorted index buffers read back from the device through a staging
// copy, and the animated model sorting before it draws, checked in pixels.
#include "graphics/D3D10/VeD3D10GPUBuffer.h"
#include "scene/VeAnimatedModel.h"
#include "scene/VeAnimationSet.h"
#include "scene/VeCamera.h"
#include "scene/VeCameraManager.h"
#include "scene/VeGeometrySorter.h"
#include "scene/VeKeyframeCurve.h"
#include "scene/VeModelData.h"
#include "scene/VeObjectManager.h"
#include "tests/scene/model_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <fcntl.h>
#include <sys/stat.h>

using namespace velko_test;

namespace
{

typedef std::array<uint32_t, 3> Face;

const char* const kSortOptions = "Options <RuntimeSort = <SortStream = \"Sorted\">>\n";
// Positions, blend weights and blend indices: 32 bytes a vertex.
const char* const kSkinnedStream =
    "Stream Sorted { float3 POSITION Position, float4 BLENDWEIGHT BlendWeights, ubyte4 BLENDINDICES BlendIndices }\n";

// An effect of one blended pass (source alpha, depth off) over the stream
// declarations given, drawn with the active camera's view and projection.
// The default shaders read only the POSITION element.
std::string SortEffect(const std::string& options, const std::string& streams = kSkinnedStream,
                       const std::string& vertexShader =
                           "float4 main(float3 p : POSITION) : SV_Position { return mul(mViewProj, float4(p, 1)); }",
                       const std::string& pixelShader = "float4 main() : SV_Target { return float4(1, 1, 1, 0.5); }")
{
    return options + streams +
           "StreamMap Input { Sorted }\n"
           "Matrix mViewProj <AppUpdate = \"ViewProjMatrix\">\n"
           "Technique Main { Pass P {\n"
           "  StreamMap = Input CullMode = NONE ZEnable = false ZWriteEnable = false\n"
           "  BlendEnable = true SrcBlend = SRCALPHA DstBlend = INVSRCALPHA BlendOp = ADD\n"
           "  VertexShader(HLSL)\n"
           "    cbuffer Camera { float4x4 mViewProj; };\n    " +
           vertexShader +
           "\n  EndVertexShader\n"
           "  PixelShader(HLSL) " +
           pixelShader +
           " EndPixelShader\n"
           "} }\n";
}

// A vertex of the skinned stream.
struct SortVertex
{
    std::array<float, 3> p;
    std::array<float, 4> w;
    std::array<uint8_t, 4> b;
};

std::string SkinnedVertices(const std::vector<SortVertex>& vertices)
{
    std::string bytes;
    for (const SortVertex& v : vertices)
        bytes += Floats({v.p[0], v.p[1], v.p[2], v.w[0], v.w[1], v.w[2], v.w[3]}) +
                 std::string(reinterpret_cast<const char*>(v.b.data()), 4);
    return bytes;
}

// Unskinned vertices of the skinned stream at the given depths, three a
// face around the view axis.
std::vector<SortVertex> FacesAt(const std::vector<std::array<float, 3>>& depths)
{
    std::vector<SortVertex> vertices;
    for (const auto& face : depths)
    {
        vertices.push_back({{-1, -1, face[0]}, {0, 0, 0, 0}, {0, 0, 0, 0}});
        vertices.push_back({{1, -1, face[1]}, {0, 0, 0, 0}, {0, 0, 0, 0}});
        vertices.push_back({{0, 1, face[2]}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    }
    return vertices;
}

std::string Indices(const std::vector<uint32_t>& values, uint8_t indexSize)
{
    std::string bytes;
    for (uint32_t v : values)
        bytes += indexSize == 4 ? std::string(reinterpret_cast<const char*>(&v), 4)
                                : Shorts({static_cast<uint16_t>(v)});
    return bytes;
}

// One chunk on the effect over the vertex and index items.
ObjectArchiveBuilder SortedModel(const std::string& effect, const std::string& vertexBytes, uint32_t vertexSize,
                                 const std::vector<uint32_t>& indices, int32_t first, int32_t last,
                                 uint8_t indexSize = 2)
{
    ObjectArchiveBuilder b;
    b.AddItem(VBItem("Verts", vertexSize, vertexBytes)).AddItem(IBItem("Tris", indexSize, Indices(indices, indexSize)));
    b.AddChunk(ModelChunk("Sorted", effect, "Tris", first, last, {{"Sorted", "Verts"}}));
    return b;
}

VeGPUIndexBuffer* TrisOf(VeModel* model, const char* name = "Tris")
{
    return model->GetIBByName(name).get();
}

class SorterTest : public ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        cameras = VeCameraManager::GetPtr();
        cameras->Initialize();
        camera = cameras->CreateCamera("Eye");
        cameras->SetActiveCamera(camera);
        WriteBytes(dir / "sorted.vefx", SortEffect(kSortOptions));
    }
    void TearDown() override
    {
        objects.clear();
        sets.clear();
        VeObjectManager::ShutDown();
        ModelTest::TearDown();
        VeCameraManager::ShutDown();
    }

    // The buffer's indices as the device holds them.
    std::vector<uint32_t> Read(VeGPUIndexBuffer* buffer)
    {
        std::vector<uint8_t> bytes = ReadBuffer(static_cast<VeD3D10GPUIndexBuffer*>(buffer)->GetD3D10Buffer());
        std::vector<uint32_t> out;
        const uint32_t size = buffer->GetElementSize();
        for (size_t i = 0; i + size <= bytes.size(); i += size)
        {
            uint32_t v = 0;
            memcpy(&v, bytes.data() + i, size);
            out.push_back(v);
        }
        return out;
    }
    std::vector<Face> ReadFaces(VeGPUIndexBuffer* buffer)
    {
        std::vector<uint32_t> indices = Read(buffer);
        std::vector<Face> faces;
        for (size_t i = 0; i + 3 <= indices.size(); i += 3)
            faces.push_back({indices[i], indices[i + 1], indices[i + 2]});
        return faces;
    }
    // Face numbers in file order, face f being vertices 3f, 3f + 1, 3f + 2.
    static std::vector<Face> Order(const std::vector<uint32_t>& faceNumbers)
    {
        std::vector<Face> faces;
        for (uint32_t f : faceNumbers)
            faces.push_back({3 * f, 3 * f + 1, 3 * f + 2});
        return faces;
    }
    void TurnAround() { camera->SetOrientation(VeVector3(0, 0, 1), VeVector3(0, 1, 0), VeVector3(-1, 0, 0)); }

    VeSkinnedGeometrySorter* SorterOf(VeModel* model, uint32_t i = 0)
    {
        return i < model->sorters.GetCount() ? static_cast<VeSkinnedGeometrySorter*>(model->sorters[i]) : nullptr;
    }

    VeCameraManager* cameras = nullptr;
    VeCamera* camera = nullptr;
    std::vector<std::unique_ptr<VeAnimationSet>> sets;
    std::vector<std::unique_ptr<VeAnimatedModel>> objects;
};

// The stream's positions 32 bytes apart, blend weights without indices,
// and the offsets of a 20-byte stream with its position last.
const char* const kWeightsOnlyStream = "Stream Sorted { float3 POSITION Position, float4 BLENDWEIGHT BlendWeights, "
                                       "ubyte4 BLENDINDICES }\n";

TEST_F(SorterTest, SetupChecksTheStreamTheRangesAndTheData)
{
    const std::string faces = SkinnedVertices(FacesAt({{-1, -1, -1}, {-2, -2, -2}, {-3, -3, -3}, {-4, -4, -4}}));
    std::vector<uint32_t> twelve;
    for (uint32_t i = 0; i < 12; ++i)
        twelve.push_back(i);
    struct Row
    {
        const char* what;
        std::string effect;
        std::string vertices;
        uint32_t vertexSize;
        std::vector<uint32_t> indices;
        int32_t first, last;
        const char* message;                          // null: sets up
        std::vector<std::array<uint32_t, 2>> ranges;  // first and last face; {n, n - 1} for empty
        std::vector<int32_t> boneMap;
    };
    std::vector<SortVertex> skinned = FacesAt({{-1, -1, -1}, {-2, -2, -2}});
    skinned[4].w = {1, 0, 0, 0};
    skinned[4].b = {0, 0, 0, 0};
    skinned[5].w = {0.5f, 0.5f, 0, 0};
    skinned[5].b = {0, 1, 0, 0};
    const std::vector<Row> rows = {
        {"no SortStream", SortEffect("Options <RuntimeSort>\n"), faces, 32, twelve, 0, 11,
         " 'SortStream' is missing from runtime sort annotation.  Sorting will not be done.", {}, {}},
        {"unknown stream", SortEffect("Options <RuntimeSort = <SortStream = \"Nope\">>\n"), faces, 32, twelve, 0, 11,
         "Sorting tream named: Nope not found in effect.", {}, {}},
        {"nothing bound to it",
         SortEffect("Options <RuntimeSort = <SortStream = \"Other\">>\n",
                    std::string(kSkinnedStream) + "Stream Other { float3 TEXCOORD0 Position }\n"),
         faces, 32, twelve, 0, 11, "Couldn't find vertex buffer bound to sorting stream.", {}, {}},
        {"float4 positions",
         SortEffect(kSortOptions, "Stream Sorted { float4 POSITION Position, float4 TEXCOORD0 }\n"), faces, 32,
         twelve, 0, 11, "Vertex position in sort stream must be FLOAT3.", {}, {}},
        {"two positions",
         SortEffect(kSortOptions,
                    "Stream Sorted { float3 POSITION Position, float3 TEXCOORD0 Position, float2 TEXCOORD1 }\n"),
         faces,
         32, twelve, 0, 11, "Multiple position elements found.", {}, {}},
        {"weights without indices", SortEffect(kSortOptions, kWeightsOnlyStream), SkinnedVertices(skinned), 32,
         {0, 1, 2, 3, 4, 5}, 0, 5, nullptr, {{0, 1}}, {}},
        {"IBRange 3 to 11", SortEffect(kSortOptions), faces, 32, twelve, 3, 11, nullptr, {{1, 3}}, {}},
        {"IBRange 3 to 10", SortEffect(kSortOptions), faces, 32, twelve, 3, 10,
         "Index ranges in chunk not aligned on face boundary.  WTF???", {}, {}},
        {"IBRange 1 to 9", SortEffect(kSortOptions), faces, 32, twelve, 1, 9,
         "Index ranges in chunk not aligned on face boundary.  WTF???", {}, {}},
        {"empty range at 0", SortEffect(kSortOptions), faces, 32, twelve, 0, -1, nullptr, {{0, 0xFFFFFFFF}}, {}},
        {"empty range at 6", SortEffect(kSortOptions), faces, 32, twelve, 6, 5, nullptr, {{2, 1}}, {}},
        {"empty range at the end", SortEffect(kSortOptions), faces, 32, twelve, 12, 11, nullptr, {{4, 3}}, {}},
        {"range past the index buffer", SortEffect(kSortOptions), faces, 32, twelve, 3, 14,
         "Sort index range 0 lies outside the index buffer.", {}, {}},
        {"vertex past the sort stream", SortEffect(kSortOptions), faces, 32, {0, 1, 2, 3, 4, 12}, 0, 5,
         "Sort index data refers to a vertex the sort stream does not have.", {}, {}},
        {"bone past the bone map", SortEffect(kSortOptions), SkinnedVertices(skinned), 32, {0, 1, 2, 3, 4, 5}, 0, 5,
         "Sort vertex refers to a bone past its chunk's bone map.", {}, {0}},
    };
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const Row& row = rows[i];
        SCOPED_TRACE(row.what);
        const std::string effect = "row" + std::to_string(i) + ".vefx";
        WriteBytes(dir / effect, row.effect);
        ObjectArchiveBuilder b = SortedModel(effect, row.vertices, row.vertexSize, row.indices, row.first, row.last);
        if (!row.boneMap.empty())
        {
            ChunkRecord c = ModelChunk("Sorted", effect, "Tris", row.first, row.last, {{"Sorted", "Verts"}});
            c.boneMap = row.boneMap;
            b = ObjectArchiveBuilder();
            b.AddItem(VBItem("Verts", row.vertexSize, row.vertices))
                .AddItem(IBItem("Tris", 2, Indices(row.indices, 2)));
            b.AddChunk(c);
        }
        LogCapture log;
        VeModel* model = Load(b, "row" + std::to_string(i) + ".veo2");
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(TrisOf(model)->GetBehavior(), VeGPUResource::GPU_RESOURCE_DYNAMIC);
        if (row.message)
        {
            EXPECT_EQ(model->sorters.GetCount(), 0u);
            const int at = log.IndexOf(row.message);
            EXPECT_GE(at, 0);
            EXPECT_EQ(log.IndexOf("The sorter is confused.  Sorting will not be done."), at + 1);
            EXPECT_EQ(log.Count(row.message, VE_LOG_ERROR), 1u);
            // The group draws unsorted.
            StartCallLog();
            Target target(manager, Device());
            EXPECT_TRUE(model->chunks[0]->Draw());
            EXPECT_EQ(DrawIndexedCalls(), 1u);
            continue;
        }
        // Only the model's own range check may speak (of the empty ranges
        // at 0 and at the end).
        EXPECT_EQ(log.Count("", VE_LOG_ERROR),
                  log.Count("Illegal chunk index range") + log.Count("Bad chunk indices in object"));
        VeSkinnedGeometrySorter* sorter = SorterOf(model);
        ASSERT_NE(sorter, nullptr);
        ASSERT_EQ(sorter->GetRanges().GetCount(), row.ranges.size());
        const VeSkinnedGeometrySorter::FaceRange& range = sorter->GetRanges()[0];
        const bool empty = row.ranges[0][1] + 1 == row.ranges[0][0];
        EXPECT_EQ(range.firstFace, row.ranges[0][0]);
        EXPECT_EQ(range.empty, empty);
        if (!empty)
        {
            EXPECT_EQ(range.lastFace, row.ranges[0][1]);
        }
        EXPECT_EQ(sorter->GetFaces().GetCount(), row.indices.size() / 3);
        for (const VeSkinnedGeometrySorter::SortVertex& v : sorter->GetVertices())
            EXPECT_EQ(v.influenceCount, 0u) << "unskinned";
        EXPECT_TRUE(model->SortGeometry(camera, nullptr));
    }
}

TEST_F(SorterTest, FacesAreWrittenFarToNearByTheirNearestVertex)
{
    // Face 0: nearest vertex at -2, the others far behind; face 1 at -10.
    VeModel* model = Load(SortedModel("sorted.vefx", SkinnedVertices(FacesAt({{-2, -20, -20}, {-10, -10, -10}})),
                                      32, {0, 1, 2, 3, 4, 5}, 0, 5));
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->sorters.GetCount(), 1u);
    EXPECT_TRUE(model->SortGeometry(camera, nullptr));
    EXPECT_EQ(ReadFaces(TrisOf(model)), Order({1, 0}));
    EXPECT_FLOAT_EQ(SorterOf(model)->GetFaces()[0].key, 10.0f);
    EXPECT_FLOAT_EQ(SorterOf(model)->GetFaces()[1].key, 2.0f);
}

TEST_F(SorterTest, AnOrderedRangeIsLeftAloneAndATurnedCameraReversesIt)
{
    // Far face 0, then faces 1 and 2 at one depth: already in order.
    VeModel* model = Load(SortedModel("sorted.vefx",
                                      SkinnedVertices(FacesAt({{-10, -10, -10}, {-2, -2, -2}, {-2, -2, -2}})), 32,
                                      {0, 1, 2, 3, 4, 5, 6, 7, 8}, 0, 8));
    ASSERT_NE(model, nullptr);
    for (int call = 0; call < 3; ++call)
    {
        EXPECT_TRUE(model->SortGeometry(camera, nullptr));
        EXPECT_EQ(ReadFaces(TrisOf(model)), Order({0, 1, 2})) << call;
    }
    TurnAround();
    EXPECT_TRUE(model->SortGeometry(camera, nullptr));
    std::vector<Face> turned = ReadFaces(TrisOf(model));
    ASSERT_EQ(turned.size(), 3u);
    EXPECT_EQ(turned[2], Order({0})[0]) << "behind the camera now: nearest";
    // The equal pair keeps whatever order it now has across calls.
    EXPECT_TRUE(model->SortGeometry(camera, nullptr));
    EXPECT_EQ(ReadFaces(TrisOf(model)), turned);
}

// Two chunks of one group over eleven vertices: chunk 1 (bone map 0, 1)
// holds face A, weighted 1/4 to bone 0 and 3/4 to bone 1 at depth -1, and
// face B of bone 0 at -10 through the shared vertex V; chunk 2 (bone map
// 1, 0) holds face C of bone 1 at -15 and face D, again through V, of
// bone 0 at -10.
ObjectArchiveBuilder TwoChunkSkin(const std::string& effect, uint8_t indexSize = 2)
{
    const std::array<float, 4> quarter = {0.25f, 0.75f, 0, 0}, one = {1, 0, 0, 0};
    const std::array<uint8_t, 4> both = {0, 1, 0, 0}, zero = {0, 0, 0, 0}, first = {1, 0, 0, 0};
    std::vector<SortVertex> v = {
        {{-1, 0, -1}, quarter, both}, {{1, 0, -1}, quarter, both},   {{0, 1, -1}, quarter, both},   // A
        {{0, 0, -10}, one, zero},     {{1, 0, -10}, one, zero},      {{0, 1, -10}, one, zero},      // V, B
        {{1, 1, -10}, one, zero},     {{-1, 1, -10}, one, zero},                                    // D
        {{0, 0, -15}, one, first},    {{1, 0, -15}, one, first},     {{0, 1, -15}, one, first}};    // C
    ObjectArchiveBuilder b;
    b.AddItem(VBItem("Verts", 32, SkinnedVertices(v)))
        .AddItem(IBItem("Tris", indexSize, Indices({0, 1, 2, 3, 4, 5, 8, 9, 10, 3, 6, 7}, indexSize)));
    ChunkRecord one1 = ModelChunk("One", effect, "Tris", 0, 5, {{"Sorted", "Verts"}});
    one1.boneMap = {0, 1};
    ChunkRecord two = ModelChunk("Two", effect, "", 6, 11, {});
    two.boneMap = {1, 0};
    b.AddChunk(one1).AddChunk(two);
    return b;
}
const Face kA = {0, 1, 2}, kB = {3, 4, 5}, kC = {8, 9, 10}, kD = {3, 6, 7};

VeArray<VeMatrix4> Bones(const std::vector<VeMatrix4>& matrices)
{
    VeArray<VeMatrix4> bones;
    for (const VeMatrix4& m : matrices)
        bones.PushBack(m);
    return bones;
}

VeMatrix4 Back(float z)
{
    VeMatrix4 m;
    m.MakeTranslation(0, 0, z);
    return m;
}

TEST_F(SorterTest, SkinnedKeysFollowTheBonesThroughEachChunksBoneMap)
{
    VeModel* model = Load(TwoChunkSkin("sorted.vefx"));
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->sorters.GetCount(), 1u);
    // Unskinned: A (1) nearer than B (10); D (10) nearer than C (15).
    EXPECT_TRUE(model->SortGeometry(camera, nullptr));
    EXPECT_EQ(ReadFaces(TrisOf(model)), (std::vector<Face>{kB, kA, kC, kD}));

    // Bone 1 twenty units back: A at 1/4 x 1 + 3/4 x 21 = 16 behind B; D's
    // bone 0 is bone 1 in chunk 2, so D (V included) is at 30, behind C,
    // while V stays at 10 for chunk 1.
    LogCapture log;
    const VeArray<VeMatrix4> moved = Bones({VeMatrix4::IDENTITY, Back(-20)});
    EXPECT_TRUE(model->SortGeometry(camera, &moved));
    EXPECT_EQ(ReadFaces(TrisOf(model)), (std::vector<Face>{kA, kB, kD, kC}));
    EXPECT_TRUE(log.lines.empty());

    // Only bone 0's matrix, twenty back: bone 1 stays put, warned once.
    const VeArray<VeMatrix4> short1 = Bones({Back(-20)});
    EXPECT_TRUE(model->SortGeometry(camera, &short1));
    EXPECT_TRUE(model->SortGeometry(camera, &short1));
    // A at 1/4 x 21 + 3/4 x 1 = 6, B at 30; C (bone 0 in chunk 2) at 35, D at 10.
    EXPECT_EQ(ReadFaces(TrisOf(model)), (std::vector<Face>{kB, kA, kC, kD}));
    EXPECT_EQ(log.Count("", VE_LOG_WARNING), 1u);
    EXPECT_EQ(log.Count("Sorting found no matrix for bone 1", VE_LOG_WARNING), 1u);
}

TEST_F(SorterTest, TrailingIndicesAndBothIndexSizes)
{
    for (uint8_t size : {2, 4})
    {
        SCOPED_TRACE(size);
        const std::string name = "size" + std::to_string(size) + ".veo2";
        // Two faces (near, far) and two trailing indices.
        VeModel* model = Load(SortedModel("sorted.vefx", SkinnedVertices(FacesAt({{-2, -2, -2}, {-9, -9, -9}})), 32,
                                          {0, 1, 2, 3, 4, 5, 4, 1}, 0, 5, size),
                              name);
        ASSERT_NE(model, nullptr);
        VeGPUIndexBuffer* buffer = TrisOf(model);
        // Whatever the buffer held before, the sort writes all of it.
        uint8_t* bytes = static_cast<uint8_t*>(buffer->Lock(VeGPUResource::MAP_WRITE_DISCARD, false));
        ASSERT_NE(bytes, nullptr);
        memset(bytes, 0x7F, buffer->GetBufferSize());
        buffer->Unmap();
        EXPECT_TRUE(model->SortGeometry(camera, nullptr));
        EXPECT_EQ(Read(buffer), (std::vector<uint32_t>{3, 4, 5, 0, 1, 2, 4, 1}));
    }
    // The skinned case gives the same order with 32-bit indices.
    VeModel* wide = Load(TwoChunkSkin("sorted.vefx", 4), "wide.veo2");
    ASSERT_NE(wide, nullptr);
    const VeArray<VeMatrix4> moved = Bones({VeMatrix4::IDENTITY, Back(-20)});
    EXPECT_TRUE(wide->SortGeometry(camera, &moved));
    EXPECT_EQ(ReadFaces(TrisOf(wide)), (std::vector<Face>{kA, kB, kD, kC}));
}

TEST_F(SorterTest, ALockFailureStopsTheSortAndKeepsTheBuffers)
{
    WriteBytes(dir / "sorted2.vefx", SortEffect(kSortOptions));
    ObjectArchiveBuilder b;
    b.AddItem(VBItem("Verts", 32, SkinnedVertices(FacesAt({{-2, -2, -2}, {-9, -9, -9}}))));
    b.AddItem(IBItem("First", 2, Shorts({0, 1, 2, 3, 4, 5}))).AddItem(IBItem("Second", 2, Shorts({0, 1, 2, 3, 4, 5})));
    b.AddChunk(ModelChunk("One", "sorted.vefx", "First", 0, 5, {{"Sorted", "Verts"}}));
    b.AddChunk(ModelChunk("Two", "sorted2.vefx", "Second", 0, 5, {{"Sorted", "Verts"}}));
    VeModel* model = Load(b);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->sorters.GetCount(), 2u);
    EXPECT_TRUE(model->SortGeometry(camera, nullptr));
    const std::vector<Face> sorted = Order({1, 0});
    EXPECT_EQ(ReadFaces(TrisOf(model, "First")), sorted);
    EXPECT_EQ(ReadFaces(TrisOf(model, "Second")), sorted);

    // No camera: nothing is locked.
    StartCallLog();
    EXPECT_FALSE(model->SortGeometry(nullptr, nullptr));
    EXPECT_EQ(Calls("ID3D10Buffer::Map").size(), 0u);

    TurnAround();
    LogCapture log;
    StartCallLog();
    VeD3D10Hooks::FailNextCall("ID3D10Buffer::Map", E_OUTOFMEMORY);
    EXPECT_FALSE(model->SortGeometry(camera, nullptr));
    EXPECT_EQ(Calls("ID3D10Buffer::Map").size(), 1u) << "the second sorter does not run";
    EXPECT_EQ(log.Count("Failed to lock index buffer for view-dependent sorting.", VE_LOG_ERROR), 1u);
    EXPECT_EQ(ReadFaces(TrisOf(model, "First")), sorted);
    EXPECT_EQ(ReadFaces(TrisOf(model, "Second")), sorted);
    // The next frame sorts both for the turned camera.
    EXPECT_TRUE(model->SortGeometry(camera, nullptr));
    EXPECT_EQ(ReadFaces(TrisOf(model, "First")), Order({0, 1}));
    EXPECT_EQ(ReadFaces(TrisOf(model, "Second")), Order({0, 1}));
}

TEST_F(SorterTest, OnlyBuffersOfSortedGroupsAreDynamic)
{
    // "Tris" is named by an unsorted and a sorted group, "Plain" only by an
    // unsorted one.
    ObjectArchiveBuilder b;
    b.AddItem(VBItem("Verts", 32, SkinnedVertices(FacesAt({{-2, -2, -2}, {-9, -9, -9}}))));
    b.AddItem(ModelQuadVB()).AddItem(IBItem("Tris", 2, Shorts({0, 1, 2, 3, 4, 5})));
    b.AddItem(IBItem("Plain", 2, Shorts({0, 1, 2, 3, 4, 5})));
    b.AddChunk(ModelChunk("Flat", "colour.vefx", "Tris", 0, 5, {{"Geometry", "Quad"}}));
    ChunkRecord strip = ModelChunk("Sorted", "sorted.vefx", "Tris", 0, 5, {{"Sorted", "Verts"}});
    strip.primType = "TRIANGLE_STRIP";
    b.AddChunk(strip);
    b.AddChunk(ModelChunk("Again", "colour.vefx", "Plain", 0, 5, {{"Geometry", "Quad"}}));
    LogCapture log;
    VeModel* model = Load(b);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(TrisOf(model)->GetBehavior(), VeGPUResource::GPU_RESOURCE_DYNAMIC);
    EXPECT_EQ(TrisOf(model, "Plain")->GetBehavior(), VeGPUResource::GPU_RESOURCE_STATIC);
    EXPECT_EQ(log.Count("Objects which use sorting must use TRIANGLE_LIST primitive type.", VE_LOG_ERROR), 1u);
    EXPECT_EQ(model->sorters.GetCount(), 1u) << "the message does not stop the group";

    VeModel* plain = Load(ModelOneChunk(), "plain.veo2");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(TrisOf(plain)->GetBehavior(), VeGPUResource::GPU_RESOURCE_STATIC);
    EXPECT_EQ(plain->sorters.GetCount(), 0u);
    EXPECT_TRUE(plain->SortGeometry(camera, nullptr)) << "nothing to sort";
}

// What a model's chunks already refuse, handed to the sorter directly: a
// vertex buffer narrower than the sort stream and an index buffer smaller
// than its item.
TEST_F(SorterTest, SetupRefusesItemsThatDisagreeWithItsBuffers)
{
    const std::string vertices = SkinnedVertices(FacesAt({{-2, -2, -2}, {-9, -9, -9}}));
    struct Row
    {
        const char* what;
        uint32_t vertexSize;
        uint32_t bufferIndices;
        const char* message;
    };
    const Row rows[] = {
        {"matching", 32, 6, nullptr},
        {"vertices of 12 bytes", 12, 6, "Sort stream element lies outside the vertex buffer's vertices."},
        {"a smaller buffer", 32, 3, "Couldn't find index buffer for sorting."},
    };
    VeEffectPtr effect = effects->LoadEffect("sorted.vefx", 0);
    ASSERT_TRUE(effect.IsValid());
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        ObjectArchiveBuilder b = SortedModel("sorted.vefx", vertices.substr(0, 6 * row.vertexSize), row.vertexSize,
                                             {0, 1, 2, 3, 4, 5}, 0, 5);
        MemberArchive archive(MemberArchive::MEMORY, b.Members());
        std::unique_ptr<VeModelData> data(VeModelData::LoadFromArchive(archive.Get(), true));
        ASSERT_NE(data, nullptr);
        VeGPUIndexBufferPtr buffer = manager->CreateResourceIndex(VeGPUResource::GPU_RESOURCE_DYNAMIC, 2,
                                                                  row.bufferIndices, VeMemoryBufferPtr());
        ASSERT_TRUE(buffer.IsValid());
        VeSkinnedGeometrySorter sorter(buffer);
        VeArray<uint32_t> chunk;
        chunk.PushBack(0);
        LogCapture log;
        EXPECT_EQ(sorter.Setup(effect.get(), data.get(), chunk), row.message == nullptr);
        if (row.message)
            EXPECT_EQ(log.Count(row.message, VE_LOG_ERROR), 1u);
        else
            EXPECT_TRUE(sorter.Sort(camera, nullptr));
    }
}

// Sets a file's modification time to the given second.
void SetFileTime(const std::string& path, time_t seconds)
{
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST_F(SorterTest, TheAnimatedModelSortsWithItsBonesAndAReloadRebuildsTheSorters)
{
    ObjectArchiveBuilder b = TwoChunkSkin("sorted.vefx");
    std::array<float, 16> identity;
    VeMatrix4::IDENTITY.GetAsArray(identity.data());
    b.SetSkeleton({{"Hip", identity, ""}, {"Arm", identity, ""}});
    b.WriteZip(dir / "skin.veo2");
    SetFileTime(dir / "skin.veo2", 1500000000);

    VeObjectManager* objectManager = VeObjectManager::GetPtr();
    objectManager->Initialize();
    objectManager->AddSearchPath((dir.Path() + "/").c_str());
    VeAnimatedModel* object = objectManager->CreateAnimatedModel("skin", "skin.veo2", "");
    ASSERT_NE(object, nullptr);
    VeModel* model = const_cast<VeModel*>(object->GetModel());
    ASSERT_EQ(model->sorters.GetCount(), 1u);
    VeAnimationSet* set = new VeAnimationSet();
    sets.emplace_back(set);
    VeKeyframeCurve* arm = new VeKeyframeCurve(VeAnimationCurve::VECTOR3);
    const VeVector3 start(0, 0, 0), end(0, 0, -40);
    arm->AddKey(0, &start);
    arm->AddKey(2, &end);
    set->AddCurve("bone.Arm.translate", VeCountedPtr<VeAnimationCurve>(arm));
    objects.emplace_back(new VeAnimatedModel("animated", model, set));
    VeAnimatedModel* animated = objects.back().get();

    Target target(manager, Device());
    // Sorting is off until asked for; DrawAuto never sorts.
    EXPECT_TRUE(animated->Draw());
    EXPECT_EQ(ReadFaces(TrisOf(model)), (std::vector<Face>{kA, kB, kC, kD}));
    animated->SetSortingEnabled(true);
    animated->DrawAuto("Main");
    EXPECT_EQ(ReadFaces(TrisOf(model)), (std::vector<Face>{kA, kB, kC, kD}));
    // Before the first update: no bone matrices.
    EXPECT_TRUE(animated->Draw());
    EXPECT_EQ(ReadFaces(TrisOf(model)), (std::vector<Face>{kB, kA, kC, kD}));
    // At 1 s the arm is twenty units back.
    animated->UpdateObject(1.0);
    EXPECT_TRUE(animated->Draw("Main"));
    EXPECT_EQ(ReadFaces(TrisOf(model)), (std::vector<Face>{kA, kB, kD, kC}));

    // Drawing by technique properties sorts too: turned around, the order
    // reverses.
    TurnAround();
    EXPECT_TRUE(animated->Draw(0, nullptr));
    EXPECT_EQ(ReadFaces(TrisOf(model)), (std::vector<Face>{kB, kA, kC, kD}));
    camera->SetOrientation(VeVector3(0, 0, -1), VeVector3(0, 1, 0), VeVector3(1, 0, 0));

    // No active camera: the buffer keeps its order.
    cameras->SetActiveCamera(nullptr);
    StartCallLog();
    EXPECT_TRUE(animated->Draw());
    EXPECT_EQ(Calls("ID3D10Buffer::Map").size(), 0u);
    cameras->SetActiveCamera(camera);

    // A reload deletes the sorters and makes new ones.
    b.WriteZip(dir / "skin.veo2");
    SetFileTime(dir / "skin.veo2", 1500000010);
    {
        LogCapture log;
        objectManager->ReloadObjects(false);
        EXPECT_EQ(log.Count("Re-loaded model: "), 1u);
    }
    ASSERT_EQ(model->sorters.GetCount(), 1u);
    EXPECT_EQ(ReadFaces(TrisOf(model)), (std::vector<Face>{kA, kB, kC, kD})) << "a new buffer in file order";
    object->SetSortingEnabled(true);
    EXPECT_TRUE(object->Draw());
    EXPECT_EQ(ReadFaces(TrisOf(model)), (std::vector<Face>{kB, kA, kC, kD}));
}

// Two overlapping translucent triangles of one chunk, red at z = -1 and
// green at z = 1, seen through the pass's source-alpha blend.
const char* const kColourStream = "Stream Sorted { float3 POSITION Position, float4 COLOR }\n";

std::string ColourSortEffect()
{
    return SortEffect(kSortOptions, kColourStream,
                      "struct VSOut { float4 position : SV_Position; float4 colour : COLOR; };\n"
                      "    VSOut main(float3 p : POSITION, float4 c : COLOR) { VSOut o; o.position = mul(mViewProj, "
                      "float4(p, 1)); o.colour = c; return o; }",
                      "float4 main(float4 position : SV_Position, float4 colour : COLOR) : SV_Target { return colour; "
                      "}");
}

TEST_F(SorterTest, TranslucentFacesBlendFarUnderNearFromEitherSide)
{
    WriteBytes(dir / "blend.vefx", ColourSortEffect());
    std::vector<float> v;
    for (float z : {-1.0f, 1.0f})
    {
        const float r = z < 0 ? 1.0f : 0.0f, g = 1.0f - r;
        for (const auto& xy : std::vector<std::array<float, 2>>{{-2, -2}, {2, -2}, {0, 2}})
            v.insert(v.end(), {xy[0], xy[1], z, r, g, 0, 0.5f});
    }
    ObjectArchiveBuilder b;
    b.AddItem(VBItem("Verts", 28, Floats(v))).AddItem(IBItem("Tris", 2, Shorts({0, 1, 2, 3, 4, 5})));
    b.AddChunk(ModelChunk("Panes", "blend.vefx", "Tris", 0, 5, {{"Sorted", "Verts"}}));
    VeModel* model = Load(b);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->sorters.GetCount(), 1u);
    objects.emplace_back(new VeAnimatedModel("panes", model, nullptr));
    VeAnimatedModel* panes = objects.back().get();
    panes->SetSortingEnabled(true);

    // The near pane's colour is the stronger one: half of it over a quarter
    // of the far one.
    auto draw = [&](const VePoint3& eye, const char* stronger) {
        camera->SetPosition(eye);
        camera->SetLookAt(VePoint3(0, 0, 0), VeVector3(0, 1, 0));
        Target target(manager, Device());
        target.Clear();
        EXPECT_TRUE(panes->Draw());
        const std::vector<uint8_t> pixel = target.Pixel(32, 32);
        ASSERT_EQ(pixel.size(), 4u);
        if (std::string(stronger) == "green")
        {
            EXPECT_NEAR(pixel[1], 128, 3) << eye.z;
            EXPECT_NEAR(pixel[0], 64, 3) << eye.z;
        }
        else
        {
            EXPECT_NEAR(pixel[0], 128, 3) << eye.z;
            EXPECT_NEAR(pixel[1], 64, 3) << eye.z;
        }
    };
    draw(VePoint3(0, 0, 5), "green");
    draw(VePoint3(0, 0, -5), "red");
    draw(VePoint3(0, 0, 5), "green");
    // Unsorted, the buffer keeps the last order, the file's (red, then
    // green), which is wrong from the red side.
    panes->SetSortingEnabled(false);
    draw(VePoint3(0, 0, -5), "green");
}

} // namespace
