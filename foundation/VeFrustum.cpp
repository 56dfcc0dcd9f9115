#include "foundation/VeFrustum.h"

#include <cmath>
#include "foundation/VeBoundingVolume.h"

VeFrustum::VeFrustum() {
    m_planes[LEFT] = VePlane(VeVector3(-1, 0, 0), 1.0f);
    m_planes[RIGHT] = VePlane(VeVector3(1, 0, 0), 1.0f);
    m_planes[TOP] = VePlane(VeVector3(0, 1, 0), 1.0f);
    m_planes[BOTTOM] = VePlane(VeVector3(0, -1, 0), 1.0f);
    m_planes[HITHER] = VePlane(VeVector3(0, 0, -1), 0.0f);
    m_planes[YON] = VePlane(VeVector3(0, 0, 1), 1.0f);
}

VeFrustum::VeFrustum(const VePlane planes[6]) {
    for (int i = 0; i < 6; ++i) m_planes[i] = planes[i];
}

void VeFrustum::SetFromMatrixD3D(const VeMatrix4& viewProjection) { SetFromMatrix(viewProjection, false); }
void VeFrustum::SetFromMatrixOGL(const VeMatrix4& viewProjection) { SetFromMatrix(viewProjection, true); }

void VeFrustum::SetFromMatrix(const VeMatrix4& m, bool openGL) {
    const VeVector4 r0 = m.GetRow(0), r1 = m.GetRow(1), r2 = m.GetRow(2), r3 = m.GetRow(3);
    const VeVector3 x(r0.x, r0.y, r0.z), y(r1.x, r1.y, r1.z), z(r2.x, r2.y, r2.z), w(r3.x, r3.y, r3.z);
    m_planes[LEFT] = VePlane(-(x + w), r0.w + r3.w);
    m_planes[RIGHT] = VePlane(x - w, r3.w - r0.w);
    m_planes[TOP] = VePlane(y - w, r3.w - r1.w);
    m_planes[BOTTOM] = VePlane(-(y + w), r1.w + r3.w);
    if (openGL) m_planes[HITHER] = VePlane(-(z + w), r2.w + r3.w);
    else m_planes[HITHER] = VePlane(-z, r2.w);
    m_planes[YON] = VePlane(z - w, r3.w - r2.w);

    for (VePlane& p : m_planes) {
        const VeVector3& n = p.GetNormal();
        const double a = n.x, b = n.y, c = n.z;
        const float length = static_cast<float>(std::sqrt(a * a + b * b + c * c));
        const float r = 1.0f / length;
        p = VePlane(n * r, p.GetConstant() * r);
    }
}

int VeFrustum::CullAxisAlignedBox(const VePoint3& mn, const VePoint3& mx) const {
    // Per plane only the corner nearest to it (smallest distance) and the one
    // farthest (largest) matter.
    bool straddle = false;
    for (const VePlane& p : m_planes) {
        const VeVector3& n = p.GetNormal();
        const float d = p.GetConstant();
        const float nx = n.x >= 0.0f ? mn.x : mx.x, fx = n.x >= 0.0f ? mx.x : mn.x;
        const float ny = n.y >= 0.0f ? mn.y : mx.y, fy = n.y >= 0.0f ? mx.y : mn.y;
        const float nz = n.z >= 0.0f ? mn.z : mx.z, fz = n.z >= 0.0f ? mx.z : mn.z;
        const float nearD = n.x * nx + n.y * ny + n.z * nz - d;
        const float farD = n.x * fx + n.y * fy + n.z * fz - d;
        if (nearD > 0.0f) return OUTSIDE;
        if (farD >= 0.0f) straddle = true;
    }
    return straddle ? STRADDLE : INSIDE;
}

int VeFrustum::CullAxisAlignedBox(const VeBoundingBox& box) const {
    return CullAxisAlignedBox(box.GetMinCorner(), box.GetMaxCorner());
}

int VeFrustum::CullSphere(const VePoint3& c, float radius) const {
    bool straddle = false;
    for (const VePlane& p : m_planes) {
        const VeVector3& n = p.GetNormal();
        const float s = n.x * c.x + n.y * c.y + n.z * c.z - p.GetConstant();
        if (s > radius) return OUTSIDE;
        if (s > -radius) straddle = true;
    }
    return straddle ? STRADDLE : INSIDE;
}

int VeFrustum::CullSphere(const VeBoundingSphere& sphere) const {
    return CullSphere(sphere.GetCenter(), sphere.GetRadius());
}
