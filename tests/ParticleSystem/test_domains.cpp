// The shape domains: generated points against the shapes' formulas on the
// same draws, under a world matrix that rotates, scales and moves; and the
// inside tests with their nearest surface points and normals.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

#include "ParticleSystem/VeDomain.h"
#include "foundation/VeRandom.h"

namespace {

const double kPi = 3.141592653589793;

// The generator's sequence as the foundation scales it.
struct Draws
{
    // Both generators are put at their start together, so from here on the expected and the actual
    // sequence run in step as long as each side takes the same number of draws. Build it right
    // before the first Generate; anything drawn from VeRandom in between would shift every later
    // comparison.
    Draws() : generator(5489) { VeRandom::Reset(); }
    // The divisor is the largest 32-bit output, so 0 and 1 are both reachable. The float cast
    // happens after the double division; NextDouble keeps the full quotient for the angles.
    float Next() { return (float)(generator() / 4294967295.0); }
    double NextDouble() { return generator() / 4294967295.0; }
    std::mt19937 generator;
};

VeVector3 Times(const VeMatrix4& m, const VeVector3& p)
{
    // Going through VePoint3 picks the product for positions, which takes in the translation.
    // Directions such as axes and normals are multiplied as VeVector3 in the tests instead.
    const VePoint3 r = m * VePoint3(p);
    return VeVector3(r.x, r.y, r.z);
}

void ExpectNear(const VeVector3& actual, const VeVector3& expected, float tolerance = 1e-4f)
{
    // A NaN component fails here whatever the tolerance, since no comparison with NaN holds. Cases
    // that expect non-finite results therefore use std::isfinite.
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Rotated about (1, 2, 3), scaled by (2, 0.5, 1.5) and moved by (4, -5, 6).
VeMatrix4 World()
{
    VeMatrix4 rotation, scale, translation;
    rotation.MakeFromArbitraryAxis(VeVector3(1, 2, 3), 0.7f);
    scale.MakeScaling(2.0f, 0.5f, 1.5f);
    translation.MakeTranslation(4.0f, -5.0f, 6.0f);
    // The rightmost factor acts first: a point is scaled along its local axes, then rotated, then
    // moved. Each of the first three columns is thus a rotation column times its own factor (2,
    // 0.5 or 1.5), which the box face checks rely on.
    return translation * rotation * scale;
}

// The builders hand back a raw pointer that the caller owns and wraps in a unique_ptr. They only
// call setters, so a test follows up with SetTransform or Refresh where it needs derived values.
VeEllipsoidDomain* Ellipsoid(VeVector3 c, VeVector3 r)
{
    VeEllipsoidDomain* d = new VeEllipsoidDomain;
    d->SetCenter(c);
    // The dimensions are distances from the centre to the surface: 2 along x puts the surface at x
    // = 2 for a centre at the origin.
    d->SetDim(r);
    return d;
}

VeBoxDomain* Box(VeVector3 c, VeVector3 e)
{
    VeBoxDomain* d = new VeBoxDomain;
    d->SetCenter(c);
    // Unlike the ellipsoid's, these are full edge lengths: 2 along x puts the faces at -1 and +1
    // around the centre.
    d->SetDim(e);
    return d;
}

VeCylinderDomain* Cylinder(VeVector3 c, VeVector3 axis, float length, float radius)
{
    VeCylinderDomain* d = new VeCylinderDomain;
    d->SetCenter(c);
    // The axis need not have unit length, because the domain normalises it: (0, 5, 0) reads back
    // as (0, 1, 0). The length of the cylinder comes from SetLength alone.
    d->SetAxis(axis);
    d->SetLength(length);
    d->SetRadius(radius);
    return d;
}

VePlaneDomain* Plane(VeVector3 c, VeVector3 n)
{
    VePlaneDomain* d = new VePlaneDomain;
    d->SetCenter(c);
    // The normal keeps the length it is given; DerivedValues passes (0, 2, 0) and expects the
    // world matrix applied to that same vector.
    d->SetNormal(n);
    return d;
}

VeTorusDomain* Torus(float r1, float r2, float r3)
{
    VeTorusDomain* d = new VeTorusDomain;
    // Radius1 runs from the centre to the middle of the tube, around the Y axis. The tube's
    // section is an ellipse with half-height Radius2 along Y and half-width Radius3 across, so (3,
    // 1, 0.5) spans 2.5 to 3.5 from the axis and -1 to 1 in y.
    d->SetRadius1(r1);
    d->SetRadius2(r2);
    d->SetRadius3(r3);
    return d;
}

VeTriangleDomain* Triangle(VeVector3 a, VeVector3 b, VeVector3 c)
{
    VeTriangleDomain* d = new VeTriangleDomain;
    d->SetPoint(0, a);
    d->SetPoint(1, b);
    d->SetPoint(2, c);
    return d;
}

template <class D>
D* Inverted(D* d)
{
    // The flag has to be set before SetTransform or Refresh, since the bounding radius is worked
    // out there and differs for an inverted shape. Returning D* lets the call wrap a builder
    // inside a case's lambda.
    d->SetInvert(true);
    return d;
}

}  // namespace

TEST(ParticleDomainTest, GeneratedPointsFollowTheFormulas)
{
    const VeMatrix4 world = World();
    const struct
    {
        const char* name;
        int32_t kind;
        std::function<VeDomain*()> make;
        std::function<VeVector3(Draws&)> local;  // the point before the world matrix
    } cases[] = {
        {"ellipsoid", 0, [] { return Ellipsoid({1, 2, 3}, {2, 1, 0.5f}); },
         [](Draws& d) {
             // The order of the draws is part of what is tested: first the scale s, then phi, then
             // theta. With s = 0.5, phi = 0 and theta = pi/2 the point is (1, 2, 3) + (2, 0, 0) *
             // 0.5 = (2, 2, 3).
             const float s = d.Next();
             const double phi = 6.283185307179586 * d.NextDouble(), theta = kPi * d.NextDouble();
             return VeVector3(1, 2, 3) + VeVector3(2 * std::sin(theta) * std::cos(phi),
                                                   1 * std::sin(theta) * std::sin(phi), 0.5f * std::cos(theta)) *
                                             s;
         }},
        {"box", 1, [] { return Box({1, -1, 2}, {2, 4, 6}); },
         [](Draws& d) {
             // Each declarator finishes before the next begins, so x, y and z draw in that order.
             // As arguments of one constructor call with parentheses the order would be
             // unspecified. Draws of 0 and 1 give x = 0 and x = 2, the two faces around centre 1.
             const float ux = d.Next(), uy = d.Next(), uz = d.Next();
             return VeVector3(1 + (ux - 0.5f) * 2, -1 + (uy - 0.5f) * 4, 2 + (uz - 0.5f) * 6);
         }},
        // Axis z: the frame's radial directions are x and z cross x = y.
        {"cylinder", 2, [] { return Cylinder({0, 1, 0}, {0, 0, 2}, 4, 1.5f); },
         [](Draws& d) {
             // Radius, angle and position along the axis are drawn in this order. The last maps
             // 0..1 to -2..2, half the length of 4 on either side of the centre.
             const float rho = 1.5f * d.Next();
             const double alpha = 6.283185307179586 * d.NextDouble();
             const float x = (d.Next() - 0.5f) * 2 * 2;
             return VeVector3(0, 1, 0) + VeVector3(0, 0, 1) * x + VeVector3(1, 0, 0) * (rho * std::sin(alpha)) +
                    VeVector3(0, 1, 0) * (rho * std::cos(alpha));
         }},
        {"plane", 3, [] { return Plane({1, 2, 3}, {0, 1, 0}); }, [](Draws&) { return VeVector3(1, 2, 3); }},
        {"triangle", 4, [] { return Triangle({0, 0, 0}, {2, 0, 0}, {0, 3, 1}); },
         [](Draws& d) {
             const float s = d.Next();
             // Scaling the second draw by 1 - s keeps s + t at most 1, so the point stays within
             // the triangle. With draws 0.25 and 0.8, t is 0.6 and the point is (0.5, 1.8, 0.6).
             // The first corner is the origin and adds nothing.
             const float t = d.Next() * (1 - s);
             return VeVector3(2, 0, 0) * s + VeVector3(0, 3, 1) * t;
         }},
        {"torus", 5, [] { return Torus(3, 1, 0.5f); },
         [](Draws& d) {
             // phi goes round the ring, starting at +z, and psi goes round the tube; s then
             // shrinks the offset from the tube's middle. With psi = pi/2 and s = 1, q is 3.5 and
             // y is about 0, the outer rim.
             const double phi = 6.283185307179586 * d.NextDouble(), psi = 6.283185307179586 * d.NextDouble();
             const float s = d.Next();
             const float q = 3 + 0.5f * std::sin(psi) * s, y = 1 * std::cos(psi) * s;
             return VeVector3(q * std::sin(phi), y, q * std::cos(phi));
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<VeDomain> domain(c.make());
        EXPECT_EQ(domain->GetKind(), c.kind);
        EXPECT_FALSE(domain->GetInvert());
        EXPECT_FALSE(domain->IsDegenerate());
        EXPECT_TRUE(domain->GetWorld().IsIdentity());
        domain->SetTransform(world, world.Inverse());
        // Created after the domain is set up and once per shape, so each shape starts from the
        // beginning of the sequence. Generate and the formula read separate generators, so the
        // order in which the arguments below are evaluated does not matter.
        Draws draws;
        for (int n = 0; n < 20; ++n)
            ExpectNear(domain->Generate(), Times(world, c.local(draws)), 2e-4f);
        // Compares the next raw output on both sides. This catches a surplus or missing draw even
        // where the points cannot show it, as with the plane, whose formula returns the centre and
        // must use no draws at all.
        EXPECT_EQ(VeRandom::NextUInt32(), draws.generator()) << "as many draws as the formula";
    }
    // VeRandom is shared state, so it is put back to its start for whatever runs next.
    VeRandom::Reset();
}

TEST(ParticleDomainTest, DerivedValues)
{
    // A cylinder given no axis, or an axis (0, 0, 0), runs along x with its
    // frame from y; an axis along y takes its frame from x.
    const struct
    {
        VeVector3 axis;
        // Expected columns 0, 1 and 2 of the frame: the unit axis, the reference direction with
        // its part along the axis removed, and their cross product. For axis (2, 0.001, 0) the
        // unit axis is about (1, 0.0005, 0), which leaves (-0.0005, 1, 0) of y.
        VeVector3 a, u, w;
    } frames[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{-3, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        {{2, 0.001f, 0}, {1, 0.0005f, 0}, {-0.0005f, 1, 0}, {0, 0, 1}},
        {{0, 5, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
    };
    for (const auto& f : frames)
    {
        VeCylinderDomain cylinder;
        ExpectNear(cylinder.GetAxis(), VeVector3(1, 0, 0));
        cylinder.SetAxis(f.axis);
        cylinder.SetCenter(VeVector3(1, 2, 3));
        // Read straight after the setters, without Refresh or SetTransform, so the frame has to be
        // current at this point.
        const VeMatrix4& frame = cylinder.GetFrame();
        ExpectNear(cylinder.GetAxis(), f.a);
        for (int c = 0; c < 3; ++c)
        {
            const VeVector4 col = frame.GetColumn(c);
            ExpectNear(VeVector3(col.x, col.y, col.z), c == 0 ? f.a : c == 1 ? f.u : f.w);
        }
        ExpectNear(VeVector3(frame.Get(0, 3), frame.Get(1, 3), frame.Get(2, 3)), VeVector3(1, 2, 3));
    }

    const VeMatrix4 world = World();
    VeCylinderDomain cylinder;
    cylinder.SetAxis(VeVector3(0, 0, 1));
    cylinder.SetLength(4);
    cylinder.SetRadius(3);
    EXPECT_EQ(cylinder.GetHalfLength(), 2.0f);
    EXPECT_EQ(cylinder.GetRadiusSquared(), 9.0f);
    cylinder.SetTransform(world, world.Inverse());
    ExpectNear(cylinder.GetWorldAxis(), world * VeVector3(0, 0, 1));
    // Half length squared plus radius squared, the distance to the rim of a cap. The scaling in
    // the world matrix does not enter.
    EXPECT_FLOAT_EQ(cylinder.GetBoundingRadiusSquared(), 4 + 9);
    cylinder.SetInvert(true);
    cylinder.Refresh();
    // Once inverted, the bound is the smaller of 4 (half length squared) and 9 (radius squared). A
    // point closer to the centre than that is within the solid cylinder, hence outside the
    // inverted one.
    EXPECT_FLOAT_EQ(cylinder.GetBoundingRadiusSquared(), 4);

    std::unique_ptr<VeBoxDomain> box(Box({1, 0, 0}, {2, 4, 6}));
    box->SetTransform(world, world.Inverse());
    const VeVector3 wc = Times(world, VeVector3(1, 0, 0));
    ExpectNear(box->GetWorldCenter(), wc);
    for (uint32_t k = 0; k < 6; ++k)
    {
        // Faces come in pairs per axis, the positive side first. For k = 3 this gives column 1
        // negated and extent 4. The columns are not normalised, so the normals carry the world
        // scale.
        const VeVector4 col = world.GetColumn((int)k / 2);
        const VeVector3 n = VeVector3(col.x, col.y, col.z) * (k % 2 ? -1.0f : 1.0f);
        const float e = k < 2 ? 2.0f : k < 4 ? 4.0f : 6.0f;
        ExpectNear(box->GetFaceNormal(k), n);
        // The constant makes n.Dot(p) + constant zero for points on the face, here for the centre
        // moved by half an extent along the scaled normal.
        EXPECT_NEAR(box->GetFaceConstant(k), -n.Dot(wc + n * (e * 0.5f)), 1e-3f);
    }
    EXPECT_FLOAT_EQ(box->GetBoundingRadiusSquared(), (4 + 16 + 36) * 0.25f) << "from the local extents";

    std::unique_ptr<VePlaneDomain> plane(Plane({0, 1, 0}, {0, 2, 0}));
    plane->SetTransform(world, world.Inverse());
    ExpectNear(plane->GetWorldNormal(), world * VeVector3(0, 2, 0));
    EXPECT_NEAR(plane->GetConstant(), -plane->GetWorldNormal().Dot(plane->GetWorldCenter()), 1e-4f);

    std::unique_ptr<VeTriangleDomain> triangle(Triangle({1, 0, 0}, {2, 0, 0}, {0, 3, 1}));
    triangle->SetTransform(world, world.Inverse());
    ExpectNear(triangle->GetEdge1(), Times(world, VeVector3(2, 0, 0)) - Times(world, VeVector3(1, 0, 0)));
}

TEST(ParticleDomainTest, InsideTestsAndNearestSurfacePoints)
{
    VeMatrix4 doubled;
    doubled.MakeScaling(2, 2, 2);
    const VeMatrix4 identity = VeMatrix4::IDENTITY;
    const struct
    {
        const char* name;
        std::function<VeDomain*()> make;
        VeMatrix4 world;
        VeVector3 point;
        bool inside;
        // For a point outside, only ClosestPoint yields these. Box point (3, 3, 3) is 2 beyond X
        // and 1 beyond Y yet expects the Y normal. Torus point (3.2, 0.3, 0) is (0.2, 0.3) off the
        // tube's middle; divided by 0.5 and 1 that is (0.4, 0.3), of length 0.5, so it is inside,
        // and offset / 0.5 gives the surface point (3.4, 0.6, 0).
        VeVector3 surface, normal;  // nearest surface point and normal
    } cases[] = {
        {"ellipsoid inside", [] { return Ellipsoid({0, 0, 0}, {2, 1, 1}); }, identity, {0.5f, 0, 0}, true,
         {2, 0, 0}, {1, 0, 0}},
        {"ellipsoid outside", [] { return Ellipsoid({0, 0, 0}, {2, 1, 1}); }, identity, {0, 1.5f, 0}, false,
         {0, 1, 0}, {0, 1, 0}},
        {"ellipsoid outside its bounds", [] { return Ellipsoid({0, 0, 0}, {2, 1, 1}); }, identity, {3, 0, 0},
         false, {2, 0, 0}, {1, 0, 0}},
        {"ellipsoid inverted", [] { return Inverted(Ellipsoid({0, 0, 0}, {2, 1, 1})); }, identity, {0, 1.5f, 0},
         true, {0, 1, 0}, {0, -1, 0}},
        {"ellipsoid inverted, within the smallest radius", [] { return Inverted(Ellipsoid({0, 0, 0}, {2, 1, 1})); },
         identity, {0.9f, 0, 0}, false, {2, 0, 0}, {-1, 0, 0}},
        {"box: equally near +X and +Y goes to +X", [] { return Box({0, 0, 0}, {2, 4, 6}); }, identity,
         {0.5f, 1.5f, 0}, true, {1, 1.5f, 0}, {1, 0, 0}},
        {"box: outside corner", [] { return Box({0, 0, 0}, {2, 4, 6}); }, identity, {2, 3, 0}, false, {1, 2, 0},
         {0, 1, 0}},
        {"box: beyond its bounds", [] { return Box({0, 0, 0}, {2, 4, 6}); }, identity, {3, 3, 3}, false,
         {1, 2, 3}, {0, 1, 0}},
        {"box: on a face", [] { return Box({0, 0, 0}, {2, 4, 6}); }, identity, {1, 0, 0}, false, {1, 0, 0},
         {1, 0, 0}},
        {"box inverted: outside corner", [] { return Inverted(Box({0, 0, 0}, {2, 4, 6})); }, identity, {2, 3, 0},
         true, {1, 2, 0}, {0, -1, 0}},
        {"box inverted: near the centre", [] { return Inverted(Box({0, 0, 0}, {2, 4, 6})); }, identity,
         {0.5f, 0, 0}, false, {1, 0, 0}, {-1, 0, 0}},
        // Faces at twice the extents with normals of length 2; the quick test
        // keeps the unscaled bounds.
        {"box scaled", [] { return Box({0, 0, 0}, {2, 4, 6}); }, doubled, {1.5f, 0, 0}, true, {3.5f, 0, 0},
         {2, 0, 0}},
        {"box scaled, inside the faces but beyond the bounds", [] { return Box({0, 0, 0}, {2, 4, 6}); }, doubled,
         {0, 0, 5}, false, {0, 0, 9}, {0, 0, 2}},
        {"cylinder (axis 0 0 0 along x)", [] { return Cylinder({0, 0, 0}, {0, 0, 0}, 4, 1); }, identity,
         {0.5f, 0.5f, 0}, true, {0.5f, 1, 0}, {0, 1, 0}},
        {"cylinder: on the axis", [] { return Cylinder({0, 0, 0}, {0, 0, 0}, 4, 1); }, identity, {0.5f, 0, 0},
         true, {0.5f, 1, 0}, {0, 1, 0}},
        {"cylinder: within 0.01 of the axis", [] { return Cylinder({0, 0, 0}, {0, 0, 0}, 4, 1); }, identity,
         {0.5f, 0, 0.005f}, true, {0.5f, 1, 0}, {0, 1, 0}},
        {"cylinder: near the +x cap", [] { return Cylinder({0, 0, 0}, {1, 0, 0}, 4, 1); }, identity,
         {1.8f, 0.2f, 0}, true, {2, 0.2f, 0}, {1, 0, 0}},
        {"cylinder: near the -x cap", [] { return Cylinder({0, 0, 0}, {1, 0, 0}, 4, 1); }, identity,
         {-1.8f, 0.2f, 0}, true, {-2, 0.2f, 0}, {-1, 0, 0}},
        {"cylinder: outside the wall", [] { return Cylinder({0, 0, 0}, {1, 0, 0}, 4, 1); }, identity,
         {0.5f, 1.5f, 0}, false, {0.5f, 1, 0}, {0, 1, 0}},
        {"cylinder: beyond the end", [] { return Cylinder({0, 0, 0}, {1, 0, 0}, 4, 1); }, identity,
         {2.1f, 0.5f, 0}, false, {2, 0.5f, 0}, {1, 0, 0}},
        {"cylinder inverted: outside the wall", [] { return Inverted(Cylinder({0, 0, 0}, {1, 0, 0}, 4, 1)); },
         identity, {0.5f, 1.5f, 0}, true, {0.5f, 1, 0}, {0, -1, 0}},
        {"cylinder inverted: inside", [] { return Inverted(Cylinder({0, 0, 0}, {1, 0, 0}, 4, 1)); }, identity,
         {1.5f, 0.5f, 0}, false, {1.5f, 1, 0}, {0, -1, 0}},
        {"plane: below", [] { return Plane({0, 1, 0}, {0, 1, 0}); }, identity, {0, 0, 0}, true, {0, 1, 0},
         {0, 1, 0}},
        {"plane: above", [] { return Plane({0, 1, 0}, {0, 1, 0}); }, identity, {2, 3, 1}, false, {2, 1, 1},
         {0, 1, 0}},
        {"plane: on it", [] { return Plane({0, 1, 0}, {0, 1, 0}); }, identity, {1, 1, 1}, false, {1, 1, 1},
         {0, 1, 0}},
        {"plane inverted: above", [] { return Inverted(Plane({0, 1, 0}, {0, 1, 0})); }, identity, {2, 3, 1}, true,
         {2, 1, 1}, {0, -1, 0}},
        {"plane with an inverted normal", [] { return Plane({0, 1, 0}, {0, -1, 0}); }, identity, {2, 3, 1}, true,
         {2, 1, 1}, {0, -1, 0}},
        {"torus: inside the tube", [] { return Torus(3, 1, 0.5f); }, identity, {3.2f, 0.3f, 0}, true,
         {3.4f, 0.6f, 0}, {0.5547002f, 0.8320503f, 0}},
        {"torus: outside the ring", [] { return Torus(3, 1, 0.5f); }, identity, {0, 0, 5}, false, {0, 0, 3.5f},
         {0, 0, 1}},
        {"torus: above the tube", [] { return Torus(3, 1, 0.5f); }, identity, {3, 1.5f, 0}, false, {3, 1, 0},
         {0, 1, 0}},
        {"torus inverted: above the tube, normal kept", [] { return Inverted(Torus(3, 1, 0.5f)); }, identity,
         {3, 1.5f, 0}, true, {3, 1, 0}, {0, 1, 0}},
        {"torus inverted: outside the ring", [] { return Inverted(Torus(3, 1, 0.5f)); }, identity, {5, 0, 0},
         true, {3.5f, 0, 0}, {1, 0, 0}},
    };
    // Differs from every expected value in the table, so an output that was never written can be
    // told from one that was.
    const VeVector3 sentinel(-123, -456, -789);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<VeDomain> domain(c.make());
        domain->SetTransform(c.world, c.world.Inverse());
        // Both outputs may be null, and the answer must be the same as with them.
        EXPECT_EQ(domain->Intersect(c.point, nullptr, nullptr), c.inside);
        VeVector3 surface = sentinel, normal = sentinel;
        EXPECT_EQ(domain->Intersect(c.point, &surface, &normal), c.inside);
        // On a false answer Intersect must leave both outputs as they were.
        ExpectNear(surface, c.inside ? c.surface : sentinel);
        ExpectNear(normal, c.inside ? c.normal : sentinel);
        // Reset so that values left by Intersect cannot pass for results of ClosestPoint, which
        // must write for points inside and outside alike.
        surface = normal = sentinel;
        domain->ClosestPoint(c.point, &surface, &normal);
        ExpectNear(surface, c.surface);
        ExpectNear(normal, c.normal);
    }
}

TEST(ParticleDomainTest, TrianglesAndDegenerateShapesAnswerFalseAndWriteNothing)
{
    const VeVector3 sentinel(-123, -456, -789);
    std::unique_ptr<VeDomain> shapes[] = {
        std::unique_ptr<VeDomain>(Triangle({0, 0, 0}, {2, 0, 0}, {0, 2, 0})),
        std::unique_ptr<VeDomain>(Ellipsoid({0, 0, 0}, {2, 2, 2})),
        std::unique_ptr<VeDomain>(Cylinder({0, 0, 0}, {1, 0, 0}, 4, 1)),
        std::unique_ptr<VeDomain>(Torus(3, 1, 0.5f)),
    };
    // One point per shape, in the same order. The triangle's lies on its surface and still has to
    // give false.
    const VeVector3 inside[] = {{0.5f, 0.5f, 0}, {0.5f, 0, 0}, {0.5f, 0.5f, 0}, {3.1f, 0, 0}};
    for (size_t k = 0; k < 4; ++k)
    {
        SCOPED_TRACE(k);
        VeDomain& d = *shapes[k];
        d.Refresh();
        if (k > 0)
        {
            // Shows first that the point is inside, so that the false answer below can only come
            // from the degenerate flag. The triangle skips this because it answers false without
            // the flag.
            EXPECT_TRUE(d.Intersect(inside[k], nullptr, nullptr));
            d.SetDegenerate(true);
        }
        VeVector3 surface = sentinel, normal = sentinel;
        EXPECT_FALSE(d.Intersect(inside[k], &surface, &normal));
        d.ClosestPoint(inside[k], &surface, &normal);
        // Exact comparison is right here, since the sentinel must come back untouched.
        EXPECT_EQ(surface, sentinel);
        EXPECT_EQ(normal, sentinel);
    }
}

TEST(ParticleDomainTest, ZeroLengthsGiveNonFiniteValues)
{
    // A torus of Radius3 0 divides by it; an ellipsoid point at the centre
    // normalises a zero vector. Neither crashes nor reads out of bounds.
    std::unique_ptr<VeTorusDomain> torus(Torus(3, 1, 0));
    VeVector3 surface, normal;
    EXPECT_FALSE(torus->Intersect(VeVector3(3.2f, 0.3f, 0), &surface, &normal));
    torus->ClosestPoint(VeVector3(3.2f, 0.3f, 0), &surface, &normal);
    // Requires only that at least one of the two is infinite or NaN, not both.
    EXPECT_FALSE(std::isfinite(surface.x) && std::isfinite(normal.x));

    std::unique_ptr<VeEllipsoidDomain> ellipsoid(Ellipsoid({1, 1, 1}, {2, 1, 1}));
    ellipsoid->SetTransform(VeMatrix4::IDENTITY, VeMatrix4::IDENTITY);
    // The centre still counts as inside; it is the direction towards the surface that is undefined
    // there.
    EXPECT_TRUE(ellipsoid->Intersect(VeVector3(1, 1, 1), &surface, &normal));
    EXPECT_FALSE(std::isfinite(surface.x));
    EXPECT_FALSE(std::isfinite(normal.x));

    // A torus point on its Y axis.
    std::unique_ptr<VeTorusDomain> ring(Torus(3, 1, 0.5f));
    // With x and z both 0 there is no direction towards the ring, so the radial part has zero
    // length.
    ring->ClosestPoint(VeVector3(0, 0.5f, 0), &surface, &normal);
    EXPECT_FALSE(std::isfinite(surface.x));
}
