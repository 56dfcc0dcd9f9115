/*
 * Describes regions of space from which particles can be drawn and against which points can be
 * tested. Each shape keeps its definition in local space, and SetTransform derives the world-space
 * values that the other methods read, so a changed definition takes full effect only after
 * SetTransform or Refresh. Generate picks a random point, Intersect tells whether a point lies in
 * the region, and ClosestPoint finds a surface point and normal. Inverting a solid or a plane
 * makes Intersect accept the other side. Intersect fills the normal only when a surface point is
 * asked for too.
 */
#include "ParticleSystem/VeDomain.h"

#include <cmath>

#include "foundation/VeRandom.h"

namespace
{

const double kPi = 3.141592653589793;
const double kTwoPi = 6.283185307179586;

// A point moves with the translation, a direction turns with the rotation.
VeVector3 PointTimes(const VeMatrix4& m, const VeVector3& p)
{
    const VePoint3 r = m * VePoint3(p);
    return VeVector3(r.x, r.y, r.z);
}

VeVector3 DirectionTimes(const VeMatrix4& m, const VeVector3& v)
{
    return m * v;
}

// Column c is the image of local axis c; column 3 would be the translation.
VeVector3 Column(const VeMatrix4& m, int c)
{
    const VeVector4 v = m.GetColumn(c);
    return VeVector3(v.x, v.y, v.z);
}

// Divides by the length: a zero vector gives non-finite components.
VeVector3 Unit(const VeVector3& v)
{
    const float length = v.Length();
    return VeVector3(v.x / length, v.y / length, v.z / length);
}

VeVector3 Scaled(const VeVector3& a, const VeVector3& b)
{
    return VeVector3(a.x * b.x, a.y * b.y, a.z * b.z);
}

VeVector3 Divided(const VeVector3& a, const VeVector3& b)
{
    return VeVector3(a.x / b.x, a.y / b.y, a.z / b.z);
}

float Draw()
{
    return (float)VeRandom::NextFloat();
}

float Min3(float a, float b, float c)
{
    return std::fmin(a, std::fmin(b, c));
}

float Max3(float a, float b, float c)
{
    return std::fmax(a, std::fmax(b, c));
}

void Write(VeVector3* out, const VeVector3& value)
{
    if (out)
        *out = value;
}

}  // namespace

VeDomain::VeDomain(int32_t kind)
    : m_kind(kind), m_invert(false), m_degenerate(false), m_world(VeMatrix4::IDENTITY), m_inverse(VeMatrix4::IDENTITY)
{
}

void VeDomain::SetTransform(const VeMatrix4& world, const VeMatrix4& inverse)
{
    m_world = world;
    m_inverse = inverse;
}

// Runs the transform again with the stored matrices so that derived values follow a changed shape
// or invert flag. The copies keep the arguments from referring to the members being overwritten.
void VeDomain::Refresh()
{
    const VeMatrix4 world = m_world;
    const VeMatrix4 inverse = m_inverse;
    SetTransform(world, inverse);
}

// Ellipsoid.

VeEllipsoidDomain::VeEllipsoidDomain()
    : VeDomain(ELLIPSOID), m_center(VeVector3::ZERO), m_radii(VeVector3::ZERO), m_worldCenter(VeVector3::ZERO),
      m_boundingRadiusSquared(0.0f)
{
}

void VeEllipsoidDomain::SetTransform(const VeMatrix4& world, const VeMatrix4& inverse)
{
    VeDomain::SetTransform(world, inverse);
    m_worldCenter = PointTimes(m_world, m_center);
    // Sets up a quick sphere test. Beyond the largest radius no point is inside, and nearer than
    // the smallest no point is outside. Radii 1, 2 and 3 give a squared bound of 9, or 1 when
    // inverted. The radii are used unscaled, so this relies on a world matrix without scaling.
    const float r = m_invert ? Min3(m_radii.x, m_radii.y, m_radii.z) : Max3(m_radii.x, m_radii.y, m_radii.z);
    m_boundingRadiusSquared = r * r;
}

// Takes a surface point by two angles, theta being measured from the local z axis, and pulls it
// towards the centre by s. Points therefore crowd near the centre and are not spread evenly by
// volume.
VeVector3 VeEllipsoidDomain::Generate()
{
    const float s = Draw();
    const double phi = kTwoPi * VeRandom::NextFloat();
    const double theta = kPi * VeRandom::NextFloat();
    const float sinTheta = (float)std::sin(theta);
    const VeVector3 local(m_radii.x * sinTheta * (float)std::cos(phi), m_radii.y * sinTheta * (float)std::sin(phi),
                          m_radii.z * (float)std::cos(theta));
    return PointTimes(m_world, m_center + local * s);
}

bool VeEllipsoidDomain::Intersect(const VeVector3& point, VeVector3* surfacePoint, VeVector3* normal)
{
    if (m_degenerate)
        return false;
    const float d2 = (point - m_worldCenter).SquaredLength();
    if (!m_invert && d2 >= m_boundingRadiusSquared)
        return false;
    if (m_invert && d2 < m_boundingRadiusSquared)
        return false;
    // Dividing by the radii turns the ellipsoid into a unit sphere. With radii 2, 1, 1 a local
    // offset of (1, 0, 0) becomes (0.5, 0, 0), so f is 0.25 and the point is inside.
    const VeVector3 q = Divided(PointTimes(m_inverse, point) - m_center, m_radii);
    const float f = q.SquaredLength();
    // The negated comparisons also turn away a NaN, which fails either test.
    if (m_invert ? !(f > 1.0f) : !(f <= 1.0f))
        return false;
    if (surfacePoint)
        ClosestPoint(point, surfacePoint, normal);
    return true;
}

// Projects along the ray from the centre, which is the truly nearest point only for a sphere. With
// radii 2, 1, 1 the local offset (1, 1, 0) lands at about (0.894, 0.894, 0). A degenerate shape
// leaves both outputs untouched.
void VeEllipsoidDomain::ClosestPoint(const VeVector3& point, VeVector3* surfacePoint, VeVector3* normal)
{
    if (m_degenerate)
        return;
    const VeVector3 m = Unit(Divided(PointTimes(m_inverse, point) - m_center, m_radii));
    const VeVector3 s = Scaled(m, m_radii) + m_center;
    // The normal follows the gradient of the ellipsoid equation, offset over squared radius, and
    // so differs from the ray direction unless the radii are equal.
    VeVector3 n = Unit(Divided(s - m_center, Scaled(m_radii, m_radii)));
    if (m_invert)
        n = -n;
    Write(surfacePoint, PointTimes(m_world, s));
    Write(normal, DirectionTimes(m_world, n));
}

// Box.

VeBoxDomain::VeBoxDomain()
    : VeDomain(BOX), m_center(VeVector3::ZERO), m_extents(VeVector3::ZERO), m_worldCenter(VeVector3::ZERO),
      m_boundingRadiusSquared(0.0f)
{
    for (uint32_t k = 0; k < 6; ++k)
    {
        m_normals[k] = VeVector3::ZERO;
        m_constants[k] = 0.0f;
    }
}

// Builds six face planes, the positive side of each axis at the even index and the negative side
// at the odd one. Their normals are the world matrix columns, so the plane values are true
// distances only if those columns have unit length.
void VeBoxDomain::SetTransform(const VeMatrix4& world, const VeMatrix4& inverse)
{
    VeDomain::SetTransform(world, inverse);
    m_worldCenter = PointTimes(m_world, m_center);
    const float extents[3] = {m_extents.x, m_extents.y, m_extents.z};
    for (int axis = 0; axis < 3; ++axis)
    {
        const VeVector3 n = Column(m_world, axis);
        m_normals[2 * axis] = n;
        m_normals[2 * axis + 1] = -n;
        for (int side = 0; side < 2; ++side)
        {
            const VeVector3& face = m_normals[2 * axis + side];
            // Chosen so that normal times point plus constant is negative inside. The extents are
            // full sizes: with 4 along x and the centre at the origin, both x constants are -2,
            // and a point at x = 1.5 gets -0.5 and -3.5.
            m_constants[2 * axis + side] = -face.Dot(m_worldCenter + face * (extents[axis] * 0.5f));
        }
    }
    // The inverted box uses the sphere that fits inside it, the normal one the sphere through its
    // corners. Extents 2, 4, 4 give squared radii of 1 and 9.
    if (m_invert)
    {
        const float half = Min3(m_extents.x, m_extents.y, m_extents.z) * 0.5f;
        m_boundingRadiusSquared = half * half;
    }
    else
        m_boundingRadiusSquared = m_extents.SquaredLength() * 0.25f;
}

VeVector3 VeBoxDomain::Generate()
{
    // Separate statements fix the order of the draws, which C++ would leave open among constructor
    // arguments.
    const float ux = Draw();
    const float uy = Draw();
    const float uz = Draw();
    const VeVector3 local((ux - 0.5f) * m_extents.x, (uy - 0.5f) * m_extents.y, (uz - 0.5f) * m_extents.z);
    return PointTimes(m_world, m_center + local);
}

// Fills all six values without stopping early, because ClosestFromDistances needs them all. A
// point exactly on a face has a zero and does not count as inside.
bool VeBoxDomain::Distances(const VeVector3& point, float* v) const
{
    bool allNegative = true;
    for (uint32_t k = 0; k < 6; ++k)
    {
        v[k] = m_normals[k].Dot(point) + m_constants[k];
        if (!(v[k] < 0.0f))
            allNegative = false;
    }
    return allNegative;
}

bool VeBoxDomain::Intersect(const VeVector3& point, VeVector3* surfacePoint, VeVector3* normal)
{
    const float d2 = (point - m_worldCenter).SquaredLength();
    if (!m_invert && d2 > m_boundingRadiusSquared)
        return false;
    if (m_invert && d2 <= m_boundingRadiusSquared)
        return false;
    float v[6];
    const bool inBox = Distances(point, v);
    // A normal box rejects points that are not inside, an inverted one those that are.
    if (m_invert == inBox)
        return false;
    if (surfacePoint)
        ClosestFromDistances(point, v, inBox, surfacePoint, normal);
    return true;
}

void VeBoxDomain::ClosestPoint(const VeVector3& point, VeVector3* surfacePoint, VeVector3* normal)
{
    float v[6];
    const bool inBox = Distances(point, v);
    ClosestFromDistances(point, v, inBox, surfacePoint, normal);
}

void VeBoxDomain::ClosestFromDistances(const VeVector3& point, const float* v, bool inBox, VeVector3* surfacePoint,
                                       VeVector3* normal) const
{
    // The nearest face, the first of equal ones.
    uint32_t nearest = 0;
    for (uint32_t k = 1; k < 6; ++k)
        if (v[k] > v[nearest])
            nearest = k;
    VeVector3 p = point;
    VeVector3 n = m_normals[nearest];
    // The distance is negative here, so subtracting it pushes the point outwards: at -0.5 from the
    // face x = 2, a point at x = 1.5 moves to 2.
    if (inBox)
        p = point - n * v[nearest];
    else
    {
        // Every face the point lies beyond moves it back; a point on a face
        // and beyond none keeps that face's normal.
        for (uint32_t k = 0; k < 6; ++k)
        {
            // Opposite faces cannot both be exceeded and the axes are perpendicular, so the
            // corrections do not disturb each other. With half extents of 2, (3, 3, 0) ends at (2,
            // 2, 0), and the normal is that of the last face exceeded, here +y.
            if (v[k] > 0.0f)
            {
                p = p - m_normals[k] * v[k];
                n = m_normals[k];
            }
        }
    }
    if (m_invert)
        n = -n;
    Write(surfacePoint, p);
    Write(normal, n);
}

// Cylinder.

VeCylinderDomain::VeCylinderDomain()
    : VeDomain(CYLINDER), m_center(VeVector3::ZERO), m_axis(VeVector3::UNIT_X), m_halfLength(0.0f), m_radius(0.0f),
      m_radiusSquared(0.0f), m_frame(VeMatrix4::IDENTITY), m_worldFrame(VeMatrix4::IDENTITY),
      m_worldCenter(VeVector3::ZERO), m_worldAxis(VeVector3::UNIT_X), m_boundingRadiusSquared(0.0f)
{
    // The frame must exist before SetTransform multiplies it into the world frame.
    BuildFrame();
    SetTransform(m_world, m_inverse);
}

// Rebuilds the local frame only; the world centre and frame wait for the next SetTransform or
// Refresh.
void VeCylinderDomain::SetCenter(const VeVector3& center)
{
    m_center = center;
    BuildFrame();
}

void VeCylinderDomain::SetAxis(const VeVector3& axis)
{
    const float length = axis.Length();
    // Written as a negated test so that a NaN length falls back to the x axis as well as one too
    // short to normalise.
    if (!(length >= 0.00001f))
        m_axis = VeVector3::UNIT_X;
    else
        m_axis = axis / length;
    BuildFrame();
}

// Builds a right-handed frame whose local x runs along the axis, with u and w spanning the
// cross-section and the centre as translation. Generate and Measure rely on this column order.
void VeCylinderDomain::BuildFrame()
{
    const VeVector3& a = m_axis;
    // An axis close to x would leave almost nothing after the projection below, and Unit would
    // divide by about zero. The y axis takes over once the x component reaches about 0.999 in
    // size.
    const VeVector3 reference = std::fabs(1.0f - std::fabs(a.x)) <= 0.001f ? VeVector3::UNIT_Y : VeVector3::UNIT_X;
    const VeVector3 u = Unit(reference - a * a.Dot(reference));
    const VeVector3 w = a.Cross(u);
    m_frame = VeMatrix4(a.x, u.x, w.x, m_center.x, a.y, u.y, w.y, m_center.y, a.z, u.z, w.z, m_center.z, 0.0f, 0.0f,
                        0.0f, 1.0f);
}

void VeCylinderDomain::SetTransform(const VeMatrix4& world, const VeMatrix4& inverse)
{
    VeDomain::SetTransform(world, inverse);
    m_worldFrame = m_world * m_frame;
    m_worldCenter = PointTimes(m_world, m_center);
    m_worldAxis = DirectionTimes(m_world, m_axis);
    // The inverted cylinder uses the largest centred sphere that fits inside, the normal one the
    // sphere through its rims. Half length 3 and radius 4 give 9 and 25.
    if (m_invert)
    {
        const float r = std::fmin(m_halfLength, m_radius);
        m_boundingRadiusSquared = r * r;
    }
    else
        m_boundingRadiusSquared = m_halfLength * m_halfLength + m_radiusSquared;
}

// Draws a distance from the axis, an angle and a height between minus and plus the half length.
// The distance is drawn directly, so points are denser near the axis.
VeVector3 VeCylinderDomain::Generate()
{
    const float rho = m_radius * Draw();
    const double alpha = kTwoPi * VeRandom::NextFloat();
    const float x = (Draw() - 0.5f) * m_halfLength * 2.0f;
    const VeVector3 local(x, rho * (float)std::sin(alpha), rho * (float)std::cos(alpha));
    return PointTimes(m_worldFrame, local);
}

// Splits the offset from the centre into e, the height along the axis, and q, the part
// perpendicular to it, with m as the squared length of q. The results are right only for a world
// axis of unit length.
void VeCylinderDomain::Measure(const VeVector3& point, float* e, VeVector3* q, float* m) const
{
    const VeVector3 d = point - m_worldCenter;
    *e = m_worldAxis.Dot(d);
    *q = d - m_worldAxis * *e;
    *m = q->SquaredLength();
    if (*m < 0.0001f)
    {
        // On the axis: as if half a radius out along the frame.
        *q = Column(m_worldFrame, 1) * (m_radius * 0.5f);
        *m = m_radiusSquared * 0.25f;
    }
}

bool VeCylinderDomain::Intersect(const VeVector3& point, VeVector3* surfacePoint, VeVector3* normal)
{
    if (m_degenerate)
        return false;
    const float d2 = (point - m_worldCenter).SquaredLength();
    if (!m_invert && d2 > m_boundingRadiusSquared)
        return false;
    if (m_invert && d2 <= m_boundingRadiusSquared)
        return false;
    float e, m;
    VeVector3 q;
    Measure(point, &e, &q, &m);
    if (!m_invert && std::fabs(e) >= m_halfLength)
        return false;
    if (!m_invert && m >= m_radiusSquared)
        return false;
    // Being past either the wall or a cap is enough to be outside, so only a point strictly within
    // both is rejected.
    if (m_invert && m < m_radiusSquared && std::fabs(e) < m_halfLength)
        return false;
    if (surfacePoint)
    {
        if (m_invert)
            OutsideRule(e, q, m, surfacePoint, normal);
        else
            InsideRule(e, q, m, surfacePoint, normal);
    }
    return true;
}

void VeCylinderDomain::ClosestPoint(const VeVector3& point, VeVector3* surfacePoint, VeVector3* normal)
{
    if (m_degenerate)
        return;
    float e, m;
    VeVector3 q;
    Measure(point, &e, &q, &m);
    if (m >= m_radiusSquared || std::fabs(e) >= m_halfLength)
        OutsideRule(e, q, m, surfacePoint, normal);
    else
        InsideRule(e, q, m, surfacePoint, normal);
}

// Compares the distance to the wall with those to the two caps, ties going to the wall. With half
// length 5, radius 2 and a point 1 from the axis, height 0 picks the wall (1 against 5), while
// height 4.5 picks the top cap (0.5 against 1).
void VeCylinderDomain::InsideRule(float e, const VeVector3& q, float m, VeVector3* surfacePoint,
                                  VeVector3* normal) const
{
    const float h = m_halfLength;
    const float rho = std::sqrt(m);
    const float w = m_radius - rho;
    VeVector3 p, n;
    if (h - e >= w && w <= h + e)
    {
        // The side wall is nearest.
        n = q / rho;
        p = m_worldCenter + m_worldAxis * e + n * m_radius;
    }
    else
        Cap(h - e < h + e, q, &p, &n);
    Finish(p, n, surfacePoint, normal);
}

void VeCylinderDomain::OutsideRule(float e, VeVector3 q, float m, VeVector3* surfacePoint, VeVector3* normal) const
{
    const float h = m_halfLength;
    // Brings q back to the radius, so a point beyond both a cap and the wall ends on the rim. With
    // half length 5 and radius 2, a point at height 7 and 4 from the axis goes to height 5 and 2
    // from the axis, with the cap's normal.
    if (m > m_radiusSquared)
        q = q * (m_radius / std::sqrt(m));
    VeVector3 p, n;
    if (h > std::fabs(e))
    {
        // Both callers come here only with points not strictly inside, so a height within the caps
        // means q now has the length of the radius, and this division gives a unit vector.
        n = q / m_radius;
        p = m_worldCenter + m_worldAxis * e + q;
    }
    else
        Cap(std::fabs(h - e) < std::fabs(h + e), q, &p, &n);
    Finish(p, n, surfacePoint, normal);
}

// Keeps the point's place across the axis, so q must already lie within the radius.
void VeCylinderDomain::Cap(bool top, const VeVector3& q, VeVector3* p, VeVector3* n) const
{
    const VeVector3 axis = top ? m_worldAxis : -m_worldAxis;
    *p = m_worldCenter + axis * m_halfLength + q;
    *n = axis;
}

// The inverted normal is flipped only here, which lets both rules work with the outward one.
void VeCylinderDomain::Finish(const VeVector3& p, const VeVector3& n, VeVector3* surfacePoint,
                              VeVector3* normal) const
{
    Write(surfacePoint, p);
    Write(normal, m_invert ? -n : n);
}

// Plane.

VePlaneDomain::VePlaneDomain()
    : VeDomain(PLANE), m_center(VeVector3::ZERO), m_normal(VeVector3::ZERO), m_worldCenter(VeVector3::ZERO),
      m_worldNormal(VeVector3::ZERO), m_constant(0.0f)
{
}

void VePlaneDomain::SetTransform(const VeMatrix4& world, const VeMatrix4& inverse)
{
    VeDomain::SetTransform(world, inverse);
    m_worldCenter = PointTimes(m_world, m_center);
    m_worldNormal = DirectionTimes(m_world, m_normal);
    // Makes the normal times a point plus this constant zero on the plane and negative behind it.
    m_constant = -m_worldNormal.Dot(m_worldCenter);
}

// A plane has no bounds to draw within, so the result is its centre and no random number is used.
VeVector3 VePlaneDomain::Generate()
{
    return m_worldCenter;
}

// With normal +y and centre height 2, a point at height 1 gives -1 and is accepted; one at height
// 3 gives 1 and is accepted only when inverted. A point on the plane belongs to neither side.
bool VePlaneDomain::Intersect(const VeVector3& point, VeVector3* surfacePoint, VeVector3* normal)
{
    const float x = m_worldNormal.Dot(point) + m_constant;
    if (m_invert ? !(x > 0.0f) : !(x < 0.0f))
        return false;
    if (surfacePoint)
        ClosestPoint(point, surfacePoint, normal);
    return true;
}

// Drops the point perpendicularly onto the plane, which needs a normal of unit length.
void VePlaneDomain::ClosestPoint(const VeVector3& point, VeVector3* surfacePoint, VeVector3* normal)
{
    const float t = m_worldNormal.Dot(point - m_worldCenter);
    Write(surfacePoint, point - m_worldNormal * t);
    Write(normal, m_invert ? -m_worldNormal : m_worldNormal);
}

// Triangle.

VeTriangleDomain::VeTriangleDomain()
    : VeDomain(TRIANGLE), m_q1(VeVector3::ZERO), m_e1(VeVector3::ZERO), m_e2(VeVector3::ZERO)
{
    for (VeVector3& p : m_points)
        p = VeVector3::ZERO;
}

// Keeps one world corner and the two edges leaving it. As differences of transformed points, the
// edges carry no translation.
void VeTriangleDomain::SetTransform(const VeMatrix4& world, const VeMatrix4& inverse)
{
    VeDomain::SetTransform(world, inverse);
    m_q1 = PointTimes(m_world, m_points[0]);
    m_e1 = PointTimes(m_world, m_points[1]) - m_q1;
    m_e2 = PointTimes(m_world, m_points[2]) - m_q1;
}

VeVector3 VeTriangleDomain::Generate()
{
    const float s = Draw();
    // Limiting t to what s leaves keeps their sum at 1 or less, and so the point within the
    // triangle: with s at 0.75, t reaches at most 0.25.
    const float t = Draw() * (1.0f - s);
    return m_q1 + m_e1 * s + m_e2 * t;
}

// A triangle encloses nothing, so no point is accepted and the outputs stay as they were.
bool VeTriangleDomain::Intersect(const VeVector3&, VeVector3*, VeVector3*)
{
    return false;
}

void VeTriangleDomain::ClosestPoint(const VeVector3&, VeVector3*, VeVector3*) {}

// Torus.

VeTorusDomain::VeTorusDomain() : VeDomain(TORUS), m_radius1(0.0f), m_radius2(0.0f), m_radius3(0.0f) {}

// The ring lies around the local y axis at m_radius1. Its tube is an ellipse, m_radius3 across the
// ring and m_radius2 along y; psi and s choose a point in it and phi turns that point about the
// axis.
VeVector3 VeTorusDomain::Generate()
{
    const double phi = kTwoPi * VeRandom::NextFloat();
    const double psi = kTwoPi * VeRandom::NextFloat();
    const float s = Draw();
    const float q = m_radius1 + m_radius3 * (float)std::sin(psi) * s;
    const float y = m_radius2 * (float)std::cos(psi) * s;
    return PointTimes(m_world, VeVector3(q * (float)std::sin(phi), y, q * (float)std::cos(phi)));
}

bool VeTorusDomain::Intersect(const VeVector3& point, VeVector3* surfacePoint, VeVector3* normal)
{
    if (m_degenerate)
        return false;
    const VeVector3 q = PointTimes(m_inverse, point);
    const float g = std::sqrt(q.x * q.x + q.z * q.z);
    // Beyond the outer rim the answer is already known. The inverted torus goes on only when a
    // surface point is wanted, because that needs a and b.
    if (g > m_radius1 + m_radius3)
    {
        if (!m_invert)
            return false;
        if (!surfacePoint)
            return true;
    }
    // Scales the tube section to a unit circle. With radii 5, 1 and 2, the local point (6, 0.5, 0)
    // has g = 6, so a and b are both 0.5 and k is 0.5, which is inside.
    const float a = (g - m_radius1) / m_radius3;
    const float b = q.y / m_radius2;
    const float k = a * a + b * b;
    if (m_invert ? !(k > 1.0f) : !(k <= 1.0f))
        return false;
    if (!surfacePoint)
        return true;
    Surface(VeVector3(q.x / g, 0.0f, q.z / g), a, b, surfacePoint, normal);
    return true;
}

void VeTorusDomain::ClosestPoint(const VeVector3& point, VeVector3* surfacePoint, VeVector3* normal)
{
    if (m_degenerate)
        return;
    const VeVector3 q = PointTimes(m_inverse, point);
    const float g = std::sqrt(q.x * q.x + q.z * q.z);
    Surface(VeVector3(q.x / g, 0.0f, q.z / g), (g - m_radius1) / m_radius3, q.y / m_radius2, surfacePoint, normal);
}

void VeTorusDomain::Surface(const VeVector3& dir, float a, float b, VeVector3* surfacePoint, VeVector3* normal) const
{
    const float kappa = std::sqrt(a * a + b * b);
    const float ca = a / kappa;
    const float sb = b / kappa;
    const VeVector3 up = VeVector3::UNIT_Y * (sb * m_radius2);
    const VeVector3 localNormal = Unit(dir * (ca * m_radius3) + up);
    const VeVector3 localPoint = dir * (m_radius1 + ca * m_radius3) + up;
    Write(surfacePoint, PointTimes(m_world, localPoint));
    Write(normal, DirectionTimes(m_world, localNormal));
}
