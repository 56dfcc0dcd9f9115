// Scene objects: their bounding volumes, properties and frustum test, and
// the object manager's current object, its lifetime and shut-down.
#include "scene/VeObject.h"
#include "scene/VeObjectManager.h"
#include "tests/graphics/log_capture.h"
#include "tests/scene/camera_test_support.h"
#include "tests/scene/object_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include "scene/VeAutoDrawableObject.h"

namespace
{

using velko_test::ExpectNear3;
using velko_test::TestObject;

// Objects are destroyed through a base with a virtual destructor, never
// through the drawing interfaces.
static_assert(!std::is_destructible<VeDrawableObject>::value, "VeDrawableObject must not be deletable");
static_assert(!std::is_destructible<VeAutoDrawableObject>::value, "VeAutoDrawableObject must not be deletable");
// The trait also holds for an inherited virtual destructor, so it does not matter which base
// declares it.
static_assert(std::has_virtual_destructor<VeObject>::value, "VeObject dies through its reload-listener base");

class SceneObjects : public testing::Test
{
protected:
    // The manager is a single shared instance, so it is dropped after each test; otherwise a
    // current object or a tracking run would leak into the next one.
    void TearDown() override { VeObjectManager::ShutDown(); }
};

// The starting sphere is set independently of the starting box. From the first SetBoundingBox on,
// the sphere is derived: its centre is the middle of the box and its radius half the diagonal.
TEST_F(SceneObjects, BoundingVolumesStartApartAndFollowTheBox)
{
    TestObject object("Crate");
    EXPECT_EQ(object.GetName(), VeString("Crate"));
    EXPECT_EQ(object.GetBoundingBox().GetMinCorner(), VePoint3(-0.5f, -0.5f, -0.5f));
    EXPECT_EQ(object.GetBoundingBox().GetMaxCorner(), VePoint3(0.5f, 0.5f, 0.5f));
    // Not the box's own sphere (radius 0.866...).
    EXPECT_EQ(object.GetBoundingSphere().GetCenter(), VePoint3(0, 0, 0));
    EXPECT_EQ(object.GetBoundingSphere().GetRadius(), 1.0f);

    object.SetBoundingBox(VeBoundingBox(VePoint3(0, 0, 0), VePoint3(2, 2, 2)));
    EXPECT_EQ(object.GetBoundingBox().GetMinCorner(), VePoint3(0, 0, 0));
    EXPECT_EQ(object.GetBoundingBox().GetMaxCorner(), VePoint3(2, 2, 2));
    ExpectNear3(object.GetBoundingSphere().GetCenter(), VePoint3(1, 1, 1));
    EXPECT_NEAR(object.GetBoundingSphere().GetRadius(), std::sqrt(3.0f), 1e-6f);

    // A flat, off-centre box.
    object.SetBoundingBox(VeBoundingBox(VePoint3(-4, 1, 3), VePoint3(2, 1, 11)));
    ExpectNear3(object.GetBoundingSphere().GetCenter(), VePoint3(-1, 1, 7));
    // The half extents are 3, 0 and 4, so the radius is sqrt(9 + 0 + 16) = 5; a zero extent is
    // allowed.
    EXPECT_NEAR(object.GetBoundingSphere().GetRadius(), 5.0f, 1e-6f);
}

// Names compare by case and without trimming. Adding one twice keeps both entries, and the list
// stays in the order of adding.
TEST_F(SceneObjects, PropertiesMatchExactly)
{
    struct Case
    {
        std::vector<const char*> added;
        const char* asked;
        bool has;
        uint32_t listed;
    };
    const Case cases[] = {
        {{}, "Glow", false, 0},
        {{"Glow", "Glow"}, "Glow", true, 2},
        {{"Glow", "Shadow"}, "glow", false, 2},
        {{"Glow"}, "Glow ", false, 1},
        {{"Glow"}, "", false, 1},
    };
    for (const Case& c : cases)
    {
        TestObject object("Object");
        for (const char* p : c.added)
            object.AddProperty(p);
        EXPECT_EQ(object.HasProperty(c.asked), c.has) << "'" << c.asked << "'";
        ASSERT_EQ(object.GetProperties().GetCount(), c.listed);
        for (uint32_t i = 0; i < c.listed; ++i)
            EXPECT_EQ(object.GetProperties()[i], VeString(c.added[i]));
    }
}

TEST_F(SceneObjects, FrustumTestRejectsBySphereThenDecidesByBox)
{
    // One plane that matters, x >= limit inside (outward normal -x); the
    // other five far away.
    auto frustum = [](float limit) {
        // The constant is the dot product of the normal with a point on the plane: x = limit with
        // normal -x gives -limit.
        const VePlane planes[6] = {
            VePlane(VeVector3(-1, 0, 0), -limit),  VePlane(VeVector3(1, 0, 0), 100.0f),
            VePlane(VeVector3(0, 1, 0), 100.0f),   VePlane(VeVector3(0, -1, 0), 100.0f),
            VePlane(VeVector3(0, 0, 1), 100.0f),   VePlane(VeVector3(0, 0, -1), 100.0f),
        };
        return VeFrustum(planes);
    };
    // The box (0, 0, 0)-(2, 2, 2); its sphere reaches x = 1 +- 1.732.
    struct Case
    {
        const char* what;
        float limit;
        int sphere;
        bool intersects;
    };
    // The sphere's centre lies limit - 1 outside the plane. Limit 3 gives 2, beyond the radius
    // 1.732, so the sphere is outside. Limit 2.3 gives 1.3, so it straddles, yet the box ends at x
    // = 2 and is outside. Limit -5 gives -6, well inside.
    const Case cases[] = {
        {"sphere outside the plane", 3.0f, VeFrustum::OUTSIDE, false},
        {"sphere straddling, box outside", 2.3f, VeFrustum::STRADDLE, false},
        {"box straddling", 1.0f, VeFrustum::STRADDLE, true},
        {"both inside", -5.0f, VeFrustum::INSIDE, true},
    };
    TestObject object("Object");
    object.SetBoundingBox(VeBoundingBox(VePoint3(0, 0, 0), VePoint3(2, 2, 2)));
    for (const Case& c : cases)
    {
        const VeFrustum f = frustum(c.limit);
        // Checking the sphere's own result shows which step decided: at limit 2.3 only the box
        // test can reject.
        EXPECT_EQ(f.CullSphere(object.GetBoundingSphere()), c.sphere) << c.what;
        EXPECT_EQ(object.IntersectsFrustum(f), c.intersects) << c.what;
    }
}

// The manager keeps a plain pointer to the current object, so an object's destructor has to clear
// it, but only if it is the current one.
TEST_F(SceneObjects, DestroyedObjectIsCurrentNoMore)
{
    VeObjectManager* objects = VeObjectManager::GetPtr();
    EXPECT_EQ(VeObjectManager::GetRef(), objects);
    EXPECT_EQ(objects->GetCurrentObject(), nullptr);

    TestObject other("Other");
    TestObject* doomed = new TestObject("Doomed");
    objects->SetCurrentObject(doomed);
    EXPECT_EQ(objects->GetCurrentObject(), doomed);
    delete doomed;
    EXPECT_EQ(objects->GetCurrentObject(), nullptr);

    // Another object's death leaves the current one.
    objects->SetCurrentObject(&other);
    {
        TestObject passing("Passing");
    }
    EXPECT_EQ(objects->GetCurrentObject(), &other);
    objects->SetCurrentObject(nullptr);

    // Dying while tracked: no record outlives the report of the object.
    TestObject* tracked = new TestObject("Tracked");
    // Tracking starts before the object is made current, so that the object gets a record.
    objects->StartDrawTracking();
    objects->SetCurrentObject(tracked);
    delete tracked;
    EXPECT_EQ(objects->GetCurrentObject(), nullptr);
    // Capture begins after the delete, so the line counted below comes from EndDrawTracking, when
    // the object no longer exists.
    LogCapture log;
    objects->EndDrawTracking();
    EXPECT_EQ(log.Count("Tracked\t: 0:0\t0:0:0"), 1u);
}

// GetPtr creates the manager on demand, so a destructor calling it blindly would bring one to life
// during clean-up.
TEST_F(SceneObjects, ObjectsDyingWithoutAManagerCreateNone)
{
    ASSERT_FALSE(VeObjectManager::HasInstance());
    {
        TestObject object("Alone");
    }
    EXPECT_FALSE(VeObjectManager::HasInstance());
}

// The object outlives the first manager and tracking is still running at shut-down, so neither may
// carry over to the next instance.
TEST_F(SceneObjects, ShutDownForgetsTheManagerAndItsCurrentObject)
{
    TestObject object("Object");
    VeObjectManager* objects = VeObjectManager::GetPtr();
    objects->SetCurrentObject(&object);
    objects->StartDrawTracking();
    VeObjectManager::ShutDown();
    EXPECT_FALSE(VeObjectManager::HasInstance());
    VeObjectManager::ShutDown();  // twice is harmless

    VeObjectManager* fresh = VeObjectManager::GetPtr();
    EXPECT_TRUE(VeObjectManager::HasInstance());
    // The state is compared and not the address, since a new manager may land where the old one
    // was.
    EXPECT_EQ(fresh->GetCurrentObject(), nullptr);
    EXPECT_FALSE(fresh->IsDrawTracking());
    EXPECT_EQ(fresh->GetDrawRecords().GetCount(), 0u);
}

// The name must match "Bones" exactly, case included. Other names get an invalid handler without a
// log line, so a refusal is not treated as an error.
TEST_F(SceneObjects, TheObjectManagerServesOnlyTheBoneNames)
{
    LogCapture log;
    VeObjectManager* objects = VeObjectManager::GetPtr();
    for (const char* name : {"bones", "ViewProjMatrix", ""})
        EXPECT_FALSE(objects->CreateUpdateHandler(name, VeEffectParameter::MATRIX, 4, nullptr).IsValid()) << name;
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(objects->CreateUpdateHandler("Bones", VeEffectParameter::MATRIX, 4, nullptr).IsValid());
}

} // namespace
