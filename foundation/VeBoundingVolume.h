// Bounding volumes carried by scene objects and taken by the frustum tests: an
// axis-aligned box and a sphere behind one small abstract interface.
#ifndef VE_BOUNDING_VOLUME_H
#define VE_BOUNDING_VOLUME_H

#include <cstdint>
#include "foundation/VeVector.h"
#include "foundation/VeMatrix4.h"

class VeBoundingVolume {
public:
    enum VolumeType { SPHERE = 0, BOX = 1 };

    virtual ~VeBoundingVolume() {}
    // Points on the surface count as inside; a NaN coordinate is never inside.
    virtual bool PointInside(const VePoint3& p) const = 0;
    virtual bool RayIntersects(const VePoint3& origin, const VeVector3& direction,
                               VePoint3* hitPoint) const = 0;
    int32_t GetType() const { return m_type; }

protected:
    explicit VeBoundingVolume(VolumeType type) : m_type(type) {}
    VeBoundingVolume(const VeBoundingVolume&) = default;
    VeBoundingVolume& operator=(const VeBoundingVolume&) = default;

    int32_t m_type;
};

// Axis-aligned box between two corners; nothing enforces min <= max.
class VeBoundingBox : public VeBoundingVolume {
public:
    explicit VeBoundingBox(const VePoint3& minCorner = VePoint3(-0.5f, -0.5f, -0.5f),
                           const VePoint3& maxCorner = VePoint3(0.5f, 0.5f, 0.5f))
        : VeBoundingVolume(BOX), m_min(minCorner), m_max(maxCorner) {}

    const VePoint3& GetMinCorner() const { return m_min; }
    void SetMinCorner(const VePoint3& p) { m_min = p; }
    const VePoint3& GetMaxCorner() const { return m_max; }
    void SetMaxCorner(const VePoint3& p) { m_max = p; }
    VePoint3 GetCenter() const {
        return VePoint3((m_max.x + m_min.x) * 0.5f, (m_max.y + m_min.y) * 0.5f, (m_max.z + m_min.z) * 0.5f);
    }

    bool PointInside(const VePoint3& p) const override;
    // Not supported: always false, the hit point untouched.
    bool RayIntersects(const VePoint3& origin, const VeVector3& direction,
                       VePoint3* hitPoint) const override;
    // Grows the box to hold p.
    void Expand(const VePoint3& p);
    // The eight corners: the four x/y combinations at min.z (min-min, max-min,
    // max-max, min-max), then the same four at max.z.
    void Boxify(VePoint3 corners[8]) const;
    // out = the axis-aligned box around this box's corners moved by m as points.
    // out may be this box.
    void Transform(const VeMatrix4& m, VeBoundingBox& out) const;

private:
    VePoint3 m_min;
    VePoint3 m_max;
};

class VeBoundingSphere : public VeBoundingVolume {
public:
    explicit VeBoundingSphere(const VePoint3& centre = VePoint3::ORIGIN, float radius = 1.0f)
        : VeBoundingVolume(SPHERE), m_center(centre), m_radius(radius) {}

    const VePoint3& GetCenter() const { return m_center; }
    void SetCenter(const VePoint3& p) { m_center = p; }
    float GetRadius() const { return m_radius; }
    void SetRadius(float r) { m_radius = r; }

    bool PointInside(const VePoint3& p) const override;
    // Not supported: always false, the hit point untouched.
    bool RayIntersects(const VePoint3& origin, const VeVector3& direction,
                       VePoint3* hitPoint) const override;

private:
    VePoint3 m_center;
    float m_radius;
};

#endif
