/*
 * Implements containment, growth and transformation for the box and the sphere. Transform chains
 * the other box methods: Boxify yields the corners, the matrix moves them, and Expand gathers them
 * into the result. Both ray tests report no hit.
 */
#include "foundation/VeBoundingVolume.h"

bool VeBoundingBox::PointInside(const VePoint3& p) const {
    return m_min.x <= p.x && p.x <= m_max.x &&
           m_min.y <= p.y && p.y <= m_max.y &&
           m_min.z <= p.z && p.z <= m_max.z;
}

bool VeBoundingBox::RayIntersects(const VePoint3&, const VeVector3&, VePoint3*) const {
    return false;
}

void VeBoundingBox::Expand(const VePoint3& p) {
    if (p.x < m_min.x) m_min.x = p.x;
    if (p.y < m_min.y) m_min.y = p.y;
    if (p.z < m_min.z) m_min.z = p.z;
    // Tested apart from the minimum, not as an else: on an inverted box one point has to set both
    // limits.
    if (p.x > m_max.x) m_max.x = p.x;
    if (p.y > m_max.y) m_max.y = p.y;
    if (p.z > m_max.z) m_max.z = p.z;
}

void VeBoundingBox::Boxify(VePoint3 corners[8]) const {
    corners[0] = VePoint3(m_min.x, m_min.y, m_min.z);
    corners[1] = VePoint3(m_max.x, m_min.y, m_min.z);
    corners[2] = VePoint3(m_max.x, m_max.y, m_min.z);
    corners[3] = VePoint3(m_min.x, m_max.y, m_min.z);
    corners[4] = VePoint3(m_min.x, m_min.y, m_max.z);
    corners[5] = VePoint3(m_max.x, m_min.y, m_max.z);
    corners[6] = VePoint3(m_max.x, m_max.y, m_max.z);
    corners[7] = VePoint3(m_min.x, m_max.y, m_max.z);
}

void VeBoundingBox::Transform(const VeMatrix4& m, VeBoundingBox& out) const {
    // The corners are taken before out is reset, so out may be this box.
    VePoint3 corners[8];
    Boxify(corners);
    // Starting inverted at the largest float lets the first finite corner replace both limits on
    // each axis.
    const float big = 3.4028235e38f;
    out.m_min = VePoint3(big, big, big);
    out.m_max = VePoint3(-big, -big, -big);
    for (const VePoint3& c : corners) out.Expand(m * c);
}

bool VeBoundingSphere::PointInside(const VePoint3& p) const {
    // Comparing squares spares a square root: radius 2 accepts a point at distance 2, as 4 >= 4.
    return m_radius * m_radius >= (m_center - p).SquaredLength();
}

bool VeBoundingSphere::RayIntersects(const VePoint3&, const VeVector3&, VePoint3*) const {
    return false;
}
