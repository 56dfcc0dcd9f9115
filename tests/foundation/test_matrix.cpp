/*
 * Checks matrix arithmetic, transforms, rotation builders, decomposition, inverses and ordering
 * against values worked out by hand, or by requiring that two results cancel out. Elements are
 * stored column by column, so element e is row e % 4 of column e / 4, while the sixteen-value
 * constructor reads row by row. Matrix equality compares bits, so EXPECT_EQ serves where the float
 * arithmetic is exact, and the near helpers with a tolerance serve where it rounds.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <type_traits>
#include "foundation/VeMatrix4.h"
#include "foundation/VeQuat.h"

namespace {
const float kPi = 3.14159265f;

void ExpectMatrixNear(const VeMatrix4& a, const VeMatrix4& b, float tol) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.Get(r, c), b.Get(r, c), tol) << "row " << r << " column " << c;
}

void ExpectVectorNear(const VeVector3& a, const VeVector3& b, float tol) {
    EXPECT_NEAR(a.x, b.x, tol); EXPECT_NEAR(a.y, b.y, tol); EXPECT_NEAR(a.z, b.z, tol);
}

VeMatrix4 Diagonal(float a, float b, float c, float d) {
    VeMatrix4 m;
    m.MakeDiagonal(a, b, c, d);
    return m;
}

float Element(const VeMatrix4& m, int e) {
    float f[16];
    m.GetAsArray(f);
    return f[e];
}
}  // namespace

// Evaluated by the compiler: the constants have their values before any code runs, so static
// initialisers elsewhere may use them.
static_assert(VeMatrix4::IDENTITY.Get(3, 3) == 1.0f && VeMatrix4::ZERO.Get(3, 3) == 0.0f, "constant-initialised");
static_assert(sizeof(VeMatrix4) == 64 && std::is_trivially_copyable<VeMatrix4>::value, "plain floats");

TEST(Matrix, StorageIsColumnMajorWithRowByRowConstructor) {
    const VeMatrix4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    EXPECT_EQ(m.GetRow(0), VeVector4(1, 2, 3, 4));
    EXPECT_EQ(m.GetColumn(0), VeVector4(1, 5, 9, 13));
    EXPECT_EQ(Element(m, 1), 5.0f);
    EXPECT_EQ(m.Get(0, 3), 4.0f);
    float rows[12];
    // Writes the first three rows one after another and drops the fourth, 12 floats in all.
    m.Transpose3x4(rows);
    const float expect3x4[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(std::memcmp(rows, expect3x4, sizeof(rows)), 0);
    EXPECT_EQ(m.Transpose().GetRow(0), VeVector4(1, 5, 9, 13));
    VeMatrix4 t = m;
    t.TransposeSelf();
    EXPECT_EQ(t, m.Transpose());

    VeMatrix4 s = VeMatrix4::ZERO;
    s.SetRow(1, VeVector4(1, 2, 3, 4));
    // Column 2 is set after row 1 and replaces the element they share: (1, 2) goes from 3 to 6.
    s.SetColumn(2, VeVector4(5, 6, 7, 8));
    s.Set(3, 0, 9);
    EXPECT_EQ(s, VeMatrix4(0, 0, 5, 0, 1, 2, 6, 4, 0, 0, 7, 0, 9, 0, 8, 0));
    VeMatrix4 round;
    float flat[16];
    m.GetAsArray(flat);
    round.SetFromArray(flat);
    EXPECT_EQ(round, m);

    // The projected-texture matrix keeps its translation in elements 12 and 13.
    const VeMatrix4 tex(0.5f, 0, 0, 0.5f, 0, -0.5f, 0, 0.5f, 0, 0, 1, 0, 0, 0, 0, 1);
    EXPECT_EQ(Element(tex, 12), 0.5f);
    EXPECT_EQ(Element(tex, 13), 0.5f);
    EXPECT_EQ(Element(tex, 14), 0.0f);

    EXPECT_EQ(VeMatrix4(true), VeMatrix4::ZERO);
    EXPECT_EQ(VeMatrix4(false), VeMatrix4::IDENTITY);
}

TEST(Matrix, TransformsPointsVectorsAndVector4) {
    VeMatrix4 t;
    t.MakeTranslation(1, 2, 3);
    // Points take the translation and directions do not; a VeVector4 takes it in proportion to its
    // w.
    EXPECT_EQ(t * VePoint3(0, 0, 0), VePoint3(1, 2, 3));
    EXPECT_EQ(t * VeVector3(1, 0, 0), VeVector3(1, 0, 0));
    EXPECT_EQ(t * VeVector4(0, 0, 0, 1), VeVector4(1, 2, 3, 1));
    // No division by w, and row 3 is ignored for points.
    const VeMatrix4 p(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 2, 5);
    EXPECT_EQ(p * VeVector4(1, 2, 3, 1), VeVector4(1, 2, 3, 11));
    EXPECT_EQ(p * VePoint3(1, 2, 3), VePoint3(1, 2, 3));

    // In A * B, B applies first.
    VeMatrix4 s;
    s.MakeScaling(2, 2, 2);
    // Scaling first gives (2, 2, 2), and the translation makes it (3, 4, 5). In the other order
    // (2, 3, 4) is doubled to (4, 6, 8).
    EXPECT_EQ((t * s) * VePoint3(1, 1, 1), VePoint3(3, 4, 5));
    EXPECT_EQ((s * t) * VePoint3(1, 1, 1), VePoint3(4, 6, 8));
    const VeMatrix4 a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    EXPECT_EQ(a * a, VeMatrix4(90, 100, 110, 120, 202, 228, 254, 280,
                               314, 356, 398, 440, 426, 484, 542, 600));
    EXPECT_EQ(a + a, a * 2.0f);
    EXPECT_EQ(a - a, VeMatrix4::ZERO);
    EXPECT_EQ(-a + a, VeMatrix4::ZERO);
    EXPECT_EQ((a * 4.0f) / 4.0f, a);
}

TEST(Matrix, AxisRotationsAreRightHanded) {
    // A positive angle turns counter-clockwise when the axis points at the viewer. In the last
    // case a third of a turn about the diagonal moves the x axis onto y, y onto z and z onto x.
    struct Case { VeVector3 axis; float angle; VeVector3 in, out; };
    const Case cases[] = {
        {VeVector3::UNIT_Z, kPi / 2, {1, 0, 0}, {0, 1, 0}},
        {VeVector3::UNIT_Z, kPi / 2, {0, 1, 0}, {-1, 0, 0}},
        {VeVector3::UNIT_X, kPi / 2, {0, 0, 1}, {0, -1, 0}},
        {VeVector3::UNIT_Y, kPi / 2, {1, 0, 0}, {0, 0, -1}},
        {VeVector3::UNIT_X, kPi / 2, {0, 1, 0}, {0, 0, 1}},
        {VeVector3::UNIT_Y, kPi / 2, {0, 0, 1}, {1, 0, 0}},
        {VeVector3::UNIT_Z, -kPi / 2, {1, 0, 0}, {0, -1, 0}},
        {VeVector3(0.57735027f, 0.57735027f, 0.57735027f), 2 * kPi / 3, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        VeMatrix4 m;
        m.MakeFromAxisAngle(c.axis, c.angle);
        ExpectVectorNear(m * c.in, c.out, 1e-6f);
        EXPECT_EQ(m.GetRow(3), VeVector4(0, 0, 0, 1));
        EXPECT_EQ(m.GetColumn(3), VeVector4(0, 0, 0, 1));
    }

    // The arbitrary-axis form turns by angle * |axis|.
    VeMatrix4 m;
    m.MakeFromArbitraryAxis(VeVector3(0, 0, 2), kPi / 4);
    ExpectVectorNear(m * VeVector3(1, 0, 0), VeVector3(0, 1, 0), 1e-6f);
    // An axis this short gives the identity, not a tiny turn. With length 0.001 the rotation still
    // happens: 0.001 * 1000 * pi / 2 is a quarter turn.
    m.MakeFromArbitraryAxis(VeVector3(0, 0, 0.0005f), 1.0f);
    EXPECT_EQ(m, VeMatrix4::IDENTITY);
    m.MakeFromArbitraryAxis(VeVector3(0, 0, 0.001f), 1000 * kPi / 2);
    ExpectVectorNear(m * VeVector3(1, 0, 0), VeVector3(0, 1, 0), 1e-4f);
}

TEST(Matrix, FromToRotationTakesFromOntoTo) {
    const float r = 0.70710678f;
    const VeVector3 pairs[][2] = {
        {{1, 0, 0}, {0, 1, 0}},
        {{0, 0, 1}, {r, 0, r}},
        {{r, r, 0}, {0, 0, -1}},
        {{0, 1, 0}, {0, -1, 0}},    // opposite: the reflection branch
        {{0, 0, 1}, {0, 0.0001f, 0.99999999f}},  // nearly parallel
    };
    for (const auto& p : pairs) {
        VeMatrix4 m;
        m.MakeFromToRotation(p[0], p[1]);
        ExpectVectorNear(m * p[0], p[1], 1e-5f);
        EXPECT_EQ(m.GetRow(3), VeVector4(0, 0, 0, 1));
        EXPECT_EQ(m.GetColumn(3), VeVector4(0, 0, 0, 1));
        // Still a rotation: orthonormal with determinant 1.
        ExpectMatrixNear(m * m.Transpose(), VeMatrix4::IDENTITY, 1e-5f);
        // A mirror image also passes the orthonormal check above. The triple product of the
        // columns tells them apart: it is 1 for a rotation and -1 for a reflection.
        const VeVector3 c0(m.Get(0, 0), m.Get(1, 0), m.Get(2, 0));
        const VeVector3 c1(m.Get(0, 1), m.Get(1, 1), m.Get(2, 1));
        const VeVector3 c2(m.Get(0, 2), m.Get(1, 2), m.Get(2, 2));
        EXPECT_NEAR(c0.Cross(c1).Dot(c2), 1.0f, 1e-5f);
    }
    VeMatrix4 m;
    const VeVector3 v(0.6f, 0, 0.8f);
    m.MakeFromToRotation(v, v);
    EXPECT_TRUE(m.IsIdentity());
    // A half turn about any axis at right angles to x would take x to -x. This fixes the one
    // chosen, about y: x and z change sign and y stays.
    m.MakeFromToRotation(VeVector3(1, 0, 0), VeVector3(-1, 0, 0));
    ExpectMatrixNear(m, Diagonal(-1, 1, -1, 1), 1e-6f);
}

TEST(Matrix, TransformAndDecomposeRoundTrip) {
    VeMatrix4 m;
    m.MakeTransform(VeVector3(1, 2, 3), VeQuat(0, 0, 0, 1), VeVector3(2, 2, 2));
    VeMatrix4 expect = Diagonal(2, 2, 2, 1);
    expect.Set(0, 3, 1); expect.Set(1, 3, 2); expect.Set(2, 3, 3);
    EXPECT_EQ(m, expect);
    VeVector3 t, s;
    VeQuat q;
    ASSERT_TRUE(m.Decompose(&t, &q, &s));
    EXPECT_EQ(t, VeVector3(1, 2, 3));
    EXPECT_EQ(s, VeVector3(2, 2, 2));
    EXPECT_FLOAT_EQ(q.W(), 1.0f);
    EXPECT_FLOAT_EQ(q.X(), 0.0f); EXPECT_FLOAT_EQ(q.Y(), 0.0f); EXPECT_FLOAT_EQ(q.Z(), 0.0f);

    // A turned, unevenly scaled matrix splits back into its parts.
    const VeQuat turn(VeVector3(0, 0.6f, 0.8f), 1.2f);
    m.MakeTransform(VeVector3(-4, 5, 0.5f), turn, VeVector3(1, 3, 0.25f));
    ASSERT_TRUE(m.Decompose(&t, &q, &s));
    ExpectVectorNear(t, VeVector3(-4, 5, 0.5f), 1e-6f);
    ExpectVectorNear(s, VeVector3(1, 3, 0.25f), 1e-5f);
    // q and -q stand for the same rotation, so comparing component by component works only if
    // Decompose returns the sign that turn has.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], turn[i], 1e-5f);
    // Null outputs are skipped.
    EXPECT_TRUE(m.Decompose(nullptr, nullptr, nullptr));
    EXPECT_TRUE(m.Decompose(nullptr, &q, nullptr));

    // Unsuitable matrices fail and leave the outputs alone.
    VeMatrix4 projective = VeMatrix4::IDENTITY;
    projective.Set(3, 0, 0.5f);
    VeMatrix4 skewed = VeMatrix4::IDENTITY;
    skewed.Set(0, 1, 0.01f);   // c0 . c1 = 0.01
    VeMatrix4 badW = VeMatrix4::IDENTITY;
    badW.Set(3, 3, 2.0f);
    for (const VeMatrix4& bad : {projective, skewed, badW}) {
        // The outputs start with marker values, so that a partial write before the failure is
        // noticed.
        VeVector3 bt(7, 7, 7), bs(8, 8, 8);
        VeQuat bq(9, 9, 9, 9);
        EXPECT_FALSE(bad.Decompose(&bt, &bq, &bs));
        EXPECT_EQ(bt, VeVector3(7, 7, 7));
        EXPECT_EQ(bs, VeVector3(8, 8, 8));
        EXPECT_EQ(bq.W(), 9.0f);
    }
}

TEST(Matrix, Inverses) {
    VeMatrix4 s, si;
    s.MakeScaling(2, 4, 8);
    si.MakeScaling(0.5f, 0.25f, 0.125f);
    EXPECT_EQ(s.Inverse(), si);

    // A general matrix, including a projective row.
    const VeMatrix4 g(2, -1, 0, 3, 1, 3, -2, 1, 0, 1, 4, -1, 0.5f, 0, 1, 2);
    ExpectMatrixNear(g * g.Inverse(), VeMatrix4::IDENTITY, 1e-5f);
    ExpectMatrixNear(g.Inverse() * g, VeMatrix4::IDENTITY, 1e-5f);

    // Affine matrices (row 3 = 0, 0, 0, 1) agree with the general case.
    VeMatrix4 affine;
    affine.MakeTransform(VeVector3(3, -7, 0.5f), VeQuat(VeVector3(0.48f, -0.6f, 0.64f), 2.5f), VeVector3(0.5f, 2, 3));
    VeMatrix4 nearlyAffine = affine;
    // 1e-30 is far too small to move the result beyond the tolerance, yet row 3 is no longer
    // exactly (0, 0, 0, 1), so an exact test does not take this matrix for an affine one.
    nearlyAffine.Set(3, 0, 1e-30f);
    const VeMatrix4 ai = affine.Inverse();
    ExpectMatrixNear(ai, nearlyAffine.Inverse(), 1e-6f);
    ExpectMatrixNear(affine * ai, VeMatrix4::IDENTITY, 1e-5f);
    EXPECT_EQ(ai.Get(3, 0), 0.0f);
    EXPECT_EQ(ai.Get(3, 1), 0.0f);
    EXPECT_EQ(ai.Get(3, 2), 0.0f);

    // Singular: non-finite elements, no error.
    const VeMatrix4 z = VeMatrix4::ZERO.Inverse();
    for (int i = 0; i < 16; ++i) EXPECT_FALSE(std::isfinite(Element(z, i)));
    VeMatrix4 flat;
    flat.MakeScaling(1, 0, 1);
    EXPECT_FALSE(std::isfinite(flat.Inverse().Get(0, 0)));

    VeMatrix4 t, ti;
    t.MakeTranslation(1, 2, 3);
    ti.MakeTranslation(-1, -2, -3);
    EXPECT_EQ(t.RigidInverse(), ti);
    VeMatrix4 rigid;
    // The scale of 1 keeps the upper 3 x 3 part a pure rotation, whose inverse is its transpose.
    // With another scale the transpose would no longer be the inverse.
    rigid.MakeTransform(VeVector3(3, -2, 1), VeQuat(VeVector3(0.8f, 0, 0.6f), 2.0f), VeVector3(1, 1, 1));
    ExpectMatrixNear(rigid.RigidInverse(), rigid.Inverse(), 1e-5f);
    // Row 3 of the result is (0, 0, 0, 1) whatever the source holds there.
    VeMatrix4 odd = t;
    odd.SetRow(3, VeVector4(1, 2, 3, 4));
    EXPECT_EQ(odd.RigidInverse().GetRow(3), VeVector4(0, 0, 0, 1));
}

TEST(Matrix, QueriesAndComparison) {
    VeMatrix4 m = VeMatrix4::IDENTITY;
    m.Set(0, 3, 0.0001f);
    EXPECT_TRUE(m.IsIdentity());
    m.Set(0, 3, 0.0002f);
    EXPECT_FALSE(m.IsIdentity());

    // Column 0 is (2, 0, 0) with 0.5 below it: the upper three elements are divided by their
    // length 2 and the 0.5 is not. Column 2 has a length of only 1e-7.
    const VeMatrix4 axes(2, 0, 0, 5, 0, 0, 0, 6, 0, 3, 1e-7f, 7, 0.5f, 0.25f, 0, 1);
    const VeMatrix4 unit = axes.UnitizeAxes();
    EXPECT_EQ(unit.GetColumn(0), VeVector4(1, 0, 0, 0.5f));   // row 3 copied unchanged
    EXPECT_EQ(unit.GetColumn(1), VeVector4(0, 0, 1, 0.25f));
    EXPECT_EQ(unit.GetColumn(2), VeVector4(0, 0, 0, 0));      // too short: zeroed
    EXPECT_EQ(unit.GetColumn(3), axes.GetColumn(3));

    // Compare reads elements as unsigned bit patterns: -1.0 is above 2.0.
    VeMatrix4 neg = VeMatrix4::ZERO, two = VeMatrix4::ZERO;
    neg.Set(0, 0, -1.0f);
    two.Set(0, 0, 2.0f);
    // -1.0f is 0xBF800000 and 2.0f is 0x40000000. The sign is the top bit, so negative values sort
    // above positive ones: the order is consistent but not numeric.
    EXPECT_EQ(neg.Compare(two), 1);
    EXPECT_EQ(two.Compare(neg), -1);
    EXPECT_TRUE(two < neg);
    EXPECT_FALSE(neg < two);
    EXPECT_TRUE(neg <= neg);
    EXPECT_EQ(neg.Compare(neg), 0);
    // The first differing element decides, in storage order.
    VeMatrix4 a = VeMatrix4::ZERO, b = VeMatrix4::ZERO;
    a.Set(1, 0, 1.0f);   // element 1
    b.Set(0, 1, 5.0f);   // element 4
    // At element 1 a has 1.0 against 0, which settles it; the larger 5.0 in element 4 of b is not
    // reached. Going row by row would meet that 5.0 first and give -1.
    EXPECT_EQ(a.Compare(b), 1);

    VeMatrix4 pz = VeMatrix4::ZERO, nz = VeMatrix4::ZERO;
    nz.Set(2, 2, -0.0f);
    // -0.0 and 0.0 are equal as numbers but differ in the sign bit.
    EXPECT_FALSE(pz == nz);
    VeMatrix4 n1 = VeMatrix4::ZERO;
    n1.Set(0, 0, std::nanf(""));
    const VeMatrix4 n2 = n1;
    // As a number NaN is not equal even to itself. The copy has the same bits, and that is what
    // counts here.
    EXPECT_TRUE(n1 == n2);
}
