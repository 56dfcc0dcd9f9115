// The fly-path camera controller over curves built in code and over a
// fly-path archive made by the fixtures, and controllers whose camera dies.
#include "fixtures/AnimSetBuilder.h"
#include "foundation/file_test_support.h"
#include "scene/VeAnimationSet.h"
#include "scene/VeCamera.h"
#include "scene/VeCameraManager.h"
#include "scene/VeFlypathCameraController.h"
#include "scene/VeKeyframeCurve.h"
#include "tests/graphics/log_capture.h"
#include "tests/scene/camera_test_support.h"
#include "tests/scene/curve_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

using velko_test::CountedCurve;
using velko_test::ExpectNear3;
typedef VeCountedPtr<VeAnimationCurve> CurvePtr;

// A curve of the type with one key per (time, values) pair.

// Position x = time, from 0 to 10.
CurvePtr Ramp(float length = 10)
{
    // Y and z stay at 1 and 2 at every key, so a camera at (t, 1, 2) shows which curve time was
    // evaluated.
    return CountedCurve(VeAnimationCurve::VECTOR3, {{0, {0, 1, 2}}, {length, {length, 1, 2}}});
}

// BOOL keys are built here by hand: AddKey takes the address of a key's value, and a bool is
// handed over as one byte. Keys go in in the order given, so callers list them by rising time.
CurvePtr Bools(std::initializer_list<std::pair<float, bool>> keys)
{
    VeKeyframeCurve* curve = new VeKeyframeCurve(VeAnimationCurve::BOOL);
    for (const auto& key : keys)
    {
        const uint8_t byte = key.second;
        curve->AddKey(key.first, &byte);
    }
    // The raw curve goes straight into a counted pointer, so no test deletes it.
    return CurvePtr(curve);
}

// The slots follow the controller's constructor: 0 position, 1 orientation, 2 field of view, 3
// near plane, 4 far plane, 5 depth-of-field switch, 6 focal length, 7 focus distance, 8 F-stop. A
// slot left alone is a null pointer, which the controller takes as "no such curve" without logging
// an error.
struct Curves
{
    CurvePtr c[9];
    // Can be called repeatedly on one set; the controllers made then share the same curve objects.
    std::unique_ptr<VeFlypathCameraController> Make(bool loop = true) const
    {
        return std::unique_ptr<VeFlypathCameraController>(
            new VeFlypathCameraController(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], loop));
    }
};

// Controllers are locals of the test bodies, so they are destroyed before TearDown shuts the
// manager down and before the member camera goes. The opposite order, camera first, is tried on
// purpose in the last test.
class FlypathController : public testing::Test
{
protected:
    void TearDown() override { VeCameraManager::ShutDown(); }
    VeCamera camera;
};

TEST_F(FlypathController, TimeSpeedAndLoop)
{
    struct Case
    {
        const char* what;
        float speed;
        bool loop;
        double time;
        float x;  // the position curve's x, its time
    };
    // The expected x is time times speed, less the length of 10 when looping and past the end: 12
    // gives 2, and 7 at speed 2 gives 14, then 4. Exactly 10 stays 10 and does not wrap to 0, so
    // the last key can be reached while looping.
    const Case cases[] = {
        {"looping past the end", 1, true, 12, 2},
        {"not looping past the end", 1, false, 12, 10},  // the curve holds its last key
        {"inside the curve", 1, true, 4, 4},
        {"at the end", 1, true, 10, 10},
        {"speed 2", 2, true, 3, 6},
        {"speed 2 past the end", 2, true, 7, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Curves curves;
        curves.c[0] = Ramp();
        std::unique_ptr<VeFlypathCameraController> controller = curves.Make(c.loop);
        EXPECT_EQ(controller->GetFlypathLength(), 10.0f);
        controller->SetAnimationSpeed(c.speed);
        controller->SetCamera(&camera);
        controller->Update(c.time);
        ExpectNear3(camera.GetPosition(), VePoint3(c.x, 1, 2));
    }
}

// At time 5, halfway along the ten-second path, each two-key float curve must give its midpoint,
// such as 50 from 40 and 60. Single-key curves give their key.
TEST_F(FlypathController, EveryCurveReachesTheCamera)
{
    VeQuat turn(VeVector3(0, 1, 0), 0.5f);
    turn.Normalize();
    float q[4];
    // Copies the four components in the quaternion's own memory order, so the test need not know
    // which one comes first. This relies on VeQuat being 16 bytes of floats.
    memcpy(q, &turn, 16);
    Curves curves;
    curves.c[0] = Ramp();
    // Both keys hold the same rotation, so the interpolated result is that rotation at any time
    // and can be compared directly.
    curves.c[1] = CountedCurve(VeAnimationCurve::QUATERNION, {{0, {q[0], q[1], q[2], q[3]}}, {10, {q[0], q[1], q[2], q[3]}}},
                        VeKeyframeCurve::SLERP);
    curves.c[2] = CountedCurve(VeAnimationCurve::FLOAT, {{0, {40}}, {10, {60}}});
    curves.c[3] = CountedCurve(VeAnimationCurve::FLOAT, {{0, {0.5f}}});
    curves.c[4] = CountedCurve(VeAnimationCurve::FLOAT, {{0, {200}}, {10, {400}}});
    // The switch steps on at 4, so at 5 it must read true.
    curves.c[5] = Bools({{0, false}, {4, true}});
    curves.c[6] = CountedCurve(VeAnimationCurve::FLOAT, {{0, {20}}, {10, {30}}});
    curves.c[7] = CountedCurve(VeAnimationCurve::FLOAT, {{0, {7}}});
    curves.c[8] = CountedCurve(VeAnimationCurve::FLOAT, {{0, {2}}, {10, {4}}});
    // Field of view, near and far differ from what the curves give at time 5, so a curve that
    // failed to arrive would show. Aspect ratio has no curve and must survive the update.
    camera.SetFrustum(90, 1.5f, 1, 100);
    std::unique_ptr<VeFlypathCameraController> controller = curves.Make();
    controller->SetCamera(&camera);
    EXPECT_EQ(controller->GetCamera(), &camera);
    LogCapture log;
    controller->Update(5);
    EXPECT_TRUE(log.lines.empty());

    ExpectNear3(camera.GetPosition(), VePoint3(5, 1, 2));
    // A second camera given the same quaternion supplies the expected axes, which avoids writing
    // the camera's axis convention into the test.
    VeCamera expected;
    expected.SetOrientation(turn);
    ExpectNear3(camera.GetDirection(), expected.GetDirection());
    ExpectNear3(camera.GetUpVector(), expected.GetUpVector());
    EXPECT_FLOAT_EQ(camera.GetFOV(), 50);
    EXPECT_FLOAT_EQ(camera.GetAspectRatio(), 1.5f);  // the camera's own
    EXPECT_FLOAT_EQ(camera.GetNearPlaneDistance(), 0.5f);
    EXPECT_FLOAT_EQ(camera.GetFarPlaneDistance(), 300);
    EXPECT_TRUE(camera.IsDOFEnabled());
    EXPECT_FLOAT_EQ(camera.GetFocalLength(), 25);
    EXPECT_FLOAT_EQ(camera.GetFocusDistance(), 7);
    EXPECT_FLOAT_EQ(camera.GetFStop(), 3);
    velko_test::ExpectConsistent(camera);
    EXPECT_EQ(controller->GetPositionCurve().get(), curves.c[0].get());
    EXPECT_EQ(controller->GetOrientationCurve().get(), curves.c[1].get());
}

TEST_F(FlypathController, MissingCamerasCurvesAndLengths)
{
    // No camera: nothing happens.
    Curves ramp;
    ramp.c[0] = Ramp();
    // There is no result to inspect; the test is that Update returns without a camera to write to.
    ramp.Make()->Update(3);

    // No curves: length -1; the frustum is set again from the camera's own
    // values, with no error.
    camera.SetFrustum(-0.5f, 0.25f, -0.25f, 0.5f, 2, 50);
    const velko_test::FrustumValues before = velko_test::GetFrustumValues(camera);
    std::unique_ptr<VeFlypathCameraController> none = Curves().Make();
    // -1 tells "no curves" apart from the length 0 of curves whose single key is at time 0,
    // checked further down.
    EXPECT_EQ(none->GetFlypathLength(), -1.0f);
    EXPECT_FALSE(none->DoesCameraCut(0, 100));
    none->SetCamera(&camera);
    LogCapture log;
    // Make loops by default, so this also shows that a length of -1 does not upset the wrapping of
    // time.
    none->Update(5);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_FLOAT_EQ(camera.GetNearPlaneDistance(), before.nearDistance);
    EXPECT_FLOAT_EQ(camera.GetFarPlaneDistance(), before.farDistance);
    EXPECT_EQ(camera.GetPosition(), VePoint3(0, 0, 0));

    // Single-key curves, looping: length 0 gives the keys at every time.
    Curves single;
    single.c[0] = CountedCurve(VeAnimationCurve::VECTOR3, {{0, {3, 4, 5}}});
    single.c[2] = CountedCurve(VeAnimationCurve::FLOAT, {{0, {70}}});
    std::unique_ptr<VeFlypathCameraController> still = single.Make(true);
    EXPECT_EQ(still->GetFlypathLength(), 0.0f);
    still->SetCamera(&camera);
    // Every time but 0 lies past the end of a path of length 0. Wrapping by that length must be
    // avoided, since a floating-point remainder by zero is not a number. Exact comparison is fine
    // here because nothing is interpolated.
    for (double t : {0.0, 2.5, 1000.0})
    {
        still->Update(t);
        EXPECT_EQ(camera.GetPosition(), VePoint3(3, 4, 5)) << t;
        EXPECT_EQ(camera.GetFOV(), 70.0f) << t;
    }
}

TEST_F(FlypathController, CurvesOfTheWrongTypeAreHeldButNeverEvaluated)
{
    Curves curves;
    float m[16] = {};
    // A matrix key has 16 floats where a position has three, so evaluating this curve into a
    // position cannot work. Its keys go from 0s to 9s, so a value leaking through at time 10 would
    // move the camera.
    curves.c[0] = CountedCurve(VeAnimationCurve::MATRIX, {{0, std::vector<float>(m, m + 16)}, {20, std::vector<float>(16, 9)}});
    curves.c[1] = CountedCurve(VeAnimationCurve::FLOAT, {{0, {1}}, {5, {2}}});
    curves.c[5] = CountedCurve(VeAnimationCurve::FLOAT, {{0, {1}}});
    LogCapture log;
    std::unique_ptr<VeFlypathCameraController> controller = curves.Make();
    // Exactly three: the six empty slots log nothing. It is an ASSERT because the first line is
    // indexed below.
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_TRUE(log.Has("Camera position curve is not vector3-valued!", VE_LOG_ERROR));
    EXPECT_TRUE(log.Has("Camera orientation curve is not quat-valued!", VE_LOG_ERROR));
    EXPECT_TRUE(log.Has("Camera DOF enable curve is not bool-valued!", VE_LOG_ERROR));
    EXPECT_EQ(log.lines[0].first.find("scene/VeFlypathCameraController.cpp("), 0u) << log.lines[0].first;
    // The rejected position curve still counts towards the length: 20 is its last key, while the
    // orientation curve ends at 5.
    EXPECT_EQ(controller->GetFlypathLength(), 20.0f);
    EXPECT_EQ(controller->GetPositionCurve().get(), curves.c[0].get());

    // Away from the origin, so that a position reset to zero would be noticed as well.
    camera.SetPosition(VePoint3(1, 2, 3));
    const VeVector3 direction = camera.GetDirection();
    controller->SetCamera(&camera);
    // Drops the construction errors, so the check after Update shows that they are not repeated
    // with each update.
    log.Clear();
    controller->Update(10);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(camera.GetPosition(), VePoint3(1, 2, 3));
    EXPECT_EQ(camera.GetDirection(), direction);
    EXPECT_FALSE(camera.IsDOFEnabled());

    // The other messages, one per slot.
    Curves wrong;
    // Slots 0 and 1 were covered above. Slot 5 comes again with VECTOR2, having been refused as
    // FLOAT before.
    for (int i = 2; i < 9; ++i)
        wrong.c[i] = CountedCurve(i == 5 ? VeAnimationCurve::VECTOR2 : VeAnimationCurve::INT, {{0, {0, 0}}});
    log.Clear();
    // The controller is discarded at once; only what its constructor logs matters.
    wrong.Make();
    const char* const messages[] = {
        "Camera FOV curve is not float-valued!",          "Camera near plane curve is not float-valued!",
        "Camera far plane curve is not float-valued!",    "Camera DOF enable curve is not bool-valued!",
        "Camera focal length curve is not float-valued!", "Camera focus distance curve is not float-valued!",
        "Camera F-stop curve is not float-valued!",
    };
    ASSERT_EQ(log.lines.size(), 7u);
    // Compared by index, so the errors must come in slot order: line i belongs to slot i + 2.
    for (size_t i = 0; i < 7; ++i)
        EXPECT_NE(log.lines[i].first.find(messages[i]), std::string::npos) << log.lines[i].first;
}

TEST_F(FlypathController, CutsAreFoundAtCurveTimes)
{
    // A cut at time 4: two keys at one time.
    CurvePtr cutPosition = CountedCurve(VeAnimationCurve::VECTOR3, {{0, {0, 0, 0}}, {4, {0, 0, 0}}, {4, {5, 0, 0}}, {8, {5, 0, 0}}});
    const float identity[4] = {1, 0, 0, 0};
    // The braces around two pointers build each key's vector from the range of four floats. The
    // rotation jumps at 6, away from the position's jump at 4, so a time window can hold one cut
    // without the other.
    CurvePtr cutOrientation = CountedCurve(VeAnimationCurve::QUATERNION,
                                    {{0, {identity, identity + 4}}, {6, {identity, identity + 4}},
                                     {6, {0, 1, 0, 0}}, {8, {0, 1, 0, 0}}},
                                    VeKeyframeCurve::SLERP);
    struct Case
    {
        const char* what;
        CurvePtr position, orientation;
        float from, to;
        bool cut;
    };
    // The window 3 to 5 holds only the position's cut and 5 to 7 only the orientation's. Ramp
    // moves steadily and has no doubled key, so the third case depends on the orientation curve
    // alone.
    const Case cases[] = {
        {"no curves", CurvePtr(), CurvePtr(), 0, 10, false},
        {"a cut in the position", cutPosition, CurvePtr(), 3, 5, true},
        {"a cut in the orientation", Ramp(), cutOrientation, 5, 7, true},
        {"before the cuts", cutPosition, cutOrientation, 0, 3, false},
    };
    for (const Case& c : cases)
    {
        Curves curves;
        curves.c[0] = c.position;
        curves.c[1] = c.orientation;
        std::unique_ptr<VeFlypathCameraController> controller = curves.Make();
        controller->SetAnimationSpeed(3);  // curve times: the speed plays no part
        // If the speed of 3 were applied, the window 0 to 3 would become 0 to 9 and take in both
        // cuts, and the last case would fail.
        EXPECT_EQ(controller->DoesCameraCut(c.from, c.to), c.cut) << c.what;
    }
}

TEST_F(FlypathController, AFlyPathArchivePlays)
{
    velko_test::TempDir dir;
    ASSERT_TRUE(velko_test::AnimSetBuilder::Write(dir / "flypath.zip",
                                                  velko_test::AnimSetBuilder::Packed(velko_test::AnimSetBuilder::FlyPath())));
    std::unique_ptr<VeAnimationSet> set(VeAnimationSet::CreateFromFile((dir / "flypath.zip").c_str()));
    ASSERT_TRUE(set);
    // The order must match the slots of Curves, since the loop below fills them by index.
    const char* const names[] = {"vCameraWorldPosition", "qCameraWorldOrientation", "fCameraFieldOfView",
                                 "fCameraNearClipPlane", "fCameraFarClipPlane",     "bCameraDepthOfField",
                                 "fCameraFocalLength",   "fCameraFocusDistance",    "fCameraFStop"};
    Curves curves;
    for (int i = 0; i < 9; ++i)
    {
        curves.c[i] = set->GetCurve(names[i]);
        ASSERT_TRUE(curves.c[i].IsValid()) << names[i];
    }
    // Opened before the controller is made, so the empty log also shows that all nine curves from
    // the archive have the types the constructor expects.
    LogCapture log;
    std::unique_ptr<VeFlypathCameraController> controller = curves.Make();
    controller->SetCamera(&camera);
    controller->Update(15);  // loops to 5
    EXPECT_TRUE(log.lines.empty());
    ExpectNear3(camera.GetPosition(), VePoint3(5, 0, 10));
    EXPECT_FLOAT_EQ(camera.GetFOV(), 52.5f);
    EXPECT_FLOAT_EQ(camera.GetFarPlaneDistance(), 750);
    EXPECT_FLOAT_EQ(camera.GetFocalLength(), 67.5f);
    EXPECT_FLOAT_EQ(camera.GetFStop(), 4.2f);
    EXPECT_FALSE(camera.IsDOFEnabled());  // a step: off until the last key
    velko_test::ExpectConsistent(camera);
}

TEST_F(FlypathController, ACameraThatDiesIsForgotten)
{
    Curves curves;
    curves.c[0] = Ramp();
    std::unique_ptr<VeFlypathCameraController> first = curves.Make(), second = curves.Make();

    // A camera of the script's, deleted under two controllers.
    VeCamera* script = new VeCamera();
    // SetCamera does not take ownership: the test deletes the camera itself, and its death has to
    // reach both controllers.
    first->SetCamera(script);
    second->SetCamera(script);
    delete script;
    EXPECT_EQ(first->GetCamera(), nullptr);
    EXPECT_EQ(second->GetCamera(), nullptr);
    // With a stale pointer this would write into the deleted camera; with null it does nothing.
    first->Update(3);

    // A manager's camera, destroyed; a controller moved to another camera
    // before is not touched.
    VeCameraManager& cameras = VeCameraManager::GetRef();
    VeCamera* doomed = cameras.CreateCamera("Doomed");
    VeCamera* kept = cameras.CreateCamera("Kept");
    first->SetCamera(doomed);
    second->SetCamera(doomed);
    // Moving on must also take the controller off the old camera's list, or destroying that camera
    // would clear the pointer to the new one.
    second->SetCamera(kept);
    cameras.DestroyCamera(doomed);
    EXPECT_EQ(first->GetCamera(), nullptr);
    EXPECT_EQ(second->GetCamera(), kept);
    second->Update(3);
    ExpectNear3(kept->GetPosition(), VePoint3(3, 1, 2));

    // A controller that dies first leaves the camera's list.
    first->SetCamera(kept);
    // If the camera kept this controller on its list, destroying the camera next would reach into
    // a deleted object. The second controller is still on the list and must be cleared as usual.
    first.reset();
    cameras.DestroyCamera(kept);
    EXPECT_EQ(second->GetCamera(), nullptr);
}

} // namespace
