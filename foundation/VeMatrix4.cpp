#include "foundation/VeMatrix4.h"

#include <cmath>
#include <cstdint>
#include "foundation/VeQuat.h"

int VeMatrix4::Compare(const VeMatrix4& b) const {
    uint32_t x[16], y[16];
    std::memcpy(x, m_e, sizeof(x));
    std::memcpy(y, b.m_e, sizeof(y));
    for (int i = 0; i < 16; ++i) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

void VeMatrix4::MakeDiagonal(float a, float b, float c, float d) {
    *this = ZERO;
    m_e[0] = a; m_e[5] = b; m_e[10] = c; m_e[15] = d;
}

void VeMatrix4::MakeTranslation(float x, float y, float z) {
    *this = IDENTITY;
    m_e[12] = x; m_e[13] = y; m_e[14] = z;
}

void VeMatrix4::MakeFromAxisAngle(const VeVector3& axis, float angle) {
    const float x = axis.x, y = axis.y, z = axis.z;
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    *this = VeMatrix4(t * x * x + c,     t * x * y - s * z, t * x * z + s * y, 0.0f,
                      t * x * y + s * z, t * y * y + c,     t * y * z - s * x, 0.0f,
                      t * x * z - s * y, t * y * z + s * x, t * z * z + c,     0.0f,
                      0.0f,              0.0f,              0.0f,              1.0f);
}

void VeMatrix4::MakeFromArbitraryAxis(const VeVector3& axis, float angle) {
    const float length = axis.Length();
    if (length < 0.001f) {
        *this = IDENTITY;
        return;
    }
    MakeFromAxisAngle(axis * (1.0f / length), angle * length);
}

void VeMatrix4::MakeFromToRotation(const VeVector3& from, const VeVector3& to) {
    *this = IDENTITY;
    const float e = from.Dot(to);
    if (std::fabs(e) <= 0.999999f) {
        const VeVector3 v = from.Cross(to);
        const float h = (1.0f - e) / v.Dot(v);
        Set(0, 0, e + h * v.x * v.x);
        Set(0, 1, h * v.x * v.y - v.z);
        Set(0, 2, h * v.x * v.z + v.y);
        Set(1, 0, h * v.x * v.y + v.z);
        Set(1, 1, e + h * v.y * v.y);
        Set(1, 2, h * v.y * v.z - v.x);
        Set(2, 0, h * v.x * v.z - v.y);
        Set(2, 1, h * v.y * v.z + v.x);
        Set(2, 2, e + h * v.z * v.z);
        return;
    }
    // Nearly parallel or opposite: reflect through the coordinate axis least
    // aligned with from, twice.
    const float ax = std::fabs(from.x), ay = std::fabs(from.y), az = std::fabs(from.z);
    VeVector3 a;
    if (ax < ay) a = ax < az ? VeVector3::UNIT_X : VeVector3::UNIT_Z;
    else a = ay < az ? VeVector3::UNIT_Y : VeVector3::UNIT_Z;
    const VeVector3 u = a - from, v = a - to;
    const float c1 = 2.0f / u.Dot(u);
    const float c2 = 2.0f / v.Dot(v);
    const float c3 = c1 * c2 * u.Dot(v);
    const float uu[3] = {u.x, u.y, u.z}, vv[3] = {v.x, v.y, v.z};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            float value = -c1 * uu[i] * uu[j] - c2 * vv[i] * vv[j] + c3 * vv[i] * uu[j];
            if (i == j) value += 1.0f;
            Set(i, j, value);
        }
    }
}

void VeMatrix4::MakeTransform(const VeVector3& translation, const VeQuat& rotation,
                              const VeVector3& scale) {
    rotation.ToRotationMatrix(*this);
    const float s[3] = {scale.x, scale.y, scale.z};
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) m_e[4 * c + r] *= s[c];
    }
    m_e[12] = translation.x; m_e[13] = translation.y; m_e[14] = translation.z;
}

bool VeMatrix4::IsIdentity() const {
    for (int i = 0; i < 16; ++i) {
        if (std::fabs(m_e[i] - IDENTITY.m_e[i]) > 1e-4f) return false;
    }
    return true;
}

VeMatrix4 VeMatrix4::Transpose() const {
    VeMatrix4 r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) r.m_e[4 * i + j] = m_e[i + 4 * j];
    }
    return r;
}

// Inverse by Cramer's rule. s lists the elements row by row (s[4r + c] = M(r, c)).
// Twelve 2x2 products of rows 2-3 give the cofactors of rows 0-1 (adjugate
// elements 0-7), twelve of rows 0-1 those of rows 2-3 (elements 8-15); each
// cofactor is (three products) - (three products), the adjugate comes out in
// storage order, and the determinant is the expansion along row 0. No test of the
// determinant: a singular matrix gives non-finite elements. The SSE form performs
// exactly the scalar form's operations, four cofactors at a time.
#if VE_MATRIX_SSE
namespace {
#define VE_SHUF(v, a, b, c, d) _mm_shuffle_ps(v, v, _MM_SHUFFLE(d, c, b, a))

// The twelve 2x2 products of rows p and q, in six vectors named by the scalar
// products they hold lane by lane.
struct PairProducts {
    __m128 a1, a2, a3, b1, b2, b3;
    PairProducts(__m128 p, __m128 q)
        : a1(_mm_mul_ps(VE_SHUF(p, 2, 3, 1, 2), VE_SHUF(q, 3, 2, 3, 1))),   // t0 t1 t2 t5
          a2(_mm_mul_ps(VE_SHUF(p, 3, 0, 3, 0), VE_SHUF(q, 1, 3, 0, 2))),   // t3 t6 t7 t8
          a3(_mm_mul_ps(VE_SHUF(p, 1, 2, 0, 1), VE_SHUF(q, 2, 0, 1, 0))),   // t4 t9 t10 t11
          b1(_mm_mul_ps(VE_SHUF(p, 3, 2, 3, 1), VE_SHUF(q, 2, 3, 1, 2))),   // t1 t0 t3 t4
          b2(_mm_mul_ps(VE_SHUF(p, 1, 3, 0, 2), VE_SHUF(q, 3, 0, 3, 0))),   // t2 t7 t6 t9
          b3(_mm_mul_ps(VE_SHUF(p, 2, 0, 1, 0), VE_SHUF(q, 1, 2, 0, 1))) {} // t5 t8 t11 t10
};

// Cofactors taken with the elements of row u in the pattern of adjugate
// elements 0-3 (First) or 4-7 (Second).
inline __m128 CofactorsFirst(const PairProducts& t, __m128 u) {
    const __m128 u1 = VE_SHUF(u, 1, 0, 0, 0), u2 = VE_SHUF(u, 2, 2, 1, 1), u3 = VE_SHUF(u, 3, 3, 3, 2);
    return _mm_sub_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(t.a1, u1), _mm_mul_ps(t.a2, u2)), _mm_mul_ps(t.a3, u3)),
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(t.b1, u1), _mm_mul_ps(t.b2, u2)), _mm_mul_ps(t.b3, u3)));
}
inline __m128 CofactorsSecond(const PairProducts& t, __m128 v) {
    const __m128 v1 = VE_SHUF(v, 1, 0, 0, 0), v2 = VE_SHUF(v, 2, 2, 1, 1), v3 = VE_SHUF(v, 3, 3, 3, 2);
    return _mm_sub_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(t.b1, v1), _mm_mul_ps(t.b2, v2)), _mm_mul_ps(t.b3, v3)),
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(t.a1, v1), _mm_mul_ps(t.a2, v2)), _mm_mul_ps(t.a3, v3)));
}

// Broadcast 1 / det.
inline __m128 Reciprocal(__m128 det) {
    const __m128 inv = _mm_div_ss(_mm_set_ss(1.0f), det);
    return _mm_shuffle_ps(inv, inv, 0);
}
}  // namespace

VeMatrix4 VeMatrix4::Inverse() const {
    // Rows of the matrix (the storage holds columns).
    __m128 r0 = _mm_loadu_ps(m_e), r1 = _mm_loadu_ps(m_e + 4);
    __m128 r2 = _mm_loadu_ps(m_e + 8), r3 = _mm_loadu_ps(m_e + 12);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);

    __m128 d0, d1, d2, d3, inv;
    if (m_e[3] == 0.0f && m_e[7] == 0.0f && m_e[11] == 0.0f && m_e[15] == 1.0f) {
        // Row 3 is (0, 0, 0, 1). The terms with a factor 0 or 1 from it drop
        // out, leaving every other rounding step as it is (only the sign of a zero
        // may differ): the first three cofactors of each column are cross products
        // of rows (lane 3 is x*y - x*y = 0), the last column is the general one.
        const __m128 r0a = VE_SHUF(r0, 1, 2, 0, 3), r0b = VE_SHUF(r0, 2, 0, 1, 3);
        const __m128 r1a = VE_SHUF(r1, 1, 2, 0, 3), r1b = VE_SHUF(r1, 2, 0, 1, 3);
        const __m128 r2a = VE_SHUF(r2, 1, 2, 0, 3), r2b = VE_SHUF(r2, 2, 0, 1, 3);
        d0 = _mm_sub_ps(_mm_mul_ps(r2b, r1a), _mm_mul_ps(r2a, r1b));
        d1 = _mm_sub_ps(_mm_mul_ps(r2a, r0b), _mm_mul_ps(r2b, r0a));
        d2 = _mm_sub_ps(_mm_mul_ps(r0a, r1b), _mm_mul_ps(r0b, r1a));
        d3 = CofactorsSecond(PairProducts(r0, r1), r2);
        // det = (s0 d0 + s1 d1) + s2 d2
        const __m128 p = _mm_mul_ps(r0, d0);
        __m128 det = _mm_add_ss(p, _mm_shuffle_ps(p, p, 1));
        det = _mm_add_ss(det, _mm_shuffle_ps(p, p, 2));
        inv = Reciprocal(det);
    } else {
        const PairProducts low(r2, r3), high(r0, r1);
        d0 = CofactorsFirst(low, r1);
        d1 = CofactorsSecond(low, r0);
        d2 = CofactorsFirst(high, r3);
        d3 = CofactorsSecond(high, r2);
        // det = ((s0 d0 + s1 d1) + s2 d2) + s3 d3
        const __m128 p = _mm_mul_ps(r0, d0);
        __m128 det = _mm_add_ss(p, _mm_shuffle_ps(p, p, 1));
        det = _mm_add_ss(det, _mm_shuffle_ps(p, p, 2));
        det = _mm_add_ss(det, _mm_shuffle_ps(p, p, 3));
        inv = Reciprocal(det);
    }
    VeMatrix4 result;
    _mm_storeu_ps(result.m_e, _mm_mul_ps(d0, inv));
    _mm_storeu_ps(result.m_e + 4, _mm_mul_ps(d1, inv));
    _mm_storeu_ps(result.m_e + 8, _mm_mul_ps(d2, inv));
    _mm_storeu_ps(result.m_e + 12, _mm_mul_ps(d3, inv));
    return result;
}
#undef VE_SHUF
#else
VeMatrix4 VeMatrix4::Inverse() const {
    float s[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) s[4 * r + c] = m_e[r + 4 * c];
    }
    float t[12];
    float d[16];

    t[0] = s[10] * s[15];  t[1] = s[11] * s[14];  t[2] = s[9] * s[15];
    t[3] = s[11] * s[13];  t[4] = s[9] * s[14];   t[5] = s[10] * s[13];
    t[6] = s[8] * s[15];   t[7] = s[11] * s[12];  t[8] = s[8] * s[14];
    t[9] = s[10] * s[12];  t[10] = s[8] * s[13];  t[11] = s[9] * s[12];

    d[0] = (t[0] * s[5] + t[3] * s[6] + t[4] * s[7]) - (t[1] * s[5] + t[2] * s[6] + t[5] * s[7]);
    d[1] = (t[1] * s[4] + t[6] * s[6] + t[9] * s[7]) - (t[0] * s[4] + t[7] * s[6] + t[8] * s[7]);
    d[2] = (t[2] * s[4] + t[7] * s[5] + t[10] * s[7]) - (t[3] * s[4] + t[6] * s[5] + t[11] * s[7]);
    d[3] = (t[5] * s[4] + t[8] * s[5] + t[11] * s[6]) - (t[4] * s[4] + t[9] * s[5] + t[10] * s[6]);
    d[4] = (t[1] * s[1] + t[2] * s[2] + t[5] * s[3]) - (t[0] * s[1] + t[3] * s[2] + t[4] * s[3]);
    d[5] = (t[0] * s[0] + t[7] * s[2] + t[8] * s[3]) - (t[1] * s[0] + t[6] * s[2] + t[9] * s[3]);
    d[6] = (t[3] * s[0] + t[6] * s[1] + t[11] * s[3]) - (t[2] * s[0] + t[7] * s[1] + t[10] * s[3]);
    d[7] = (t[4] * s[0] + t[9] * s[1] + t[10] * s[2]) - (t[5] * s[0] + t[8] * s[1] + t[11] * s[2]);

    t[0] = s[2] * s[7];   t[1] = s[3] * s[6];   t[2] = s[1] * s[7];
    t[3] = s[3] * s[5];   t[4] = s[1] * s[6];   t[5] = s[2] * s[5];
    t[6] = s[0] * s[7];   t[7] = s[3] * s[4];   t[8] = s[0] * s[6];
    t[9] = s[2] * s[4];   t[10] = s[0] * s[5];  t[11] = s[1] * s[4];

    d[8] = (t[0] * s[13] + t[3] * s[14] + t[4] * s[15]) - (t[1] * s[13] + t[2] * s[14] + t[5] * s[15]);
    d[9] = (t[1] * s[12] + t[6] * s[14] + t[9] * s[15]) - (t[0] * s[12] + t[7] * s[14] + t[8] * s[15]);
    d[10] = (t[2] * s[12] + t[7] * s[13] + t[10] * s[15]) - (t[3] * s[12] + t[6] * s[13] + t[11] * s[15]);
    d[11] = (t[5] * s[12] + t[8] * s[13] + t[11] * s[14]) - (t[4] * s[12] + t[9] * s[13] + t[10] * s[14]);
    d[12] = (t[1] * s[9] + t[2] * s[10] + t[5] * s[11]) - (t[0] * s[9] + t[3] * s[10] + t[4] * s[11]);
    d[13] = (t[0] * s[8] + t[7] * s[10] + t[8] * s[11]) - (t[1] * s[8] + t[6] * s[10] + t[9] * s[11]);
    d[14] = (t[3] * s[8] + t[6] * s[9] + t[11] * s[11]) - (t[2] * s[8] + t[7] * s[9] + t[10] * s[11]);
    d[15] = (t[4] * s[8] + t[9] * s[9] + t[10] * s[10]) - (t[5] * s[8] + t[8] * s[9] + t[11] * s[10]);

    const float det = s[0] * d[0] + s[1] * d[1] + s[2] * d[2] + s[3] * d[3];
    const float inv = 1.0f / det;
    VeMatrix4 result;
    for (int i = 0; i < 16; ++i) result.m_e[i] = d[i] * inv;
    return result;
}
#endif

VeMatrix4 VeMatrix4::RigidInverse() const {
    const VeVector3 t(m_e[12], m_e[13], m_e[14]);
    const VeVector3 c0(m_e[0], m_e[1], m_e[2]);
    const VeVector3 c1(m_e[4], m_e[5], m_e[6]);
    const VeVector3 c2(m_e[8], m_e[9], m_e[10]);
    return VeMatrix4(c0.x, c0.y, c0.z, -c0.Dot(t),
                     c1.x, c1.y, c1.z, -c1.Dot(t),
                     c2.x, c2.y, c2.z, -c2.Dot(t),
                     0.0f, 0.0f, 0.0f, 1.0f);
}

VeMatrix4 VeMatrix4::UnitizeAxes() const {
    VeMatrix4 r(*this);
    for (int c = 0; c < 3; ++c) {
        VeVector4 axis(m_e[4 * c], m_e[4 * c + 1], m_e[4 * c + 2], 0.0f);
        axis.Normalize();
        r.m_e[4 * c] = axis.x; r.m_e[4 * c + 1] = axis.y; r.m_e[4 * c + 2] = axis.z;
    }
    return r;
}

void VeMatrix4::Transpose3x4(float* out) const {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) out[4 * r + c] = m_e[r + 4 * c];
    }
}

bool VeMatrix4::Decompose(VeVector3* translation, VeQuat* rotation, VeVector3* scale) const {
    if (m_e[3] != 0.0f || m_e[7] != 0.0f || m_e[11] != 0.0f || m_e[15] != 1.0f) return false;
    VeVector3 c0(m_e[0], m_e[1], m_e[2]);
    VeVector3 c1(m_e[4], m_e[5], m_e[6]);
    VeVector3 c2(m_e[8], m_e[9], m_e[10]);
    const float kOrthogonal = 1e-6f;
    if (std::fabs(c0.Dot(c1)) > kOrthogonal) return false;
    if (std::fabs(c0.Dot(c2)) > kOrthogonal) return false;
    if (std::fabs(c1.Dot(c2)) > kOrthogonal) return false;

    if (translation) *translation = VeVector3(m_e[12], m_e[13], m_e[14]);
    const float s0 = c0.Normalize(), s1 = c1.Normalize(), s2 = c2.Normalize();
    if (scale) *scale = VeVector3(s0, s1, s2);
    if (rotation) {
        const VeMatrix4 r(c0.x, c1.x, c2.x, 0.0f,
                          c0.y, c1.y, c2.y, 0.0f,
                          c0.z, c1.z, c2.z, 0.0f,
                          0.0f, 0.0f, 0.0f, 1.0f);
        rotation->FromRotationMatrix(r);
    }
    return true;
}
