/*
 * Checks quaternion and plane arithmetic against values that can be worked out by hand.
 * Quaternions are built from components, axis and angle, or a matrix, then converted back,
 * combined and interpolated; planes are built from coefficients, points or a normal and asked for
 * distances and sides. A tolerance of 0 marks results that must be exact, while the others allow
 * for float rounding. Component order needs care throughout, because construction and storage
 * differ.
 */
#include <gtest/gtest.h>
#include <cmath>
#include "foundation/VeQuat.h"
#include "foundation/VePlane.h"

namespace {
const float kPi = 3.14159265f;

// Expected values are given w first, matching storage order, whereas the four-float constructor
// takes w last.
void ExpectQuatNear(const VeQuat& q, float w, float x, float y, float z, float tol = 1e-4f) {
    EXPECT_NEAR(q.W(), w, tol); EXPECT_NEAR(q.X(), x, tol);
    EXPECT_NEAR(q.Y(), y, tol); EXPECT_NEAR(q.Z(), z, tol);
}

void ExpectVectorNear(const VeVector3& a, const VeVector3& b, float tol = 1e-6f) {
    EXPECT_NEAR(a.x, b.x, tol); EXPECT_NEAR(a.y, b.y, tol); EXPECT_NEAR(a.z, b.z, tol);
}
}  // namespace

TEST(Quat, StorageAndAccess) {
    VeQuat q(1, 2, 3, 4);   // x, y, z, w
    // In memory w comes first, then x, y and z, so index 0 reads 4 although it was the last
    // constructor argument. Code that passes the raw floats on depends on this order.
    const float* f = q;
    EXPECT_EQ(f[0], 4.0f);
    EXPECT_EQ(f[1], 1.0f);
    EXPECT_EQ(f[3], 3.0f);
    EXPECT_EQ(q[0], 4.0f);
    EXPECT_EQ(q[2], 2.0f);
    q[3] = 9.0f;
    q.W() = 5.0f;
    EXPECT_EQ(q.Z(), 9.0f);
    EXPECT_EQ(static_cast<float*>(q)[0], 5.0f);
    static_assert(sizeof(VeQuat) == 16, "four floats");
}

TEST(Quat, AxisAngleAndMatrixConversions) {
    VeQuat q(VeVector3(0, 0, 1), kPi / 2);
    ExpectQuatNear(q, 0.70710678f, 0, 0, 0.70710678f, 1e-6f);
    ExpectVectorNear(q.Rotate(VeVector3(1, 0, 0)), VeVector3(0, 1, 0));
    VeVector3 axis;
    float angle;
    q.ToAxisAngle(axis, angle);
    ExpectVectorNear(axis, VeVector3(0, 0, 1));
    EXPECT_NEAR(angle, kPi / 2, 1e-6f);

    VeQuat id(VeMatrix4::IDENTITY);
    ExpectQuatNear(id, 1, 0, 0, 0, 0);
    // The identity has no axis of its own, so the x axis is reported with angle 0 and the caller
    // still gets a unit vector.
    id.ToAxisAngle(axis, angle);
    EXPECT_EQ(axis, VeVector3(1, 0, 0));
    EXPECT_EQ(angle, 0.0f);

    // Non-positive traces take the largest-diagonal branch.
    VeMatrix4 m;
    // A half turn about x: the trace of the rotation part is 1 - 1 - 1 = -1 and w is 0. The next
    // two cases move the largest diagonal entry to y and then z.
    m.MakeDiagonal(1, -1, -1, 1);
    ExpectQuatNear(VeQuat(m), 0, 1, 0, 0, 0);
    m.MakeDiagonal(-1, 1, -1, 1);
    ExpectQuatNear(VeQuat(m), 0, 0, 1, 0, 0);
    m.MakeDiagonal(-1, -1, 1, 1);
    ExpectQuatNear(VeQuat(m), 0, 0, 0, 1, 0);
    // 120 degrees about (1, 1, 1): trace exactly 0.
    const VeMatrix4 cyc(0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1);
    ExpectQuatNear(VeQuat(cyc), 0.5f, 0.5f, 0.5f, 0.5f, 1e-6f);

    // Matrix and quaternion rotations agree, and the round trip holds, in both
    // branches (small and large angles about several axes).
    const VeVector3 axes[] = {{1, 0, 0}, {0, 0.6f, 0.8f}, {-0.48f, 0.6f, 0.64f}};
    // The trace is 1 + 2cos(angle), so 0.3 and 1.5 give about 2.91 and 1.14, while 2.9 and -2.5
    // give about -0.94 and -0.60. Both branches are reached for every axis.
    const float angles[] = {0.3f, 1.5f, 2.9f, -2.5f};
    for (const VeVector3& a : axes) {
        for (float ang : angles) {
            VeMatrix4 rm, qm;
            rm.MakeFromAxisAngle(a, ang);
            const VeQuat rq(a, ang);
            rq.ToRotationMatrix(qm);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) EXPECT_NEAR(rm.Get(r, c), qm.Get(r, c), 1e-5f);
            VeQuat back(rm);
            // q and -q describe the same rotation and the matrix cannot tell them apart, so the
            // signs are matched before comparing components.
            if (back.Dot(rq) < 0) back = -back;
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i], rq[i], 1e-5f) << ang;
        }
    }
}

TEST(Quat, ArithmeticNormalizeAndDivision) {
    VeQuat z(0, 0, 0, 0);
    EXPECT_EQ(z.Normalize(), 0.0f);
    ExpectQuatNear(z, 0, 0, 0, 0, 0);
    VeQuat two(0, 0, 0, 2);
    EXPECT_EQ(two.Normalize(), 2.0f);
    ExpectQuatNear(two, 1, 0, 0, 0, 0);
    VeQuat nan(std::nanf(""), 0, 0, 1);
    // A NaN length is treated like a zero length: 0 is returned and all four components become 0,
    // so the NaN does not spread.
    EXPECT_EQ(nan.Normalize(), 0.0f);
    ExpectQuatNear(nan, 0, 0, 0, 0, 0);
    // Unlike vectors, tiny lengths are still normalised.
    VeQuat tiny(1e-7f, 0, 0, 0);
    EXPECT_FLOAT_EQ(tiny.Normalize(), 1e-7f);
    EXPECT_FLOAT_EQ(tiny.X(), 1.0f);

    const VeQuat q(1, 2, 3, 4);
    // Dividing by zero returns the quaternion unchanged, without infinities.
    ExpectQuatNear(q / 0.0f, 4, 1, 2, 3, 0);
    ExpectQuatNear(q / 2.0f, 2, 0.5f, 1, 1.5f, 0);
    ExpectQuatNear(q * 2.0f, 8, 2, 4, 6, 0);
    ExpectQuatNear(q + q, 8, 2, 4, 6, 0);
    ExpectQuatNear(q - VeQuat(1, 1, 1, 1), 3, 0, 1, 2, 0);
    ExpectQuatNear(-q, -4, -1, -2, -3, 0);
    VeQuat r = q;
    r -= VeQuat(1, 1, 1, 1);
    ExpectQuatNear(r, 3, 0, 1, 2, 0);
    EXPECT_EQ(q.Dot(q), 30.0f);
    EXPECT_EQ(q.SquaredLength(), 30.0f);

    // Hamilton product: i * j = k, and p applies first on vectors.
    ExpectQuatNear(VeQuat(1, 0, 0, 0) * VeQuat(0, 1, 0, 0), 0, 0, 0, 1, 0);
    // The w part is 4*8 - 1*5 - 2*6 - 3*7 = -6, and x is 4*5 + 8*1 + (2*7 - 3*6) = 24.
    ExpectQuatNear(VeQuat(1, 2, 3, 4) * VeQuat(5, 6, 7, 8), -6, 24, 48, 48, 0);
    const VeQuat rz(VeVector3::UNIT_Z, kPi / 2), rx(VeVector3::UNIT_X, kPi / 2);
    ExpectVectorNear((rz * rx).Rotate(VeVector3(0, 1, 0)), rz.Rotate(rx.Rotate(VeVector3(0, 1, 0))));
    // rx takes y to z and rz leaves z where it is. In the opposite order y would go to -x and stay
    // there.
    ExpectVectorNear((rz * rx).Rotate(VeVector3(0, 1, 0)), VeVector3(0, 0, 1));
}

TEST(Quat, SlerpFollowsTheArcBetweenItsInputs) {
    const VeQuat id(0, 0, 0, 1), quarter(0, 0, 0.70710678f, 0.70710678f);
    VeQuat r;
    // Half of a 90 degree turn is 45 degrees, and a quaternion holds half the angle: cos 22.5 =
    // 0.9239 and sin 22.5 = 0.3827.
    ExpectQuatNear(r.Slerp(0.5f, id, quarter), 0.9239f, 0, 0, 0.3827f);
    // No flip toward the shorter arc.
    ExpectQuatNear(r.Slerp(0.5f, id, -quarter), 0.3827f, 0, 0, -0.9239f);
    ExpectQuatNear(r.Slerp(0.0f, id, quarter), 1, 0, 0, 0, 1e-6f);
    ExpectQuatNear(r.Slerp(1.0f, id, quarter), 0.70710678f, 0, 0, 0.70710678f, 1e-6f);
    const VeQuat q(0.1f, 0.2f, 0.3f, 0.927362f);
    // Equal inputs bring the angle between them to about zero, where weights divided by its sine
    // would lose their meaning; the input itself has to come back.
    r.Slerp(0.3f, q, q);
    ExpectQuatNear(r, q.W(), q.X(), q.Y(), q.Z(), 1e-6f);
    // The result may alias an input.
    VeQuat a = id;
    a.Slerp(0.5f, a, quarter);
    ExpectQuatNear(a, 0.9239f, 0, 0, 0.3827f);
    // A dot product rounded past 1 gives q0 rather than NaN.
    const VeQuat big(0, 0, 0, 1.0000001f);
    ExpectQuatNear(r.Slerp(0.5f, big, big), 1.0000001f, 0, 0, 0, 0);
}

TEST(Plane, ConstructionAndDistances) {
    // The fourth coefficient is stored negated: -5 becomes the constant 5. Distance is the normal
    // dotted with the point, minus the constant, so y = 7 gives 2.
    const VePlane p(0, 1, 0, -5);
    EXPECT_EQ(p.GetConstant(), 5.0f);
    EXPECT_EQ(p.GetNormal(), VeVector3(0, 1, 0));
    EXPECT_EQ(p.GetDistanceTo(VeVector3(0, 7, 0)), 2.0f);
    struct Side { VeVector3 point; int side; };
    // A NaN distance is neither above nor below zero, so it is reported as side 0, like a point on
    // the plane.
    const Side sides[] = {{{0, 7, 0}, 1}, {{0, 5, 0}, 0}, {{0, 0, 0}, -1}, {{0, std::nanf(""), 0}, 0}};
    for (const Side& s : sides) EXPECT_EQ(p.GetWhichSide(s.point), s.side) << s.point.y;
    EXPECT_EQ(p.GetAsVector4(), VeVector4(0, 1, 0, 5));

    const VePlane tri(VeVector3(0, 0, 0), VeVector3(1, 0, 0), VeVector3(0, 1, 0));
    EXPECT_EQ(tri.GetNormal(), VeVector3(0, 0, 1));
    EXPECT_EQ(tri.GetConstant(), 0.0f);
    // The cross product of the edges points along +x and is scaled to length 1. The constant is
    // then the x shared by all three points, 2.
    const VePlane raised(VeVector3(2, 0, 3), VeVector3(2, 0, 1), VeVector3(2, 2, 1));
    EXPECT_EQ(raised.GetNormal(), VeVector3(1, 0, 0));
    EXPECT_EQ(raised.GetConstant(), 2.0f);
    // Points on one line span no plane, so the normal and the constant both come out as zero.
    const VePlane line(VeVector3(0, 0, 0), VeVector3(1, 1, 1), VeVector3(2, 2, 2));
    EXPECT_EQ(line.GetNormal(), VeVector3::ZERO);
    EXPECT_EQ(line.GetConstant(), 0.0f);

    VePlane n(VeVector3(0, 2, 0), 4.0f);
    // The constant is divided by the normal's length too, 4 / 2 = 2, so the plane stays in the
    // same place.
    n.Normalize();
    EXPECT_EQ(n.GetNormal(), VeVector3(0, 1, 0));
    EXPECT_EQ(n.GetConstant(), 2.0f);
    const VePlane through(VeVector3(0, 0, 2), VeVector3(1, 1, 3));
    EXPECT_EQ(through.GetConstant(), 6.0f);
    VePlane set(VeVector3(1, 0, 0), 0.0f);
    set.SetNormal(VeVector3(0, 0, 3));
    set.SetConstant(-1);
    // SetNormal does not scale to unit length: 3 * 1 - (-1) = 4, where a unit normal would give 2.
    EXPECT_EQ(set.GetDistanceTo(VeVector3(0, 0, 1)), 4.0f);
}
