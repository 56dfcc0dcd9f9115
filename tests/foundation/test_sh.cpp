/*
 * Checks vectors of spherical harmonic coefficients: their sizing, arithmetic, index checks,
 * rotations and light projections. An order n holds n * n coefficients, grouped into bands, and
 * band l starts at index l * l. Rotations are mostly checked by properties, such as turns adding
 * up, opposite turns cancelling and each band keeping its length, and less by stored numbers.
 * Calls that should complain are watched through a log listener that lives for the length of its
 * scope.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "foundation/VeSHVector.h"
#include "foundation/VeLogManager.h"

namespace {
const float kPi = 3.14159265f;

// Fills the vector with uneven, repeatable values that differ by seed, so a swapped or skipped
// coefficient shows up in a comparison.
VeSHVector Filled(int order, float seed) {
    VeSHVector v(order);
    for (int i = 0; i < order * order; ++i) v.SetCoefficient(i, std::sin(seed + 1.7f * i) + 0.1f * i);
    return v;
}

float MaxDifference(const VeSHVector& a, const VeSHVector& b) {
    EXPECT_EQ(a.GetNumCoefficients(), b.GetNumCoefficients());
    float m = 0.0f;
    for (uint32_t i = 0; i < a.GetNumCoefficients(); ++i) {
        const float d = std::fabs(a.GetCoefficient(i) - b.GetCoefficient(i));
        // A NaN is taken as the maximum and then stays, since no later value compares greater than
        // it. The callers' less-than checks therefore fail on NaN and do not overlook it.
        m = d > m || std::isnan(d) ? d : m;
    }
    return m;
}

VeMatrix4 AxisRotation(const VeVector3& axis, float angle) {
    VeMatrix4 m;
    m.MakeFromAxisAngle(axis, angle);
    return m;
}

// Registers itself on construction and unregisters on destruction, so the manager never keeps a
// pointer to it past its scope, even when an ASSERT returns early.
struct LogCapture : VeLogListener {
    LogCapture() { VeLogManager::GetRef()->AddListener(this); }
    ~LogCapture() override { VeLogManager::GetRef()->RemoveListener(this); }
    void LogMessage(const VeString& text, VeLogMessageType level) override {
        lines.push_back(text.GetText());
        levels.push_back(level);
    }
    std::vector<std::string> lines;
    std::vector<VeLogMessageType> levels;
};
}  // namespace

TEST(SHVector, OrderFollowsTheCoefficientCount) {
    EXPECT_EQ(VeSHVector().GetNumCoefficients(), 16u);
    EXPECT_EQ(VeSHVector(2).GetNumCoefficients(), 4u);
    EXPECT_EQ(VeSHVector::MAX_ORDER, 6u);
    // The order is worked out from the count and is 0 above MAX_ORDER: order 7 stores 49
    // coefficients but reports 0.
    const struct { uint32_t order, count, derived; } cases[] = {
        {0, 0, 0}, {1, 1, 1}, {2, 4, 2}, {3, 9, 3}, {6, 36, 6}, {7, 49, 0}, {10, 100, 0},
    };
    for (const auto& c : cases) {
        VeSHVector v(1);
        v.SetOrder(c.order);
        EXPECT_EQ(v.GetNumCoefficients(), c.count) << c.order;
        EXPECT_EQ(v.GetOrder(), c.derived) << c.order;
        for (uint32_t i = 0; i < c.count; ++i) ASSERT_EQ(v.GetCoefficient(i), 0.0f);
    }

    // Shrinking keeps the low coefficients; growing again brings zeros, not the old values.
    VeSHVector v = Filled(3, 0.5f);
    // Keeps the values from before the resizing, since v is changed in place by every step below.
    const VeSHVector original = v;
    v.SetOrder(2);
    ASSERT_EQ(v.GetNumCoefficients(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v.GetCoefficient(i), original.GetCoefficient(i));
    v.SetOrder(3);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v.GetCoefficient(i), original.GetCoefficient(i));
    for (int i = 4; i < 9; ++i) EXPECT_EQ(v.GetCoefficient(i), 0.0f) << i;
    // Growing from 9 to 25 must still keep the first four values and zero the rest.
    v.SetOrder(5);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v.GetCoefficient(i), original.GetCoefficient(i));
    for (int i = 4; i < 25; ++i) EXPECT_EQ(v.GetCoefficient(i), 0.0f) << i;
}

TEST(SHVector, DotSumAndScale) {
    const VeSHVector a = Filled(2, 0.0f), b = Filled(3, 1.0f);
    float dot = 0.0f;
    // Only the coefficients both vectors have take part: 4 against 9 gives a sum over the first 4,
    // in either operand order.
    for (int i = 0; i < 4; ++i) dot += a.GetCoefficient(i) * b.GetCoefficient(i);
    EXPECT_FLOAT_EQ(a.Dot(b), dot);
    EXPECT_FLOAT_EQ(b.Dot(a), dot);

    // The sum has the larger order whichever side the shorter operand is on.
    for (const VeSHVector& sum : {a + b, b + a}) {
        ASSERT_EQ(sum.GetOrder(), 3u);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(sum.GetCoefficient(i), a.GetCoefficient(i) + b.GetCoefficient(i));
        for (int i = 4; i < 9; ++i) EXPECT_EQ(sum.GetCoefficient(i), b.GetCoefficient(i));
    }
    const VeSHVector half = b * 0.5f;
    ASSERT_EQ(half.GetNumCoefficients(), 9u);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(half.GetCoefficient(i), b.GetCoefficient(i) * 0.5f);
}

TEST(SHVector, CoefficientIndicesOutsideTheVectorAreReported) {
    LogCapture log;
    VeSHVector v(2);
    v.SetCoefficient(3, 2.5f);
    EXPECT_EQ(v.GetCoefficient(3), 2.5f);
    EXPECT_TRUE(log.lines.empty());
    v.SetCoefficient(4, 1.0f);
    v.SetCoefficient(-1, 1.0f);
    // An index outside the vector reads as 0 and writes are dropped. Each of these three calls
    // logs one error, which the count below relies on.
    EXPECT_EQ(v.GetCoefficient(4), 0.0f);
    EXPECT_EQ(v.GetNumCoefficients(), 4u);
    ASSERT_EQ(log.lines.size(), 3u);
    for (VeLogMessageType level : log.levels) EXPECT_EQ(level, VE_LOG_ERROR);
}

TEST(SHVector, ZAndQuarterXRotations) {
    for (int order = 1; order <= 6; ++order) {
        const VeSHVector v = Filled(order, 0.3f * order);
        VeSHVector a(1), b(1);
        v.RotateZ(0.0f, a);
        // A turn by zero has to be exact. The full turn gets a tolerance because 2 * kPi in float
        // is not precisely one turn.
        EXPECT_EQ(MaxDifference(a, v), 0.0f) << order;
        v.RotateZ(2 * kPi, a);
        EXPECT_LT(MaxDifference(a, v), 1e-5f) << order;
        // Turns add up, and band 0 never changes.
        v.RotateZ(0.4f, a);
        a.RotateZ(0.9f, b);
        VeSHVector c(1);
        // 0.4 and then 0.9 has to match a single turn by 1.3.
        v.RotateZ(1.3f, c);
        EXPECT_LT(MaxDifference(b, c), 1e-5f) << order;
        EXPECT_EQ(c.GetCoefficient(0), v.GetCoefficient(0));

        v.RotateX90(true, a);
        EXPECT_EQ(a.GetCoefficient(0), v.GetCoefficient(0));
        // The flag picks the direction, so true followed by false returns to the start.
        a.RotateX90(false, b);
        EXPECT_LT(MaxDifference(b, v), 1e-5f) << order;
        // Four quarter turns are a full turn; each one keeps every band's length.
        b = v;
        for (int i = 0; i < 4; ++i) {
            b.RotateX90(true, c);
            for (int l = 0; l < order; ++l) {
                float before = 0.0f, after = 0.0f;
                // Band l covers l * l up to but not including (l + 1) * (l + 1); band 2, for
                // example, is indices 4 to 8. A rotation mixes values only within a band, so each
                // sum of squares must hold by itself.
                for (int k = l * l; k < (l + 1) * (l + 1); ++k) {
                    before += b.GetCoefficient(k) * b.GetCoefficient(k);
                    after += c.GetCoefficient(k) * c.GetCoefficient(k);
                }
                EXPECT_NEAR(after, before, 1e-4f * (1 + before)) << "order " << order << " band " << l;
            }
            b = c;
        }
        EXPECT_LT(MaxDifference(b, v), 1e-5f) << order;
    }
}

TEST(SHVector, RotationOutputIsSizedAndMayBeTheSource) {
    const VeSHVector v = Filled(4, 2.0f);
    // Starts with 36 coefficients and has to shrink to 16, while small below has to grow from 1 to
    // 16.
    VeSHVector out = Filled(6, 9.0f);
    v.RotateZ(0.5f, out);
    ASSERT_EQ(out.GetNumCoefficients(), 16u);
    VeSHVector small(1);
    v.RotateX90(true, small);
    ASSERT_EQ(small.GetNumCoefficients(), 16u);

    const VeMatrix4 r = AxisRotation(VeVector3(0.48f, 0.6f, 0.64f), 1.1f);
    VeSHVector expect(1), inPlace = v;
    v.RotateZ(0.5f, expect);
    // Source and output are the same object here. Writing a coefficient before its old value had
    // been used would change the result, so the match with the separate output is exact.
    inPlace.RotateZ(0.5f, inPlace);
    EXPECT_EQ(MaxDifference(inPlace, expect), 0.0f);
    inPlace = v;
    v.RotateX90(false, expect);
    inPlace.RotateX90(false, inPlace);
    EXPECT_EQ(MaxDifference(inPlace, expect), 0.0f);
    inPlace = v;
    v.Rotate(r, expect);
    inPlace.Rotate(r, inPlace);
    EXPECT_EQ(MaxDifference(inPlace, expect), 0.0f);

    // A count that is no order (49) leaves the output of RotateZ and Rotate alone.
    VeSHVector odd(7);
    // Neither the size nor the values may change: MaxDifference compares the counts as well as the
    // coefficients.
    VeSHVector untouched = Filled(2, 1.0f);
    const VeSHVector before = untouched;
    odd.RotateZ(1.0f, untouched);
    odd.Rotate(r, untouched);
    EXPECT_EQ(MaxDifference(untouched, before), 0.0f);
}

TEST(SHVector, RotateByMatrix) {
    const VeSHVector v = Filled(6, 0.7f);
    VeSHVector a(1), b(1), c(1);

    v.Rotate(VeMatrix4::IDENTITY, a);
    EXPECT_LT(MaxDifference(a, v), 1e-5f);
    // Scaled axes are unitised first.
    VeMatrix4 scaled;
    // A uniform scale holds no turn, so once the axes are brought to length 1 it must act like the
    // identity.
    scaled.MakeScaling(3, 3, 3);
    v.Rotate(scaled, a);
    EXPECT_LT(MaxDifference(a, v), 1e-5f);

    // A quarter turn about x is the fixed quarter turn; a turn about z is RotateZ
    // (both in the frame-turning sense: the opposite direction).
    v.Rotate(AxisRotation(VeVector3::UNIT_X, kPi / 2), a);
    v.RotateX90(false, b);
    EXPECT_LT(MaxDifference(a, b), 1e-5f);
    v.Rotate(AxisRotation(VeVector3::UNIT_Z, 0.7f), a);
    // The sign is reversed on purpose: turning by the matrix for +0.7 equals RotateZ by -0.7.
    // RotateX90 with false matches the positive quarter turn in the same way.
    v.RotateZ(-0.7f, b);
    EXPECT_LT(MaxDifference(a, b), 1e-5f);
    // Half a turn about x keeps the z axis (reversed).
    v.Rotate(AxisRotation(VeVector3::UNIT_X, kPi), a);
    v.RotateX90(false, b);
    b.RotateX90(false, c);
    EXPECT_LT(MaxDifference(a, c), 1e-4f);

    // Rotating by R1 then R2 is rotating by R1 * R2, and every band keeps its length.
    const VeMatrix4 r1 = AxisRotation(VeVector3(0.48f, 0.6f, 0.64f), 1.1f);
    const VeMatrix4 r2 = AxisRotation(VeVector3(0, 0.6f, -0.8f), 2.3f);
    v.Rotate(r1, a);
    a.Rotate(r2, b);
    // The matrix used first stands on the left of the product; r2 * r1 would describe a different
    // rotation.
    v.Rotate(r1 * r2, c);
    EXPECT_LT(MaxDifference(b, c), 1e-4f);
    EXPECT_EQ(c.GetCoefficient(0), v.GetCoefficient(0));
    for (int l = 0; l < 6; ++l) {
        float before = 0.0f, after = 0.0f;
        for (int k = l * l; k < (l + 1) * (l + 1); ++k) {
            before += v.GetCoefficient(k) * v.GetCoefficient(k);
            after += c.GetCoefficient(k) * c.GetCoefficient(k);
        }
        EXPECT_NEAR(after, before, 1e-4f * (1 + before)) << l;
    }
}

TEST(SHVector, RotationsNearTheZAxisStayFinite) {
    // Tilts so small that 1 - U22^2 is at or near rounding level, on both sides
    // of the degenerate test, and their near-half-turn counterparts.
    const VeSHVector v = Filled(6, 1.3f);
    VeSHVector upright(1), flipped(1);
    v.Rotate(VeMatrix4::IDENTITY, upright);
    v.Rotate(AxisRotation(VeVector3::UNIT_X, kPi), flipped);
    for (float tilt : {1e-9f, 1e-7f, 3e-7f, 1e-6f, 1e-4f}) {
        for (const VeVector3& axis : {VeVector3::UNIT_X, VeVector3(0.6f, 0.8f, 0.0f)}) {
            VeSHVector a(1), b(1);
            VeMatrix4 m = AxisRotation(axis, tilt);
            // Sets the third column's z to exactly 1 while x and y keep the slight tilt. 1 - U22^2
            // is then 0 although the matrix is not quite upright, and a division by its root would
            // give infinity or NaN.
            m.SetColumn(2, VeVector4(m.GetColumn(2).x, m.GetColumn(2).y, 1.0f, 0.0f));  // U22 exactly 1
            v.Rotate(m, a);
            // Near pi, floats lie about 2.4e-7 apart, so the two smallest tilts round away and
            // leave kPi itself. The larger ones give a true near-half turn.
            v.Rotate(AxisRotation(VeVector3::UNIT_X, kPi - tilt), b);
            for (uint32_t i = 0; i < 36; ++i) {
                ASSERT_TRUE(std::isfinite(a.GetCoefficient(i))) << tilt << " " << i;
                ASSERT_TRUE(std::isfinite(b.GetCoefficient(i))) << tilt << " " << i;
            }
            // The limit is loose because the largest tilt, 1e-4, really does change the
            // coefficients a little.
            EXPECT_LT(MaxDifference(a, upright), 2e-3f) << tilt;
            EXPECT_LT(MaxDifference(b, flipped), 2e-3f) << tilt;
        }
    }
}

TEST(SHVector, ProjectionsSizeTheirOutputsAndReportOnce) {
    LogCapture log;
    // Starting sizes of 4, 25 and 1 make the first projection grow one output, shrink another and
    // grow the third, all to 9.
    VeSHVector r = Filled(2, 1.0f), g(5), b(1);
    const float kept = r.GetCoefficient(3);
    const VeVector3 d(0, 0, 1), color(1, 1, 1);
    VeSHVector::EvalDirectionalLight(3, d, color, r, g, b);
    for (const VeSHVector* out : {&r, &g, &b}) EXPECT_EQ(out->GetNumCoefficients(), 9u);
    // Resizing keeps what was there: coefficient 3 survives and the new coefficient 4 is zero.
    EXPECT_EQ(r.GetCoefficient(3), kept);
    EXPECT_EQ(r.GetCoefficient(4), 0.0f);
    VeSHVector::EvalDirection(3, d, b);
    VeSHVector::EvalHemisphereLight(2, d, color, color, r, g, b);
    EXPECT_EQ(g.GetNumCoefficients(), 4u);
    VeSHVector::EvalConeLight(4, d, 0.5f, color, r, g, b);
    EXPECT_EQ(b.GetNumCoefficients(), 16u);

    const char* expect[] = {"VeSHVector::EvalDirectionalLight.  IMPLEMENT ME!!!!!\n",
                            "VeSHVector::EvalDirection.  IMPLEMENT ME!!!!!\n",
                            "VeSHVector::EvalHemisphereLight.  IMPLEMENT ME!!!!!\n",
                            "VeSHVector::EvalConeLight.  IMPLEMENT ME!!!!!\n"};
    // Matched by index with the calls above, so the directional light comes first although its
    // number is higher than the next one. Changing the order of the calls means changing both
    // arrays.
    const char* lines[] = {"(99) : ", "(85) : ", "(118) : ", "(137) : "};
    ASSERT_EQ(log.lines.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const std::string& text = log.lines[i];
        EXPECT_EQ(log.levels[i], VE_LOG_ERROR);
        EXPECT_NE(text.find("VeSHVector.cpp"), std::string::npos) << text;
        EXPECT_NE(text.find(lines[i]), std::string::npos) << text;
        EXPECT_NE(text.find("ERROR: "), std::string::npos) << text;
        // Without this check, a line shorter than the expected ending would make the subtraction
        // below wrap around and substr throw.
        ASSERT_GE(text.size(), std::string(expect[i]).size());
        EXPECT_EQ(text.substr(text.size() - std::string(expect[i]).size()), expect[i]);
    }
}

// From order 32768 the coefficients take 4 GiB or more, more than an array
// holds: such orders are refused with an error and change nothing, wherever
// they come from (constructor, SetOrder, the projections' output sizing).
TEST(SHVector, OrdersWhoseStorageDoesNotFitAreRefused) {
    // 32768 squared is 2^30 coefficients, or 4 GiB as floats. From 65536 the square is a multiple
    // of 2^32 and would wrap to 0 in 32 bits, so it could pass for an empty vector.
    for (int order : {32768, 40000, 50000, 65535, 65536, 1 << 30}) {
        SCOPED_TRACE(order);
        LogCapture log;
        // A refused constructor leaves an empty vector, whereas a refused SetOrder keeps the four
        // coefficients already there.
        EXPECT_EQ(VeSHVector(order).GetNumCoefficients(), 0u);
        VeSHVector v = Filled(2, 1.0f);
        v.SetOrder(static_cast<uint32_t>(order));
        EXPECT_EQ(v.GetNumCoefficients(), 4u);
        VeSHVector r(1), g(2), b(3);
        const VeVector3 d(0, 0, 1);
        VeSHVector::EvalDirection(order, d, r);
        VeSHVector::EvalConeLight(order, d, 0.5f, d, r, g, b);
        // The sizes are still 1, 4 and 9, which add up to 14.
        EXPECT_EQ(r.GetNumCoefficients() + g.GetNumCoefficients() + b.GetNumCoefficients(), 14u);
        int refused = 0;
        for (const std::string& line : log.lines) refused += line.find("is too large") != std::string::npos;
        // One refusal from the constructor, one from SetOrder, one from EvalDirection and three
        // from EvalConeLight, one per output.
        EXPECT_EQ(refused, 6);
    }
    // Orders above MAX_ORDER still get storage as long as it fits: 100 gives 10000 coefficients,
    // and 32767 / 64 truncates to 511.
    VeSHVector big(100);
    EXPECT_EQ(big.GetNumCoefficients(), 10000u);
    big.SetOrder(32767 / 64);
    EXPECT_EQ(big.GetNumCoefficients(), 511u * 511u);
}
