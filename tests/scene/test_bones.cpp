// Bone animators, the animated model's bone matrices and the bone
// app-updates: matrices checked against values composed here from the
// transforms, the hierarchy and the inverse binds; app-updates run while the
// animated model draws a fixture model on the headless Direct3D 10 device.
#include "EffectManager/VeUpdateHandlerFactory.h"
#include "scene/VeAnimatedModel.h"
#include "scene/VeAnimationSet.h"
#include "scene/VeBoneAnimator.h"
#include "scene/VeKeyframeCurve.h"
#include "scene/VeObjectManager.h"
#include "scene/VeObjectUpdateHandler.h"
#include "tests/scene/curve_test_support.h"
#include "tests/scene/model_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace velko_test;

namespace
{

// Checks bone animation from single curves up to drawn pixels. Helpers build keyframe curves and
// matrices, and the first tests feed them to bone animators directly. The later ones load skinned
// models made by SkinnedModel with shaders written by SkinEffect, update an animated model to a
// time and compare its bone arrays with products composed here. A recording update handler lets
// tests read the bytes a model writes for an app-update during a draw. The order is the same
// throughout: fill the set, make the object, update it, then draw or read its bones.
typedef VeCountedPtr<VeAnimationCurve> CurvePtr;


// Each key is a time and three floats, so {{0, {1, 2, 3}}} is a constant curve of length 0.
CurvePtr Vec3(const std::vector<std::pair<float, std::vector<float>>>& keys)
{
    return CountedCurve(VeAnimationCurve::VECTOR3, keys);
}

// Quaternion keys given as (x, y, z, w), stored as the engine's quaternion.
CurvePtr Quat(const std::vector<std::pair<float, VeQuat>>& keys,
              VeKeyframeCurve::InterpolationMode mode = VeKeyframeCurve::LINEAR)
{
    // AddKey takes the address of a value in the curve's own data type, here a VeQuat, so the type
    // given to the constructor and the pointer have to agree.
    VeKeyframeCurve* curve = new VeKeyframeCurve(VeAnimationCurve::QUATERNION, mode);
    for (const auto& key : keys)
        curve->AddKey(key.first, &key.second);
    // The counted pointer takes over the curve; the bare pointer must not be deleted.
    return CurvePtr(curve);
}

// Keys hold whole matrices, for the curve named after the bone alone, without a .translate,
// .rotate or .scale ending.
CurvePtr Matrices(const std::vector<std::pair<float, VeMatrix4>>& keys)
{
    VeKeyframeCurve* curve = new VeKeyframeCurve(VeAnimationCurve::MATRIX);
    for (const auto& key : keys)
        curve->AddKey(key.first, &key.second);
    return CurvePtr(curve);
}

// The defaults are the identity rotation and a scale of 1, the same values a bone takes for a part
// that has no curve.
VeMatrix4 Transform(const VeVector3& t, const VeQuat& r = VeQuat(0, 0, 0, 1), const VeVector3& s = VeVector3(1, 1, 1))
{
    VeMatrix4 m;
    m.MakeTransform(t, r, s);
    return m;
}

VeMatrix4 Translation(float x, float y, float z)
{
    VeMatrix4 m;
    m.MakeTranslation(x, y, z);
    return m;
}

// Compares element by element, so a failure names the row and column. The tolerance is absolute
// and leaves room for float rounding in products and inverses.
void ExpectMatrix(const VeMatrix4& actual, const VeMatrix4& expected, const std::string& what, float tolerance = 1e-4f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.Get(r, c), expected.Get(r, c), tolerance) << what << " (" << r << ", " << c << ")";
}

// Blends the four components and does not normalise the result, as a linear quaternion curve does.
// Half way from no rotation to kTurn this gives z = 0.1913 and w = 0.9619.
VeQuat Lerp(const VeQuat& a, const VeQuat& b, float f)
{
    VeQuat q;
    for (int i = 0; i < 4; ++i)
        q[i] = a[i] + (b[i] - a[i]) * f;
    return q;
}

const VeQuat kTurn(0, 0, 0.38268343f, 0.92387953f); // 45 degrees about z

} // namespace

TEST(BoneAnimator, CurvesAndErrors)
{
    const VeMatrix4 a = Translation(1, 2, 3), b = Translation(5, 2, 3);
    // Each case names the curves in the set and either the expected message or a time and matrix.
    // In the wrapped case the curve is 2 long, so time 5 means 1 and the rotation is half way. A
    // bone curve of the wrong type is an error even when a good translation curve stands beside
    // it. When translation and rotation are both wrong, only the translation is reported.
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, CurvePtr>> curves;
        const char* error; // null: the animator is made
        // Used only when an animator is made, like expected; rows with an error leave it at 0.
        float time;
        VeMatrix4 expected;
    } cases[] = {
        {"the matrix curve wins", {{"bone.Arm", Matrices({{0, a}, {2, b}})}, {"bone.Arm.translate", Vec3({{0, {9, 9, 9}}})}},
         nullptr, 1.0f, Translation(3, 2, 3)},
        {"rotation only, wrapped", {{"bone.Arm.rotate", Quat({{0, VeQuat(0, 0, 0, 1)}, {2, kTurn}})}}, nullptr, 5.0f,
         Transform(VeVector3(0, 0, 0), Lerp(VeQuat(0, 0, 0, 1), kTurn, 0.5f))},
        {"translation and scale, no rotation",
         {{"bone.Arm.translate", Vec3({{0, {1, 2, 3}}})}, {"bone.Arm.scale", Vec3({{0, {2, 3, 4}}})}}, nullptr, 0.5f,
         Transform(VeVector3(1, 2, 3), VeQuat(0, 0, 0, 1), VeVector3(2, 3, 4))},
        {"a length of 0", {{"bone.Arm.translate", Vec3({{0, {4, 0, 0}}})}}, nullptr, 7.0f, Translation(4, 0, 0)},
        {"vector matrix curve",
         {{"bone.Arm", CountedCurve(VeAnimationCurve::VECTOR4, {{0, {1, 2, 3, 4}}})}, {"bone.Arm.translate", Vec3({{0, {1, 1, 1}}})}},
         "Wrong data type for bone curve for bone named: Arm", 0, VeMatrix4::IDENTITY},
        {"translation first",
         {{"bone.Arm.translate", CountedCurve(VeAnimationCurve::FLOAT, {{0, {1}}})},
          {"bone.Arm.rotate", Vec3({{0, {1, 1, 1}}})}},
         "Wrong data type for translation curve for bone named: Arm", 0, VeMatrix4::IDENTITY},
        {"rotation", {{"bone.Arm.rotate", CountedCurve(VeAnimationCurve::VECTOR4, {{0, {0, 0, 0, 1}}})}},
         "Wrong data type for rotation curve for bone named: Arm", 0, VeMatrix4::IDENTITY},
        {"scale", {{"bone.Arm.scale", Quat({{0, VeQuat(0, 0, 0, 1)}})}}, "Wrong data type for scale curve for bone named: Arm",
         0, VeMatrix4::IDENTITY},
        {"nothing", {{"bone.Leg.translate", Vec3({{0, {1, 1, 1}}})}},
         "Unable to create animator for bone named: Arm.  The appropriate curves could not be found.", 0,
         VeMatrix4::IDENTITY},
    };
    for (const Case& c : cases)
    {
        VeAnimationSet set;
        for (const auto& curve : c.curves)
            ASSERT_TRUE(set.AddCurve(curve.first.c_str(), curve.second));
        // Started after the set is filled, so it holds only what making and evaluating the
        // animator logs.
        LogCapture log;
        // Create hands the animator over to the caller and gives null on failure.
        std::unique_ptr<VeBoneAnimator> animator(VeBoneAnimator::Create(set, "Arm"));
        if (c.error)
        {
            EXPECT_EQ(animator, nullptr) << c.name;
            EXPECT_EQ(log.Count(c.error, VE_LOG_ERROR), 1u) << c.name;
            // The first problem ends the creation, so a second message would mean that checking
            // went on.
            EXPECT_EQ(log.lines.size(), 1u) << c.name;
            continue;
        }
        ASSERT_NE(animator, nullptr) << c.name;
        // The text after the check is evaluated only when the check fails, and then lines[0]
        // exists.
        EXPECT_TRUE(log.lines.empty()) << c.name << ": " << log.lines[0].first;
        VeMatrix4 m;
        animator->GetBoneMatrix(m, c.time);
        ExpectMatrix(m, c.expected, c.name);
    }
}

TEST(BoneAnimator, PreviousFrameMatricesAndCuts)
{
    // Linear parts: value minus step times gradient is the value one step
    // earlier on the same segment.
    VeAnimationSet parts;
    // The translation's gradient is (2, 1, 0) per second. At 1.5 the value is (3, 1.5, 0), and a
    // step of 0.25 back gives (2.5, 1.25, 0), the value at 1.25. The scale's x goes the same way
    // from 2.5 to 2.25.
    parts.AddCurve("bone.Arm.translate", Vec3({{0, {0, 0, 0}}, {2, {4, 2, 0}}}));
    parts.AddCurve("bone.Arm.scale", Vec3({{0, {1, 1, 1}}, {2, {3, 1, 1}}}));
    std::unique_ptr<VeBoneAnimator> animator(VeBoneAnimator::Create(parts, "Arm"));
    ASSERT_NE(animator, nullptr);
    VeMatrix4 previous, earlier;
    animator->GetPreviousBoneMatrix(previous, 1.5f, 0.25f);
    animator->GetBoneMatrix(earlier, 1.25f);
    ExpectMatrix(previous, earlier, "parts");

    // A matrix curve of length 2 at 2.5: the gradient at 0.5, on the first
    // segment (the last one climbs four times as fast).
    VeAnimationSet matrix;
    matrix.AddCurve("bone.Arm", Matrices({{0, Translation(0, 0, 0)}, {1, Translation(1, 0, 0)}, {2, Translation(5, 0, 0)}}));
    animator.reset(VeBoneAnimator::Create(matrix, "Arm"));
    ASSERT_NE(animator, nullptr);
    // Time 2.5 wraps to 0.5, where x is 0.5 and the gradient 1, so one step back gives 0.25.
    // Taking the gradient at the unwrapped time would use the last segment's 4 and give -0.5.
    animator->GetPreviousBoneMatrix(previous, 2.5f, 0.25f);
    ExpectMatrix(previous, Translation(0.25f, 0, 0), "matrix");

    // A SLERP rotation: one warning when made, no error when evaluated, and
    // its rotation unmoved one step earlier.
    VeAnimationSet slerp;
    slerp.AddCurve("bone.Arm.translate", Vec3({{0, {0, 0, 0}}, {2, {4, 0, 0}}}));
    slerp.AddCurve("bone.Arm.rotate", Quat({{0, VeQuat(0, 0, 0, 1)}, {2, kTurn}}, VeKeyframeCurve::SLERP));
    {
        LogCapture log;
        animator.reset(VeBoneAnimator::Create(slerp, "Arm"));
        ASSERT_NE(animator, nullptr);
        // The warning comes once, at creation, and names the bone; the next block makes sure it
        // does not come back with each evaluation.
        EXPECT_EQ(log.Count("Arm", VE_LOG_WARNING), 1u);
        EXPECT_EQ(log.lines.size(), 1u);
    }
    {
        LogCapture log;
        VeMatrix4 now;
        animator->GetBoneMatrix(now, 1.0f);
        animator->GetPreviousBoneMatrix(previous, 1.0f, 0.5f);
        EXPECT_TRUE(log.lines.empty()) << log.lines[0].first;
        // Same rotation part, translation one step back.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(previous.Get(r, c), now.Get(r, c), 1e-5f);
        // Element (0, 3) is the x translation. It climbs 2 per second, so it is 2 at time 1 and 1
        // half a second earlier.
        EXPECT_NEAR(previous.Get(0, 3), 1.0f, 1e-5f);
        EXPECT_NEAR(now.Get(0, 3), 2.0f, 1e-5f);
    }

    // Cuts: two keys at one time on the rotation curve, times as given.
    VeAnimationSet cut;
    // This curve has no cut, so the cut has to be found by asking the rotation curve as well.
    cut.AddCurve("bone.Arm.translate", Vec3({{0, {0, 0, 0}}, {4, {1, 0, 0}}}));
    cut.AddCurve("bone.Arm.rotate", Quat({{0, VeQuat(0, 0, 0, 1)}, {2, VeQuat(0, 0, 0, 1)}, {2, kTurn}, {4, kTurn}}));
    animator.reset(VeBoneAnimator::Create(cut, "Arm"));
    ASSERT_NE(animator, nullptr);
    EXPECT_TRUE(animator->HasCutInTimeInterval(1.5f, 2.5f));
    EXPECT_FALSE(animator->HasCutInTimeInterval(2.5f, 3.5f));
    // Wrapped by the length of 4, this interval would be 1.5 to 2.5 and contain the cut. A caller
    // has to pass times already wrapped.
    EXPECT_FALSE(animator->HasCutInTimeInterval(5.5f, 6.5f)) << "not wrapped";
}

namespace
{

// A skinning effect: the bone arrays named by the app-updates given, each
// in a cbuffer indexed by the vertex's BLENDINDICES.
std::string SkinEffect(const std::vector<std::string>& appUpdates, int bones = 4, bool rows = false)
{
    // The vertex layout must match the 16 bytes per vertex that SkinnedVertices writes: three
    // floats and four index bytes.
    std::string text = "Stream Geometry { float3 POSITION, ubyte4 BLENDINDICES }\n"
                       "StreamMap Input { Geometry }\n";
    std::string cbuffer, sum;
    for (size_t i = 0; i < appUpdates.size(); ++i)
    {
        // The parameter has the same name, m0, m1 and so on, in the effect's declaration and in
        // the shader's cbuffer.
        const std::string name = "m" + std::to_string(i);
        if (rows)
        {
            // A bone takes three vectors, the first three rows of its matrix, so four bones make
            // an array of 12. Bone i starts at element 3 * i, and the shader forms one dot product
            // per row and sets w to 1.
            text += "Vector " + name + "[" + std::to_string(3 * bones) + "] <AppUpdate = \"" + appUpdates[i] + "\">\n";
            cbuffer += "float4 " + name + "[" + std::to_string(3 * bones) + "]; ";
            sum += "float4(dot(" + name + "[3 * i], q), dot(" + name + "[3 * i + 1], q), dot(" + name +
                   "[3 * i + 2], q), 1) + ";
        }
        else
        {
            // The 4x4 form takes one array element per bone and is multiplied with the position as
            // a column vector.
            text += "Matrix " + name + "[" + std::to_string(bones) + "] <AppUpdate = \"" + appUpdates[i] + "\">\n";
            cbuffer += "float4x4 " + name + "[" + std::to_string(bones) + "]; ";
            sum += "mul(" + name + "[i], q) + ";
        }
    }
    // Each term in sum ends with a plus sign, which the zero vector closes. Dividing by the number
    // of app-updates gives the mean position, so an effect with one app-update draws exactly where
    // its bone puts the vertex.
    return text + "Technique Main { Pass P {\n"
                  "  StreamMap = Input CullMode = NONE\n"
                  "  VertexShader(HLSL)\n"
                  "    cbuffer Bones { " +
           cbuffer +
           "};\n"
           "    float4 main(float3 p : POSITION, uint4 bone : BLENDINDICES) : SV_Position {\n"
           "      uint i = bone.x; float4 q = float4(p, 1); float4 r = " +
           sum + "float4(0, 0, 0, 0);\n"
           "      return float4(r.xyz / " + std::to_string(appUpdates.size()) +
           ".0, 1); }\n"
           "  EndVertexShader\n"
           "  PixelShader(HLSL) float4 main() : SV_Target { return float4(1, 1, 1, 1); } EndPixelShader\n"
           "} }\n";
}

// Vertices of 16 bytes: a position and four bone indices.
std::string SkinnedVertices(const std::vector<std::array<float, 3>>& positions, uint8_t bone)
{
    std::string bytes;
    for (const auto& p : positions)
    {
        // The position takes 12 bytes and the indices 4. The shader reads only the first index, so
        // the other three stay 0.
        bytes += Floats({p[0], p[1], p[2]});
        // Built from a list of characters, because a C string would end at the first zero byte.
        bytes += std::string({(char)bone, 0, 0, 0});
    }
    return bytes;
}

// The left half of the target as two triangles.
const std::vector<std::array<float, 3>> kLeftHalf = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {0, 1, 0.5f},
                                                     {-1, -1, 0.5f}, {0, 1, 0.5f}, {0, -1, 0.5f}};

// Gives the elements in the matrix's own storage order, the form in which skeleton records keep
// their transforms and SetFromArray reads them back.
std::array<float, 16> Elements(const VeMatrix4& m)
{
    std::array<float, 16> e;
    m.GetAsArray(e.data());
    return e;
}

// One chunk on the effect over the vertices; the skeleton given.
ObjectArchiveBuilder SkinnedModel(const std::string& effect, const std::vector<SkeletonBone>& bones, uint8_t bone = 0,
                                  const std::vector<int32_t>& boneMap = {})
{
    ObjectArchiveBuilder b;
    // All six vertices carry the same index, so the quad moves as a whole with one bone.
    b.AddItem(VBItem("Skin", 16, SkinnedVertices(kLeftHalf, bone)));
    b.AddItem(IBItem("Tris", 2, Shorts({0, 1, 2, 3, 4, 5})));
    ChunkRecord c = ModelChunk("Skinned", effect, "Tris", 0, 5, {{"Geometry", "Skin"}});
    // With a bone map, a vertex index selects a map entry, and that entry names the skeleton's
    // bone. Empty, the index is the bone itself.
    c.boneMap = boneMap;
    b.AddChunk(c);
    b.SetSkeleton(bones);
    return b;
}

// A handler for the test's own app-update name: it has the animated model
// being drawn fill a buffer of the chosen size, as the bone handlers do.
struct RecordingFactory : VeUpdateHandlerFactory
{
    // Runs inside a draw, when the chunk being drawn is set. UpdateBoneVariable needs that chunk
    // and refuses without it.
    struct Handler : VeUpdateHandler
    {
        explicit Handler(RecordingFactory* factory) : factory(factory) {}
        bool Update(void*, uint32_t) override
        {
            // The cast below relies on each object drawn with this app-update being an animated
            // model.
            VeObject* object = VeObjectManager::GetPtr()->GetCurrentObject();
            // Filled with a pattern first, so that bytes the model leaves alone can be told from
            // bytes it writes.
            factory->buffer.assign(factory->size, 0xAB);
            factory->result = static_cast<VeAnimatedModel*>(object)->UpdateBoneVariable(
                factory->buffer.data(), factory->size, factory->lastFrame, factory->inverseTranspose,
                factory->use4x3);
            ++factory->calls;
            // Reports success whatever the model answered, so the draw goes on and the test reads
            // the answer from result.
            return true;
        }
        RecordingFactory* factory;
    };
    VeUpdateHandlerPtr CreateUpdateHandler(const VeString&, VeEffectParameter::ParameterDataType, uint32_t,
                                           const VeAnnotationMap*) override
    {
        // The handler keeps a bare pointer to the factory, so the factory must live as long as
        // handlers may be called.
        return VeUpdateHandlerPtr(new Handler(this));
    }
    float Float(uint32_t matrix, uint32_t element) const
    {
        // A 4x3 matrix takes 48 bytes and a 4x4 matrix 64. Element 3 of 4x3 matrix 2 is thus at
        // byte 2 * 48 + 12 = 108. Copied with memcpy, because the buffer is an array of bytes.
        float f;
        memcpy(&f, buffer.data() + matrix * (use4x3 ? 48 : 64) + element * 4, 4);
        return f;
    }

    // The settings are read at the time of the draw, so a test sets them between making the model
    // and drawing it.
    uint32_t size = 0;
    bool lastFrame = false, inverseTranspose = false, use4x3 = false;
    std::vector<uint8_t> buffer;
    bool result = false;
    int calls = 0;
};

// Owns the sets and animated models of a test and ties the object manager's lifetime to it.
// Pointers from Make and NewSet belong to the fixture and last until TearDown.
class BoneTest : public ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        // The object manager comes after the base fixture's setup, and TearDown undoes both in the
        // opposite order.
        VeObjectManager::GetPtr()->Initialize();
    }
    void TearDown() override
    {
        // Objects go first, since they were given bare pointers to the sets, and both go while the
        // object manager still exists.
        objects.clear();
        sets.clear();
        VeObjectManager::ShutDown();
        ModelTest::TearDown();
    }
    // A null set is allowed and gives an object without animation.
    VeAnimatedModel* Make(VeModel* model, VeAnimationSet* set, const std::string& name = "skinned")
    {
        objects.emplace_back(new VeAnimatedModel(name.c_str(), model, set));
        return objects.back().get();
    }
    VeAnimationSet* NewSet()
    {
        sets.emplace_back(new VeAnimationSet());
        return sets.back().get();
    }

    // Declared before objects, so that by member order too the sets would outlive the objects
    // using them.
    std::vector<std::unique_ptr<VeAnimationSet>> sets;
    std::vector<std::unique_ptr<VeAnimatedModel>> objects;
};

// Root, two children of the root, a grandchild under the second child, each
// with a bind transform of its own.
std::vector<SkeletonBone> FourBones()
{
    // The third field is the parent's name, empty for a root. Parents stand before their children.
    return {{"Root", Elements(Transform(VeVector3(0, 1, 0))), ""},
            {"Left", Elements(Transform(VeVector3(-1, 0, 0), kTurn)), "Root"},
            {"Right", Elements(Transform(VeVector3(1, 0, 0), VeQuat(0, 0, 0, 1), VeVector3(2, 2, 2))), "Root"},
            {"Hand", Elements(Transform(VeVector3(0, -1, 0))), "Right"}};
}

// Linear curves for every bone but "Left", over 5 seconds.
VeAnimationSet* FillFourBoneSet(VeAnimationSet* set)
{
    // All curves end at 5, so times wrap there. Each part is linear over the whole length, which
    // lets ExpectedBones use a single fraction.
    set->AddCurve("bone.Root.translate", Vec3({{0, {0, 0, 0}}, {5, {5, 0, 0}}}));
    set->AddCurve("bone.Right.rotate", Quat({{0, VeQuat(0, 0, 0, 1)}, {5, kTurn}}));
    set->AddCurve("bone.Hand.translate", Vec3({{0, {0, 0, 0}}, {5, {0, 5, 0}}}));
    set->AddCurve("bone.Hand.scale", Vec3({{0, {1, 1, 1}}, {5, {2, 1, 1}}}));
    return set;
}

// The skinning matrices at t, composed here: local transforms down the
// hierarchy, times each bone's inverse bind.
std::vector<VeMatrix4> ExpectedBones(float t)
{
    // t must already lie within 0 to 5, as nothing wraps here. At t = 1 the fraction is 0.2: Root
    // is at x = 1 and Hand at y = 1 with an x scale of 1.2.
    const float f = t / 5.0f;
    // Left has no curve and its local matrix is the identity, not its bind transform.
    const VeMatrix4 local[4] = {Translation(5 * f, 0, 0), VeMatrix4::IDENTITY,
                                Transform(VeVector3(0, 0, 0), Lerp(VeQuat(0, 0, 0, 1), kTurn, f)),
                                Transform(VeVector3(0, 5 * f, 0), VeQuat(0, 0, 0, 1), VeVector3(1 + f, 1, 1))};
    // The parent's matrix stands on the left, so Hand is moved by its own transform first, then by
    // Right's and last by Root's.
    const VeMatrix4 world[4] = {local[0], local[0] * local[1], local[0] * local[2], local[0] * local[2] * local[3]};
    std::vector<VeMatrix4> bones;
    const std::vector<SkeletonBone> skeleton = FourBones();
    for (int i = 0; i < 4; ++i)
    {
        VeMatrix4 bind;
        bind.SetFromArray(skeleton[i].transform.data());
        // The bind transform is used as it stands, without its parents' transforms, so each one
        // already leads from the bone to the model.
        bones.push_back(world[i] * bind.Inverse());
    }
    return bones;
}

void ExpectBones(const VeArray<VeMatrix4>* actual, const std::vector<VeMatrix4>& expected, const std::string& what)
{
    // An ASSERT in a helper ends only the helper; the calling test goes on with its next check.
    ASSERT_NE(actual, nullptr) << what;
    ASSERT_EQ(actual->GetCount(), expected.size()) << what;
    for (uint32_t i = 0; i < expected.size(); ++i)
        ExpectMatrix((*actual)[i], expected[i], what + " bone " + std::to_string(i), 2e-4f);
}

} // namespace

TEST_F(BoneTest, UpdateBonesComposesAndReusesLastFrameBones)
{
    // Two effects that differ in the app-updates they ask for, because the model fills only the
    // bone arrays its effect needs.
    WriteBytes(dir / "plain.vefx", SkinEffect({"Bones"}));
    WriteBytes(dir / "last.vefx", SkinEffect({"Bones", "LastFrameBones", "BonesInverseTranspose",
                                              "LastFrameBonesInverseTranspose"}));
    VeModel* plain = Load(SkinnedModel("plain.vefx", FourBones()), "plain.veo2");
    VeModel* last = Load(SkinnedModel("last.vefx", FourBones()), "last.veo2");
    ASSERT_TRUE(plain && last);
    VeAnimationSet* set = FillFourBoneSet(NewSet());

    VeAnimatedModel* simple = Make(plain, set, "simple");
    simple->UpdateObject(2.0);
    ExpectBones(simple->GetCurrentBones(), ExpectedBones(2.0f), "current");
    EXPECT_TRUE(simple->GetCurrentBonesInverseTranspose()->IsEmpty()) << "not asked for";
    // No last-frame array either, since plain.vefx asks for Bones alone.
    EXPECT_TRUE(simple->GetLastFrameBones()->IsEmpty());

    VeAnimatedModel* object = Make(last, set, "motion");
    // Runs two updates in a row and checks the last-frame bones after the second. lastTime is the
    // wrapped time whose pose they should show.
    auto expectLast = [&](double previous, double now, float lastTime, const std::string& what) {
        object->UpdateObject(previous);
        object->UpdateObject(now);
        ExpectBones(object->GetLastFrameBones(), ExpectedBones(lastTime), what);
    };
    object->UpdateObject(1.0);
    ExpectBones(object->GetCurrentBones(), ExpectedBones(1.0f), "current");
    std::vector<VeMatrix4> inverseTransposed;
    // The form for normals: with scales in the hierarchy, as on Hand, it differs from the bone
    // matrix itself.
    for (const VeMatrix4& m : ExpectedBones(1.0f))
        inverseTransposed.push_back(m.Inverse().Transpose());
    ExpectBones(object->GetCurrentBonesInverseTranspose(), inverseTransposed, "inverse transposed");
    // Reused: the previous update's world-space bones.
    expectLast(1.0, 1.02, 1.0f, "1.00 then 1.02");
    // Both times wrap, to 1.00 and 1.02, and still rise, so the earlier bones remain usable.
    expectLast(6.0, 6.02, 1.0f, "6.00 then 6.02, wrapped");
    // Recomputed one 1/30 step back after the wrap.
    expectLast(4.9, 5.1, 0.1f - 1.0f / 30.0f, "0.1 after 4.9");
    // The inverse transposed array has to follow the recomputed bones and not those of the update
    // at 4.9.
    std::vector<VeMatrix4> lastInverse;
    for (const VeMatrix4& m : ExpectedBones(0.1f - 1.0f / 30.0f))
        lastInverse.push_back(m.Inverse().Transpose());
    ExpectBones(object->GetLastFrameBonesInverseTranspose(), lastInverse, "last inverse transposed");
}

TEST_F(BoneTest, HiddenUpdatesAndCutsRecomputeLastFrameBones)
{
    WriteBytes(dir / "last.vefx", SkinEffect({"Bones", "LastFrameBones"}));
    VeModel* model = Load(SkinnedModel("last.vefx", FourBones()));
    ASSERT_NE(model, nullptr);
    VeAnimationSet* set = FillFourBoneSet(NewSet());
    // Hidden from 1.1 to 1.3.
    VeKeyframeCurve* visibility = new VeKeyframeCurve(VeAnimationCurve::BOOL);
    // A BOOL key is one byte, so the addresses passed to AddKey point to single bytes.
    const uint8_t on = 1, off = 0;
    visibility->AddKey(0, &on);
    visibility->AddKey(1.1f, &off);
    visibility->AddKey(1.3f, &on);
    // Keeps this curve at length 5 like the others. The value holds from one key to the next, so
    // the object is visible at 1.0 and 1.4 and hidden at 1.2.
    visibility->AddKey(5, &on);
    set->AddCurve("ObjectVisibility", CurvePtr(visibility));
    VeAnimatedModel* object = Make(model, set);
    object->UpdateObject(1.0);
    object->UpdateObject(1.2);
    EXPECT_FALSE(object->IsVisible());
    object->UpdateObject(1.4);
    // The step is |1.4 - 1.2|.
    ExpectBones(object->GetLastFrameBones(), ExpectedBones(1.2f), "after a hidden update");

    // A cut on the root's curve between two updates 0.1 apart.
    VeAnimationSet* cut = NewSet();
    // x jumps from 2 to 7 at time 2 and climbs by 1 per second on both sides.
    cut->AddCurve("bone.Root.translate", Vec3({{0, {0, 0, 0}}, {2, {2, 0, 0}}, {2, {7, 0, 0}}, {5, {10, 0, 0}}}));
    VeAnimatedModel* cutting = Make(model, cut, "cutting");
    cutting->UpdateObject(1.95);
    cutting->UpdateObject(2.05);
    // Recomputed one step of 0.1 back from 2.05 on the segment after the cut.
    const VeArray<VeMatrix4>* lastBones = cutting->GetLastFrameBones();
    ASSERT_NE(lastBones, nullptr);
    VeMatrix4 bind;
    bind.SetFromArray(FourBones()[0].transform.data());
    // At 2.05 x is 7.05, and 0.1 earlier on the same segment it is 6.95. The bones of the previous
    // update, at x = 1.95, would show as a long streak of motion across the cut.
    ExpectMatrix((*lastBones)[0], Translation(7 + 0.05f - 0.1f, 0, 0) * bind.Inverse(), "after a cut", 2e-4f);
}

TEST_F(BoneTest, BoneVariables)
{
    // 30 root bones, bone i translated by (i, 0, 0).
    std::vector<SkeletonBone> thirty;
    // An empty parent makes each bone a root and the bind matrices are identities, so the skinning
    // matrix of bone i is just its translation.
    for (int i = 0; i < 30; ++i)
        thirty.push_back({"b" + std::to_string(i), Elements(VeMatrix4::IDENTITY), ""});
    RecordingFactory factory;
    // Registered before the models load, because handlers are asked for while their effect is
    // built.
    effects->RegisterUpdateHandlerFactory("TestBones", &factory);
    // The effect declares a single matrix, but the sizes tested below are those of the factory's
    // buffer and independent of it.
    WriteBytes(dir / "record.vefx", SkinEffect({"TestBones"}, 1));
    VeModel* model = Load(SkinnedModel("record.vefx", thirty), "thirty.veo2");
    // Three entries, so slots 0, 1 and 2 should receive bones 5, 2 and 9. The next model's entry
    // 40 names no bone among the 30.
    VeModel* mapped = Load(SkinnedModel("record.vefx", thirty, 0, {5, 2, 9}), "mapped.veo2");
    VeModel* wild = Load(SkinnedModel("record.vefx", thirty, 0, {3, 40}), "wild.veo2");
    ASSERT_TRUE(model && mapped && wild);
    VeAnimationSet* set = NewSet();
    for (int i = 0; i < 30; ++i)
        set->AddCurve(("bone.b" + std::to_string(i) + ".translate").c_str(), Vec3({{0, {(float)i, 0, 0}}}));

    // Sizes are in bytes. 1440 is 30 matrices of 48, and 960 is 20 of them, a shortage the 4x3
    // form accepts without a bone map. 1000 is no multiple of 48. The map of three needs 192 bytes
    // in the 4x4 form, so 128 is refused. Slots without a bone, as with no set or map entry 40,
    // receive the identity.
    struct Case
    {
        const char* name;
        VeModel* model;
        bool withSet;
        uint32_t size;
        bool use4x3;
        bool result;
        std::vector<float> translations; // expected x translation of each matrix written
        const char* message;             // logged once, or null for nothing
    } cases[] = {
        {"no set", model, false, 128, false, true, {0, 0}, "Object: noset handling bone app-update has no bones"},
        {"4x3 all", model, true, 1440, true, true, std::vector<float>(30), nullptr},
        {"4x3 inappropriate", model, true, 1000, true, false, {},
         "Buffer for bone app-update has inappropriate size! (Not a multiple of matrix size)"},
        {"4x3 first 20", model, true, 960, true, true, std::vector<float>(20), nullptr},
        {"bone map", mapped, true, 192, false, true, {5, 2, 9}, nullptr},
        {"bone map too small", mapped, true, 128, false, false, {}, "Buffer for bone app-update is too small!!"},
        {"bone map outside", wild, true, 128, false, true, {3, 0}, "bone map entry 40"},
    };
    // The two long rows are created with zeros for their count alone; here they get 0, 1, 2 and so
    // on, as bone k lies at x = k.
    for (auto& c : cases)
        if (c.translations.size() >= 20)
            for (size_t k = 0; k < c.translations.size(); ++k)
                c.translations[k] = (float)k;
    int made = 0;
    for (const Case& c : cases)
    {
        // The message for the first case contains the object's name, so that object has to be
        // called noset.
        VeAnimatedModel* object = Make(c.model, c.withSet ? set : nullptr,
                                       c.withSet ? "object" + std::to_string(made++) : std::string("noset"));
        // The bones are computed by the update; drawing only copies them into the buffer.
        object->UpdateObject(0.5);
        factory.size = c.size;
        factory.use4x3 = c.use4x3;
        LogCapture log;
        factory.calls = 0;
        EXPECT_TRUE(object->Draw()) << c.name;
        // Drawn a second time to see which messages repeat.
        EXPECT_TRUE(object->Draw()) << c.name << ", drawn again";
        ASSERT_EQ(factory.calls, 2) << c.name;
        EXPECT_EQ(factory.result, c.result) << c.name;
        if (c.message)
            EXPECT_EQ(log.Count(c.message), c.result ? 1u : 2u) << c.name;
        else
            EXPECT_TRUE(log.lines.empty()) << c.name << ": " << log.lines[0].first;
        if (!c.result)
        {
            // The size is checked before anything is written, so a refusal leaves no half-filled
            // buffer.
            EXPECT_EQ(factory.buffer, std::vector<uint8_t>(c.size, 0xAB)) << c.name << ": left as it was";
            continue;
        }
        for (size_t k = 0; k < c.translations.size(); ++k)
        {
            // The translation: element 3 of the first row, or element 12 in
            // storage order; the first element is 1 in both layouts.
            EXPECT_FLOAT_EQ(factory.Float(k, c.use4x3 ? 3 : 12), c.translations[k]) << c.name << " matrix " << k;
            EXPECT_FLOAT_EQ(factory.Float(k, 0), 1.0f) << c.name << " matrix " << k;
        }
        const size_t written = c.translations.size() * (c.use4x3 ? 48 : 64);
        for (size_t byte = written; byte < c.size; ++byte)
            ASSERT_EQ(factory.buffer[byte], 0xAB) << c.name << ": bytes past the matrices stay";
    }

    // No chunk is being drawn.
    LogCapture log;
    uint8_t buffer[64];
    // Between draws there is no current chunk, and so no bone map to choose matrices by; the call
    // is refused even though the buffer has room for a matrix.
    EXPECT_FALSE(objects.back()->UpdateBoneVariable(buffer, sizeof(buffer), false, false, false));
    EXPECT_TRUE(log.Has("Tried to handle app-update with no chunk set!", VE_LOG_ERROR));
    // The factory is a local variable, so it must be unregistered before the test returns.
    effects->UnregisterUpdateHandlerFactory(&factory);
}

TEST_F(BoneTest, HandlersCheckTheirParameters)
{
    VeObjectManager* manager = VeObjectManager::GetPtr();
    // The 4x3 names need VECTOR and an array size that is a multiple of 3 and not 0, so 222, room
    // for 74 bones, is accepted. The other names need MATRIX.
    struct Case
    {
        const char* name;
        VeEffectParameter::ParameterDataType type;
        uint32_t arraySize;
        bool accepted;
    } cases[] = {
        {"Bones4x3", VeEffectParameter::VECTOR, 0, false},   {"Bones4x3", VeEffectParameter::VECTOR, 2, false},
        {"Bones4x3", VeEffectParameter::VECTOR, 4, false},   {"LastFrameBones4x3", VeEffectParameter::MATRIX, 3, false},
        {"Bones4x3", VeEffectParameter::VECTOR, 3, true},    {"Bones4x3", VeEffectParameter::VECTOR, 6, true},
        {"LastFrameBones4x3", VeEffectParameter::VECTOR, 222, true},
        {"Bones", VeEffectParameter::VECTOR, 4, false},      {"BonesInverseTranspose", VeEffectParameter::FLOAT, 1, false},
        {"Bones", VeEffectParameter::MATRIX, 4, true},       {"LastFrameBonesInverseTranspose", VeEffectParameter::MATRIX, 1, true},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        VeUpdateHandlerPtr handler = manager->CreateUpdateHandler(c.name, c.type, c.arraySize, nullptr);
        EXPECT_EQ(handler.IsValid(), c.accepted) << c.name << " " << c.arraySize;
        // The two families of names have different messages, chosen here by the 4x3 in the name.
        const char* message = std::string(c.name).find("4x3") != std::string::npos
                                  ? "Bones4x3 app-update variable must be a vec4 array whose size is a multiple of 3"
                                  : "Bones app-update variables must be matrix-typed.";
        EXPECT_EQ(log.Count(message, VE_LOG_ERROR), c.accepted ? 0u : 1u) << c.name << " " << c.arraySize;
    }
    // One handler per name, of the name's kind.
    VeUpdateHandlerPtr a = manager->CreateUpdateHandler("LastFrameBones4x3", VeEffectParameter::VECTOR, 3, nullptr);
    VeUpdateHandlerPtr b = manager->CreateUpdateHandler("LastFrameBones4x3", VeEffectParameter::VECTOR, 6, nullptr);
    // Parameters of different array sizes share the handler, so it cannot hold anything that
    // belongs to one parameter.
    EXPECT_EQ(a.get(), b.get());
    VeObjectUpdateHandler* handler = static_cast<VeObjectUpdateHandler*>(a.get());
    EXPECT_EQ(handler->GetKind(), VeObjectUpdateHandler::LAST_FRAME_BONES_4X3);
    EXPECT_TRUE(handler->Is4x3());

    // At effect build, as the effect author meets it.
    {
        LogCapture log;
        // Two rows: not a whole bone.
        std::string text = SkinEffect({"Bones4x3"}, 1, true);
        // With one bone the array size is the single digit 3, so replacing one character is
        // enough. Both the effect's declaration and the cbuffer's are changed, to keep them equal.
        for (const char* declaration : {"Vector m0[", "float4 m0["})
            text.replace(text.find(declaration) + strlen(declaration), 1, "2");
        WriteBytes(dir / "rows2.vefx", text);
        effects->LoadEffect("rows2.vefx");
        EXPECT_EQ(log.Count("Bones4x3 app-update variable must be a vec4 array whose size is a multiple of 3",
                            VE_LOG_ERROR),
                  1u);
        // The refused app-update is an error in the log, but the effect file itself still counts
        // as valid.
        EXPECT_FALSE(log.Has("Invalid effect file"));
    }
    // Outside any draw.
    WriteBytes(dir / "bones.vefx", SkinEffect({"Bones"}, 1));
    VeModel* model = Load(SkinnedModel("bones.vefx", FourBones()));
    ASSERT_NE(model, nullptr);
    LogCapture log;
    // Drawing the chunk directly bypasses the animated model, which would otherwise be the
    // manager's current object. The handler logs an error and the draw still succeeds.
    EXPECT_TRUE(model->chunks[0]->Draw());
    EXPECT_TRUE(log.Has("Unable to handle object-related app-update.  No object is set in the object manager.",
                        VE_LOG_ERROR));
}

TEST_F(BoneTest, SkinnedQuadMovesWithItsBone)
{
    // Bone 0 stands still, bone 1 moves the quad one half to the right
    // over a second.
    const std::vector<SkeletonBone> bones = {{"Still", Elements(VeMatrix4::IDENTITY), ""},
                                             {"Mover", Elements(VeMatrix4::IDENTITY), ""}};
    VeAnimationSet* set = NewSet();
    // Two equal keys give this curve the same length of 1 as the moving one.
    set->AddCurve("bone.Still.translate", Vec3({{0, {0, 0, 0}}, {1, {0, 0, 0}}}));
    // x equals the time. Clip space is 2 wide, so a shift of 1 is half the target.
    set->AddCurve("bone.Mover.translate", Vec3({{0, {0, 0, 0}}, {1, {1, 0, 0}}}));
    WriteBytes(dir / "matrices.vefx", SkinEffect({"Bones"}, 2));
    WriteBytes(dir / "rows.vefx", SkinEffect({"Bones4x3"}, 2, true));
    // The quad's vertices name bone 1 directly in the first two cases. In the last they name index
    // 0 and the map leads to bone 1; if the map were ignored, the quad would follow the still bone
    // and not move.
    struct Case
    {
        const char* name;
        ObjectArchiveBuilder archive;
    } cases[] = {
        {"Bones", SkinnedModel("matrices.vefx", bones, 1)},
        {"Bones4x3", SkinnedModel("rows.vefx", bones, 1)},
        {"bone map", SkinnedModel("matrices.vefx", bones, 0, {1})},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        // A new archive name for each case keeps the models apart.
        VeModel* model = Load(c.archive, "quad" + std::to_string(n++) + ".veo2");
        ASSERT_NE(model, nullptr) << c.name;
        VeAnimatedModel* object = Make(model, set, c.name);
        Target target(manager, Device());
        // The second time stops just short of the curves' length of 1, beyond which it would wrap
        // to the start. At 0.99 the quad covers x from -0.01 to 0.99.
        for (double time : {0.0, 0.99})
        {
            object->UpdateObject(time);
            // Without this the white quad of the first time would still cover the left half at the
            // second.
            target.Clear();
            LogCapture log;
            EXPECT_TRUE(object->Draw()) << c.name;
            EXPECT_FALSE(log.Has("", VE_LOG_ERROR)) << c.name << ": " << log.lines[0].first;
            const bool left = time == 0.0;
            // The column at 16 lies in the left half and the one at 48 in the right. Checking both
            // shows that the quad has moved and not merely grown or vanished.
            EXPECT_EQ(target.Pixel(16, 32)[0], left ? 255 : 0) << c.name << " at " << time;
            EXPECT_EQ(target.Pixel(48, 32)[0], left ? 0 : 255) << c.name << " at " << time;
        }
    }
}
