/*
 * Pins down the arithmetic, normalisation and comparison rules of the vector and point types,
 * partly while compiling and partly at run time. The static assertions stop the build if the
 * constants are not constant expressions or the types' sizes change. The tests share no state and
 * can run in any order. Exact equality is used where the expected floats are representable, and a
 * tolerance where rounding can enter.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <type_traits>
#include "foundation/VeVector.h"

// The constants must be usable by other static data before start-up code runs.
static_assert(VeVector3::UNIT_Z.z == 1.0f, "constant-initialised");
static_assert(VeVector4::UNIT_W.w == 1.0f && VePoint3::ORIGIN.x == 0.0f, "constant-initialised");
// Sixteen bytes is exactly four floats, so a virtual function or padding added to the type would
// break the build here.
static_assert(std::is_trivially_copyable<VeVector4>::value && sizeof(VeVector4) == 16, "plain floats");
static_assert(sizeof(VeVector2) == 8 && sizeof(VeVector3) == 12 && sizeof(VePoint3) == 12, "plain floats");

TEST(Vector, NormalizeReturnsOldLengthAndZeroesTinyVectors) {
    struct Case { VeVector3 in; float length; VeVector3 out; };
    const Case cases[] = {
        {{3, 0, 4}, 5.0f, {0.6f, 0.0f, 0.8f}},
        {{0, 0, 0}, 0.0f, {0, 0, 0}},
        {{5e-7f, 0, 0}, 5e-7f, {0, 0, 0}},
        {{1e-6f, 0, 0}, 1e-6f, {0, 0, 0}},      // exactly the threshold: zeroed
        {{0, -2e-6f, 0}, 2e-6f, {0, -1, 0}},    // just above it: kept
    };
    for (const Case& c : cases) {
        VeVector3 v = c.in;
        // Normalize changes v in place and returns the length from before, so this call must
        // precede the component checks. For (3, 0, 4) it returns 5 and leaves (0.6, 0, 0.8).
        EXPECT_FLOAT_EQ(v.Normalize(), c.length);
        EXPECT_NEAR(v.x, c.out.x, 1e-6f); EXPECT_NEAR(v.y, c.out.y, 1e-6f); EXPECT_NEAR(v.z, c.out.z, 1e-6f);
    }

    VeVector2 v2(3, 4);
    EXPECT_FLOAT_EQ(v2.Normalize(), 5.0f);
    EXPECT_FLOAT_EQ(v2.x, 0.6f);
    EXPECT_FLOAT_EQ(v2.y, 0.8f);

    VeVector4 v4(0, 0, 5e-7f, 0);
    EXPECT_FLOAT_EQ(v4.Normalize(), 5e-7f);
    // The returned length is still 5e-7 although the vector is now exactly zero, so a non-zero
    // result does not prove that a unit vector was left behind.
    EXPECT_EQ(v4, VeVector4::ZERO);
    VeVector4 w4(1, 1, 1, 1);
    EXPECT_FLOAT_EQ(w4.Normalize(), 2.0f);
    EXPECT_EQ(w4, VeVector4(0.5f, 0.5f, 0.5f, 0.5f));
}

TEST(Vector, ArithmeticAndProducts) {
    const VeVector3 a(1, 2, 3), b(4, -5, 6);
    EXPECT_EQ(a + b, VeVector3(5, -3, 9));
    EXPECT_EQ(a - b, VeVector3(-3, 7, -3));
    EXPECT_EQ(-a, VeVector3(-1, -2, -3));
    EXPECT_EQ(a * 2.0f, VeVector3(2, 4, 6));
    EXPECT_EQ(VeVector3(2, 4, 8) / 4.0f, VeVector3(0.5f, 1, 2));
    EXPECT_FLOAT_EQ(a.Dot(b), 12.0f);
    EXPECT_FLOAT_EQ(a.SquaredLength(), 14.0f);
    EXPECT_FLOAT_EQ(VeVector4(1, 1, 1, 1).Length(), 2.0f);
    EXPECT_FLOAT_EQ(VeVector2(1, 2).Dot(VeVector2(3, 4)), 11.0f);
    // The fourth component counts like the others: 1 + 2 + 3 + 8 = 14.
    EXPECT_FLOAT_EQ(VeVector4(1, 2, 3, 4).Dot(VeVector4(1, 1, 1, 2)), 14.0f);

    // Right-handed cross products, and an arbitrary one.
    EXPECT_EQ(VeVector3::UNIT_X.Cross(VeVector3::UNIT_Y), VeVector3::UNIT_Z);
    EXPECT_EQ(VeVector3::UNIT_Y.Cross(VeVector3::UNIT_Z), VeVector3::UNIT_X);
    EXPECT_EQ(VeVector3::UNIT_Z.Cross(VeVector3::UNIT_X), VeVector3::UNIT_Y);
    // Worked through: x = 2*6 - 3*(-5) = 27, y = 3*4 - 1*6 = 6, z = 1*(-5) - 2*4 = -13.
    EXPECT_EQ(a.Cross(b), VeVector3(27, 6, -13));

    // Division by zero is not guarded.
    const VeVector2 inf = VeVector2(2, 4) / 0.0f;
    EXPECT_TRUE(std::isinf(inf.x) && inf.x > 0);
    EXPECT_TRUE(std::isinf(inf.y) && inf.y > 0);

    // Without a second argument, w becomes 0.
    EXPECT_EQ(VeVector4(VeVector3(1, 2, 3)), VeVector4(1, 2, 3, 0));
    EXPECT_EQ(VeVector4(VeVector3(1, 2, 3), 1.0f), VeVector4(1, 2, 3, 1));
    EXPECT_EQ(VeVector4(1, 2, 3, 4) - VeVector4(1, 1, 1, 1), VeVector4(0, 1, 2, 3));
}

TEST(Vector, PointsAndVectorsCombineByType) {
    const VeVector3 d = VePoint3(1, 1, 1) - VePoint3(0, 1, 2);
    EXPECT_EQ(d, VeVector3(1, 0, -1));
    const VePoint3 p = VePoint3(1, 1, 1) + VeVector3(1, 0, 0);
    EXPECT_EQ(p, VePoint3(2, 1, 1));
    EXPECT_EQ(VePoint3(1, 1, 1) - VeVector3(1, 0, 0), VePoint3(0, 1, 1));
    EXPECT_EQ(VePoint3(1, 2, 3) + VePoint3(1, 1, 1), VePoint3(2, 3, 4));
    EXPECT_EQ(VePoint3(1, 2, 3) * 2.0f, VePoint3(2, 4, 6));
    EXPECT_EQ(VePoint3(2, 4, 6) / 2.0f, VePoint3(1, 2, 3));
    EXPECT_EQ(VePoint3(VeVector3(7, 8, 9)), VePoint3(7, 8, 9));
    static_assert(std::is_same<decltype(VePoint3() - VePoint3()), VeVector3>::value, "");
    static_assert(std::is_same<decltype(VePoint3() + VePoint3()), VePoint3>::value, "");
    // is_convertible looks at implicit conversion only, so the explicit VePoint3(VeVector3)
    // construction above remains allowed.
    static_assert(!std::is_convertible<VeVector3, VePoint3>::value, "no silent crossing");
}

TEST(Vector, ComparisonsAreComponentWise) {
    const float nan = std::nanf("");
    // Both lt and le must hold in every component, so this is no total order: (1, 3) and (2, 2)
    // are neither < nor <= either way round. Sorted containers therefore cannot rely on operator<.
    // A NaN component makes all three results false, even against an identical value.
    struct Case { VeVector2 a, b; bool eq, lt, le; };
    const Case cases[] = {
        {{1, 2}, {2, 3}, false, true, true},
        {{1, 3}, {2, 3}, false, false, true},
        {{1, 3}, {2, 2}, false, false, false},
        {{2, 2}, {1, 3}, false, false, false},
        {{1, 2}, {1, 2}, true, false, true},
        {{nan, 0}, {nan, 0}, false, false, false},
        {{0, nan}, {1, 1}, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.eq) << c.a.x << "," << c.a.y;
        EXPECT_EQ(c.a < c.b, c.lt) << c.a.x << "," << c.a.y;
        EXPECT_EQ(c.a <= c.b, c.le) << c.a.x << "," << c.a.y;
    }
    EXPECT_TRUE(VeVector3(1, 2, 3) < VeVector3(2, 3, 4));
    EXPECT_FALSE(VeVector3(1, 2, 4) < VeVector3(2, 3, 4));
    EXPECT_TRUE(VeVector4(1, 2, 3, 4) <= VeVector4(1, 2, 3, 4));
    EXPECT_FALSE(VeVector4(1, 2, 3, 5) <= VeVector4(1, 2, 3, 4));
    EXPECT_TRUE(VePoint3(0, 0, 0) <= VePoint3(0, 1, 0));
    // Equal x and z already defeat <, though y is smaller.
    EXPECT_FALSE(VePoint3(0, 0, 0) < VePoint3(0, 1, 0));
}
