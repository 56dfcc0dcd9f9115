// Models and their chunks on the headless Direct3D 10 device: archives made
// by the fixture builder, effects written as effect authors write them,
// draws checked through pixels, the layer's call log and parameter values.
#include "EffectManager/VeEffectTechnique.h"
#include "scene/VeAnimationSet.h"
#include "scene/VeCameraManager.h"
#include "scene/VeKeyframeCurve.h"
#include "tests/scene/curve_test_support.h"
#include "tests/scene/model_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <utime.h>

using namespace velko_test;

namespace
{

// Picks the draws out of the device's call log, in order. A match at position 0 makes each test a
// prefix test, so arguments may follow the name.
std::vector<std::string> DrawCalls()
{
    std::vector<std::string> calls;
    for (const std::string& call : VeD3D10Hooks::GetCallLog())
        if (call.find("ID3D10Device::DrawIndexed") == 0 || call.find("ID3D10Device::DrawAuto") == 0)
            calls.push_back(call);
    return calls;
}

} // namespace

// The three-chunk model drawn chunk by chunk into a 64 x 64 target: red and
// green triangles above, the red and blue texels below.
void ModelTest::ExpectThreeChunkPixels(VeModel* model)
{
    // The chunks must be drawn in their own order: the second one binds no index buffer and draws
    // from the one the first left bound.
    Target target(manager, Device());
    target.Clear();
    for (VeModelChunk* chunk : model->chunks)
        EXPECT_TRUE(chunk->Draw());
    ExpectColour(target.Pixel(8, 8), 255, 0, 0, 255);
    ExpectColour(target.Pixel(56, 8), 0, 255, 0, 255);
    ExpectColour(target.Pixel(8, 56), 255, 0, 0, 255);
    ExpectColour(target.Pixel(56, 56), 0, 0, 255, 255);
    // This pixel lies in the gap between the upper and lower shapes and must keep the clear
    // colour, which shows that the shapes don't simply flood the target.
    ExpectColour(target.Pixel(56, 30), 0, 0, 0, 0);
}

TEST_F(ModelTest, ChunksDrawTheirColoursAndTexels)
{
    LogCapture log;
    VeModel* model = Load(ModelThreeChunks());
    ASSERT_NE(model, nullptr);
    // An empty text matches any message, so this rules out errors of every kind. The streamed
    // operand is evaluated only when the check fails, so lines[0] isn't touched while the log is
    // empty.
    EXPECT_FALSE(log.Has("", VE_LOG_ERROR)) << log.lines[0].first;
    ASSERT_EQ(model->chunks.GetCount(), 3u);
    ExpectThreeChunkPixels(model);
}

TEST_F(ModelTest, AnArchiveWrittenByPythonDrawsTheSamePixels)
{
    // The paths are quoted for the shell, and the script is handed the test's directory, where it
    // has to leave model.veo2.
    const std::string command = "'" VELKO_PYTHON3 "' '" VELKO_OBJECT_ARCHIVE_SCRIPT "' '" + dir.Path() + "'";
    ASSERT_EQ(system(command.c_str()), 0) << command;
    LogCapture log;
    // Loaded directly, because the fixture's Load takes a builder and here the archive is already
    // on disk. The result is owned by this test and not by the fixture's list.
    std::unique_ptr<VeModel> model(VeModel::LoadFromFile((dir / "model.veo2").c_str()));
    ASSERT_TRUE(model);
    EXPECT_FALSE(log.Has("", VE_LOG_ERROR)) << log.lines[0].first;
    ASSERT_EQ(model->chunks.GetCount(), 3u);
    ExpectThreeChunkPixels(model.get());
}

TEST_F(ModelTest, LoadRoad)
{
    // Four chunks using the effects A A B A. The second names neither an index buffer nor a stream
    // and so leans on the first.
    ObjectArchiveBuilder groups;
    groups.AddItem(ModelQuadVB()).AddItem(IBItem("Tris", 2, Shorts({0, 1, 2, 3, 4, 5})));
    groups.AddChunk(ModelChunk("c0", "colour.vefx", "Tris", 0, 2, {{"Geometry", "Quad"}}));
    groups.AddChunk(ModelChunk("c1", "colour.vefx", "", 3, 5, {}));
    groups.AddChunk(ModelChunk("c2", "colour2.vefx", "Tris", 0, 5, {{"Geometry", "Quad"}}));
    groups.AddChunk(ModelChunk("c3", "colour.vefx", "Tris", 0, 2, {{"Geometry", "Quad"}}));
    ObjectArchiveBuilder badRange = ModelOneChunk();
    {
        // The buffer has indices 0 to 5, so a range of 3 to 6 runs one past the end.
        ChunkRecord c = ModelChunk("Long", "colour.vefx", "", 3, 6, {});
        badRange.AddChunk(c);
    }
    ObjectArchiveBuilder noChunks;
    noChunks.AddItem(ModelQuadVB());
    ObjectArchiveBuilder textBox = ModelOneChunk();
    textBox.AddItem(TextADBItem("Box", "BoundingBox", "-1 -1 -1 1 1 1"));
    ObjectArchiveBuilder shortBox = ModelOneChunk();
    // Five floats make 20 bytes, one float short of the two corners.
    shortBox.AddItem(ADBItem("Box", "BoundingBox", 1, Floats({-1, -2, -3, 1, 2})));
    ObjectArchiveBuilder box = ModelOneChunk();
    // Seven floats make 28 bytes. The first six are the corners, and the 99 must be ignored.
    box.AddItem(ADBItem("Box", "BoundingBox", 1, Floats({-1, -2, -3, 1, 2, 3, 99})));
    ObjectArchiveBuilder bones;
    bones.AddItem(ModelQuadVB()).AddItem(IBItem("Tris", 2, Shorts({0, 1, 2})));
    bones.AddChunk(ModelChunk("Skin", "bones.vefx", "Tris", 0, 2, {{"Geometry", "Quad"}}));

    const std::string problems = "Problems loading object from file: ";
    struct Row
    {
        const char* name;
        ObjectArchiveBuilder archive;
        bool loads;
        std::vector<std::string> messages; // each must be logged, in this order
    };
    const Row rows[] = {
        {"effects A A B A", groups, true, {}},
        {"an index range past the buffer", badRange, true,
         {"Illegal chunk index range:  (3 - 6) on chunk: Long.  IB has only 6 indices.",
          "Bad chunk indices in object: "}},
        {"no chunkinfo.txt", noChunks, false, {" has no chunks.  Objects must have chunks!", problems}},
        {"a text bounding box", textBox, false, {"Bounding volume ADBs must be binary.", problems}},
        {"a 20-byte bounding box", shortBox, true, {"Bounding box ADB holds fewer than six floats."}},
        {"a 28-byte bounding box", box, true, {}},
        {"LastFrameBones4x3", bones, true, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        LogCapture log;
        VeModel* model = Load(row.archive, std::string(row.name) + ".veo2");
        EXPECT_EQ(model != nullptr, row.loads);
        // Starts below any position, so the first message may stand at 0. Each message must then
        // be found after the one before it, and a negative result for one that wasn't logged fails
        // as well.
        int at = -1;
        for (const std::string& message : row.messages)
        {
            const int i = log.IndexOf(message);
            EXPECT_GT(i, at) << message;
            at = i;
        }
        if (row.messages.empty())
        {
            EXPECT_FALSE(log.Has("", VE_LOG_ERROR)) << log.lines[0].first;
        }
    }
    // Two of the seven rows fail and leave no model, so the indices below don't match the rows: 0
    // is the groups, 1 the bad range, 2 the short box, 3 the long box and 4 the bones.
    ASSERT_EQ(models.size(), 5u);
    // Groups run over consecutive chunks of one effect object.
    VeModel* grouped = models[0].get();
    std::vector<std::vector<uint32_t>> runs;
    for (const VeModel::EffectGroup& group : grouped->effectGroups)
        runs.push_back(std::vector<uint32_t>(group.chunkIndices.begin(), group.chunkIndices.end()));
    EXPECT_EQ(runs, (std::vector<std::vector<uint32_t>>{{0, 1}, {2}, {3}}));
    // The first and third groups hold the same effect object. They stay apart because chunk 2 with
    // its other effect stands between them, and merging them would change the drawing order.
    EXPECT_EQ(grouped->effectGroups.GetFirst()->value.effect.get(), grouped->effectGroups.GetLast()->value.effect.get());
    // The out-of-range chunk draws, reading the index past the end as 0.
    StartCallLog();
    EXPECT_TRUE(models[1]->chunks[1]->Draw());
    // One draw for each of the technique's three passes.
    EXPECT_EQ(DrawCalls().size(), 3u);
    VePoint3 lo, hi;
    // A box that is too short isn't fatal: the model loads but reports that it has none.
    EXPECT_FALSE(models[2]->GetBoundingBox(lo, hi));
    ASSERT_TRUE(models[3]->GetBoundingBox(lo, hi));
    EXPECT_EQ(lo.x, -1);
    EXPECT_EQ(lo.z, -3);
    EXPECT_EQ(hi.z, 3);
    EXPECT_TRUE(models[4]->usesLastFrameBones);
    EXPECT_FALSE(models[4]->usesBonesInverseTranspose);
    EXPECT_FALSE(models[0]->usesLastFrameBones);
    // The lookup goes by the name of the update, not by the name of the parameter that asks for
    // it.
    EXPECT_TRUE(models[4]->HasAppUpdate("LastFrameBones4x3"));
}

TEST_F(ModelTest, MissingAndDamagedFiles)
{
    WriteBytes(dir / "not_a_zip.veo2", "this is no zip archive");
    for (const std::string& path : {dir / "missing.veo2", dir / "not_a_zip.veo2"})
    {
        SCOPED_TRACE(path);
        LogCapture log;
        EXPECT_EQ(VeModel::LoadFromFile(path.c_str()), nullptr);
        // A missing file and one that is no zip end the same way: first the error about the
        // manifest, then the summary naming the path. Positions are compared to fix that order.
        const int manifest = log.IndexOf("Couldn't find manifest file in archive.");
        EXPECT_GE(manifest, 0);
        EXPECT_GT(log.IndexOf("Problems loading object from file: " + path +
                              ". The object may need to be re-preprocessed."),
                  manifest);
    }
}

TEST_F(ModelTest, ModelsShareTexturesButNotVertexBuffers)
{
    VeModel* a = Load(ModelThreeChunks(), "a.veo2");
    VeModel* b = Load(ModelThreeChunks(), "b.veo2");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Both archives carry the same texture item, and the two models end up with one texture
    // object. Their vertex buffers of the same name stay separate.
    EXPECT_EQ(a->GetTextureByName("Checker").get(), b->GetTextureByName("Checker").get());
    EXPECT_NE(a->GetVBByName("Quad").get(), b->GetVBByName("Quad").get());
    EXPECT_TRUE(a->GetVBByName("Quad").IsValid());
    // Names are matched by exact case. A name that isn't found gives an invalid pointer, not an
    // error.
    EXPECT_FALSE(a->GetVBByName("quad").IsValid());
    EXPECT_TRUE(a->GetIBByName("Tris").IsValid());
    EXPECT_EQ(a->GetIBByName("Tris")->GetBehavior(), VeGPUResource::GPU_RESOURCE_STATIC);
    EXPECT_STREQ(a->GetArchiveName().GetText(), (dir / "a.veo2").c_str());
    EXPECT_EQ(a->GetSkeleton(), nullptr);
}

TEST_F(ModelTest, ChunkCreation)
{
    // Puts the given items and a single chunk into a new archive, so that each row differs from a
    // loadable model in one respect.
    auto withChunk = [](const ChunkRecord& c, const std::vector<ArchiveItem>& items) {
        ObjectArchiveBuilder b;
        for (const ArchiveItem& item : items)
            b.AddItem(item);
        b.AddChunk(c);
        return b;
    };
    const ArchiveItem tris = IBItem("Tris", 2, Shorts({0, 1, 2, 3, 4, 5}));
    ChunkRecord twoBuffers = ModelChunk("Two", "colour.vefx", "Tris", 0, 2, {{"Geometry", "A"}, {"Geometry", "B"}});
    ChunkRecord wide = ModelChunk("Wide", "wide.vefx", "Tris", 0, 2, {{"Geometry", "W"}});
    ChunkRecord noStream = ModelChunk("NoStream", "colour.vefx", "Tris", 0, 2, {{"Normals", "Quad"}});
    ChunkRecord noTexture = ModelChunk("NoTexture", "textured.vefx", "Tris", 0, 2, {});
    // The pair is the effect's texture slot, then the archive's texture item. Here the slot exists
    // and the item doesn't; noSlot below is the reverse.
    noTexture.textures = {{"tDiffuse", "Missing"}};
    ChunkRecord noSlot = ModelChunk("NoSlot", "textured.vefx", "Tris", 0, 2, {});
    noSlot.textures = {{"tNormals", "Checker"}};
    ChunkRecord noIB = ModelChunk("NoIB", "colour.vefx", "", 0, 2, {{"Geometry", "Quad"}});
    struct Row
    {
        const char* name;
        ObjectArchiveBuilder archive;
        bool loads;
        std::string message;
        int level;
    };
    // A name that the effect lacks, be it a stream or a texture slot, costs a warning and the
    // model still loads. Data that the chunk can't draw without, or that doesn't fit, is an error
    // and fails the load. The sizes give the counts: 1200 / 12 = 100 vertices against 1212 / 12 =
    // 101.
    const Row rows[] = {
        {"buffers of 100 and 101 vertices",
         withChunk(twoBuffers, {VBItem("A", 12, std::string(1200, '\0')), VBItem("B", 12, std::string(1212, '\0')), tris}),
         false, "Vertex buffers for chunk have different vertex counts!! This is currently not allowed!!", VE_LOG_ERROR},
        {"stride 32 against vertex size 28", withChunk(wide, {VBItem("W", 28, std::string(84, '\0')), tris}), false,
         "Vertex size for buffer bound to stream: Geometry does not match stream decl.  Stream size: 32  VB size: 28",
         VE_LOG_ERROR},
        {"a stream the effect lacks", withChunk(noStream, {ModelQuadVB(), tris}), true,
         "VB binding for non-existant effect stream named: Normals", VE_LOG_WARNING},
        {"a missing texture item", withChunk(noTexture, {tris, ModelChecker()}), false,
         "Model is missing texture named: Missing", VE_LOG_ERROR},
        {"a missing texture slot", withChunk(noSlot, {tris, ModelChecker()}), true,
         "Effect (textured.vefx) is missing texture slot named: tNormals", VE_LOG_WARNING},
        {"a first chunk without IB line", withChunk(noIB, {ModelQuadVB(), tris}), false,
         "No index buffer set in first chunk.  The first chunk in a model must always set an index buffer.",
         VE_LOG_ERROR},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        LogCapture log;
        VeModel* model = Load(row.archive, std::string(row.name) + ".veo2");
        EXPECT_EQ(model != nullptr, row.loads);
        EXPECT_TRUE(log.Has(row.message, row.level));
        if (!row.loads)
        {
            EXPECT_TRUE(log.Has("Problems loading object from file: "));
        }
    }
    // A later chunk without an IB line takes its predecessor's index size,
    // binds no buffer, and draws from the one bound before it.
    VeModel* model = Load(ModelThreeChunks());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->chunks[1]->GetIndexSize(), 2);
    EXPECT_FALSE(model->chunks[1]->GetIndexBuffer().IsValid());
    // The second chunk binds no stream of its own, so its count is 0 even though it draws vertices
    // bound earlier.
    EXPECT_EQ(model->chunks[1]->GetVertexCount(), 0u);
    EXPECT_EQ(model->chunks[0]->GetVertexCount(), 6u);
}

namespace
{

// Copies the whole stored value, so bytes a draw left alone are compared too. An unknown parameter
// gives an empty vector, which fails the comparison instead of crashing.
std::vector<uint8_t> ParameterBytes(VeEffect* effect, const char* name)
{
    VeEffectParameter* p = effect->GetParameter(name);
    if (!p)
        return {};
    const uint8_t* v = static_cast<const uint8_t*>(p->GetValuePtr());
    return std::vector<uint8_t>(v, v + p->GetParameterSize());
}

// Gives the values as they lie in memory. T has to match the width the effect stores: booleans,
// for instance, are compared as int32_t.
template <class T>
std::vector<uint8_t> AsBytes(const std::vector<T>& values)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(values.data());
    return std::vector<uint8_t>(p, p + values.size() * sizeof(T));
}

// Fills a parameter with a byte pattern, so that bytes left alone show.
void Scribble(VeEffect* effect, const char* name)
{
    VeEffectParameter* p = effect->GetParameter(name);
    // Unlike ParameterBytes, this needs the parameter to exist.
    memset(p->GetValuePtr(), 0x7F, p->GetParameterSize());
}

// A single key gives a curve of length 0. A positive length adds a second key with the same value,
// so the curve lasts but doesn't change.
CurveHolder ConstantCurve(VeAnimationCurve::DataType type, const std::string& value, float length = 0)
{
    KeyList keys = {{0.0f, value}};
    if (length > 0)
        keys.emplace_back(length, value);
    return MakeCurve(type, keys);
}

} // namespace

TEST_F(ModelTest, ParameterValues)
{
    const std::string matrix16 = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16";
    const std::vector<uint8_t> scribbled(4, 0x7F);
    VeAnimationSet set;
    // release() hands the curve from its holder to the counted pointer, so it has one owner
    // throughout.
    set.AddCurve("cColour3", VeCountedPtr<VeAnimationCurve>(
                                 ConstantCurve(VeAnimationCurve::VECTOR3, FloatBytes({1, 2, 3})).release()));
    std::string m16;
    for (int i = 1; i <= 16; ++i)
        m16 += FloatBytes({float(i)});
    set.AddCurve("cMatrix", VeCountedPtr<VeAnimationCurve>(ConstantCurve(VeAnimationCurve::MATRIX, m16).release()));
    // Runs from 0 at time 0 to 2 at time 2, so its value equals the time sampled. cPoint has one
    // key and therefore no length.
    set.AddCurve("cRamp", VeCountedPtr<VeAnimationCurve>(FloatCurve({{0, 0}, {2, 2}}).release()));
    set.AddCurve("cPoint", VeCountedPtr<VeAnimationCurve>(FloatCurve({{0, 5}}).release()));
    struct Row
    {
        const char* name;
        // The parameter line as the chunk states it: type, name, count, then the values, or a
        // curve's name followed by a fallback. The next field names the parameter to read back.
        std::string param;
        const char* parameter;
        float time;
        std::vector<uint8_t> bytes;
        std::string message; // logged once, when not empty
    };
    // A value of the wrong size is cut to fit: a matrix on a float leaves its first element, 1.
    // Booleans widen to four bytes. A VECTOR3 curve writes 12 of the 16 bytes and the last 4 keep
    // the scribble, so the fallback isn't mixed in. A curve too large for the parameter gives way
    // to the fallback, as does one the set lacks. Time wraps at the curve's length: 7.5 over
    // length 2 samples at 1.5. A curve of length 0 gives its one value, 5, at time 3.
    const Row rows[] = {
        {"Float", "Float fGain 1 0.5", "fGain", 0, AsBytes<float>({0.5f}), ""},
        {"Vector", "Vector vColour 1 0.25 0.5 0.75 1", "vColour", 0, AsBytes<float>({0.25f, 0.5f, 0.75f, 1}), ""},
        {"Bool[3] widened", "Bool bFlags 3 true false true", "bFlags", 0, AsBytes<int32_t>({1, 0, 1}), ""},
        {"VectorB widened", "VectorB vMask 1 false true true false", "vMask", 0, AsBytes<int32_t>({0, 1, 1, 0}), ""},
        {"Matrix on a Float", "Matrix fGain 1 " + matrix16, "fGain", 0, AsBytes<float>({1}),
         "PARAM value of 64 bytes of type Matrix set on parameter fGain of 4 bytes of type Float"},
        {"Float[4] on a Float[2]", "Float fPair 4 1 2 3 4", "fPair", 0, AsBytes<float>({1, 2}),
         "PARAM value of 16 bytes of type Float set on parameter fPair of 8 bytes of type Float"},
        {"EFFECT_DEFAULT_VALUE", "Vector vTint 1 EFFECT_DEFAULT_VALUE", "vTint", 0,
         AsBytes<float>({0.5f, 0.5f, 0.5f, 0.5f}), ""},
        {"VECTOR3 curve into a Vector", "Vector vColour 1 Animation cColour3 0 0 0 1", "vColour", 0,
         [] { std::vector<uint8_t> v = AsBytes<float>({1, 2, 3}); v.insert(v.end(), 4, 0x7F); return v; }(), ""},
        {"MATRIX curve into a Vector", "Vector vColour 1 Animation cMatrix 0 0 0 1", "vColour", 0,
         AsBytes<float>({0, 0, 0, 1}),
         "Data size for assigned animation curve: cMatrix is larger than size of effect parameter: vColour"},
        {"MATRIX curve into a Vector, default", "Vector vColour 1 Animation cMatrix EFFECT_DEFAULT_VALUE", "vColour", 0,
         AsBytes<float>({1, 1, 1, 1}), "Data size for assigned animation curve: cMatrix"},
        {"time 7.5, length 2", "Float fGain 1 Animation cRamp 9", "fGain", 7.5f, AsBytes<float>({1.5f}), ""},
        {"time 1.5, length 2", "Float fGain 1 Animation cRamp 9", "fGain", 1.5f, AsBytes<float>({1.5f}), ""},
        {"a curve of length 0", "Float fGain 1 Animation cPoint 9", "fGain", 3, AsBytes<float>({5}), ""},
        {"a curve the set lacks", "Float fGain 1 Animation cNone 9", "fGain", 1, AsBytes<float>({9}), ""},
    };
    int n = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        LogCapture log;
        // The running number gives each archive its own file, as they share one directory.
        VeModel* model = Load(ModelOneChunk({row.param}), "p" + std::to_string(n++) + ".veo2");
        ASSERT_NE(model, nullptr);
        VeModelChunk* chunk = model->chunks[0];
        VeEffect* effect = chunk->GetEffect().get();
        // Scribbled after loading and before drawing, so whatever is read back was written by the
        // draw.
        Scribble(effect, row.parameter);
        chunk->SetAnimationSet(&set);
        chunk->SetAnimationTime(row.time);
        EXPECT_TRUE(chunk->Draw());
        EXPECT_EQ(ParameterBytes(effect, row.parameter), row.bytes);
        if (!row.message.empty())
        {
            // The capture covers both the load and the draw, so the problem must be reported once
            // across the two.
            EXPECT_EQ(log.Count(row.message), 1u) << row.message;
        }
        else
            EXPECT_FALSE(log.Has("", VE_LOG_WARNING) || log.Has("", VE_LOG_ERROR)) << log.lines[0].first;
    }
}

TEST_F(ModelTest, LeadersResetWhatTheyDoNotSetFollowersOnlySetTheirOwn)
{
    ObjectArchiveBuilder b = ModelOneChunk({"Vector vColour 1 1 0 0 1"});
    // It uses the same effect as the chunk before it, so it falls into that chunk's group and is a
    // follower.
    b.AddChunk(ModelChunk("Follower", "colour.vefx", "", 3, 5, {}, {"Float fGain 1 0.5"}));
    VeModel* model = Load(b);
    ASSERT_NE(model, nullptr);
    VeEffect* effect = model->chunks[0]->GetEffect().get();
    for (const char* name : {"fGain", "vTint", "vColour"})
        Scribble(effect, name);
    // The leader states only vColour, yet fGain and vTint lose their scribble: both return to the
    // effect's defaults, 1 and 0.5.
    EXPECT_TRUE(model->chunks[0]->Draw());
    EXPECT_EQ(ParameterBytes(effect, "fGain"), AsBytes<float>({1}));
    EXPECT_EQ(ParameterBytes(effect, "vTint"), AsBytes<float>({0.5f, 0.5f, 0.5f, 0.5f}));
    Scribble(effect, "vTint");
    Scribble(effect, "vColour");
    // The follower writes its own fGain and nothing else, so the other two keep the scribble. In a
    // normal draw it thus inherits the leader's values, and drawing it without its leader gives it
    // whatever the effect last held.
    EXPECT_TRUE(model->chunks[1]->Draw());
    EXPECT_EQ(ParameterBytes(effect, "fGain"), AsBytes<float>({0.5f}));
    EXPECT_EQ(ParameterBytes(effect, "vTint"), std::vector<uint8_t>(16, 0x7F));
    EXPECT_EQ(ParameterBytes(effect, "vColour"), std::vector<uint8_t>(16, 0x7F));
}

TEST_F(ModelTest, Draws)
{
    VeModel* model = Load(ModelThreeChunks());
    ASSERT_NE(model, nullptr);
    VeModelChunk* left = model->chunks[0];
    VeModelChunk* right = model->chunks[1];
    Target target(manager, Device());
    // One matching name is enough: Nope is declared by no technique, but Lit still selects one to
    // draw.
    const VeString lit[] = {"Nope", "Lit"};
    const VeString none[] = {"Nope"};
    struct Row
    {
        const char* name;
        std::function<bool()> draw;
        bool result;
        std::vector<std::string> calls;
        std::string message;
    };
    // Three indices from index 3 with base vertex 0, which is the second triangle. Each row that
    // draws repeats it once per pass.
    const std::string indexed = "ID3D10Device::DrawIndexed(3, 3, 0)";
    // The calls column holds indexed draws only. True doesn't mean that something was drawn: a
    // property no technique declares draws nothing without an error, and the refused primitive
    // type and the tessellated draw report an error yet return true. An unknown technique returns
    // false.
    const Row rows[] = {
        {"Draw ()", [&] { return right->Draw(); }, true, {indexed, indexed, indexed}, ""},
        {"Draw (technique)", [&] { return right->Draw("Main"); }, true, {indexed, indexed, indexed}, ""},
        {"Draw (count, properties)", [&] { return right->Draw(2, lit); }, true, {indexed, indexed, indexed}, ""},
        {"properties no technique declares", [&] { return right->Draw(1, none); }, true, {}, ""},
        {"DrawAuto (technique)", [&] { return right->DrawAuto("Main"); }, true, {}, ""},
        {"DrawAuto (primitive, technique)", [&] { return right->DrawAuto(2, "Main"); }, true, {},
         "Invalid primitive type specified for a DrawAuto call."},
        {"DrawIndexedTessellated", [&] { return right->DrawIndexedTessellated("Main", 2.0f); }, true, {},
         "DrawIndexedTessellated is not currently supported in D3D10 API and should not be used!"},
        {"an unknown technique", [&] { return left->Draw("Missing"); }, false, {},
         "Error occurred while drawing chunk named: Left."},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        LogCapture log;
        StartCallLog();
        EXPECT_EQ(row.draw(), row.result);
        std::vector<std::string> calls = DrawCalls();
        // DrawCalls also returns DrawAuto calls, which the rows don't list, so these are sifted
        // out before comparing.
        std::vector<std::string> indexedCalls;
        for (const std::string& call : calls)
            if (call.find("DrawIndexed") != std::string::npos)
                indexedCalls.push_back(call);
        EXPECT_EQ(indexedCalls, row.calls);
        if (!row.message.empty())
        {
            EXPECT_TRUE(log.Has(row.message, VE_LOG_ERROR)) << row.message;
        }
        // Both chunks share this effect. Whatever the outcome of the draw, the technique must have
        // been ended, or the next Begin would meet one still active.
        EXPECT_FALSE(left->GetEffect()->GetActiveTechnique());
    }
    // DrawAuto reaches the device for the chunk's own list type.
    StartCallLog();
    EXPECT_TRUE(left->DrawAuto("Main"));
    EXPECT_EQ(Calls("ID3D10Device::DrawAuto").size(), 3u);

    // Invisible: parameters bound, nothing drawn.
    VeEffect* effect = left->GetEffect().get();
    // A hidden leader still has to set its parameters, because visible followers in its group rely
    // on them.
    Scribble(effect, "vColour");
    left->SetVisible(false);
    StartCallLog();
    EXPECT_TRUE(left->Draw());
    EXPECT_TRUE(DrawCalls().empty());
    EXPECT_EQ(ParameterBytes(effect, "vColour"), AsBytes<float>({1, 0, 0, 1}));
    left->SetVisible(true);

    // A pass another caller left begun: BeginPass fails, End still runs.
    ASSERT_TRUE(effect->Begin("Main"));
    ASSERT_TRUE(effect->BeginPass(0));
    {
        LogCapture log;
        StartCallLog();
        // The draw has to fail without ending the pass that the test itself began.
        EXPECT_FALSE(left->Draw());
        EXPECT_TRUE(DrawCalls().empty());
        EXPECT_TRUE(log.Has("Error occurred while drawing chunk named: Left.", VE_LOG_ERROR));
    }
    // Closed in reverse order of opening. The draw that follows shows that the failed one left
    // nothing in its way.
    effect->EndPass();
    effect->End();
    EXPECT_TRUE(left->Draw());
}

TEST_F(ModelTest, WarmingTheCacheDrawsOnePrimitivePerPass)
{
    struct Row
    {
        const char* type;
        uint32_t indices;
    };
    // The fewest indices that make one primitive of each type: 2 for a line and 3 for a triangle,
    // or 4 and 6 once the adjacent vertices are added.
    const Row rows[] = {{"POINT_LIST", 1},     {"LINE_LIST", 2},          {"LINE_STRIP", 2},
                        {"TRIANGLE_LIST", 3},  {"TRIANGLE_STRIP", 3},     {"LINE_LIST_ADJ", 4},
                        {"LINE_STRIP_ADJ", 4}, {"TRIANGLE_LIST_ADJ", 6},  {"TRIANGLE_STRIP_ADJ", 6}};
    int n = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.type);
        VeModel* model = Load(ModelOneChunk({}, row.type), "w" + std::to_string(n++) + ".veo2");
        ASSERT_NE(model, nullptr);
        StartCallLog();
        model->chunks[0]->WarmGPUCache();
        const std::string call = "ID3D10Device::DrawIndexed(" + std::to_string(row.indices) + ", 0, 0)";
        // All draws are compared, not just a count, so a full draw of the chunk next to the small
        // ones would fail. The three calls are the three passes.
        EXPECT_EQ(DrawCalls(), std::vector<std::string>(3, call));
        EXPECT_FALSE(model->chunks[0]->GetEffect()->GetActiveTechnique());
    }
}

TEST_F(ModelTest, ReloadKeepsEffectsAndAFailedReloadLeavesTheModelEmpty)
{
    VeModel* model = Load(ModelThreeChunks());
    ASSERT_NE(model, nullptr);
    std::vector<VeEffect*> before;
    // Three chunks give two groups. The bare pointers are kept only to compare identity after the
    // reload.
    for (const VeModel::EffectGroup& group : model->effectGroups)
        before.push_back(group.effect.get());
    ASSERT_EQ(before.size(), 2u);
    {
        LogCapture log;
        EXPECT_TRUE(model->Reload());
        EXPECT_FALSE(log.Has("", VE_LOG_ERROR)) << log.lines[0].first;
    }
    std::vector<VeEffect*> after;
    for (const VeModel::EffectGroup& group : model->effectGroups)
        after.push_back(group.effect.get());
    // The buffers and chunks are read again, but the effects must be the same objects in the same
    // order.
    EXPECT_EQ(after, before);
    ASSERT_EQ(model->chunks.GetCount(), 3u);

    // The archive replaced by a damaged one: nothing stays.
    ObjectArchiveBuilder damaged = ModelThreeChunks();
    // Everything else in this archive is sound, so the skeleton's header alone makes the reload
    // fail.
    damaged.AddMember("skeleton.txt", "[VeSkeleton v9]\n");
    damaged.WriteZip(dir / "model.veo2");
    {
        LogCapture log;
        EXPECT_FALSE(model->Reload());
        EXPECT_TRUE(log.Has("Problems reading skeleton from file: skeleton.txt in archive: "));
    }
    // A failed reload doesn't fall back on the old contents: chunks, groups, buffers and textures
    // are gone. Only the archive's name stays, and the later Reload needs it to find the file
    // again.
    EXPECT_EQ(model->chunks.GetCount(), 0u);
    EXPECT_TRUE(model->effectGroups.IsEmpty());
    EXPECT_FALSE(model->GetVBByName("Quad").IsValid());
    EXPECT_FALSE(model->GetIBByName("Tris").IsValid());
    EXPECT_FALSE(model->GetTextureByName("Checker").IsValid());
    EXPECT_EQ(model->GetSkeleton(), nullptr);
    EXPECT_STREQ(model->GetArchiveName().GetText(), (dir / "model.veo2").c_str());

    // A failure after the chunks were made, too.
    ObjectArchiveBuilder textBox = ModelThreeChunks();
    textBox.AddItem(TextADBItem("Box", "BoundingBox", "box"));
    textBox.WriteZip(dir / "model.veo2");
    // The model is already empty from the failure above, so what is checked is that chunks made
    // during this attempt are taken out again.
    EXPECT_FALSE(model->Reload());
    EXPECT_EQ(model->chunks.GetCount(), 0u);
    EXPECT_TRUE(model->effectGroups.IsEmpty());

    // Mended, the model comes back.
    ModelThreeChunks().WriteZip(dir / "model.veo2");
    // The same model object recovers from two failures in a row, and the pixels below show that
    // its buffers and effects work again.
    EXPECT_TRUE(model->Reload());
    ASSERT_EQ(model->chunks.GetCount(), 3u);
    Target target(manager, Device());
    target.Clear();
    for (VeModelChunk* chunk : model->chunks)
        EXPECT_TRUE(chunk->Draw());
    ExpectColour(target.Pixel(56, 8), 0, 255, 0, 255);
    ExpectColour(target.Pixel(56, 56), 0, 0, 255, 255);
}

TEST_F(ModelTest, EffectReloadMovesGroupsAndChunksToTheNewEffect)
{
    VeModel* model = Load(ModelThreeChunks());
    ASSERT_NE(model, nullptr);
    // The model hears of reloaded effects only while it is registered.
    effects->AddEffectReloadListener(model);
    VeEffect* old = model->chunks[0]->GetEffect().get();
    const VeGPUIndexBuffer* ib = model->chunks[0]->GetIndexBuffer().get();
    // The new effect draws twice the colour and asks for the last frame's bones.
    std::string text = ColourEffect();
    // 14 and 13 are the lengths of the two texts being replaced. If the fixture's effect no longer
    // held them, find would return npos and replace would throw, so the test can't go on with an
    // unchanged effect.
    text.replace(text.find("Float fGain(1)"), 14, "Float fGain(2)");
    text.replace(text.find("Matrix mWorld"), 13, "Matrix mWorld <AppUpdate = \"LastFrameBones\">");
    WriteBytes(dir / "colour.vefx", text);
    // A null time sets the file's access and modification times to now.
    utime((dir / "colour.vefx").c_str(), nullptr);
    EXPECT_FALSE(model->usesLastFrameBones);
    {
        LogCapture log;
        effects->ReloadEffects(true);
        // That warning would mean something still held the old effect, so the model has to let go
        // of it in its groups as well as in its chunks.
        EXPECT_FALSE(log.Has("Not all references to effect")) << log.lines.back().first;
    }
    VeEffect* now = model->chunks[0]->GetEffect().get();
    EXPECT_NE(now, old);
    EXPECT_EQ(model->chunks[1]->GetEffect().get(), now);
    EXPECT_EQ(model->effectGroups.GetFirst()->value.effect.get(), now);
    // Only the effect is exchanged; the chunk keeps its index buffer and nothing is read from the
    // archive again.
    EXPECT_EQ(model->chunks[0]->GetIndexBuffer().get(), ib);
    // The flag was false before the reload, so it must be worked out anew from the new effect's
    // parameters.
    EXPECT_TRUE(model->usesLastFrameBones);
    Target target(manager, Device());
    target.Clear();
    Scribble(now, "fGain");
    EXPECT_TRUE(model->chunks[0]->Draw());
    // The leader resets fGain to the new effect's default of 2. A default remembered from the old
    // effect would give 1.
    EXPECT_EQ(ParameterBytes(now, "fGain"), AsBytes<float>({2}));
    // Twice full red still reads as 255, so the pixel shows that the new effect draws, while the
    // bytes above show the gain.
    ExpectColour(target.Pixel(8, 8), 255, 0, 0, 255);
    // Taken off the list so that the manager doesn't keep the model's address beyond this test.
    effects->RemoveEffectReloadListener(model);
}

TEST_F(ModelTest, LeadersLeaveAppUpdatedParametersAlone)
{
    // The effect asks for a camera matrix, so the camera manager is set up before the model is
    // loaded and shut down at the end.
    VeCameraManager::GetPtr()->Initialize();
    // One parameter has an app-update and the other only a default, so one draw shows how a leader
    // treats both.
    WriteBytes(dir / "camera.vefx",
               "Stream Geometry { float3 POSITION }\n"
               "StreamMap Input { Geometry }\n"
               "Matrix mViewProj <AppUpdate = \"ViewProjMatrix\">\n"
               "Vector vPlain(1, 2, 3, 4)\n"
               "Technique Main { Pass P {\n"
               "  StreamMap = Input\n"
               "  VertexShader(HLSL) cbuffer C { float4x4 mViewProj; float4 vPlain; };\n"
               "    float4 main(float3 p : POSITION) : SV_Position { return mul(mViewProj, float4(p, 1)) + vPlain; }\n"
               "  EndVertexShader\n"
               "  PixelShader(HLSL) float4 main() : SV_Target { return float4(1, 1, 1, 1); } EndPixelShader\n"
               "} }\n");
    ObjectArchiveBuilder b;
    b.AddItem(ModelQuadVB()).AddItem(IBItem("Tris", 2, Shorts({0, 1, 2})));
    b.AddChunk(ModelChunk("Cam", "camera.vefx", "Tris", 0, 2, {{"Geometry", "Quad"}}));
    VeModel* model = Load(b);
    ASSERT_NE(model, nullptr);
    VeEffect* effect = model->chunks[0]->GetEffect().get();
    // Without a handler mViewProj would be an ordinary parameter, and the check on its bytes would
    // test the wrong thing.
    ASSERT_TRUE(effect->GetParameter("mViewProj")->HasUpdateHandler());
    Scribble(effect, "mViewProj");
    Scribble(effect, "vPlain");
    // Invisible: the bindings are applied but no pass runs the app-updates.
    model->chunks[0]->SetVisible(false);
    EXPECT_TRUE(model->chunks[0]->Draw());
    // A matrix of 16 floats, 64 bytes, still scribbled throughout. vPlain, which the chunk doesn't
    // state either, is back at its default.
    EXPECT_EQ(ParameterBytes(effect, "mViewProj"), std::vector<uint8_t>(64, 0x7F));
    EXPECT_EQ(ParameterBytes(effect, "vPlain"), AsBytes<float>({1, 2, 3, 4}));
    // The models go first, so that this test's chunks are gone by the time the camera manager
    // shuts down.
    models.clear();
    VeCameraManager::ShutDown();
}
