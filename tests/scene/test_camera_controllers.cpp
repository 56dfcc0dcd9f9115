// The manual, arc-ball, animated arc-ball and spot-light camera controllers,
// driven with synthetic times on real cameras and the headless window
// manager (a window of 640 by 480; the cursor placed with SetMousePosition).
#include "curve_test_support.h"
#include "scene/VeAnimationSet.h"
#include "scene/VeArcBallCameraController.h"
#include "scene/VeCamera.h"
#include "scene/VeLight.h"
#include "scene/VeLightManager.h"
#include "scene/VeManualCameraController.h"
#include "scene/VeSpotLightCameraController.h"
#include "tests/graphics/fake_window_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace velko_test;

namespace
{

// Drives the camera controllers with hand-made key events, cursor positions and clock values, then
// checks where the camera ends up. Tests that step through frames first call Update with a start
// time, which moves nothing, and then advance the clock through Run, passing on the time it
// returns. Input takes two routes: keys go straight to the controller's handlers, while mouse
// movement is placed in the window manager and picked up at the next update. Turning is mostly
// judged from the camera's view matrix, so a controller that changed its own state but not the
// camera would fail.
typedef VeKeyEvent K;

// Gives a test a clean window layer, a 640 by 480 window and one camera. The camera is a member,
// so it outlives controllers that a test body makes as locals. Those locals are destroyed before
// TearDown shuts the window manager down.
class ControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The reset comes before the install, so state left by an earlier test cannot reach the
        // new window.
        VeWin32Reset();
        windows = TestWindowManager::Install();
        VeDisplaySettings settings;
        settings.windowWidth = 640;
        settings.windowHeight = 480;
        // An ASSERT, because the mouse tests depend on the window's size: its centre is (320,
        // 240).
        ASSERT_TRUE(windows->CreateMainWindow(settings, false, true));
        camera.SetFrustum(60, 4.0f / 3.0f, 0.5f, 500);
    }
    void TearDown() override
    {
        VeWindowManager::ShutDown();
        VeWin32Reset();
    }

    // Calls the handler directly and not through the window manager, so the controller need not be
    // registered as a listener. The event lives on the stack for just the length of the call.
    static void Press(VeInputListener& c, int32_t key, int32_t modifiers = 0)
    {
        VeKeyEvent e(key, -1, modifiers);
        c.KeyPressed(&e);
    }
    static void Release(VeInputListener& c, int32_t key)
    {
        VeKeyEvent e(key, -1, 0);
        c.KeyReleased(&e);
    }
    // Runs frames of dt from time t on; the time after them.
    static double Run(VeCameraController& c, double t, double dt, int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            t += dt;
            c.Update(t);
        }
        return t;
    }
    // Reads the angles back from the view matrix, in degrees, which tests the camera's real
    // orientation and not a value the controller remembers.
    static void PitchYaw(const VeCamera& camera, float& pitch, float& yaw)
    {
        VeManualCameraController::ComputePitchAndYaw(camera.GetViewMatrix(), pitch, yaw);
    }

    TestWindowManager* windows = nullptr;
    VeCamera camera;
};

// Compares component by component, so the tolerance bounds each axis and not the distance. A
// failure does not stop the test.
void ExpectNear3(const VeVector3& a, const VeVector3& b, float tolerance, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

TEST_F(ControllerTest, ManualKeyMap)
{
    VeManualCameraController c;
    c.SetCamera(&camera);
    // One key event and the accepted flag it must leave with. The starting flag matters where the
    // handler might leave it alone: choosing it well tells "cleared" from "untouched".
    struct Case
    {
        const char* what;
        bool press;
        int32_t key;
        int32_t modifiers;
        bool before;  // the accepted flag the event carries in
        bool accepted;
    };
    // An unmapped press enters as true and leaves as false, so KeyPressed clears the flag.
    // Releases differ: an unmapped or wheel release keeps its true and a Delete release keeps its
    // false, so KeyReleased leaves the flag alone for keys it does not handle.
    const Case cases[] = {
        {"mouse left", true, K::KEY_MOUSE_LEFT, 0, false, true},
        {"mouse right", true, K::KEY_MOUSE_RIGHT, 0, false, true},
        {"left", true, K::KEY_LEFT, 0, false, true},
        {"right", true, K::KEY_RIGHT, 0, false, true},
        {"up", true, K::KEY_UP, 0, false, true},
        {"down", true, K::KEY_DOWN, 0, false, true},
        {"delete", true, K::KEY_DELETE, 0, false, true},
        {"insert", true, K::KEY_INSERT, 0, false, true},
        {"wheel up", true, K::KEY_MOUSE_WHEEL_UP, 0, false, true},
        {"wheel down", true, K::KEY_MOUSE_WHEEL_DOWN, 0, false, true},
        {"unmapped press", true, K::KEY_A, 0, true, false},
        {"release mouse left", false, K::KEY_MOUSE_LEFT, 0, false, true},
        {"release mouse right", false, K::KEY_MOUSE_RIGHT, 0, false, true},
        {"release left", false, K::KEY_LEFT, 0, false, true},
        {"release right", false, K::KEY_RIGHT, 0, false, true},
        {"release up", false, K::KEY_UP, 0, false, true},
        {"release down", false, K::KEY_DOWN, 0, false, true},
        {"release delete", false, K::KEY_DELETE, 0, false, false},
        {"release wheel", false, K::KEY_MOUSE_WHEEL_UP, 0, true, true},
        {"release unmapped", false, K::KEY_A, 0, true, true},
    };
    for (const Case& k : cases)
    {
        VeKeyEvent e(k.key, -1, k.modifiers);
        e.SetAccepted(k.before);
        if (k.press)
            c.KeyPressed(&e);
        else
            c.KeyReleased(&e);
        EXPECT_EQ(e.IsAccepted(), k.accepted) << k.what;
    }
    // Null events must be ignored by all three handlers. There is no result to compare, so
    // returning at all is the check.
    c.KeyPressed(nullptr);
    c.KeyReleased(nullptr);
    c.MouseMoved(nullptr);

    // The wheel scales the speed; Insert and Delete stop at 179 and 1.
    struct Wheel
    {
        int32_t key;
        int32_t modifiers;
        float speed;
    };
    // The factor is 1.1, or 1.8 with Alt. Up multiplies and down divides: 100 * 1.8 = 180 and 100
    // / 1.8 = 55.55556, so a step up followed by a step down returns to the start.
    for (const Wheel& w : {Wheel{K::KEY_MOUSE_WHEEL_UP, K::MODIFIER_ALT, 180.0f}, Wheel{K::KEY_MOUSE_WHEEL_UP, 0, 110.0f},
                           Wheel{K::KEY_MOUSE_WHEEL_DOWN, K::MODIFIER_ALT, 55.55556f},
                           Wheel{K::KEY_MOUSE_WHEEL_DOWN, 0, 90.90909f}})
    {
        // Set again for each row, otherwise the factors would compound: the second row would start
        // from 180 and give 198.
        c.SetTranslationSpeed(100);
        Press(c, w.key, w.modifiers);
        EXPECT_NEAR(c.GetTranslationSpeed(), w.speed, 1e-4f);
    }
    // Starts exactly on the limit, so one press shows whether the step is refused there.
    camera.SetFrustum(179, 4.0f / 3.0f, 0.5f, 500);
    Press(c, K::KEY_INSERT);
    EXPECT_FLOAT_EQ(camera.GetFOV(), 179);
    camera.SetFrustum(1, 4.0f / 3.0f, 0.5f, 500);
    Press(c, K::KEY_DELETE);
    EXPECT_FLOAT_EQ(camera.GetFOV(), 1);
    // The press goes from 1 to 2, so the step is one degree and the lower limit does not block the
    // way back up. The aspect ratio checked below must survive the change of view angle.
    Press(c, K::KEY_INSERT);
    EXPECT_FLOAT_EQ(camera.GetFOV(), 2);
    EXPECT_FLOAT_EQ(camera.GetAspectRatio(), 4.0f / 3.0f);
    // Without a camera the keys are taken and change nothing.
    VeManualCameraController bare;
    VeKeyEvent e(K::KEY_INSERT, -1, 0);
    bare.KeyPressed(&e);
    EXPECT_TRUE(e.IsAccepted());
}

TEST_F(ControllerTest, ManualSpikeFilterAndTimesThatDoNotAdvance)
{
    VeManualCameraController c;
    c.SetCamera(&camera);
    // The key goes down before the first update and stays down for the whole test, so a frame
    // without movement is due to its time step and not to missing input.
    Press(c, K::KEY_UP);
    VePoint3 start = camera.GetPosition();
    // With no earlier time there is no step to measure, so this call just sets the starting time.
    c.Update(5.0);
    EXPECT_EQ(camera.GetPosition(), start) << "the first update moves nothing";
    // The filter has no earlier frame length to compare with yet, so this step must be taken as it
    // is.
    double t = Run(c, 5.0, 0.016, 1);
    VePoint3 moved = camera.GetPosition();
    EXPECT_NE(moved, start) << "the second is never skipped";
    // Five even frames give the filter a settled frame length of 0.016 s. The 0.2 s step that
    // follows is 12.5 times as long.
    t = Run(c, t, 0.016, 5);
    VePoint3 before = camera.GetPosition();
    t = Run(c, t, 0.2, 1);
    EXPECT_EQ(camera.GetPosition(), before) << "a spike is skipped";
    // The skipped frame must still move the controller's clock on. This step is then 0.016 s
    // again; measured from before the spike it would be 0.216 s and be skipped too.
    t = Run(c, t, 0.016, 1);
    EXPECT_NE(camera.GetPosition(), before) << "the next frame moves again";
    // No time, and time going back: nothing moves, and later frames do.
    before = camera.GetPosition();
    // A step of zero. The check for a finite position further down catches a division by that
    // step.
    c.Update(t);
    EXPECT_EQ(camera.GetPosition(), before);
    c.Update(t - 1.0);
    EXPECT_EQ(camera.GetPosition(), before);
    EXPECT_TRUE(std::isfinite(camera.GetPosition().y));
    // Continues from the earlier time, so the controller must have adopted t - 1.0 as its new
    // base. Had it kept t, this frame would still lie 0.984 s in the past and nothing would move.
    t = Run(c, t - 1.0, 0.016, 1);
    EXPECT_NE(camera.GetPosition(), before);
    // Without a camera the velocities go to zero.
    c.SetCamera(nullptr);
    // One frame is enough to reach exactly zero, unlike the gradual decay after a key release.
    Run(c, t, 0.016, 1);
    EXPECT_EQ(c.GetTranslationVelocity().SquaredLength(), 0.0f);
}

TEST_F(ControllerTest, ManualFlightWithTheMouseButtonAndTheArrows)
{
    VeManualCameraController c;
    c.SetCamera(&camera);
    camera.SetPosition(VePoint3(0, 0, 0));
    // Sets the starting time before the button goes down, so the first frame in the loop already
    // has a step of 0.016 s.
    c.Update(0);
    Press(c, K::KEY_MOUSE_LEFT);
    double t = 0;
    float lastLength = 0;
    // The velocity must build up over several frames and not jump to full speed: each length has
    // to exceed the one before.
    for (int i = 0; i < 5; ++i)
    {
        t = Run(c, t, 0.016, 1);
        float length = c.GetTranslationVelocity().Length();
        EXPECT_GT(length, lastLength);
        lastLength = length;
    }
    VeVector3 v = c.GetTranslationVelocity();
    v.Normalize();
    ExpectNear3(v, VeVector3(0, 0, -1), 1e-5f, "forward is -z");
    // 200 frames are 3.2 s, long enough for the velocity to level off at length 1. It is a
    // fraction of the translation speed and not units per second, so one frame then covers 1 * 100
    // * 0.016 = 1.6 units.
    t = Run(c, t, 0.016, 200);
    EXPECT_NEAR(c.GetTranslationVelocity().Length(), 1.0f, 1e-5f);
    VePoint3 p = camera.GetPosition();
    t = Run(c, t, 0.016, 1);
    EXPECT_NEAR((camera.GetPosition() - p).Length(), 100 * 0.016f, 1e-3f) << "100 units per second";
    // After the release each frame scales the velocity by 1 - 0.8823529 dt.
    Release(c, K::KEY_MOUSE_LEFT);
    float length = c.GetTranslationVelocity().Length();
    t = Run(c, t, 0.016, 1);
    // For this frame the factor is 1 - 0.8823529 * 0.016 = 0.98588, so a velocity of 1 drops to
    // about 0.986.
    EXPECT_NEAR(c.GetTranslationVelocity().Length(), length * (1 - 0.8823529f * 0.016f), 1e-5f);

    // The up arrow moves along a pitched camera's own up vector.
    c.FreezeCamera();
    // A pitch of 30 separates the camera's up from the world's: its y component is cos 30 = 0.866,
    // so movement straight up the world's y axis would fail.
    VeManualCameraController::MakePitchYawRotation(&camera, 30, 0);
    Press(c, K::KEY_UP);
    p = camera.GetPosition();
    Run(c, t, 0.016, 3);
    VeVector3 d = camera.GetPosition() - p;
    d.Normalize();
    ExpectNear3(d, camera.GetUpVector(), 1e-4f, "along the camera's up");
}

TEST_F(ControllerTest, ManualMouseTurnsOnlyWhileFocused)
{
    VeManualCameraController c;
    c.SetCamera(&camera);
    // Taking the focus moves the cursor to the window's centre, which is the zero point for later
    // mouse offsets.
    c.Focused();
    EXPECT_TRUE(c.IsFocused());
    int32_t x = 0, y = 0;
    windows->GetMousePosition(&x, &y);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 240);
    c.Update(0);
    // 64 pixels right of the centre and none vertically, so the yaw alone should change.
    windows->SetMousePosition(320 + 64, 240);
    float pitch, yaw;
    Run(c, 0, 0.016, 1);
    PitchYaw(camera, pitch, yaw);
    // Positive yaw is a turn to the left, hence a negative value here.
    EXPECT_LT(yaw, 0.0f) << "moving right turns right";
    windows->GetMousePosition(&x, &y);
    // The update puts the cursor back after reading it, so the next frame measures a fresh offset.
    // Without that, one movement would keep turning the camera.
    EXPECT_EQ(x, 320) << "the cursor is back at the centre";
    EXPECT_EQ(y, 240);

    c.FocusLost();
    float before = c.GetYawVelocity();
    // Far from the centre on both axes, so an update that still read the cursor would give a large
    // turn and then move it back to 320.
    windows->SetMousePosition(10, 10);
    Run(c, 0.016, 0.016, 1);
    windows->GetMousePosition(&x, &y);
    EXPECT_EQ(x, 10) << "not focused: the cursor stays";
    // The yaw velocity is negative here, so the magnitudes are compared.
    EXPECT_LT(std::fabs(c.GetYawVelocity()), std::fabs(before)) << "the velocity decays";

    // Pitch stays in [-90, 90]; a yaw of 370 wraps to 10.
    c.Focused();
    // So strong an acceleration that an unclamped pitch would run far past 90.
    c.SetMouseRotationAccel(100000);
    // The two single frames above ended at 0.032, so the clock carries on from there.
    double t = 0.032;
    for (int i = 0; i < 20; ++i)
    {
        // The cursor has to be placed again before each frame because the update recentres it. The
        // top edge gives a steady offset of 240 pixels.
        windows->SetMousePosition(320, 0);
        t = Run(c, t, 0.016, 1);
        PitchYaw(camera, pitch, yaw);
        EXPECT_LE(pitch, 90.0f);
        EXPECT_GE(pitch, -90.0f);
    }
    c.FreezeCamera();
    c.FocusLost();
    VeManualCameraController::MakePitchYawRotation(&camera, 0, 370);
    PitchYaw(camera, pitch, yaw);
    EXPECT_NEAR(yaw, 10, 1e-3f);
}

// Sets an orientation and reads it back for 11 pitches and 21 yaws. The pitch stops at 85, short
// of straight up and down, where yaw is not unique.
TEST(PitchAndYaw, RoundTripOverAGrid)
{
    VeCamera camera;
    for (float pitch = -85; pitch <= 85; pitch += 17)
        for (float yaw = -350; yaw <= 350; yaw += 35)
        {
            VeManualCameraController::MakePitchYawRotation(&camera, pitch, yaw);
            float p, y;
            VeManualCameraController::ComputePitchAndYaw(camera.GetViewMatrix(), p, y);
            EXPECT_NEAR(p, pitch, 1e-3f) << pitch << " " << yaw;
            // Yaw may come back a whole turn away, so the difference is counted in turns and must
            // be near an integer. For example, -350 may return as 10: (10 + 350) / 360 = 1.
            float turns = (y - yaw) / 360.0f;
            EXPECT_NEAR(turns, std::round(turns), 1e-5f) << pitch << " " << yaw << " gave " << y;
        }
}

// The rows share one controller and run in order, so a refused value must leave what the previous
// row stored: 185 stays after both 191 and -200 are refused.
TEST_F(ControllerTest, ArcBallSetters)
{
    VeArcBallCameraController c;
    // Pairs a setter with its getter through member pointers, so one loop can check both the
    // returned flag and the stored value.
    struct Case
    {
        const char* what;
        bool (VeArcBallCameraController::*set)(float);
        float value;
        bool result;
        float (VeArcBallCameraController::*get)() const;
        float stored;
    };
    typedef VeArcBallCameraController A;
    // The ranges are not symmetric. Yaw min accepts 185 but yaw max refuses it, and radius max
    // accepts even -3. The smallest radius min accepted here is 0.00001; a tenth of that is
    // refused and the default 0.1 stays.
    const Case cases[] = {
        {"radius min 0.000001", &A::SetRadiusMin, 0.000001f, false, &A::GetRadiusMin, 0.1f},
        {"radius min 0.00001", &A::SetRadiusMin, 0.00001f, true, &A::GetRadiusMin, 0.00001f},
        {"radius max", &A::SetRadiusMax, -3, true, &A::GetRadiusMax, -3},
        {"yaw min 185", &A::SetYawMin, 185, true, &A::GetYawMin, 185},
        {"yaw min 191", &A::SetYawMin, 191, false, &A::GetYawMin, 185},
        {"yaw min -200", &A::SetYawMin, -200, false, &A::GetYawMin, 185},
        {"yaw max 185", &A::SetYawMax, 185, false, &A::GetYawMax, 180},
        {"yaw max -180", &A::SetYawMax, -180, true, &A::GetYawMax, -180},
        {"pitch max 95", &A::SetPitchMax, 95, false, &A::GetPitchMax, 90},
        {"pitch min -91", &A::SetPitchMin, -91, false, &A::GetPitchMin, -90},
        {"pitch min -30", &A::SetPitchMin, -30, true, &A::GetPitchMin, -30},
    };
    for (const Case& k : cases)
    {
        EXPECT_EQ((c.*k.set)(k.value), k.result) << k.what;
        EXPECT_FLOAT_EQ((c.*k.get)(), k.stored) << k.what;
    }
}

TEST_F(ControllerTest, ArcBallOrbitLimitsAndZoom)
{
    VeArcBallCameraController c;
    c.SetCamera(&camera);
    c.SetLookAt(VePoint3(1, 2, 3));
    // Beyond the maximum radius. The setter does not report this; the value reads as 5 once the
    // updates have run.
    c.SetRadius(10);
    c.Update(0);
    Run(c, 0, 0.016, 1);
    EXPECT_FLOAT_EQ(c.GetRadius(), 5) << "clamped at the update";
    // Checks the orbit rule: position = look-at - direction * radius. With the look-at (1, 2, 3),
    // radius 5 and a camera facing -z, that puts the camera at (1, 2, 8).
    auto onOrbit = [&](const char* what) {
        VeVector3 offset = c.GetLookAt() - camera.GetPosition();
        EXPECT_NEAR(offset.Length(), c.GetRadius(), 1e-3f) << what;
        offset.Normalize();
        ExpectNear3(offset, camera.GetDirection(), 1e-4f, what);
    };
    onOrbit("at the radius, looking at the point");

    // A long drag stops at the yaw limit; the pitch stops at 89.9.
    c.SetYawMin(-45);
    c.SetYawMax(45);
    c.Focused();
    double t = 0.016;
    float pitch, yaw;
    for (int i = 0; i < 200; ++i)
    {
        // The top left corner pulls yaw and pitch at once, so both limits are reached in the same
        // drag. It is set again for every frame because a focused update recentres the cursor.
        windows->SetMousePosition(0, 0);
        t = Run(c, t, 0.016, 1);
        PitchYaw(camera, pitch, yaw);
        EXPECT_GE(yaw, -45.0f - 1e-3f);
        EXPECT_LE(yaw, 45.0f + 1e-3f);
        EXPECT_LE(pitch, 89.9f + 1e-3f);
        onOrbit("while dragging");
    }
    EXPECT_NEAR(yaw, 45.0f, 1e-2f) << "moving left turns left, up to the limit";
    // Stopping just short of 90 keeps the view direction from becoming parallel to the world's up
    // axis, where yaw would lose its meaning.
    EXPECT_NEAR(pitch, 89.9f, 1e-2f);
    c.FocusLost();
    // Stops the turning left over from the drag, so the button alone acts in the zoom below.
    c.FreezeCamera();

    // The left button shrinks the radius to the minimum.
    Press(c, K::KEY_MOUSE_LEFT);
    // 300 frames, 4.8 s, is ample time to reach the minimum. The radius must then equal it
    // exactly, as a clamp gives, and not creep past it.
    t = Run(c, t, 0.016, 300);
    EXPECT_FLOAT_EQ(c.GetRadius(), c.GetRadiusMin());
    onOrbit("zoomed in");
}

// The controllers move the camera twice an update and rebuild its
// view-projection once: what a caller holds by reference (as a Lua view of
// the frustum does) is the camera's final state after every update.
TEST_F(ControllerTest, HeldFrustumAndViewProjectionFollowEveryUpdate)
{
    VeArcBallCameraController arcBall;
    VeManualCameraController manual;
    VeCameraController* controllers[] = {&arcBall, &manual};
    for (VeCameraController* c : controllers)
    {
        c->SetCamera(&camera);
        static_cast<VeManualCameraController*>(c)->Focused();
        // Both references are taken before the first update and never fetched again, so they go
        // stale if the camera replaces these objects or leaves them out of date.
        const VeFrustum& frustum = camera.GetFrustum();
        const VeMatrix4& viewProjection = camera.GetViewProjectionMatrix();
        double t = 0;
        c->Update(t);
        for (int i = 0; i < 5; ++i)
        {
            // The cursor moves every frame, from (100, 300) to (260, 180), so the orientation
            // keeps changing and an outdated matrix would differ.
            windows->SetMousePosition(100 + 40 * i, 300 - 30 * i);
            t = Run(*c, t, 0.016, 1);
            // Rebuilt from the camera's current parts, projection times view, in that order. The
            // comparisons below are exact, without tolerance.
            const VeMatrix4 expected = camera.GetProjectionMatrix() * camera.GetViewMatrix();
            VeFrustum planes;
            planes.SetFromMatrixD3D(expected);
            float held[16], built[16];
            viewProjection.GetAsArray(held);
            expected.GetAsArray(built);
            for (int e = 0; e < 16; ++e)
                EXPECT_EQ(held[e], built[e]) << i << " " << e;
            for (int p = 0; p < 6; ++p)
            {
                EXPECT_EQ(frustum.GetPlane(p).GetNormal().x, planes.GetPlane(p).GetNormal().x) << i << " " << p;
                EXPECT_EQ(frustum.GetPlane(p).GetConstant(), planes.GetPlane(p).GetConstant()) << i << " " << p;
            }
        }
        // Lets go of the shared camera before the next controller takes it.
        c->SetCamera(nullptr);
    }
}

TEST_F(ControllerTest, AnimatedArcBallGlides)
{
    VeAnimArcBallCameraController c;
    c.SetCamera(&camera);
    VeManualCameraController::MakePitchYawRotation(&camera, 0, 0);
    // Sets the starting time, so the glide is timed from 0.
    c.Update(0);
    // 90 degrees at 120 per second: 0.75 s.
    c.SetDestination(VePoint3(0, 0, 0), 0.0f, 90.0f);
    // 0.7 s at 120 degrees per second is 84 degrees, so the turn is still under way; the next
    // frame completes the 90.
    double t = Run(c, 0, 0.05, 14);
    EXPECT_TRUE(c.IsRotating()) << "0.7 s";
    t = Run(c, t, 0.05, 1);
    EXPECT_FALSE(c.IsRotating()) << "0.75 s";
    float pitch, yaw;
    PitchYaw(camera, pitch, yaw);
    EXPECT_NEAR(yaw, 90, 1e-3f);

    // 170 to -170 turns 340 degrees the long way, through 0.
    VeManualCameraController::MakePitchYawRotation(&camera, 0, 170);
    c.SetDestination(c.GetLookAt(), 0.0f, -170.0f);
    // The yaw is interpolated as a plain number and does not take the 20 degree short cut across
    // 180. The full 340 degrees need about 2.83 s, so the 60 further frames below are enough to
    // finish.
    t = Run(c, t, 0.05, 15);
    PitchYaw(camera, pitch, yaw);
    EXPECT_NEAR(yaw, 170 - 120 * 0.75f, 1e-2f) << "80 after 0.75 s";
    t = Run(c, t, 0.05, 60);
    EXPECT_FALSE(c.IsRotating());

    // The look-at point glides at 100 / 0.75 units per second.
    c.SetDestination(VePoint3(1000, 0, 0), 0.0f, -170.0f);
    // 0.3 s at 133.33 units per second is 40 units. The whole 1000 would take 7.5 s, so the glide
    // must still be running.
    t = Run(c, t, 0.1, 3);
    EXPECT_NEAR(c.GetLookAt().x, 133.33333f * 0.3f, 1e-2f);
    EXPECT_TRUE(c.IsMoving());

    // To where it is: both parts end at the first update.
    PitchYaw(camera, pitch, yaw);
    // Interrupts the running glide: the new destination replaces the old one, and with no distance
    // left a single frame ends both parts.
    c.SetDestination(c.GetLookAt(), pitch, yaw);
    t = Run(c, t, 0.016, 1);
    EXPECT_FALSE(c.IsRotating());
    EXPECT_FALSE(c.IsMoving());

    // The three-vector form reaches that orientation's pitch and yaw.
    VeCamera target;
    VeManualCameraController::MakePitchYawRotation(&target, 20, -60);
    c.SetDestination(VePoint3(0, 0, 0), target.GetDirection(), target.GetUpVector(), target.GetRightVector());
    // 5 s of frames, well over the time needed for 110 degrees of yaw and about 40 units of
    // look-at movement.
    Run(c, t, 0.05, 100);
    PitchYaw(camera, pitch, yaw);
    EXPECT_NEAR(pitch, 20, 1e-2f);
    EXPECT_NEAR(yaw, -60, 1e-2f);
}

TEST_F(ControllerTest, SpotLightControllerFollowsTheAnimatedLight)
{
    VeAnimationSet set;
    // The curve name carries the light's name "Key", which is also passed to CreateLightController
    // below. Halfway along the curve, at 2 s of 4, the position is (2, 4, 0).
    set.AddCurve("spot.Key.vPosition",
                 VeAnimationCurvePtr(MakeCurve(VeAnimationCurve::VECTOR3, {{0.0f, FloatBytes({0, 0, 0})},
                                                                           {4.0f, FloatBytes({4, 8, 0})}})
                                         .release()));
    VeSpotLight* light = new VeSpotLight("Key");
    light->SetController(VeLightManager::CreateLightController(light, "Key", set));
    light->SetDirection(VeVector3(0, -1, -1));
    light->SetConeAngle(40);
    light->SetFarPlaneDistance(80);
    VeSpotLightCameraController c(light);
    EXPECT_EQ(c.GetSpotLight(), light);
    c.SetCamera(&camera);
    // One update both animates the light and copies its camera. Copying first would leave the
    // position from before the light moved.
    c.Update(2.0);
    const VeCamera* source = light->GetCamera();
    EXPECT_EQ(source->GetPosition(), VePoint3(2, 4, 0)) << "the light was updated first";
    EXPECT_EQ(camera.GetPosition(), source->GetPosition());
    EXPECT_EQ(camera.GetDirection(), source->GetDirection());
    EXPECT_EQ(camera.GetUpVector(), source->GetUpVector());
    EXPECT_EQ(camera.GetRightVector(), source->GetRightVector());
    // All six frustum values are compared, so the cone angle and far distance set on the light
    // must reach the followed camera as well.
    float a[6], b[6];
    source->GetFrustum(a[0], a[1], a[2], a[3], a[4], a[5]);
    camera.GetFrustum(b[0], b[1], b[2], b[3], b[4], b[5]);
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(b[i], a[i]) << i;
    // The same time again changes nothing.
    camera.SetPosition(VePoint3(9, 9, 9));
    c.Update(2.0);
    EXPECT_EQ(camera.GetPosition(), VePoint3(9, 9, 9));
    // A light that dies is forgotten.
    delete light;
    EXPECT_EQ(c.GetSpotLight(), nullptr);
    c.Update(3.0);
    EXPECT_EQ(camera.GetPosition(), VePoint3(9, 9, 9));
    VeSpotLightCameraController none(nullptr);
    none.SetCamera(&camera);
    none.Update(1.0);
    EXPECT_EQ(none.GetSpotLight(), nullptr);
    // A controller that goes first leaves the light's followers.
    VeSpotLight other("Other");
    {
        VeSpotLightCameraController gone(&other);
    }
}

TEST_F(ControllerTest, ADestroyedControllerLeavesTheWindowsListeners)
{
    VeManualCameraController* c = new VeArcBallCameraController();
    // The window manager now holds a pointer to the controller, which the destructor has to take
    // out of the listener list.
    windows->AddInputListener(c);
    delete c;
    // The up arrow is a key this controller accepts, so a flag that stays false shows that no
    // controller handled the event.
    VeKeyEvent e(K::KEY_UP, -1, 0);
    windows->DispatchKeyEvent(&e, VeWindowManager::KEY_EVENT_PRESSED);
    EXPECT_FALSE(e.IsAccepted());
    // From here on there is no window manager, and a controller must not bring one back when it is
    // made or destroyed.
    VeWindowManager::ShutDown();
    VeManualCameraController later;  // no manager is made for it
    {
        VeManualCameraController gone;
    }
    EXPECT_EQ(VeWindowManager::GetExistingPtr(), nullptr);
}

}  // namespace
