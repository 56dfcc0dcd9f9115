// Particle transforms: the local matrix, the four kinds, the history that
// gives velocities, animation curves of matrices and their refusals.

#include <gtest/gtest.h>

#include <cmath>

#include "ParticleSystem/VeTransform.h"
#include "scene/VeCamera.h"
#include "scene/VeCameraManager.h"
#include "scene/VeKeyframeCurve.h"
#include "tests/graphics/log_capture.h"
#include "tests/scene/camera_test_support.h"

namespace {

typedef VeCountedPtr<VeAnimationCurve> CurvePtr;
using velko_test::ExpectMatrixNear;
using velko_test::ExpectNear3;

VeMatrix4 Translation(float x, float y, float z)
{
    VeMatrix4 m;
    m.MakeTranslation(x, y, z);
    return m;
}

// A matrix curve of translations along x: keys (time, x).
CurvePtr MovingCurve(std::initializer_list<std::pair<float, float>> keys)
{
    VeKeyframeCurve* curve = new VeKeyframeCurve(VeAnimationCurve::MATRIX);
    for (const auto& key : keys)
    {
        const VeMatrix4 m = Translation(key.second, 0, 0);
        curve->AddKey(key.first, &m);
    }
    return CurvePtr(curve);
}

// Points are multiplied on the right of a matrix, so the translation is in the last column.
VeVector3 TranslationOf(const VeMatrix4& m)
{
    return VeVector3(m.Get(0, 3), m.Get(1, 3), m.Get(2, 3));
}

const VeVector3 kZero(0, 0, 0), kOne(1, 1, 1);

class ParticleTransformTest : public ::testing::Test
{
protected:
    // Clears the active camera set by the camera test, which transforms of the camera kinds would
    // otherwise follow in later tests.
    void TearDown() override { VeCameraManager::ShutDown(); }
    LogCapture log;
};

}  // namespace

TEST_F(ParticleTransformTest, LocalMatrixScalesThenTurnsXYZThenMoves)
{
    const float half = (float)M_PI / 2;
    const struct
    {
        VeVector3 rotation;
        // Every case doubles, turns, then adds (1, 2, 3). In the first, (1, 0, 0) becomes (2, 0,
        // 0), then (0, 2, 0), then (1, 4, 3). In the second, turning about z before x would end at
        // (-1, 2, 3) instead of (1, 2, 5).
        VePoint3 in, out;
    } cases[] = {
        {VeVector3(0, 0, half), VePoint3(1, 0, 0), VePoint3(1, 4, 3)},
        // x first, then z: (0, 1, 0) -> (0, 0, 1) -> unchanged by z.
        {VeVector3(half, 0, half), VePoint3(0, 1, 0), VePoint3(1, 2, 5)},
        // y then z: (0, 0, 1) -> (1, 0, 0) -> (0, 1, 0).
        {VeVector3(0, half, half), VePoint3(0, 0, 1), VePoint3(1, 4, 3)},
    };
    for (const auto& c : cases)
    {
        VeTransform transform(VeTransform::World, VeVector3(1, 2, 3), c.rotation, VeVector3(2, 2, 2), kZero);
        transform.Update(0.0);
        ExpectNear3(transform.GetMatrix() * c.in, c.out);
        // The way back must undo the scale of 2 as well as the turn and the move.
        ExpectNear3(transform.GetInverseMatrix() * c.out, c.in);
    }

    // A shear is kept but changes nothing.
    VeTransform plain(VeTransform::World, VeVector3(1, 2, 3), VeVector3(0.3f, 0.2f, 0.1f), kOne, kZero);
    VeTransform sheared(VeTransform::World, VeVector3(1, 2, 3), VeVector3(0.3f, 0.2f, 0.1f), kOne, kOne);
    EXPECT_TRUE(plain.GetLocalMatrix() == sheared.GetLocalMatrix());
    EXPECT_EQ(sheared.GetShear(), kOne);

    // The default transform is the identity of kind World.
    VeTransform identity;
    identity.Update(1.0);
    EXPECT_EQ(identity.GetKind(), VeTransform::World);
    EXPECT_TRUE(identity.GetMatrix() == VeMatrix4::IDENTITY);
}

TEST_F(ParticleTransformTest, AnimationVelocityComesFromTheLastRealStep)
{
    VeTransform transform;
    // x rests at 0 until 1 s, climbs to 1 by 1.5 s and then rests again, so the velocity depends
    // on which two times are compared.
    ASSERT_TRUE(transform.SetAnimation(MovingCurve({{0.0f, 0.0f}, {1.0f, 0.0f}, {1.5f, 1.0f}, {3.0f, 1.0f}}), 0.0));
    EXPECT_EQ(transform.GetKind(), VeTransform::Animation);
    // The first reading has no earlier matrix to compare with, so it gives zero.
    ExpectNear3(transform.GetVelocity(1.0), kZero);
    // x went from 0 to 1 in half a second, which makes 2 a second.
    ExpectNear3(transform.GetVelocity(1.5), VeVector3(2, 0, 0));
    // Asking again for the same time is a step of zero length; the last velocity is kept rather
    // than divided by zero or reset.
    ExpectNear3(transform.GetVelocity(1.5), VeVector3(2, 0, 0));
    // No Update was called: GetVelocity brings the matrix to its time by itself.
    ExpectNear3(TranslationOf(transform.GetMatrix()), VeVector3(1, 0, 0));

    // A change of parts starts the history again; the local matrix applies
    // after the curve's.
    transform.SetTranslation(VeVector3(0, 5, 0));
    transform.UpdateLocalMatrix();
    // Without the fresh start, the jump from y = 0 to y = 5 over half a second would read as a
    // velocity of 10 along y.
    ExpectNear3(transform.GetVelocity(2.0), kZero);
    ExpectNear3(TranslationOf(transform.GetMatrix()), VeVector3(1, 5, 0));
    ExpectMatrixNear(transform.GetInverseMatrix() * transform.GetMatrix(), VeMatrix4::IDENTITY);
}

TEST_F(ParticleTransformTest, AnimationTimeWrapsWithTheOffset)
{
    const struct
    {
        CurvePtr curve;
        // The curve is read at time plus offset, wrapped by its length. In the second case 10 +
        // 0.5 wraps at 4 to 2.5, and x equals the time on that curve. A single key has no length
        // to wrap by, so it needs its own path.
        double offset, time;
        float x;
    } cases[] = {
        // 4 s curve, offset 1 s, at 4 s: read at 1 s.
        {MovingCurve({{0.0f, 0.0f}, {4.0f, 4.0f}}), 1.0, 4.0, 1.0f},
        {MovingCurve({{0.0f, 0.0f}, {4.0f, 4.0f}}), 0.5, 10.0, 2.5f},
        // One key: length 0, read at its key whatever the time.
        {MovingCurve({{2.0f, 7.0f}}), 0.0, 3.3, 7.0f},
        {MovingCurve({{2.0f, 7.0f}}), 1.0, 0.0, 7.0f},
        // No keys: the local matrix alone.
        {CurvePtr(new VeKeyframeCurve(VeAnimationCurve::MATRIX)), 0.0, 1.0, 0.0f},
    };
    for (const auto& c : cases)
    {
        // The times differ in all cases, so the time alone names the one that failed.
        SCOPED_TRACE(c.time);
        VeTransform transform;
        ASSERT_TRUE(transform.SetAnimation(c.curve, c.offset));
        transform.Update(c.time);
        ExpectMatrixNear(transform.GetMatrix(), Translation(c.x, 0, 0));
        ExpectMatrixNear(transform.GetInverseMatrix(), Translation(-c.x, 0, 0));
    }
}

TEST_F(ParticleTransformTest, SetAnimationRefusals)
{
    // Starts from a kind other than the default, so the checks below can tell a kept kind from a
    // reset one.
    VeTransform transform(VeTransform::WorldRotCamPos, kZero, kZero, kOne, kZero);
    EXPECT_FALSE(transform.SetAnimation(CurvePtr(), 1.0));
    EXPECT_EQ(log.Count("Animation curve is NULL", VE_LOG_ERROR), 1u);
    VeKeyframeCurve* floats = new VeKeyframeCurve(VeAnimationCurve::FLOAT);
    const float one = 1.0f;
    // With a key in it, the curve can be refused only for its type, not for being empty.
    floats->AddKey(0.0f, &one);
    EXPECT_FALSE(transform.SetAnimation(CurvePtr(floats), 1.0));
    EXPECT_EQ(log.Count("Animation curve is not a matrix curve", VE_LOG_ERROR), 1u);
    // A refusal changes nothing: kind, curve and the offset of 1.0 are all left as they were.
    EXPECT_EQ(transform.GetKind(), VeTransform::WorldRotCamPos);
    EXPECT_FALSE(transform.GetAnimation().IsValid());
    EXPECT_EQ(transform.GetTimeOffset(), 0.0);

    // Copies share the curve.
    CurvePtr curve = MovingCurve({{0.0f, 0.0f}});
    ASSERT_TRUE(transform.SetAnimation(curve, 2.0));
    {
        VeTransform copy = transform;
        EXPECT_EQ(copy.GetAnimation().get(), curve.get());
        // Three holders: the local handle, the transform and its copy. When the copy goes out of
        // scope it gives up its share, which leaves two.
        EXPECT_EQ(curve.GetCount(), 3);
    }
    EXPECT_EQ(curve.GetCount(), 2);
}

TEST_F(ParticleTransformTest, CameraKindsFollowTheActiveCamera)
{
    VeCamera* camera = VeCameraManager::GetRef().CreateCamera("particles");
    camera->SetPosition(VePoint3(5, 6, 7));
    camera->SetOrientation(VeVector3(1, 0, 0), VeVector3(0, 1, 0), VeVector3(0, 0, 1));
    VeCameraManager::GetRef().SetActiveCamera(camera);
    // The view matrix takes world to camera, so its inverse places camera space in the world. It
    // is taken before the camera moves and matches the updates at 1.0.
    const VeMatrix4 cameraToWorld = camera->GetViewMatrix().Inverse();

    const float quarter = (float)M_PI / 4;
    // Both transforms have the same parts and differ only in kind, so any difference in their
    // matrices comes from the kind.
    VeTransform follow(VeTransform::Camera, VeVector3(1, 0, 0), VeVector3(0, quarter, 0), kOne, kZero);
    VeTransform placed(VeTransform::WorldRotCamPos, VeVector3(1, 0, 0), VeVector3(0, quarter, 0), kOne, kZero);
    follow.Update(1.0);
    placed.Update(1.0);
    ExpectMatrixNear(follow.GetMatrix(), cameraToWorld * follow.GetLocalMatrix());
    ExpectMatrixNear(follow.GetInverseMatrix() * follow.GetMatrix(), VeMatrix4::IDENTITY);
    // This kind keeps its own rotation and takes only the camera's position, added to its
    // translation: (1, 0, 0) + (5, 6, 7) = (6, 6, 7).
    VeMatrix4 moved = placed.GetLocalMatrix();
    moved.Set(0, 3, 6);
    moved.Set(1, 3, 6);
    moved.Set(2, 3, 7);
    ExpectMatrixNear(placed.GetMatrix(), moved);
    ExpectMatrixNear(placed.GetInverseMatrix() * placed.GetMatrix(), VeMatrix4::IDENTITY);

    // The camera moves: the placed transform moves with it.
    camera->SetPosition(VePoint3(5, 8, 7));
    // The update at 1.0 is the earlier point: the camera's y went from 6 to 8 in one second.
    ExpectNear3(placed.GetVelocity(2.0), VeVector3(0, 2, 0));

    // Without an active camera the matrices are kept and nothing moves.
    VeCameraManager::GetRef().SetActiveCamera(nullptr);
    const VeMatrix4 kept = follow.GetMatrix();
    // Unlike a repeated time, a missing camera gives zero instead of the last velocity, which was
    // 2 along y for the placed transform. Its matrix stays at the camera's last position: (1 + 5,
    // 8, 7).
    ExpectNear3(follow.GetVelocity(3.0), kZero);
    ExpectNear3(placed.GetVelocity(3.0), kZero);
    EXPECT_TRUE(follow.GetMatrix() == kept);
    ExpectNear3(TranslationOf(placed.GetMatrix()), VeVector3(6, 8, 7));
}
