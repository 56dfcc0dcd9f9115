/*
 * Derives six outward-facing planes from a view-projection matrix and classifies boxes and spheres
 * against them. SetFromMatrix has an SSE and a scalar branch that must yield the same planes in
 * the same index order. The cull tests stop with OUTSIDE at the first plane that excludes the
 * object, so an object beyond a corner but not wholly behind one single plane is reported as
 * STRADDLE.
 */
#include "foundation/VeFrustum.h"

#include <cmath>
#include <cstring>
#include "foundation/VeBoundingVolume.h"

VeFrustum::VeFrustum() {
    // Outside means -x - 1 > 0, that is x < -1.
    m_planes[LEFT] = VePlane(VeVector3(-1, 0, 0), 1.0f);
    m_planes[RIGHT] = VePlane(VeVector3(1, 0, 0), 1.0f);
    m_planes[TOP] = VePlane(VeVector3(0, 1, 0), 1.0f);
    m_planes[BOTTOM] = VePlane(VeVector3(0, -1, 0), 1.0f);
    // The constant is 0 because the near limit is z = 0: outside means -z > 0.
    m_planes[HITHER] = VePlane(VeVector3(0, 0, -1), 0.0f);
    m_planes[YON] = VePlane(VeVector3(0, 0, 1), 1.0f);
}

VeFrustum::VeFrustum(const VePlane planes[6]) {
    for (int i = 0; i < 6; ++i) m_planes[i] = planes[i];
}

void VeFrustum::SetFromMatrixD3D(const VeMatrix4& viewProjection) { SetFromMatrix(viewProjection, false); }
void VeFrustum::SetFromMatrixOGL(const VeMatrix4& viewProjection) { SetFromMatrix(viewProjection, true); }

#if VE_MATRIX_SSE
namespace {
// Lanes 0-2 of a, lane 3 of b.
inline __m128 XyzOfAWOfB(__m128 a, __m128 b) {
    // The arguments run from lane 3 down to lane 0, so the mask covers lane 3 alone.
    const __m128 w = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
    return _mm_or_ps(_mm_andnot_ps(w, a), _mm_and_ps(w, b));
}

// (float) sqrt(a^2 + b^2 + c^2) per lane, summed in double in that order.
inline __m128 Lengths(__m128 a, __m128 b, __m128 c) {
    const __m128d aLo = _mm_cvtps_pd(a), bLo = _mm_cvtps_pd(b), cLo = _mm_cvtps_pd(c);
    // The conversion to double reads only the two low lanes, so lanes 2-3 are moved down first.
    const __m128d aHi = _mm_cvtps_pd(_mm_movehl_ps(a, a)), bHi = _mm_cvtps_pd(_mm_movehl_ps(b, b));
    const __m128d cHi = _mm_cvtps_pd(_mm_movehl_ps(c, c));
    const __m128d lo = _mm_sqrt_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(aLo, aLo), _mm_mul_pd(bLo, bLo)),
                                              _mm_mul_pd(cLo, cLo)));
    const __m128d hi = _mm_sqrt_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(aHi, aHi), _mm_mul_pd(bHi, bHi)),
                                              _mm_mul_pd(cHi, cHi)));
    return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
}

// Lanes 0-1 as Lengths gives them, repeated in lanes 2-3.
inline __m128 LowLengths(__m128 a, __m128 b, __m128 c) {
    const __m128d aLo = _mm_cvtps_pd(a), bLo = _mm_cvtps_pd(b), cLo = _mm_cvtps_pd(c);
    const __m128d lo = _mm_sqrt_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(aLo, aLo), _mm_mul_pd(bLo, bLo)),
                                              _mm_mul_pd(cLo, cLo)));
    const __m128 low = _mm_cvtpd_ps(lo);
    return _mm_movelh_ps(low, low);
}

// Normalises four planes held as (a, b, c, constant) and stores the first
// count of them; with count 2 only their two lengths are taken.
inline void NormaliseAndStore(__m128 p0, __m128 p1, __m128 p2, __m128 p3, VePlane* out, int count) {
    // Turns four planes into one register per component: p0 to p2 hold the normals' a, b and c,
    // and p3 the constants.
    _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
    const __m128 r = _mm_div_ps(_mm_set1_ps(1.0f), count > 2 ? Lengths(p0, p1, p2) : LowLengths(p0, p1, p2));
    p0 = _mm_mul_ps(p0, r);
    p1 = _mm_mul_ps(p1, r);
    p2 = _mm_mul_ps(p2, r);
    // The constant is scaled with the normal, which leaves the plane where it was: (0, 2, 0) with
    // 4 becomes (0, 1, 0) with 2.
    p3 = _mm_mul_ps(p3, r);
    _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
    static_assert(sizeof(VePlane) == 4 * sizeof(float), "a plane is its four floats");
    const __m128 planes[4] = {p0, p1, p2, p3};
    // With count 2 the destination is the last two elements of m_planes, so copying more would run
    // past the array.
    std::memcpy(out, planes, count * sizeof(VePlane));
}
}  // namespace
#endif

// Each clip limit becomes a plane by combining a row with the w row. The limit x <= w reads (r0 -
// r3) . p <= 0, so the normal is the xyz part of r0 - r3 and the constant is r3.w - r0.w. For the
// identity matrix that gives (1, 0, 0) with constant 1, the same RIGHT plane as the default
// constructor's.
void VeFrustum::SetFromMatrix(const VeMatrix4& m, bool openGL) {
#if VE_MATRIX_SSE
    // The six planes at once: the camera rebuilds its frustum on every move.
    float e[16];
    m.GetAsArray(e);
    __m128 r0 = _mm_loadu_ps(e), r1 = _mm_loadu_ps(e + 4), r2 = _mm_loadu_ps(e + 8), r3 = _mm_loadu_ps(e + 12);
    // From here r0 to r3 are the matrix rows, as GetRow returns them in the scalar branch.
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    // Flips the sign of the normal only; lane 3, the constant, keeps its own.
    const __m128 negateXyz = _mm_castsi128_ps(_mm_set_epi32(0, (int)0x80000000u, (int)0x80000000u, (int)0x80000000u));
    const __m128 left = _mm_xor_ps(_mm_add_ps(r0, r3), negateXyz);
    // Normal and constant need opposite differences, so both are computed and lane 3 is taken from
    // the second.
    const __m128 right = XyzOfAWOfB(_mm_sub_ps(r0, r3), _mm_sub_ps(r3, r0));
    const __m128 top = XyzOfAWOfB(_mm_sub_ps(r1, r3), _mm_sub_ps(r3, r1));
    const __m128 bottom = _mm_xor_ps(_mm_add_ps(r1, r3), negateXyz);
    // Direct3D's near limit is z >= 0, which needs row 2 alone; OpenGL's is z >= -w, which adds
    // the w row.
    const __m128 hither = _mm_xor_ps(openGL ? _mm_add_ps(r2, r3) : r2, negateXyz);
    const __m128 yon = XyzOfAWOfB(_mm_sub_ps(r2, r3), _mm_sub_ps(r3, r2));
    // The argument order must follow the enum, LEFT to BOTTOM as 0 to 3; HITHER and YON follow as
    // 4 and 5.
    NormaliseAndStore(left, right, top, bottom, m_planes, 4);
    // The pair is repeated merely to fill four registers; only the first two are stored.
    NormaliseAndStore(hither, yon, hither, yon, m_planes + 4, 2);
#else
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
        // n refers into p, but the new plane is complete before the assignment overwrites it.
        p = VePlane(n * r, p.GetConstant() * r);
    }
#endif
}

// Needs mn <= mx in each component, since the sign of the normal alone decides which corner is
// nearest.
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
        // For the plane x = 1 facing +x, a box from x = 2 to 3 has nearD 1 and is outside; one
        // from 0.5 to 2 has nearD -0.5 and farD 1 and straddles. A box that just touches the plane
        // straddles, from either side.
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
        // A true distance only when the normal has unit length, as SetFromMatrix leaves it; planes
        // given to the constructor are used as they are.
        const float s = n.x * c.x + n.y * c.y + n.z * c.z - p.GetConstant();
        if (s > radius) return OUTSIDE;
        // With radius 1, s = 0.5 straddles, and so does s = 1. At s = -1 the sphere touches the
        // plane from within and still counts as inside, unlike a touching box.
        if (s > -radius) straddle = true;
    }
    return straddle ? STRADDLE : INSIDE;
}

int VeFrustum::CullSphere(const VeBoundingSphere& sphere) const {
    return CullSphere(sphere.GetCenter(), sphere.GetRadius());
}
