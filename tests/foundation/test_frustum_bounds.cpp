/*
 * Checks plane extraction and culling in VeFrustum, and the point, ray, corner and transform
 * behaviour of the bounding box and sphere. Planes keep their normals pointing out of the volume,
 * so a point p is inside a plane when dot(normal, p) <= constant. The frustum tests first pin down
 * the planes for default, identity, perspective and general matrices, and the culling tables then
 * rest on those planes. Each test builds its own objects, so the tests can run in any order.
 */
#include <gtest/gtest.h>
#include <cmath>
#include "foundation/VeFrustum.h"
#include "foundation/VeBoundingVolume.h"

namespace {
const int IN = VeFrustum::INSIDE, OUT = VeFrustum::OUTSIDE, STR = VeFrustum::STRADDLE;

// The default tolerance of 0 demands equal values, though EXPECT_NEAR still accepts -0 for +0.
void ExpectPlane(const VePlane& p, float a, float b, float c, float d, float tol = 0.0f) {
    EXPECT_NEAR(p.GetNormal().x, a, tol); EXPECT_NEAR(p.GetNormal().y, b, tol);
    EXPECT_NEAR(p.GetNormal().z, c, tol); EXPECT_NEAR(p.GetConstant(), d, tol);
}

// Right-handed perspective for column vectors, looking down -z, clip z in [0, w].
VeMatrix4 Perspective(float zn, float zf) {
    // The last row makes w = -z. With zn = 1 and zf = 100, z = -1 gives clip z 0, and z = -100
    // gives clip z 100 = w. The unit x and y scales put the side planes at 45 degrees.
    return VeMatrix4(1, 0, 0, 0,
                     0, 1, 0, 0,
                     0, 0, zf / (zn - zf), zn * zf / (zn - zf),
                     0, 0, -1, 0);
}
}  // namespace

TEST(Frustum, DefaultIsTheD3DClipVolume) {
    const VeFrustum f;
    ExpectPlane(f.GetPlane(VeFrustum::LEFT), -1, 0, 0, 1);
    ExpectPlane(f.GetPlane(VeFrustum::RIGHT), 1, 0, 0, 1);
    ExpectPlane(f.GetPlane(VeFrustum::TOP), 0, 1, 0, 1);
    ExpectPlane(f.GetPlane(VeFrustum::BOTTOM), 0, -1, 0, 1);
    ExpectPlane(f.GetPlane(VeFrustum::HITHER), 0, 0, -1, 0);
    ExpectPlane(f.GetPlane(VeFrustum::YON), 0, 0, 1, 1);
    // Out-of-range indices are clamped.
    EXPECT_EQ(&f.GetPlane(9), &f.GetPlane(VeFrustum::YON));
    // Comparing addresses shows that the clamped index yields the same stored plane, not merely an
    // equal one.
    EXPECT_EQ(&f.GetPlane(-1), &f.GetPlane(VeFrustum::LEFT));

    VeFrustum d3d, ogl;
    d3d.SetFromMatrixD3D(VeMatrix4::IDENTITY);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(d3d.GetPlane(i).GetAsVector4(), f.GetPlane(i).GetAsVector4()) << i;
    ogl.SetFromMatrixOGL(VeMatrix4::IDENTITY);
    // OpenGL clips z to [-w, w], so under the identity the near plane is -z <= 1, where D3D has -z
    // <= 0.
    ExpectPlane(ogl.GetPlane(VeFrustum::HITHER), 0, 0, -1, 1);

    VePlane planes[6];
    // Normals of length 0, 2, 4 up to 10 tell the planes apart and would expose any rescaling on
    // copy.
    for (int i = 0; i < 6; ++i) planes[i] = VePlane(VeVector3(0, 0, 2.0f * i), 3.0f);
    const VeFrustum given(planes);
    ExpectPlane(given.GetPlane(4), 0, 0, 8, 3);   // copied, not normalised
}

// The expected results follow from the signed distance s = dot(normal, centre) - constant: s > r
// on a plane means OUT, otherwise s > -r means STRADDLE. Both comparisons are strict. A centre at
// x = 1.5 with r = 0.5 has s = 0.5 on RIGHT and straddles, while x = 0.5 has s = -0.5 and stays
// IN. With NaN both comparisons are false, hence IN.
TEST(Frustum, CullSphere) {
    const float nan = std::nanf("");
    struct Case { VePoint3 c; float r; int expect; };
    const Case cases[] = {
        {{0, 0, 0.5f}, 0, IN},
        {{1, 1, 1}, 0, IN},             // on three planes
        {{0, 0, -0.1f}, 0, OUT},
        {{1.5f, 0, 0.5f}, 0.5f, STR},   // touches RIGHT from outside
        {{0.5f, 0, 0.5f}, 0.5f, IN},    // touches RIGHT and HITHER, YON from inside
        {{0, 0, 0.5f}, 0.25f, IN},
        {{0, 0, 0.5f}, 5.0f, STR},
        {{0, 3, 0.5f}, 1.0f, OUT},
        {{0, 2, 0.5f}, 1.0f, STR},
        {{nan, 0, 0.5f}, 1.0f, IN},     // NaN never rejects
    };
    const VeFrustum f;
    for (const Case& c : cases) {
        EXPECT_EQ(f.CullSphere(c.c, c.r), c.expect) << c.c.x << " " << c.c.y << " " << c.c.z << " r " << c.r;
        EXPECT_EQ(f.CullSphere(VeBoundingSphere(c.c, c.r)), c.expect);
    }
}

// Unlike a sphere, a box that touches a plane from inside counts as STRADDLE. A straddled plane
// must not end the search, because a later plane may still reject the box, and a rejection wins
// whichever order the planes come in.
TEST(Frustum, CullAxisAlignedBox) {
    struct Case { VePoint3 mn, mx; int expect; };
    const Case cases[] = {
        {{-0.5f, -0.5f, 0.2f}, {0.5f, 0.5f, 0.8f}, IN},
        {{0, 0, 0.2f}, {1, 0.5f, 0.8f}, STR},          // face on RIGHT, inside
        {{1, 0, 0.2f}, {2, 0.5f, 0.8f}, STR},          // outside but for a face on RIGHT
        {{1.01f, 0, 0.2f}, {2, 0.5f, 0.8f}, OUT},
        {{-2, 2, 0.2f}, {0, 3, 0.8f}, OUT},            // straddles LEFT, then outside TOP
        {{-3, 0, 0.5f}, {-2, 0.5f, 1.5f}, OUT},        // outside LEFT, then straddles YON
        {{-5, -5, -5}, {5, 5, 5}, STR},                // holds the whole volume
        {{0.1f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.1f}, IN},  // a point
    };
    const VeFrustum f;
    for (const Case& c : cases) {
        EXPECT_EQ(f.CullAxisAlignedBox(c.mn, c.mx), c.expect) << c.mn.x << " " << c.mn.y << " " << c.mn.z;
        EXPECT_EQ(f.CullAxisAlignedBox(VeBoundingBox(c.mn, c.mx)), c.expect);
    }
}

TEST(Frustum, PlanesOfAPerspectiveMatrix) {
    VeFrustum d3d, ogl;
    d3d.SetFromMatrixD3D(Perspective(1, 100));
    ogl.SetFromMatrixOGL(Perspective(1, 100));
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(d3d.GetPlane(i).GetNormal().Length(), 1.0f, 1e-6f) << i;
        EXPECT_NEAR(ogl.GetPlane(i).GetNormal().Length(), 1.0f, 1e-6f) << i;
    }
    // Normalised planes give true distances: the side plane x = -z is 45 degrees.
    EXPECT_NEAR(d3d.GetPlane(VeFrustum::RIGHT).GetDistanceTo(VeVector3(2, 0, -1)), std::sqrt(0.5f), 1e-6f);
    ExpectPlane(d3d.GetPlane(VeFrustum::HITHER), 0, 0, 1, -1, 1e-6f);   // z <= -1
    // The tolerance is wider because the far plane comes from subtracting nearly equal elements:
    // its raw normal is about -0.0101, and dividing by that length magnifies rounding about a
    // hundredfold.
    ExpectPlane(d3d.GetPlane(VeFrustum::YON), 0, 0, -1, 100, 1e-3f);    // z >= -100

    // Each row carries one expected result per clip convention, since the two near planes lie at
    // different depths.
    struct Case { VePoint3 c; float r; int d3d, ogl; };
    const Case cases[] = {
        {{0, 0, -50}, 1, IN, IN},
        {{0, 0, -200}, 1, OUT, OUT},
        {{0, 0, 5}, 1, OUT, OUT},        // behind the camera
        {{60, 0, -50}, 1, OUT, OUT},
        {{50, 0, -50}, 1, STR, STR},
        {{0, 0, -0.7f}, 0.01f, OUT, IN}, // between the two near planes (z = -1 and about -0.5)
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d3d.CullSphere(c.c, c.r), c.d3d) << c.c.x << " " << c.c.z;
        EXPECT_EQ(ogl.CullSphere(c.c, c.r), c.ogl) << c.c.x << " " << c.c.z;
    }
    EXPECT_EQ(d3d.CullAxisAlignedBox(VePoint3(-1, -1, -11), VePoint3(1, 1, -9)), IN);
    EXPECT_EQ(d3d.CullAxisAlignedBox(VePoint3(-1, -1, 1), VePoint3(1, 1, 3)), OUT);
    EXPECT_EQ(d3d.CullAxisAlignedBox(VePoint3(-1, -1, -101), VePoint3(1, 1, -99)), STR);
}

// Every element distinct and of both signs, with zeros of both signs, so
// that a row, plane or lane taken in the wrong place shows.
TEST(Frustum, PlanesOfAGeneralMatrixFollowTheRowFormulasExactly) {
    const VeMatrix4 m(1.5f, -0.25f, 0.75f, 3.0f,
                      0.125f, 2.25f, -0.5f, -1.75f,
                      -0.375f, 0.0f, -1.0625f, -0.5f,
                      0.625f, -0.0f, -1.0f, 4.5f);
    for (int gl = 0; gl < 2; ++gl) {
        VeFrustum f;
        if (gl) f.SetFromMatrixOGL(m);
        else f.SetFromMatrixD3D(m);
        // Each plane is a clip inequality rewritten as dot(normal, p) <= constant. For LEFT, -w <=
        // x becomes -(r0 + r3) . p <= r0.w + r3.w. Only HITHER, at index 4, depends on the
        // convention: 0 <= z uses row 2 alone, -w <= z adds row 3.
        const VeVector4 r0 = m.GetRow(0), r1 = m.GetRow(1), r2 = m.GetRow(2), r3 = m.GetRow(3);
        // (normal, constant) of each plane before normalising, by the table.
        const float raw[6][4] = {
            {-(r0.x + r3.x), -(r0.y + r3.y), -(r0.z + r3.z), r0.w + r3.w},
            {r0.x - r3.x, r0.y - r3.y, r0.z - r3.z, r3.w - r0.w},
            {r1.x - r3.x, r1.y - r3.y, r1.z - r3.z, r3.w - r1.w},
            {-(r1.x + r3.x), -(r1.y + r3.y), -(r1.z + r3.z), r1.w + r3.w},
            {gl ? -(r2.x + r3.x) : -r2.x, gl ? -(r2.y + r3.y) : -r2.y, gl ? -(r2.z + r3.z) : -r2.z,
             gl ? r2.w + r3.w : r2.w},
            {r2.x - r3.x, r2.y - r3.y, r2.z - r3.z, r3.w - r2.w},
        };
        for (int i = 0; i < 6; ++i) {
            const double a = raw[i][0], b = raw[i][1], c = raw[i][2];
            // The comparison below is exact, so the rounding steps matter: the length is summed
            // and rooted in double, narrowed to float, then inverted. Dividing by the length
            // instead of multiplying by s could change the last bit.
            const float s = 1.0f / static_cast<float>(std::sqrt(a * a + b * b + c * c));
            const VePlane& p = f.GetPlane(i);
            const float want[4] = {raw[i][0] * s, raw[i][1] * s, raw[i][2] * s, raw[i][3] * s};
            const float got[4] = {p.GetNormal().x, p.GetNormal().y, p.GetNormal().z, p.GetConstant()};
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(got[k], want[k]) << (gl ? "OGL" : "D3D") << " plane " << i << " element " << k;
                // EXPECT_EQ treats -0 and +0 as equal, so the sign needs its own check. In the D3D
                // case the y element is -0 for HITHER but +0 for YON.
                EXPECT_EQ(std::signbit(got[k]), std::signbit(want[k])) << "plane " << i << " element " << k;
            }
        }
    }
}

// A NaN coordinate counts as outside here, the opposite of sphere culling, where it never rejects.
TEST(BoundingVolume, PointInsideIncludesTheSurface) {
    const float nan = std::nanf("");
    const VeBoundingBox box(VePoint3(0, 0, 0), VePoint3(2, 1, 1));
    struct Case { VePoint3 p; bool inside; };
    const Case boxCases[] = {
        {{1, 0.5f, 0.5f}, true}, {{0, 0, 0}, true}, {{2, 1, 1}, true},
        {{2.001f, 0.5f, 0.5f}, false}, {{1, -0.001f, 0.5f}, false}, {{1, 0.5f, nan}, false},
    };
    for (const Case& c : boxCases) EXPECT_EQ(box.PointInside(c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;

    const VeBoundingSphere sphere(VePoint3(1, 0, 0), 2);
    // A negative radius must act like its absolute value, as it does when squared distances are
    // compared: (2.5, 1.5, 0) gives 4.5 > 4 and is outside for both signs.
    const VeBoundingSphere negative(VePoint3(1, 0, 0), -2);
    const Case sphereCases[] = {
        {{1, 0, 0}, true}, {{3, 0, 0}, true}, {{1, 0, -2}, true},
        {{3.001f, 0, 0}, false}, {{2.5f, 1.5f, 0}, false}, {{nan, 0, 0}, false},
    };
    for (const Case& c : sphereCases) {
        EXPECT_EQ(sphere.PointInside(c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
        EXPECT_EQ(negative.PointInside(c.p), c.inside);
    }

    // Rays are never reported as hitting, even from inside; the hit point is untouched.
    VePoint3 hit(7, 7, 7);
    // Calls go through the base class, and the ray starts inside both volumes. The sevens in hit
    // would reveal a write.
    const VeBoundingVolume* volumes[] = {&box, &sphere};
    for (const VeBoundingVolume* v : volumes) {
        EXPECT_FALSE(v->RayIntersects(VePoint3(1, 0.5f, 0.5f), VeVector3(1, 0, 0), &hit));
        EXPECT_EQ(hit, VePoint3(7, 7, 7));
    }
    EXPECT_EQ(box.GetType(), VeBoundingVolume::BOX);
    EXPECT_EQ(sphere.GetType(), VeBoundingVolume::SPHERE);
    EXPECT_EQ(VeBoundingVolume::SPHERE, 0);
    EXPECT_EQ(VeBoundingVolume::BOX, 1);
}

TEST(BoundingVolume, BoxCornersExpandAndTransform) {
    VeBoundingBox box(VePoint3(0, 0, 0), VePoint3(2, 1, 1));
    EXPECT_EQ(box.GetCenter(), VePoint3(1, 0.5f, 0.5f));
    VePoint3 corners[8];
    box.Boxify(corners);
    // The corners run around the min z face, then around the max z face in the same order.
    const VePoint3 expect[8] = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0},
                                {0, 0, 1}, {2, 0, 1}, {2, 1, 1}, {0, 1, 1}};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(corners[i], expect[i]) << i;

    VeBoundingBox out;
    box.Transform(VeMatrix4::IDENTITY, out);
    EXPECT_EQ(out.GetMinCorner(), box.GetMinCorner());
    EXPECT_EQ(out.GetMaxCorner(), box.GetMaxCorner());
    // A quarter turn about z maps (x, y) to (-y, x), so the 2 by 1 box becomes 1 by 2. Moving just
    // the min and max corners would leave x running from 0 to -1, so the extremes must be found
    // again after the transform.
    const VeMatrix4 quarter(0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    box.Transform(quarter, out);
    EXPECT_EQ(out.GetMinCorner(), VePoint3(-1, 0, 0));
    EXPECT_EQ(out.GetMaxCorner(), VePoint3(0, 2, 1));
    VeMatrix4 move;
    move.MakeTranslation(10, 0, -1);
    // Source and destination are the same box, so Transform must not overwrite a corner it still
    // has to read.
    box.Transform(move, box);   // in place
    EXPECT_EQ(box.GetMinCorner(), VePoint3(10, 0, -1));
    EXPECT_EQ(box.GetMaxCorner(), VePoint3(12, 1, 0));

    VeBoundingBox grow(VePoint3(0, 0, 0), VePoint3(1, 1, 1));
    // Each axis grows separately: x lowers the minimum, y = 0.5 already lies within, and z raises
    // the maximum.
    grow.Expand(VePoint3(-1, 0.5f, 3));
    EXPECT_EQ(grow.GetMinCorner(), VePoint3(-1, 0, 0));
    EXPECT_EQ(grow.GetMaxCorner(), VePoint3(1, 1, 3));
    // After this call the minimum lies above the old maximum until SetMaxCorner runs; the setter
    // must neither reorder nor clamp the corners.
    grow.SetMinCorner(VePoint3(5, 5, 5));
    grow.SetMaxCorner(VePoint3(6, 6, 6));
    EXPECT_EQ(grow.GetCenter(), VePoint3(5.5f, 5.5f, 5.5f));
}
