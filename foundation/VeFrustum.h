// Six clip planes, each with its normal pointing out of the volume (a point is
// outside a plane when normal . p - constant > 0), and the box and sphere tests
// that decide whether an object is drawn.
#ifndef VE_FRUSTUM_H
#define VE_FRUSTUM_H

#include "foundation/VeVector.h"
#include "foundation/VeMatrix4.h"
#include "foundation/VePlane.h"

class VeBoundingBox;
class VeBoundingSphere;

class VeFrustum {
public:
    enum { LEFT = 0, RIGHT = 1, TOP = 2, BOTTOM = 3, HITHER = 4, YON = 5 };
    enum { INSIDE = 0, OUTSIDE = 1, STRADDLE = 2 };

    // The Direct3D clip volume: x, y in [-1, 1], z in [0, 1].
    VeFrustum();
    // The six planes as given, in index order, not normalised.
    explicit VeFrustum(const VePlane planes[6]);

    // Planes of a view-projection matrix (column vectors), normalised; clip z in
    // [0, w] for Direct3D, [-w, w] for OpenGL.
    void SetFromMatrixD3D(const VeMatrix4& viewProjection);
    void SetFromMatrixOGL(const VeMatrix4& viewProjection);

    int CullAxisAlignedBox(const VePoint3& minCorner, const VePoint3& maxCorner) const;
    int CullAxisAlignedBox(const VeBoundingBox& box) const;
    int CullSphere(const VePoint3& centre, float radius) const;
    int CullSphere(const VeBoundingSphere& sphere) const;

    // index 0-5; others are clamped into that range.
    const VePlane& GetPlane(int index) const {
        return m_planes[index < 0 ? 0 : (index > 5 ? 5 : index)];
    }

private:
    void SetFromMatrix(const VeMatrix4& viewProjection, bool openGL);

    VePlane m_planes[6];
};

#endif
