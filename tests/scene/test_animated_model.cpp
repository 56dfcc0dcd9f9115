// Animated models and the object manager's models, animation sets and
// reloads on the headless Direct3D 10 device: archives from the
// object-archive builder, animation sets from the animation-set builder,
// file times set with utimensat.
#include "scene/VeAnimatedModel.h"
#include "scene/VeAnimationSet.h"
#include "scene/VeKeyframeCurve.h"
#include "scene/VeObjectManager.h"
#include "tests/fixtures/AnimSetBuilder.h"
#include "tests/scene/model_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace velko_test;

namespace
{

// Each key is a time and a flag stored as one byte. The byte goes in as a string of length 1, so a
// false key keeps its '\0' instead of becoming an empty value.
CurveStream BoolCurve(const std::vector<std::pair<float, bool>>& keys)
{
    CurveStream c(VeAnimationCurve::BOOL, 0);
    for (const auto& k : keys)
        c.Add(k.first, std::string(1, k.second ? '\1' : '\0'));
    return c;
}

// Keys are a time followed by x, y and z, in the order they are given. The box curves are built
// with this, one curve for each corner.
CurveStream Vec3Curve(const std::vector<std::pair<float, std::array<float, 3>>>& keys)
{
    CurveStream c(VeAnimationCurve::VECTOR3, 0);
    for (const auto& k : keys)
        c.AddFloats(k.first, {k.second[0], k.second[1], k.second[2]});
    return c;
}

// Besides real FLOAT curves, the tests use this to offer a curve of the wrong type where a box or
// visibility curve is expected, and to stretch a set to a wanted length.
CurveStream FloatCurveStream(const std::vector<std::pair<float, float>>& keys)
{
    CurveStream c(VeAnimationCurve::FLOAT, 0);
    for (const auto& k : keys)
        c.AddFloats(k.first, {k.second});
    return c;
}

// Sets a file's modification time to the given second.
void SetFileTime(const std::string& path, time_t seconds)
{
    // The first entry is the access time and the second the modification time. The nanoseconds are
    // zero, so a later comparison of file times sees whole seconds.
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    // A failed ASSERT leaves only this helper. The calling test runs on, with the failure
    // recorded.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Compares both corners with gtest's float tolerance, so interpolated corners need not match bit
// for bit. A mismatch is reported at these lines, not at the caller's, so look at the values to
// tell which call failed.
void ExpectBox(const VeObject& object, const VePoint3& lo, const VePoint3& hi)
{
    const VeBoundingBox& box = object.GetBoundingBox();
    EXPECT_FLOAT_EQ(box.GetMinCorner().x, lo.x);
    EXPECT_FLOAT_EQ(box.GetMinCorner().y, lo.y);
    EXPECT_FLOAT_EQ(box.GetMinCorner().z, lo.z);
    EXPECT_FLOAT_EQ(box.GetMaxCorner().x, hi.x);
    EXPECT_FLOAT_EQ(box.GetMaxCorner().y, hi.y);
    EXPECT_FLOAT_EQ(box.GetMaxCorner().z, hi.z);
}

// The one-chunk model with a bounding box of (-1, -2, -3)-(1, 2, 3).
ObjectArchiveBuilder BoxedModel()
{
    ObjectArchiveBuilder b = ModelOneChunk();
    // The six floats are the minimum corner followed by the maximum corner. The box is uneven on
    // purpose to the eye: no box curve in these tests yields (1, 2, 3), so seeing it means that
    // the model's own box is in force.
    b.AddItem(ADBItem("Box", "BoundingBox", 1, Floats({-1, -2, -3, 1, 2, 3})));
    return b;
}

// Box curves growing from 0 to 4 over 4 seconds.
std::vector<AnimSetCurve> BoxCurves(float maxLength = 4)
{
    // With the default length, time t gives a box from -t to t on each axis, for example 0.5 at
    // time 0.5. Only the last key of the maximum curve moves with maxLength, so a value of 3
    // leaves the minimum curve ending at 4 and the two lengths unequal.
    return {{"BoundingBoxMin", Vec3Curve({{0, {0, 0, 0}}, {4, {-4, -4, -4}}})},
            {"BoundingBoxMax", Vec3Curve({{0, {0, 0, 0}}, {maxLength, {4, 4, 4}}})}};
}

// Adds animation sets and animated models to the model fixture and owns both, so tests work with
// plain pointers that stay valid until TearDown.
class AnimatedModelTest : public ModelTest
{
protected:
    // The order matters: the objects were built on raw pointers to the sets and models, so they go
    // first, then the sets, then the object manager, and last what the base fixture holds.
    void TearDown() override
    {
        objects.clear();
        sets.clear();
        VeObjectManager::ShutDown();
        ModelTest::TearDown();
    }

    // Writes the curves to a file in the test directory and loads them back through the real
    // reader. A second call with the same name overwrites the file, so tests that want several
    // files pass their own names. If loading fails the test is marked as failed, and null is
    // returned and passed on to the caller.
    VeAnimationSet* LoadSet(const std::vector<AnimSetCurve>& curves, const std::string& name = "anim.vea")
    {
        EXPECT_TRUE(AnimSetBuilder::Write(dir / name, AnimSetBuilder::Packed(curves)));
        VeAnimationSet* set = VeAnimationSet::CreateFromFile((dir / name).c_str());
        EXPECT_NE(set, nullptr);
        if (set)
            sets.emplace_back(set);
        return set;
    }

    // The model and the set may both be null. The vector holds owning pointers, so adding further
    // objects does not move earlier ones and the returned pointer stays good.
    VeAnimatedModel* Make(VeModel* model, VeAnimationSet* set, const std::string& name = "m")
    {
        objects.emplace_back(new VeAnimatedModel(name.c_str(), model, set));
        return objects.back().get();
    }

    // Declared before the objects, so that even plain member destruction, which runs in reverse
    // order, would destroy the objects before the sets they use.
    std::vector<std::unique_ptr<VeAnimationSet>> sets;
    std::vector<std::unique_ptr<VeAnimatedModel>> objects;
};

} // namespace

// Follows one object through several times to pin down three rules: the time wraps at the length
// of the set, a curve that ends earlier holds its last value, and a repeated update at the same
// time does no new evaluation.
TEST_F(AnimatedModelTest, UpdatesEvaluateOnceAtTheWrappedTime)
{
    VeModel* model = Load(BoxedModel());
    ASSERT_NE(model, nullptr);
    // The set is 4 seconds long; the box curves end at 1.
    VeAnimationSet* set = LoadSet({{"BoundingBoxMin", Vec3Curve({{0, {0, 0, 0}}, {1, {-1, -1, -1}}})},
                                   {"BoundingBoxMax", Vec3Curve({{0, {0, 0, 0}}, {1, {1, 1, 1}}})},
                                   {"Length", FloatCurveStream({{0, 0}, {4, 0}})}});
    VeAnimatedModel* object = Make(model, set);
    EXPECT_EQ(object->GetObjectType(), VE_OBJECT_ANIMATED_MODEL);
    // The length comes from the longest curve, here the one named Length, although the object has
    // no other use for it in this test.
    EXPECT_FLOAT_EQ(object->GetAnimationLength(), 4.0f);
    // Until the first update the box is the model's.
    ExpectBox(*object, VePoint3(-1, -2, -3), VePoint3(1, 2, 3));

    // Halfway between the keys at 0 and 1, so each corner lies at 0.5. The sphere must follow the
    // box: its radius is half the diagonal, 0.5 times the square root of 3.
    EXPECT_TRUE(object->UpdateObject(0.5));
    ExpectBox(*object, VePoint3(-0.5f, -0.5f, -0.5f), VePoint3(0.5f, 0.5f, 0.5f));
    EXPECT_FLOAT_EQ(object->GetBoundingSphere().GetRadius(), 0.5f * std::sqrt(3.0f));
    // 9.5 wraps to 9.5 - 2 * 4 = 1.5, which is past the last box key at 1, so the corners stay at
    // 1. The stored update time is the one passed in, not the wrapped one.
    EXPECT_TRUE(object->UpdateObject(9.5));
    EXPECT_EQ(object->GetLastUpdateTime(), 9.5);
    ExpectBox(*object, VePoint3(-1, -1, -1), VePoint3(1, 1, 1));

    // Keys added at 2 are not seen while the time stays; then 9.5 reads at
    // 1.5, halfway to them.
    const float lo[3] = {-9, -9, -9}, hi[3] = {9, 9, 9};
    // GetCurve hands out the base type, so the cast is needed to reach AddKey. The curve inside
    // the loaded set is changed directly, without telling the object about it.
    static_cast<VeKeyframeCurve*>(set->GetCurve("BoundingBoxMin").get())->AddKey(2, lo);
    static_cast<VeKeyframeCurve*>(set->GetCurve("BoundingBoxMax").get())->AddKey(2, hi);
    EXPECT_TRUE(object->UpdateObject(9.5));
    ExpectBox(*object, VePoint3(-1, -1, -1), VePoint3(1, 1, 1));
    // 5.5 also wraps to 1.5, yet this update must evaluate. The check for a repeated time
    // therefore has to compare the time passed in, not the wrapped time. Between 1 at time 1 and 9
    // at time 2, the halfway value is 5.
    EXPECT_TRUE(object->UpdateObject(5.5));
    ExpectBox(*object, VePoint3(-5, -5, -5), VePoint3(5, 5, 5));

    // A set whose curves all end at 0 evaluates at 0.
    VeAnimationSet* still = LoadSet({{"BoundingBoxMin", Vec3Curve({{0, {-7, -7, -7}}})},
                                     {"BoundingBoxMax", Vec3Curve({{0, {7, 7, 7}}})}},
                                    "still.vea");
    VeAnimatedModel* frozen = Make(model, still, "frozen");
    // With a length of zero there is nothing to wrap by, so the time must not be divided by it.
    // Any time gives the single key's value, here 7.
    EXPECT_FLOAT_EQ(frozen->GetAnimationLength(), 0.0f);
    EXPECT_TRUE(frozen->UpdateObject(3.25));
    ExpectBox(*frozen, VePoint3(-7, -7, -7), VePoint3(7, 7, 7));
}

// Box curves take effect only if the model has a box of its own and both curves are VECTOR3 and
// equally long. Each case breaks one of these conditions and expects the box that was there before
// the update.
TEST_F(AnimatedModelTest, BoxCurvesAndModelBoxes)
{
    VeModel* boxed = Load(BoxedModel(), "boxed.veo2");
    VeModel* unboxed = Load(ModelOneChunk(), "unboxed.veo2");
    ASSERT_TRUE(boxed && unboxed);
    // Unequal lengths: both curves are ignored.
    VeAnimatedModel* uneven = Make(boxed, LoadSet(BoxCurves(3), "uneven.vea"), "uneven");
    // The minimum curve ends at 4 and the maximum at 3. Had they been used, the box at time 1
    // would have a minimum of -1 on each axis instead of (-1, -2, -3).
    uneven->UpdateObject(1.0);
    ExpectBox(*uneven, VePoint3(-1, -2, -3), VePoint3(1, 2, 3));
    // A FLOAT curve is not a box curve.
    VeAnimatedModel* flat = Make(boxed,
                                 LoadSet({{"BoundingBoxMin", FloatCurveStream({{0, 0}, {4, 1}})},
                                          {"BoundingBoxMax", FloatCurveStream({{0, 0}, {4, 1}})}},
                                         "flat.vea"),
                                 "flat");
    flat->UpdateObject(1.0);
    ExpectBox(*flat, VePoint3(-1, -2, -3), VePoint3(1, 2, 3));
    // No box block: the widest box, and the curves are not used.
    VeAnimatedModel* wide = Make(unboxed, LoadSet(BoxCurves(), "wide.vea"), "wide");
    // These curves are well formed and would give a box of 1 each way at this time. Only the lack
    // of a box in the model keeps them out.
    wide->UpdateObject(1.0);
    ExpectBox(*wide, VePoint3(-1e10f, -1e10f, -1e10f), VePoint3(1e10f, 1e10f, 1e10f));
}

// Covers a visibility curve of the wrong type, which is refused and leaves the object visible, and
// then a proper one that hides the object from time 1 on.
TEST_F(AnimatedModelTest, ObjectVisibility)
{
    VeModel* model = Load(BoxedModel());
    ASSERT_NE(model, nullptr);
    {
        // The capture has to start before the object is made, because the curve's type is checked
        // during construction and not in the update.
        LogCapture log;
        VeAnimatedModel* floaty =
            Make(model, LoadSet({{"ObjectVisibility", FloatCurveStream({{0, 0}, {2, 0}})}}, "f.vea"), "floaty");
        EXPECT_EQ(log.Count("Object visibility curve isn't of type BOOL", VE_LOG_ERROR), 1u);
        floaty->UpdateObject(1.0);
        EXPECT_TRUE(floaty->IsVisible());
    }
    std::vector<AnimSetCurve> curves = BoxCurves();
    // A BOOL curve steps rather than blends: the value of a key holds until the next one, so 0.5
    // reads true and 2 reads false. The last key at 4 makes this curve as long as the box curves.
    curves.push_back({"ObjectVisibility", BoolCurve({{0, true}, {1, false}, {4, false}})});
    VeAnimatedModel* object = Make(model, LoadSet(curves, "v.vea"), "blinker");
    EXPECT_TRUE(object->UpdateObject(0.5));
    EXPECT_TRUE(object->IsVisible());
    ExpectBox(*object, VePoint3(-0.5f, -0.5f, -0.5f), VePoint3(0.5f, 0.5f, 0.5f));

    VeObjectManager* manager = VeObjectManager::GetPtr();
    manager->StartDrawTracking();
    EXPECT_TRUE(object->UpdateObject(2.0));
    EXPECT_FALSE(object->IsVisible());
    // At time 2 the box curves would give 2 each way. The box of the last visible update is still
    // there, because an update that finds the object hidden leaves the box alone.
    ExpectBox(*object, VePoint3(-0.5f, -0.5f, -0.5f), VePoint3(0.5f, 0.5f, 0.5f));
    StartCallLog();
    // Drawing a hidden object counts as success. A caller can't tell from the result that nothing
    // was issued.
    EXPECT_TRUE(object->Draw());
    EXPECT_TRUE(object->Draw("Main"));
    EXPECT_EQ(DrawIndexedCalls(), 0u);
    EXPECT_EQ(manager->GetDrawRecords().GetCount(), 0u) << "never made current";
    manager->EndDrawTracking();
}

// A chunk's curve may be shorter than the set and then repeats at its own length. The test also
// covers a chunk whose curve is missing or of the wrong type.
TEST_F(AnimatedModelTest, ChunkVisibility)
{
    ObjectArchiveBuilder b;
    b.AddItem(ModelQuadVB()).AddItem(IBItem("Tris", 2, Shorts({0, 1, 2, 3, 4, 5})));
    b.AddChunk(ModelChunk("A", "colour.vefx", "Tris", 0, 2, {{"Geometry", "Quad"}}));
    // The chunk with the curve sits between two others, so hiding it also shows that the chunk
    // after it, which names no buffers of its own, still draws.
    ChunkRecord mid = ModelChunk("B", "colour.vefx", "", 3, 5, {});
    mid.visibilityCurve = "Mid";
    b.AddChunk(mid);
    b.AddChunk(ModelChunk("C", "colour.vefx", "", 0, 2, {}));
    VeModel* model = Load(b);
    ASSERT_NE(model, nullptr);
    // The set is 4 seconds long; the chunk's curve 1 second: off in its
    // second half.
    VeAnimationSet* set = LoadSet({{"ObjectVisibility", BoolCurve({{0, true}, {4, true}})},
                                   {"Mid", BoolCurve({{0, true}, {0.5f, false}, {1, false}})}});
    VeAnimatedModel* object = Make(model, set);
    // The time wraps by the set's 4 seconds and then by the curve's 1 second. 6.25 becomes 2.25
    // and then 0.25, which is on; 7.5 becomes 3.5 and then 0.5, exactly on the key that turns it
    // off. Were the curve held at its end instead, 2.25 would be off.
    struct Case
    {
        double time;
        bool midVisible;
    } cases[] = {{2.25, true}, {2.75, false}, {6.25, true}, {7.5, false}};
    for (const Case& c : cases)
    {
        object->UpdateObject(c.time);
        StartCallLog();
        EXPECT_TRUE(object->Draw());
        // Each visible chunk costs three draws, one for each pass: 3 * 3 = 9 with the middle chunk
        // and 2 * 3 = 6 without it.
        EXPECT_EQ(DrawIndexedCalls(), c.midVisible ? 9u : 6u) << c.time;
        EXPECT_TRUE(model->chunks[0]->IsVisible());
        EXPECT_EQ(model->chunks[1]->IsVisible(), c.midVisible) << c.time;
        EXPECT_TRUE(model->chunks[2]->IsVisible());
    }

    // A curve of another type and a missing one: errors, and the chunk stays
    // visible.
    for (const char* name : {"Floaty", "Nope"})
    {
        ObjectArchiveBuilder bad;
        bad.AddItem(ModelQuadVB()).AddItem(IBItem("Tris", 2, Shorts({0, 1, 2, 3, 4, 5})));
        ChunkRecord only = ModelChunk("Only", "colour.vefx", "Tris", 0, 2, {{"Geometry", "Quad"}});
        only.visibilityCurve = name;
        bad.AddChunk(only);
        VeModel* badModel = Load(bad, std::string(name) + ".veo2");
        ASSERT_NE(badModel, nullptr);
        LogCapture log;
        // The set holds only the curve Floaty, so the first name finds a FLOAT curve and the
        // second finds nothing. Both errors appear while the object is made.
        VeAnimatedModel* o = Make(badModel, LoadSet({{"Floaty", FloatCurveStream({{0, 0}, {1, 0}})}}, "bad.vea"),
                                  name);
        const std::string expected = std::string(name) == "Nope"
                                         ? "Chunk visibility curve: 'Nope'  not found"
                                         : "Chunk visibility curve: 'Floaty' isn't of type BOOL";
        EXPECT_EQ(log.Count(expected, VE_LOG_ERROR), 1u) << name;
        o->UpdateObject(0.5);
        StartCallLog();
        EXPECT_TRUE(o->Draw());
        EXPECT_EQ(DrawIndexedCalls(), 3u) << name;
    }
}

// Three chunks with two effects check which chunks a technique list selects, what each kind of
// draw returns, and that no object or chunk stays current afterwards.
TEST_F(AnimatedModelTest, DrawsByEffectGroupAndLeaveNothingCurrent)
{
    ObjectArchiveBuilder b;
    b.AddItem(ModelQuadVB()).AddItem(IBItem("Tris", 2, Shorts({0, 1, 2, 3, 4, 5}))).AddItem(ModelTexVB());
    b.AddItem(IBItem("TexTris", 2, Shorts({0, 1, 2, 1, 3, 2}))).AddItem(ModelChecker());
    ChunkRecord t = ModelChunk("Floor", "textured.vefx", "TexTris", 0, 5, {{"Geometry", "TexQuad"}});
    // The textured quad has four vertices and its indices run up to 3, so the last vertex of the
    // range is set to 3.
    t.vbRange[1] = 3;
    t.textures = {{"tDiffuse", "Checker"}};
    b.AddChunk(t);
    b.AddChunk(ModelChunk("Left", "colour.vefx", "Tris", 0, 2, {{"Geometry", "Quad"}}));
    b.AddChunk(ModelChunk("Right", "colour.vefx", "", 3, 5, {}));
    VeModel* model = Load(b);
    ASSERT_NE(model, nullptr);
    VeAnimatedModel* object = Make(model, nullptr, "groups");
    VeObjectManager* manager = VeObjectManager::GetPtr();

    const VeString lit[] = {"Lit"};
    const VeString none[] = {"Shadow"};
    EXPECT_TRUE(object->HasMatchingTechnique(1, lit));
    EXPECT_FALSE(object->HasMatchingTechnique(1, none));
    StartCallLog();
    EXPECT_TRUE(object->Draw(1, lit));
    EXPECT_EQ(DrawIndexedCalls(), 6u) << "the two colour chunks, three passes each";
    StartCallLog();
    // A list that matches no effect draws nothing and still returns true. A single unknown name,
    // as in Draw("Missing") below, returns false.
    EXPECT_TRUE(object->Draw(1, none));
    EXPECT_EQ(DrawIndexedCalls(), 0u);

    // Every draw, a failing one too, ends with nothing current.
    manager->StartDrawTracking();
    struct DrawCase
    {
        const char* name;
        std::function<bool()> draw;
        bool result;
    };
    // The lambdas capture by reference and run only in the loop below, while object and lit are
    // still in scope. WarmGPUCache returns nothing, so its lambda supplies the true.
    const DrawCase draws[] = {
        {"Draw()", [&] { return object->Draw(); }, true},
        {"Draw(Main)", [&] { return object->Draw("Main"); }, true},
        {"Draw(Missing)", [&] { return object->Draw("Missing"); }, false},
        {"Draw(count)", [&] { return object->Draw(1, lit); }, true},
        {"DrawIndexedTessellated", [&] { return object->DrawIndexedTessellated("Missing", 2.0f); }, false},
        {"DrawAuto", [&] { return object->DrawAuto("Missing"); }, false},
        {"DrawAuto(type)", [&] { return object->DrawAuto(4u, "Missing"); }, false},
        {"WarmGPUCache", [&] { object->WarmGPUCache(); return true; }, true},
    };
    for (const DrawCase& c : draws)
    {
        LogCapture log;
        EXPECT_EQ(c.draw(), c.result) << c.name;
        EXPECT_EQ(manager->GetCurrentObject(), nullptr) << c.name;
        EXPECT_EQ(object->GetCurrentChunk(), nullptr) << c.name;
    }
    manager->EndDrawTracking();

    // Two draws of one frame: one record holding both.
    manager->StartDrawTracking();
    EXPECT_TRUE(object->Draw("Main"));
    EXPECT_TRUE(object->Draw("Main"));
    ASSERT_EQ(manager->GetDrawRecords().GetCount(), 1u);
    manager->SetCurrentObject(nullptr);
    const VeObjectManager::DrawRecord& record = manager->GetDrawRecords().Begin().Next()->value;
    // One Draw("Main") issues seven indexed draws, three for each of the two colour chunks and one
    // for the textured chunk. The second draw must add to the same record, giving 14.
    EXPECT_EQ(record.totals[VeObjectManager::DrawRecord::DRAW_INDEXED], 2u * 7u);
    manager->EndDrawTracking();
}

// Making an object without a model is an error in the log but still yields an object that can be
// used. Updates and draws succeed without issuing anything, and the box is the widest one.
TEST_F(AnimatedModelTest, AModelMadeWithoutAModelDrawsNothing)
{
    LogCapture log;
    VeAnimatedModel* object = Make(nullptr, nullptr, "empty");
    EXPECT_EQ(log.Count("Animated model created without a model: empty", VE_LOG_ERROR), 1u);
    EXPECT_EQ(object->GetModel(), nullptr);
    EXPECT_EQ(object->GetSkeleton(), nullptr);
    ExpectBox(*object, VePoint3(-1e10f, -1e10f, -1e10f), VePoint3(1e10f, 1e10f, 1e10f));
    // Started before the first call, so that the single count at the end covers the updates, the
    // draws, the cache warming and the rebuild.
    StartCallLog();
    EXPECT_TRUE(object->UpdateObject(1.0));
    EXPECT_TRUE(object->Draw());
    EXPECT_TRUE(object->Draw("Main"));
    const VeString lit[] = {"Lit"};
    EXPECT_TRUE(object->Draw(1, lit));
    EXPECT_FALSE(object->HasMatchingTechnique(1, lit));
    object->WarmGPUCache();
    object->ReleaseModelState();
    object->RebuildModelState();
    EXPECT_EQ(DrawIndexedCalls(), 0u);
}

// The object manager: models and sets cached by full path, reloads by file
// time.
class ObjectManagerModelTest : public AnimatedModelTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first because Initialize registers the object manager with the
        // effect manager. The search path lets tests pass bare file names such as model.veo2.
        AnimatedModelTest::SetUp();
        manager = VeObjectManager::GetPtr();
        manager->Initialize();
        manager->AddSearchPath((dir.Path() + "/").c_str());
    }
    // Writes the model and the set under the test directory with a fixed
    // file time.
    void WriteFiles(const ObjectArchiveBuilder& model, const std::vector<AnimSetCurve>& curves)
    {
        // Writing a file gives it the current time, so the fixed times must be set after both
        // files are written.
        model.WriteZip(dir / "model.veo2");
        ASSERT_TRUE(AnimSetBuilder::Write(dir / "anim.vea", AnimSetBuilder::Packed(curves)));
        SetFileTime(dir / "model.veo2", kTime);
        SetFileTime(dir / "anim.vea", kTime);
    }

    // The common starting time of both files. A test marks a file as changed by setting its time
    // to kTime + 10, which does not depend on the clock or on how fast the test runs.
    static const time_t kTime = 1500000000;
    VeObjectManager* manager = nullptr;
};

TEST_F(ObjectManagerModelTest, CreatesAndCaches)
{
    WriteFiles(BoxedModel(), BoxCurves());
    VeAnimatedModel* first = manager->CreateAnimatedModel("one", "model.veo2", "anim.vea");
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(first->GetAnimationLength(), 4.0f);
    EXPECT_EQ(manager->GetObjectByName("one"), first);
    EXPECT_EQ(manager->GetObjectByName("two"), nullptr);
    // The name is looked up before the files. An existing object is returned as it is, even though
    // neither of the files named here exists.
    EXPECT_EQ(manager->CreateAnimatedModel("one", "other.veo2", "other.vea"), first);

    LogCapture log;
    // A missing animation file is not fatal: the object is made without a set and two warnings are
    // logged, the file's first and then the object's. It shares the model that the first object
    // loaded.
    VeAnimatedModel* second = manager->CreateAnimatedModel("two", "model.veo2", "gone.vea");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetModel(), first->GetModel()) << "one model per archive";
    EXPECT_EQ(second->GetAnimationSet(), nullptr);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.IndexOf("Animation file: gone.vea is missing."), 0);
    EXPECT_EQ(log.IndexOf("Unable to load animations for object named: two"), 1);
    EXPECT_EQ(log.Count("", VE_LOG_WARNING), 2u);

    log.lines.clear();
    // A missing model is fatal, unlike a missing animation file: null comes back and no object is
    // left under that name.
    EXPECT_EQ(manager->CreateAnimatedModel("three", "gone.veo2", ""), nullptr);
    EXPECT_TRUE(log.Has("Object archive file: gone.veo2 is missing.", VE_LOG_ERROR));
    EXPECT_EQ(manager->GetObjectByName("three"), nullptr);
}

// Walks through an unforced reload with nothing changed, a forced one, and one where only the
// animation file is newer. The object must show the new curves without being created again.
TEST_F(ObjectManagerModelTest, ReloadsWhatChanged)
{
    std::vector<AnimSetCurve> curves = BoxCurves();
    curves.push_back({"ObjectVisibility", BoolCurve({{0, true}, {4, true}})});
    WriteFiles(BoxedModel(), curves);
    VeAnimatedModel* object = manager->CreateAnimatedModel("m", "model.veo2", "anim.vea");
    ASSERT_NE(object, nullptr);
    // Kept to show that a reload refills the existing set. Objects hold pointers to it, so
    // replacing the set would leave them pointing at the old one.
    const VeAnimationSet* set = object->GetAnimationSet();
    object->UpdateObject(9.0); // evaluated at 1
    ExpectBox(*object, VePoint3(-1, -1, -1), VePoint3(1, 1, 1));
    {
        LogCapture log;
        manager->ReloadObjects(false);
        EXPECT_EQ(log.Count("Skipping unchanged animation set: "), 1u);
        EXPECT_EQ(log.Count("Skipping unchanged model: "), 1u);
        EXPECT_FALSE(log.Has("Re-loaded"));
        EXPECT_EQ(log.IndexOf("Starting object reload."), 0);
        EXPECT_EQ(log.IndexOf("Object re-load complete."), (int)log.lines.size() - 1);
    }
    {
        LogCapture log;
        manager->ReloadObjects(true);
        EXPECT_EQ(log.Count("Re-loaded animation set: "), 1u);
        EXPECT_EQ(log.Count("Re-loaded model: "), 1u);
        EXPECT_FALSE(log.Has("", VE_LOG_ERROR));
    }
    // The demo time stands still: the rebuild evaluates at the wrapped time.
    ExpectBox(*object, VePoint3(-1, -1, -1), VePoint3(1, 1, 1));
    EXPECT_TRUE(object->IsVisible());

    // New curves in the touched set: hidden from 0.5 on, a box twice as big.
    std::vector<AnimSetCurve> changed = {
        {"BoundingBoxMin", Vec3Curve({{0, {0, 0, 0}}, {4, {-8, -8, -8}}})},
        {"BoundingBoxMax", Vec3Curve({{0, {0, 0, 0}}, {4, {8, 8, 8}}})},
        {"ObjectVisibility", BoolCurve({{0, true}, {0.5f, false}, {4, false}})}};
    ASSERT_TRUE(AnimSetBuilder::Write(dir / "anim.vea", AnimSetBuilder::Packed(changed)));
    SetFileTime(dir / "anim.vea", kTime + 10);
    {
        LogCapture log;
        manager->ReloadObjects(false);
        EXPECT_EQ(log.Count("Re-loaded animation set: "), 1u);
        EXPECT_EQ(log.Count("Skipping unchanged model: "), 1u);
    }
    EXPECT_EQ(object->GetAnimationSet(), set) << "the same set object";
    // No update has run since the reload. The object still stands at time 9, which wraps to 1, and
    // the new curve is off from 0.5 on, so the reload itself must have evaluated it.
    EXPECT_FALSE(object->IsVisible());
    // 4.25 wraps to 0.25: the object is visible again, and the new box is 8 * 0.25 / 4 = 0.5 each
    // way.
    object->UpdateObject(4.25);
    EXPECT_TRUE(object->IsVisible());
    ExpectBox(*object, VePoint3(-0.5f, -0.5f, -0.5f), VePoint3(0.5f, 0.5f, 0.5f));
    object->UpdateObject(5.0);
    EXPECT_FALSE(object->IsVisible());
}

// After a failed reload the object stays alive but draws nothing, and the next unforced reload
// must try the file again.
TEST_F(ObjectManagerModelTest, AFailedModelReloadIsReportedAndRetried)
{
    WriteFiles(BoxedModel(), BoxCurves());
    VeAnimatedModel* object = manager->CreateAnimatedModel("m", "model.veo2", "");
    ASSERT_NE(object, nullptr);
    WriteBytes(dir / "model.veo2", "not a zip archive");
    // The newer time is what makes the unforced reload open the broken file at all.
    SetFileTime(dir / "model.veo2", kTime + 10);
    {
        LogCapture log;
        manager->ReloadObjects(false);
        EXPECT_EQ(log.Count("Failed to reload model from file: ", VE_LOG_ERROR), 1u);
        EXPECT_FALSE(log.Has("Re-loaded model: "));
    }
    StartCallLog();
    EXPECT_TRUE(object->Draw());
    EXPECT_EQ(DrawIndexedCalls(), 0u);

    BoxedModel().WriteZip(dir / "model.veo2");
    // The repaired file gets the same time as the broken one. It is picked up only if the failed
    // attempt did not record that time as loaded; otherwise the file would count as unchanged.
    SetFileTime(dir / "model.veo2", kTime + 10);
    {
        LogCapture log;
        manager->ReloadObjects(false);
        EXPECT_EQ(log.Count("Re-loaded model: "), 1u);
        EXPECT_FALSE(log.Has("", VE_LOG_ERROR));
    }
    StartCallLog();
    EXPECT_TRUE(object->Draw());
    EXPECT_EQ(DrawIndexedCalls(), 3u);
    {
        LogCapture log;
        manager->ReloadObjects(false);
        // The successful load did record the time, so the file now counts as unchanged.
        EXPECT_EQ(log.Count("Skipping unchanged model: "), 1u);
    }
}

// Warming goes object by object, so a model shared by two objects is drawn twice. Afterwards app
// updates must be enabled again and no object left current.
TEST_F(ObjectManagerModelTest, WarmsEveryModelWithAppUpdatesOff)
{
    ObjectArchiveBuilder b = ModelOneChunk();
    b.AddChunk(ModelChunk("Second", "colour.vefx", "", 3, 5, {}));
    WriteFiles(b, BoxCurves());
    ASSERT_NE(manager->CreateAnimatedModel("a", "model.veo2", ""), nullptr);
    ASSERT_NE(manager->CreateAnimatedModel("b", "model.veo2", "anim.vea"), nullptr);
    StartCallLog();
    manager->WarmGPUCaches();
    // Two objects, two chunks each, one technique of three passes.
    EXPECT_EQ(DrawIndexedCalls(), 2u * 2u * 3u);
    EXPECT_TRUE(effects->AreAppUpdatesEnabled());
    EXPECT_EQ(manager->GetCurrentObject(), nullptr);
}

// Checks what Initialize registers with the effect manager, what a second call adds, and that the
// manager can be shut down before or after the effect manager.
TEST_F(ObjectManagerModelTest, InitializeTwiceAndShutDown)
{
    WriteFiles(BoxedModel(), BoxCurves());
    ASSERT_NE(manager->CreateAnimatedModel("m", "model.veo2", "anim.vea"), nullptr);
    // Counts how often the object manager stands in the effect manager's listener list, since a
    // plain search would not reveal a second entry.
    auto entries = [&] {
        size_t n = 0;
        for (VeEffectReloadListener* listener : effects->GetEffectReloadListeners())
            n += listener == manager ? 1 : 0;
        return n;
    };
    EXPECT_EQ(entries(), 1u);
    {
        LogCapture log;
        // A second call is allowed but noisy: it logs six warnings, as many as there are update
        // handler names in the list below, and adds another listener entry.
        manager->Initialize();
        EXPECT_EQ(log.Count("", VE_LOG_WARNING), 6u);
    }
    EXPECT_EQ(entries(), 2u);
    EXPECT_EQ(effects->GetUpdateHandlerFactory("LastFrameBonesInverseTranspose"), manager);
    // Both entries forward the reload; the model's chunks then hold the new
    // effect.
    VeModel* model = manager->LoadModel("model.veo2");
    ASSERT_NE(model, nullptr);
    const VeEffect* old = model->chunks[0]->GetEffect().get();
    // The added newline changes the file's bytes but not the effect, so the chunks can be checked
    // for a new effect object with the same content.
    WriteBytes(dir / "colour.vefx", ColourEffect() + "\n");
    effects->ReloadEffects(true);
    EXPECT_NE(model->chunks[0]->GetEffect().get(), old);
    // Chunks and effect groups each hold the effect. Both must be switched by the reload, or the
    // groups would go on drawing with the old one.
    EXPECT_EQ(model->chunks[0]->GetEffect().get(), model->effectGroups.GetFirst()->value.effect.get());

    VeObjectManager::ShutDown();
    manager = nullptr;
    EXPECT_EQ(entries(), 0u);
    // The effect manager outlives the object manager here, so no name may still lead to a factory
    // that is gone.
    for (const char* name : {"Bones", "Bones4x3", "BonesInverseTranspose", "LastFrameBones", "LastFrameBones4x3",
                             "LastFrameBonesInverseTranspose"})
        EXPECT_EQ(effects->GetUpdateHandlerFactory(name), nullptr) << name;
    // No freed manager is reached.
    effects->ReloadEffects(true);

    // Shut down after the effect manager: none is made for it.
    VeObjectManager::GetPtr()->Initialize();
    VeEffectManager::ShutDown();
    // TearDown calls this once more after the test, so ShutDown must also cope with there being no
    // object manager.
    VeObjectManager::ShutDown();
    EXPECT_FALSE(VeEffectManager::HasInstance());
}
