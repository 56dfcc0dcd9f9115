#pragma once
// Shape domains: shapes in space from which emitters draw random points for
// new particles. A domain also tells whether a point lies in it and finds the
// nearest point of its surface with the normal there. Shape values are in
// the domain's local space; SetTransform places the domain in the world and
// derives the world-space values the operations use.

#include <cstdint>

#include "foundation/VeMatrix4.h"
#include "foundation/VeVector.h"

class VeDomain
{
public:
    enum Kind : int32_t
    {
        ELLIPSOID = 0,
        BOX = 1,
        CYLINDER = 2,
        PLANE = 3,
        TRIANGLE = 4,
        TORUS = 5
    };

    virtual ~VeDomain() {}

    // A random point of the shape in world space.
    virtual VeVector3 Generate() = 0;
    // Whether the world-space point lies inside (with invert, outside the
    // shape). When it does and surfacePoint is not null, the nearest surface
    // point and the normal there are written too.
    virtual bool Intersect(const VeVector3& point, VeVector3* surfacePoint, VeVector3* normal) = 0;
    // Stores both matrices and derives the shape's world-space values.
    virtual void SetTransform(const VeMatrix4& world, const VeMatrix4& inverse);
    // The nearest surface point and its normal, from either side. Null
    // outputs are skipped.
    virtual void ClosestPoint(const VeVector3& point, VeVector3* surfacePoint, VeVector3* normal) = 0;

    int32_t GetKind() const { return m_kind; }
    bool GetInvert() const { return m_invert; }
    void SetInvert(bool invert) { m_invert = invert; }
    bool IsDegenerate() const { return m_degenerate; }
    void SetDegenerate(bool degenerate) { m_degenerate = degenerate; }
    const VeMatrix4& GetWorld() const { return m_world; }
    const VeMatrix4& GetInverse() const { return m_inverse; }
    // SetTransform with the domain's own matrices, after a shape value changed.
    void Refresh();

protected:
    explicit VeDomain(int32_t kind);

    int32_t m_kind;
    bool m_invert;
    bool m_degenerate;
    VeMatrix4 m_world;
    VeMatrix4 m_inverse;

private:
    VeDomain(const VeDomain&) = delete;
    VeDomain& operator=(const VeDomain&) = delete;
};

class VeEllipsoidDomain : public VeDomain
{
public:
    VeEllipsoidDomain();
    VeVector3 Generate() override;
    bool Intersect(const VeVector3& point, VeVector3* surfacePoint, VeVector3* normal) override;
    void SetTransform(const VeMatrix4& world, const VeMatrix4& inverse) override;
    void ClosestPoint(const VeVector3& point, VeVector3* surfacePoint, VeVector3* normal) override;

    void SetCenter(const VeVector3& center) { m_center = center; }
    // The three radii.
    void SetDim(const VeVector3& radii) { m_radii = radii; }
    const VeVector3& GetCenter() const { return m_center; }
    const VeVector3& GetDim() const { return m_radii; }
    const VeVector3& GetWorldCenter() const { return m_worldCenter; }
    float GetBoundingRadiusSquared() const { return m_boundingRadiusSquared; }

private:
    VeVector3 m_center;
    VeVector3 m_radii;
    VeVector3 m_worldCenter;
    float m_boundingRadiusSquared;
};

class VeBoxDomain : public VeDomain
{
public:
    VeBoxDomain();
    VeVector3 Generate() override;
    bool Intersect(const VeVector3& point, VeVector3* surfacePoint, VeVector3* normal) override;
    void SetTransform(const VeMatrix4& world, const VeMatrix4& inverse) override;
    void ClosestPoint(const VeVector3& point, VeVector3* surfacePoint, VeVector3* normal) override;

    void SetCenter(const VeVector3& center) { m_center = center; }
    // The full extents along x, y and z.
    void SetDim(const VeVector3& extents) { m_extents = extents; }
    const VeVector3& GetCenter() const { return m_center; }
    const VeVector3& GetDim() const { return m_extents; }
    const VeVector3& GetWorldCenter() const { return m_worldCenter; }
    float GetBoundingRadiusSquared() const { return m_boundingRadiusSquared; }
    // Faces +X, -X, +Y, -Y, +Z, -Z: the normal (the world matrix's column,
    // not normalised) and the plane constant.
    const VeVector3& GetFaceNormal(uint32_t face) const { return m_normals[face]; }
    float GetFaceConstant(uint32_t face) const { return m_constants[face]; }

private:
    // Whether all six signed distances are negative; they are written out.
    bool Distances(const VeVector3& point, float* v) const;
    void ClosestFromDistances(const VeVector3& point, const float* v, bool inside, VeVector3* surfacePoint,
                              VeVector3* normal) const;

    VeVector3 m_center;
    VeVector3 m_extents;
    VeVector3 m_worldCenter;
    VeVector3 m_normals[6];
    float m_constants[6];
    float m_boundingRadiusSquared;
};

class VeCylinderDomain : public VeDomain
{
public:
    VeCylinderDomain();
    VeVector3 Generate() override;
    bool Intersect(const VeVector3& point, VeVector3* surfacePoint, VeVector3* normal) override;
    void SetTransform(const VeMatrix4& world, const VeMatrix4& inverse) override;
    void ClosestPoint(const VeVector3& point, VeVector3* surfacePoint, VeVector3* normal) override;

    // Both rebuild the local frame.
    void SetCenter(const VeVector3& center);
    // Normalised; shorter than 0.00001 gives the X axis.
    void SetAxis(const VeVector3& axis);
    // The full length; the half length is kept.
    void SetLength(float length) { m_halfLength = length * 0.5f; }
    void SetRadius(float radius)
    {
        m_radius = radius;
        m_radiusSquared = radius * radius;
    }
    const VeVector3& GetCenter() const { return m_center; }
    const VeVector3& GetAxis() const { return m_axis; }
    float GetHalfLength() const { return m_halfLength; }
    float GetRadius() const { return m_radius; }
    float GetRadiusSquared() const { return m_radiusSquared; }
    // Columns: the axis, a radial direction, their cross product; the
    // translation is the centre.
    const VeMatrix4& GetFrame() const { return m_frame; }
    const VeMatrix4& GetWorldFrame() const { return m_worldFrame; }
    const VeVector3& GetWorldCenter() const { return m_worldCenter; }
    const VeVector3& GetWorldAxis() const { return m_worldAxis; }
    float GetBoundingRadiusSquared() const { return m_boundingRadiusSquared; }

private:
    void BuildFrame();
    // The offset from the centre, its part along the axis and the radial
    // vector with its squared length, a point on the axis taking half a
    // radius along the frame's second column.
    void Measure(const VeVector3& point, float* e, VeVector3* q, float* m) const;
    void InsideRule(float e, const VeVector3& q, float m, VeVector3* surfacePoint, VeVector3* normal) const;
    void OutsideRule(float e, VeVector3 q, float m, VeVector3* surfacePoint, VeVector3* normal) const;
    // The point over q on the top (+axis) or bottom cap, with the cap's normal.
    void Cap(bool top, const VeVector3& q, VeVector3* p, VeVector3* n) const;
    // Writes both, the normal negated when inverted.
    void Finish(const VeVector3& p, const VeVector3& n, VeVector3* surfacePoint, VeVector3* normal) const;

    VeVector3 m_center;
    VeVector3 m_axis;
    float m_halfLength;
    float m_radius;
    float m_radiusSquared;
    VeMatrix4 m_frame;
    VeMatrix4 m_worldFrame;
    VeVector3 m_worldCenter;
    VeVector3 m_worldAxis;
    float m_boundingRadiusSquared;
};

class VePlaneDomain : public VeDomain
{
public:
    VePlaneDomain();
    // The world centre; no draw.
    VeVector3 Generate() override;
    bool Intersect(const VeVector3& point, VeVector3* surfacePoint, VeVector3* normal) override;
    void SetTransform(const VeMatrix4& world, const VeMatrix4& inverse) override;
    void ClosestPoint(const VeVector3& point, VeVector3* surfacePoint, VeVector3* normal) override;

    // A point of the plane.
    void SetCenter(const VeVector3& center) { m_center = center; }
    void SetNormal(const VeVector3& normal) { m_normal = normal; }
    const VeVector3& GetCenter() const { return m_center; }
    const VeVector3& GetNormal() const { return m_normal; }
    const VeVector3& GetWorldCenter() const { return m_worldCenter; }
    // Turned by the world matrix, not normalised again.
    const VeVector3& GetWorldNormal() const { return m_worldNormal; }
    float GetConstant() const { return m_constant; }

private:
    VeVector3 m_center;
    VeVector3 m_normal;
    VeVector3 m_worldCenter;
    VeVector3 m_worldNormal;
    float m_constant;
};

class VeTriangleDomain : public VeDomain
{
public:
    VeTriangleDomain();
    VeVector3 Generate() override;
    // Always false; writes nothing.
    bool Intersect(const VeVector3& point, VeVector3* surfacePoint, VeVector3* normal) override;
    void SetTransform(const VeMatrix4& world, const VeMatrix4& inverse) override;
    // Writes nothing.
    void ClosestPoint(const VeVector3& point, VeVector3* surfacePoint, VeVector3* normal) override;

    // index 0, 1 or 2; others are ignored.
    void SetPoint(uint32_t index, const VeVector3& point)
    {
        if (index < 3)
            m_points[index] = point;
    }
    const VeVector3& GetPoint(uint32_t index) const { return m_points[index]; }
    // The first point in the world and the two edges from it.
    const VeVector3& GetWorldPoint() const { return m_q1; }
    const VeVector3& GetEdge1() const { return m_e1; }
    const VeVector3& GetEdge2() const { return m_e2; }

private:
    VeVector3 m_points[3];
    VeVector3 m_q1;
    VeVector3 m_e1;
    VeVector3 m_e2;
};

class VeTorusDomain : public VeDomain
{
public:
    VeTorusDomain();
    VeVector3 Generate() override;
    bool Intersect(const VeVector3& point, VeVector3* surfacePoint, VeVector3* normal) override;
    void ClosestPoint(const VeVector3& point, VeVector3* surfacePoint, VeVector3* normal) override;

    // The ring radius, the tube's extent along the local Y axis and its
    // extent in the ring plane.
    void SetRadius1(float r) { m_radius1 = r; }
    void SetRadius2(float r) { m_radius2 = r; }
    void SetRadius3(float r) { m_radius3 = r; }
    float GetRadius1() const { return m_radius1; }
    float GetRadius2() const { return m_radius2; }
    float GetRadius3() const { return m_radius3; }

private:
    // The surface point and normal for the local point q, at its distance g
    // from the Y axis and in the direction dir from it, with its tube
    // coordinates a and b.
    void Surface(const VeVector3& dir, float a, float b, VeVector3* surfacePoint, VeVector3* normal) const;

    float m_radius1;
    float m_radius2;
    float m_radius3;
};
