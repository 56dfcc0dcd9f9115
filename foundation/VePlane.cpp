/*
 * Derives a plane from three points and rescales planes without moving them: normal and constant
 * scale together.
 */
#include "foundation/VePlane.h"

VePlane::VePlane(const VeVector3& p0, const VeVector3& p1, const VeVector3& p2)
    : m_normal((p1 - p0).Cross(p2 - p1)) {
    m_normal.Normalize();
    m_constant = p0.Dot(m_normal);
}

void VePlane::Normalize() {
    const float r = 1.0f / m_normal.Length();
    m_normal = m_normal * r;
    m_constant *= r;
}
