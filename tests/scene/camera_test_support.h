// Helpers of the camera tests: tolerant comparisons, the consistency that
// every setter must leave behind, and raw snapshots that show whether a
// refused call wrote anything.
#pragma once
#include "foundation/VeFrustum.h"
#include "foundation/VeMatrix4.h"
#include "scene/VeCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace velko_test
{

inline void ExpectNear3(const VeVector3& got, const VeVector3& want, float tol = 1e-5f)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

inline void ExpectNear3(const VePoint3& got, const VePoint3& want, float tol = 1e-5f)
{
    ExpectNear3(VeVector3(got.x, got.y, got.z), VeVector3(want.x, want.y, want.z), tol);
}

// Element-wise, each within tol times the larger of 1 and the expected size.
inline void ExpectMatrixNear(const VeMatrix4& got, const VeMatrix4& want, float tol = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got.Get(r, c), want.Get(r, c), tol * std::fmax(1.0f, std::fabs(want.Get(r, c))))
                << "element [" << r << "][" << c << "]";
}

// A * B summed in double, independently of VeMatrix4's product.
inline VeMatrix4 ReferenceProduct(const VeMatrix4& a, const VeMatrix4& b)
{
    VeMatrix4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += (double)a.Get(r, k) * (double)b.Get(k, c);
            out.Set(r, c, (float)sum);
        }
    return out;
}

// Depth after the perspective divide of a view-space point.
inline double ProjectedDepth(const VeMatrix4& projection, const VeVector4& viewPoint)
{
    const VeVector4 clip = projection * viewPoint;
    return (double)clip.z / (double)clip.w;
}

// What every setter of position, orientation or view volume leaves behind:
// view-projection = projection x view; the frustum is that of the
// view-projection matrix; depths -near and -far project to 0 and 1; the
// middle of the view volume is inside the frustum and its mirror behind the
// camera is outside.
inline void ExpectConsistent(const VeCamera& camera)
{
    SCOPED_TRACE("camera consistency");
    const VeMatrix4& view = camera.GetViewMatrix();
    const VeMatrix4& projection = camera.GetProjectionMatrix();
    ExpectMatrixNear(camera.GetViewProjectionMatrix(), ReferenceProduct(projection, view), 1e-5f);

    VeFrustum expected;
    expected.SetFromMatrixD3D(camera.GetViewProjectionMatrix());
    for (int i = 0; i < 6; ++i)
    {
        ExpectNear3(camera.GetFrustum().GetPlane(i).GetNormal(), expected.GetPlane(i).GetNormal());
        EXPECT_FLOAT_EQ(camera.GetFrustum().GetPlane(i).GetConstant(), expected.GetPlane(i).GetConstant());
    }

    float l, r, b, t, n, f;
    camera.GetFrustum(l, r, b, t, n, f);
    EXPECT_NEAR(ProjectedDepth(projection, VeVector4(0, 0, -n, 1)), 0.0, 1e-5);
    EXPECT_NEAR(ProjectedDepth(projection, VeVector4(0, 0, -f, 1)), 1.0, 1e-5);

    // The centre of the view volume at mid depth; perspective extents lie on
    // the near plane and widen with depth.
    const float mid = 0.5f * (n + f);
    const float scale = camera.IsOrthogonalProjection() ? 1.0f : mid / n;
    const float cx = 0.5f * (l + r) * scale, cy = 0.5f * (b + t) * scale;
    const VeMatrix4 toWorld = view.Inverse();
    const VePoint3 front = toWorld * VePoint3(cx, cy, -mid);
    const VePoint3 behind = toWorld * VePoint3(cx, cy, mid);
    EXPECT_EQ(camera.GetFrustum().CullSphere(front, 0.0f), (int)VeFrustum::INSIDE);
    EXPECT_EQ(camera.GetFrustum().CullSphere(behind, 0.0f), (int)VeFrustum::OUTSIDE);
}

// The camera's bytes: a refused call must leave every one of them alone.
inline std::string Snapshot(const VeCamera& camera)
{
    std::string bytes(sizeof(VeCamera), '\0');
    std::memcpy(&bytes[0], static_cast<const void*>(&camera), sizeof(VeCamera));
    return bytes;
}

struct FrustumValues
{
    float left, right, bottom, top, nearDistance, farDistance;
};

inline FrustumValues GetFrustumValues(const VeCamera& camera)
{
    FrustumValues v;
    camera.GetFrustum(v.left, v.right, v.bottom, v.top, v.nearDistance, v.farDistance);
    return v;
}

} // namespace velko_test
