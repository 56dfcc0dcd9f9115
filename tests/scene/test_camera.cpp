// Cameras: the default camera, the perspective, orthographic and off-centre
// view volumes, the orientation setters, cube-map faces and zooming on a
// sphere; every refusal is logged and leaves the camera's bytes alone.
#include "camera_test_support.h"
#include "tests/graphics/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace velko_test;

namespace
{

// Sets VeCamera state through its public setters and compares the getters, matrices and frustum
// values with numbers worked out by hand. Table-driven tests build a new camera for every row, so
// no row sees what an earlier one left behind. Where logging matters, a LogCapture is opened after
// the set-up calls and just before the call under test, so only that call's lines count. Refusals
// go through MoveAway and then ExpectRefused, which compares a snapshot taken before the call with
// one taken after it. Accepted calls mostly end in ExpectConsistent, run on whatever state the
// setters left.
const char* const kSource = "scene/VeCamera.cpp(";

// Runs call on camera and expects exactly one error holding message, logged
// with the camera's source file, and not one byte of the camera changed.
void ExpectRefused(VeCamera& camera, const std::function<void(VeCamera&)>& call, const char* message)
{
    // The snapshot has to come before the call, and the camera must already be in its non-default
    // state, or a reset to the defaults would compare equal.
    const std::string before = Snapshot(camera);
    LogCapture log;
    call(camera);
    log.ExpectOnlyRefusal(message);
    // Keeps lines[0] from being read when the call logged nothing; the snapshot comparison below
    // still runs in that case.
    if (!log.lines.empty())
    {
        EXPECT_NE(log.lines[0].first.find(kSource), std::string::npos) << log.lines[0].first;
    }
    // The comparison sits inside EXPECT_TRUE so that a failure prints the short message and not
    // two strings of raw bytes.
    EXPECT_TRUE(Snapshot(camera) == before) << "a refused call changed the camera";
}

// A camera away from the defaults everywhere, so that a refused call that
// resets anything shows.
void MoveAway(VeCamera& camera)
{
    camera.SetPosition(VePoint3(1, 2, 3));
    // Needs the position set first, because the direction runs from it: (4, 6, 3) - (1, 2, 3) =
    // (3, 4, 0), at right angles to the up vector and so never co-linear with it.
    camera.SetLookAt(VePoint3(4, 6, 3), VeVector3(0, 0, 1));
    // All four values differ from the defaults of 90, 1, 1 and 100000.
    camera.SetFrustum(60, 2, 0.5f, 50);
}

} // namespace

TEST(Camera, DefaultCameraLooksDownMinusZWithASquareNinetyDegreeFrustum)
{
    // Opened before the camera is constructed, so that anything the constructor logs is caught
    // too.
    LogCapture log;
    VeCamera camera;
    EXPECT_TRUE(log.lines.empty());

    ExpectMatrixNear(camera.GetViewMatrix(), VeMatrix4::IDENTITY, 0.0f);
    const VeMatrix4& p = camera.GetProjectionMatrix();
    const float far = 100000.0f;
    // At 90 degrees and aspect 1 both scales are 1 / tan 45 = 1. The third row maps depth to 0..1:
    // z = -1 gives far / (far - 1) - far / (far - 1) = 0, and z = -far gives far with w = far,
    // hence 1.
    VeMatrix4 expected(1, 0, 0, 0,
                       0, 1, 0, 0,
                       0, 0, -far / (far - 1), -far / (far - 1),
                       0, 0, -1, 0);
    ExpectMatrixNear(p, expected, 1e-6f);
    // -100000 / 99999 is about -1.00001, so the tolerance of 1e-6 still tells it from a plain -1.
    EXPECT_NEAR(p.Get(2, 2), -100000.0 / 99999.0, 1e-6);

    ExpectNear3(camera.GetPosition(), VePoint3(0, 0, 0), 0.0f);
    ExpectNear3(camera.GetDirection(), VeVector3(0, 0, -1), 0.0f);
    ExpectNear3(camera.GetUpVector(), VeVector3(0, 1, 0), 0.0f);
    ExpectNear3(camera.GetRightVector(), VeVector3(1, 0, 0), 0.0f);
    EXPECT_EQ(camera.GetFOV(), 90.0f);
    EXPECT_EQ(camera.GetAspectRatio(), 1.0f);
    EXPECT_EQ(camera.GetNearPlaneDistance(), 1.0f);
    EXPECT_EQ(camera.GetFarPlaneDistance(), far);
    EXPECT_FALSE(camera.IsOrthogonalProjection());
    // The extents are measured on the near plane: 1 * tan 45 = 1 to each side.
    const FrustumValues v = GetFrustumValues(camera);
    EXPECT_NEAR(v.left, -1, 1e-6);
    EXPECT_NEAR(v.right, 1, 1e-6);
    EXPECT_NEAR(v.bottom, -1, 1e-6);
    EXPECT_NEAR(v.top, 1, 1e-6);

    EXPECT_FALSE(camera.IsDOFEnabled());
    EXPECT_EQ(camera.GetFStop(), 1.0f);
    EXPECT_EQ(camera.GetFocusDistance(), 0.0f);
    EXPECT_EQ(camera.GetFocalLength(), 3.5f);
    ExpectConsistent(camera);
}

TEST(Camera, ViewVolumeSettersGiveTheirExtentsMatricesAndModes)
{
    struct Row
    {
        const char* name;
        std::function<void(VeCamera&)> set;
        // Filled in the order left, right, bottom, top, near, far.
        FrustumValues extents;
        float aspect, fov;
        bool ortho;
        // Projection elements that set the form apart: [0][0], [0][2],
        // [0][3], [1][1], [1][2], [1][3], [2][2], [2][3], [3][2], [3][3].
        float m[10];
    };
    // tan 30, half of the 60 degree field of view. That angle spans the width: at near distance 1
    // the half width is 0.577, and aspect 2 halves it for the height.
    const float t30 = 0.577350269f;
    // Orthographic scales are 2 / width and 2 / height: width 10 at aspect 2 has height 5, giving
    // 0.2 and 0.4. Depth again ends at 0 and 1: for planes 1 and 100, z = -1 gives 1/99 - 1/99 = 0
    // and z = -100 gives 100/99 - 1/99 = 1. An off-centre orthographic volume shifts in the last
    // column, -(3 - 1) / 4 = -0.5, while a perspective one shifts in the third.
    const Row rows[] = {
        {"perspective 60 x 2",
         [](VeCamera& c) { c.SetFrustum(60, 2, 1, 10); },
         {-t30, t30, -t30 / 2, t30 / 2, 1, 10}, 2, 60, false,
         {1 / t30, 0, 0, 2 / t30, 0, 0, -10.0f / 9, -10.0f / 9, -1, 0}},
        {"orthographic 10 x 2",
         [](VeCamera& c) { c.SetOrthoFrustum(10, 2, 1, 100); },
         {-5, 5, -2.5f, 2.5f, 1, 100}, 2, 0, true,
         {0.2f, 0, 0, 0.4f, 0, 0, -1.0f / 99, -1.0f / 99, 0, 1}},
        {"orthographic, then perspective again",
         [](VeCamera& c) {
             // The orthographic call leaves a field of view of 0 and the orthographic mode on, and
             // the second call has to undo both.
             c.SetOrthoFrustum(10, 2, 1, 100);
             c.SetFrustum(60, 2, 1, 100);
         },
         {-t30, t30, -t30 / 2, t30 / 2, 1, 100}, 2, 60, false,
         {1 / t30, 0, 0, 2 / t30, 0, 0, -100.0f / 99, -100.0f / 99, -1, 0}},
        {"off-centre orthographic",
         [](VeCamera& c) { c.SetOrthoFrustum(-1, 3, 0, 2, 1, 50); },
         {-1, 3, 0, 2, 1, 50}, 2, 0, true,
         {0.5f, 0, -0.5f, 1, 0, -1, -1.0f / 49, -1.0f / 49, 0, 1}},
        {"off-centre perspective keeps the field of view",
         [](VeCamera& c) {
             // The first call supplies the 60 degrees that the extents form leaves as they are,
             // while the aspect ratio is recomputed as 4 / 1.5. With near 2 and width 4, [0][0] is
             // 2 * 2 / 4 = 1 and [0][2] is (3 - 1) / 4 = 0.5.
             c.SetFrustum(60, 2, 1, 100);
             c.SetFrustum(-1, 3, -1, 0.5f, 2, 20);
         },
         {-1, 3, -1, 0.5f, 2, 20}, 4.0f / 1.5f, 60, false,
         {1, 0.5f, 0, 4 / 1.5f, -0.5f / 1.5f, 0, -20.0f / 18, -40.0f / 18, -1, 0}},
        {"off-centre perspective after orthographic",
         [](VeCamera& c) {
             // Here the field of view left behind is the orthographic 0, and it stays 0 although
             // the projection is perspective again.
             c.SetOrthoFrustum(10, 2, 1, 100);
             c.SetFrustum(-2, 2, -1, 1, 1, 10);
         },
         {-2, 2, -1, 1, 1, 10}, 2, 0, false,
         {0.5f, 0, 0, 1, 0, 0, -10.0f / 9, -10.0f / 9, -1, 0}},
    };
    // Runs parallel to Row::m, so a change of order in one needs the same change in the other.
    const int at[10][2] = {{0, 0}, {0, 2}, {0, 3}, {1, 1}, {1, 2}, {1, 3}, {2, 2}, {2, 3}, {3, 2}, {3, 3}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        VeCamera camera;
        // A moved and turned pose, so that ExpectConsistent below works with a view matrix other
        // than the identity. The axis is already unit length: 0.36 + 0.64 = 1.
        camera.SetPosition(VePoint3(3, -1, 7));
        camera.SetOrientation(VeQuat(VeVector3(0.6f, 0.0f, 0.8f), 0.9f));
        LogCapture log;
        row.set(camera);
        EXPECT_TRUE(log.lines.empty());

        const FrustumValues v = GetFrustumValues(camera);
        EXPECT_NEAR(v.left, row.extents.left, 1e-5);
        EXPECT_NEAR(v.right, row.extents.right, 1e-5);
        EXPECT_NEAR(v.bottom, row.extents.bottom, 1e-5);
        EXPECT_NEAR(v.top, row.extents.top, 1e-5);
        // Near and far are compared exactly, while the extents get a tolerance because some are
        // derived through a tangent.
        EXPECT_EQ(v.nearDistance, row.extents.nearDistance);
        EXPECT_EQ(v.farDistance, row.extents.farDistance);
        EXPECT_EQ(camera.GetNearPlaneDistance(), row.extents.nearDistance);
        EXPECT_EQ(camera.GetFarPlaneDistance(), row.extents.farDistance);
        EXPECT_NEAR(camera.GetAspectRatio(), row.aspect, 1e-6);
        EXPECT_EQ(camera.GetFOV(), row.fov);
        EXPECT_EQ(camera.IsOrthogonalProjection(), row.ortho);
        for (int i = 0; i < 10; ++i)
            EXPECT_NEAR(camera.GetProjectionMatrix().Get(at[i][0], at[i][1]), row.m[i], 1e-5)
                << "element [" << at[i][0] << "][" << at[i][1] << "]";
        ExpectConsistent(camera);
    }
}

TEST(Camera, PerspectiveFrustumRefusesBadAspectAndFieldOfView)
{
    struct Row
    {
        float fov, aspect;
        const char* error;
    } rows[] = {
        {90, 0, "Invalid camera aspect ratio"},
        {90, -1, "Invalid camera aspect ratio"},
        {0, 0, "Invalid camera aspect ratio"},  // the aspect ratio is checked first
        {0, 1, "Invalid camera field of view"},
        {-30, 1, "Invalid camera field of view"},
        {180.01f, 1, "Invalid camera field of view"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.fov << ", " << row.aspect);
        VeCamera camera;
        MoveAway(camera);
        // The planes 1 and 10 are valid, so only the row's values can cause the refusal. They also
        // differ from MoveAway's 0.5 and 50, so a partial write would show.
        ExpectRefused(camera, [&](VeCamera& c) { c.SetFrustum(row.fov, row.aspect, 1, 10); }, row.error);
    }

    // 180 itself is accepted.
    VeCamera camera;
    LogCapture log;
    camera.SetFrustum(180, 1, 1, 10);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(camera.GetFOV(), 180.0f);
    // The default far plane is 100000, so this shows that the call took effect.
    EXPECT_EQ(camera.GetFarPlaneDistance(), 10.0f);
}

TEST(Camera, LookAtMakesAnOrthonormalFrameAimedAtThePoint)
{
    VeCamera camera;
    camera.SetPosition(VePoint3(1, 2, 3));
    // The up vector is neither unit nor orthogonal to the view direction.
    camera.SetLookAt(VePoint3(4, 6, 3), VeVector3(0, 2, 2));
    // The offset to the point is (3, 4, 0) with length 5, hence d. The given up has 1.6 along d,
    // which leaves (-0.96, 0.72, 2), twice the vector below, whose squared length is 1.36.
    const VeVector3 d(0.6f, 0.8f, 0), up = camera.GetUpVector();
    ExpectNear3(camera.GetDirection(), d);
    // up less its part along d, normalised.
    ExpectNear3(up, VeVector3(-0.48f, 0.36f, 1.0f) / std::sqrt(1.36f));
    EXPECT_NEAR(up.Dot(d), 0.0f, 1e-6);
    ExpectNear3(camera.GetRightVector(), d.Cross(up));
    // The point lies straight ahead at its distance, up points up in view space.
    ExpectNear3(camera.GetViewMatrix() * VePoint3(4, 6, 3), VePoint3(0, 0, -5));
    // up is a vector and not a point, so the view matrix may only turn it; adding the camera's
    // translation would miss (0, 1, 0).
    ExpectNear3(camera.GetViewMatrix() * up, VeVector3(0, 1, 0));
    ExpectConsistent(camera);
}

TEST(Camera, LookAtRefusesAPointAtThePositionAndACoLinearUp)
{
    struct Row
    {
        VePoint3 point;
        VeVector3 up;
        const char* error;
    } rows[] = {
        {VePoint3(1, 2, 3), VeVector3(0, 1, 0), "Lookat point too close to camera position"},
        {VePoint3(1.0005f, 2, 3), VeVector3(0, 1, 0), "Lookat point too close to camera position"},
        {VePoint3(1, 2, 13), VeVector3(0, 0, 3), "View direction and up direction are co-linear"},
        {VePoint3(1, 2, 13), VeVector3(0, 0, -0.5f), "View direction and up direction are co-linear"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.error);
        VeCamera camera;
        // The rows rely on MoveAway's position (1, 2, 3): the first point equals it, the second is
        // 0.0005 away, and the last two lie along +z, parallel and then opposite to their up
        // vectors.
        MoveAway(camera);
        ExpectRefused(camera, [&](VeCamera& c) { c.SetLookAt(row.point, row.up); }, row.error);
    }
}

TEST(Camera, OrientationFromVectorsNormalisesEachWithoutOrthogonalising)
{
    VeCamera camera;
    camera.SetOrientation(VeVector3(0, 0, -2), VeVector3(0, 3, 1), VeVector3(5, 0, 0));
    ExpectNear3(camera.GetDirection(), VeVector3(0, 0, -1));
    // Only the length changes: up keeps its part along the direction, a dot product of -1 /
    // sqrt(10), which SetLookAt would have removed.
    ExpectNear3(camera.GetUpVector(), VeVector3(0, 3, 1) / std::sqrt(10.0f));
    ExpectNear3(camera.GetRightVector(), VeVector3(1, 0, 0));
    ExpectConsistent(camera);
}

TEST(Camera, QuaternionOrientationTurnsWorldSpaceIntoViewSpace)
{
    VeCamera camera;
    // The scalar part comes last, so this is the identity rotation and must give the default axes
    // exactly.
    camera.SetOrientation(VeQuat(0, 0, 0, 1));
    ExpectNear3(camera.GetDirection(), VeVector3(0, 0, -1), 0.0f);
    ExpectNear3(camera.GetUpVector(), VeVector3(0, 1, 0), 0.0f);
    ExpectNear3(camera.GetRightVector(), VeVector3(1, 0, 0), 0.0f);

    VeVector3 axis(1, 2, 3);
    axis.Normalize();
    const VeQuat q(axis, 0.7f);
    VeMatrix4 r;
    q.ToRotationMatrix(r);
    camera.SetPosition(VePoint3(1, -2, 3));
    camera.SetOrientation(q);
    const VeMatrix4& view = camera.GetViewMatrix();
    // Comparing element by element tells the world-to-view rotation from its transpose, which
    // would be the camera-to-world one.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(view.Get(i, j), r.Get(i, j), 1e-6) << i << ", " << j;
    // The camera's own position lands on the view-space origin.
    ExpectNear3(view * VePoint3(1, -2, 3), VePoint3(0, 0, 0));
    EXPECT_EQ(view.GetRow(3), VeVector4(0, 0, 0, 1));
    ExpectConsistent(camera);
}

TEST(Camera, EveryCubeFaceLooksAlongItsAxis)
{
    // Indexed by face number: +x, -x, +y, -y, +z, -z.
    const VeVector3 axes[6] = {VeVector3(1, 0, 0),  VeVector3(-1, 0, 0), VeVector3(0, 1, 0),
                               VeVector3(0, -1, 0), VeVector3(0, 0, 1),  VeVector3(0, 0, -1)};
    const VePoint3 centre(1, 2, 3);
    for (uint32_t face = 0; face < 6; ++face)
    {
        SCOPED_TRACE(face);
        VeCamera camera;
        // Starts with aspect 2 and 60 degrees, so the 90 and 1 expected below must come from
        // SetCubemapCamera itself.
        MoveAway(camera);
        LogCapture log;
        camera.SetCubemapCamera(face, centre, 0.5f, 50);
        EXPECT_TRUE(log.lines.empty());
        ExpectNear3(camera.GetPosition(), centre, 0.0f);
        ExpectNear3(camera.GetDirection(), axes[face], 0.0f);
        ExpectNear3(camera.GetViewMatrix() * (centre + axes[face]), VePoint3(0, 0, -1));
        // right = up x direction on every face.
        ExpectNear3(camera.GetRightVector(), camera.GetUpVector().Cross(camera.GetDirection()), 0.0f);
        EXPECT_EQ(camera.GetFOV(), 90.0f);
        EXPECT_EQ(camera.GetAspectRatio(), 1.0f);
        EXPECT_EQ(camera.GetNearPlaneDistance(), 0.5f);
        EXPECT_EQ(camera.GetFarPlaneDistance(), 50.0f);
        // Has to hold for a mirrored frame as well: right is up x direction here, while SetLookAt
        // gives direction x up.
        ExpectConsistent(camera);
    }

    VeCamera camera;
    MoveAway(camera);
    // 6 is the first index past the last face. The centre (9, 9, 9) differs from the camera's
    // position, so storing it before checking the face would show.
    ExpectRefused(camera, [&](VeCamera& c) { c.SetCubemapCamera(6, VePoint3(9, 9, 9), 1, 2); }, "face 6");
    // The message must print the index as unsigned; a -1 would not match.
    ExpectRefused(camera, [&](VeCamera& c) { c.SetCubemapCamera(0xFFFFFFFFu, centre, 1, 2); }, "4294967295");
}

TEST(Camera, ZoomOnSphereFitsFieldOfViewAndClipPlanes)
{
    // Every position is 10 away from the centre, (-6, 0, 8) included, so one set of expected
    // numbers serves all rows.
    struct Row
    {
        VePoint3 position;
        VeVector3 direction, up;
    } rows[] = {
        {VePoint3(0, 0, 10), VeVector3(0, 0, -1), VeVector3(0, 1, 0)},
        // Straight above the centre, (0, 1, 0) would be co-linear.
        {VePoint3(0, 10, 0), VeVector3(0, -1, 0), VeVector3(0, 0, 1)},
        {VePoint3(0, -10, 0), VeVector3(0, 1, 0), VeVector3(0, 0, 1)},
        {VePoint3(-6, 0, 8), VeVector3(0.6f, 0, -0.8f), VeVector3(0, 1, 0)},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.position.x << " " << row.position.y << " " << row.position.z);
        VeCamera camera;
        camera.SetFrustum(60, 1.5f, 1, 10);
        camera.SetPosition(row.position);
        LogCapture log;
        camera.ZoomOnSphere(VePoint3(0, 0, 0), 5);
        EXPECT_TRUE(log.lines.empty());
        // 2 * atan(5 / 10) = 53.13 degrees, from radius over distance. The planes enclose the
        // sphere: 10 - 5 = 5 and 10 + 5 = 15.
        EXPECT_NEAR(camera.GetFOV(), 53.1301f, 1e-3);
        EXPECT_NEAR(camera.GetNearPlaneDistance(), 5.0f, 1e-5);
        EXPECT_NEAR(camera.GetFarPlaneDistance(), 15.0f, 1e-5);
        EXPECT_EQ(camera.GetAspectRatio(), 1.5f);
        ExpectNear3(camera.GetPosition(), row.position, 0.0f);
        ExpectNear3(camera.GetDirection(), row.direction);
        ExpectNear3(camera.GetUpVector(), row.up);
        ExpectConsistent(camera);
    }

    // At the centre there is nothing to look at: the look-at refusal, and
    // the view volume is kept.
    VeCamera camera;
    MoveAway(camera);
    // Passes only if no fitted planes are left behind by the refused look-at; at distance 0 they
    // would be -5 and 5.
    ExpectRefused(camera, [](VeCamera& c) { c.ZoomOnSphere(c.GetPosition(), 5); },
                  "Lookat point too close to camera position");
}
