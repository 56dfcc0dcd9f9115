// 4x4 single-precision matrix for column vectors (v' = M * v; in A * B, B applies
// first). Element e = r + 4c holds row r, column c, so a column's four elements are
// consecutive and an affine matrix keeps its translation in elements 12, 13, 14.
// The 16-number constructor takes its arguments row by row, as written on paper.
#ifndef VE_MATRIX4_H
#define VE_MATRIX4_H

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#define VE_MATRIX_SSE 1
#endif
#include "foundation/VeVector.h"

class VeQuat;

class VeMatrix4 {
public:
    VeMatrix4() = default;
    constexpr VeMatrix4(float m00, float m01, float m02, float m03,
                        float m10, float m11, float m12, float m13,
                        float m20, float m21, float m22, float m23,
                        float m30, float m31, float m32, float m33)
        : m_e{m00, m10, m20, m30, m01, m11, m21, m31,
              m02, m12, m22, m32, m03, m13, m23, m33} {}
    // true: the zero matrix; false: the identity.
    constexpr explicit VeMatrix4(bool zero)
        : m_e{zero ? 0.0f : 1.0f, 0, 0, 0, 0, zero ? 0.0f : 1.0f, 0, 0,
              0, 0, zero ? 0.0f : 1.0f, 0, 0, 0, 0, zero ? 0.0f : 1.0f} {}

    static const VeMatrix4 ZERO;
    static const VeMatrix4 IDENTITY;

    // Exact comparison of the 64 bytes.
    bool operator==(const VeMatrix4& b) const { return std::memcmp(m_e, b.m_e, sizeof(m_e)) == 0; }
    bool operator!=(const VeMatrix4& b) const { return !(*this == b); }
    // Orders matrices by their elements' bit patterns read as unsigned integers,
    // in storage order: -1, 0 or 1.
    int Compare(const VeMatrix4& b) const;
    bool operator<(const VeMatrix4& b) const { return Compare(b) < 0; }
    bool operator<=(const VeMatrix4& b) const { return Compare(b) <= 0; }

    VeMatrix4 operator+(const VeMatrix4& b) const {
        VeMatrix4 r;
        for (int i = 0; i < 16; ++i) r.m_e[i] = m_e[i] + b.m_e[i];
        return r;
    }
    VeMatrix4 operator-(const VeMatrix4& b) const {
        VeMatrix4 r;
        for (int i = 0; i < 16; ++i) r.m_e[i] = m_e[i] - b.m_e[i];
        return r;
    }
    VeMatrix4 operator-() const {
        VeMatrix4 r;
        for (int i = 0; i < 16; ++i) r.m_e[i] = -m_e[i];
        return r;
    }
    VeMatrix4 operator*(float s) const {
        VeMatrix4 r;
        for (int i = 0; i < 16; ++i) r.m_e[i] = m_e[i] * s;
        return r;
    }
    VeMatrix4 operator/(float s) const { return *this * (1.0f / s); }

    // Matrix product: (a * b)(r, c) = sum over k of a(r, k) * b(k, c), summed in
    // increasing k. The SSE form does the same operations four rows at a time.
    VeMatrix4 operator*(const VeMatrix4& b) const {
        VeMatrix4 r;
#if VE_MATRIX_SSE
        const __m128 a0 = _mm_loadu_ps(m_e), a1 = _mm_loadu_ps(m_e + 4);
        const __m128 a2 = _mm_loadu_ps(m_e + 8), a3 = _mm_loadu_ps(m_e + 12);
        for (int c = 0; c < 4; ++c) {
            const __m128 bc = _mm_loadu_ps(b.m_e + 4 * c);
            __m128 sum = _mm_mul_ps(a0, _mm_shuffle_ps(bc, bc, 0x00));
            sum = _mm_add_ps(sum, _mm_mul_ps(a1, _mm_shuffle_ps(bc, bc, 0x55)));
            sum = _mm_add_ps(sum, _mm_mul_ps(a2, _mm_shuffle_ps(bc, bc, 0xaa)));
            sum = _mm_add_ps(sum, _mm_mul_ps(a3, _mm_shuffle_ps(bc, bc, 0xff)));
            _mm_storeu_ps(r.m_e + 4 * c, sum);
        }
#else
        for (int c = 0; c < 4; ++c) {
            const float b0 = b.m_e[4 * c], b1 = b.m_e[4 * c + 1];
            const float b2 = b.m_e[4 * c + 2], b3 = b.m_e[4 * c + 3];
            for (int i = 0; i < 4; ++i)
                r.m_e[4 * c + i] = m_e[i] * b0 + m_e[4 + i] * b1 + m_e[8 + i] * b2 + m_e[12 + i] * b3;
        }
#endif
        return r;
    }
    // Full 4x4 product, no division by w.
    VeVector4 operator*(const VeVector4& v) const {
#if VE_MATRIX_SSE
        const __m128 in = _mm_loadu_ps(&v.x);
        const __m128 x = _mm_shuffle_ps(in, in, 0x00), y = _mm_shuffle_ps(in, in, 0x55);
        const __m128 z = _mm_shuffle_ps(in, in, 0xaa), w = _mm_shuffle_ps(in, in, 0xff);
        __m128 sum = _mm_mul_ps(_mm_loadu_ps(m_e), x);
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(m_e + 4), y));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(m_e + 8), z));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(m_e + 12), w));
        VeVector4 r;
        _mm_storeu_ps(&r.x, sum);
        return r;
#else
        return VeVector4(m_e[0] * v.x + m_e[4] * v.y + m_e[8] * v.z + m_e[12] * v.w,
                         m_e[1] * v.x + m_e[5] * v.y + m_e[9] * v.z + m_e[13] * v.w,
                         m_e[2] * v.x + m_e[6] * v.y + m_e[10] * v.z + m_e[14] * v.w,
                         m_e[3] * v.x + m_e[7] * v.y + m_e[11] * v.z + m_e[15] * v.w);
#endif
    }
    // Directions turn by the upper-left 3x3 only.
    VeVector3 operator*(const VeVector3& v) const {
        return VeVector3(m_e[0] * v.x + m_e[4] * v.y + m_e[8] * v.z,
                         m_e[1] * v.x + m_e[5] * v.y + m_e[9] * v.z,
                         m_e[2] * v.x + m_e[6] * v.y + m_e[10] * v.z);
    }
    // Points also move by the translation; row 3 is ignored.
    VePoint3 operator*(const VePoint3& p) const {
        return VePoint3(m_e[0] * p.x + m_e[4] * p.y + m_e[8] * p.z + m_e[12],
                        m_e[1] * p.x + m_e[5] * p.y + m_e[9] * p.z + m_e[13],
                        m_e[2] * p.x + m_e[6] * p.y + m_e[10] * p.z + m_e[14]);
    }

    // Builders: each overwrites all 16 elements.
    void MakeZero() { *this = ZERO; }
    void MakeIdentity() { *this = IDENTITY; }
    void MakeDiagonal(float a, float b, float c, float d);
    void MakeDiagonal(const VeVector4& v) { MakeDiagonal(v.x, v.y, v.z, v.w); }
    void MakeTranslation(float x, float y, float z);
    void MakeScaling(float x, float y, float z) { MakeDiagonal(x, y, z, 1.0f); }
    // Rotation about the axis as given (not normalised), right-handed.
    void MakeFromAxisAngle(const VeVector3& axis, float angle);
    // Rotation about the normalised axis by angle * |axis|; identity when
    // |axis| < 0.001.
    void MakeFromArbitraryAxis(const VeVector3& axis, float angle);
    // Rotation taking the unit vector from to the unit vector to.
    void MakeFromToRotation(const VeVector3& from, const VeVector3& to);
    // translation * rotation * scale.
    void MakeTransform(const VeVector3& translation, const VeQuat& rotation, const VeVector3& scale);

    bool IsIdentity() const;
    VeMatrix4 Transpose() const;
    void TransposeSelf() { *this = Transpose(); }
    // General inverse by cofactors; a singular matrix gives non-finite elements.
    VeMatrix4 Inverse() const;
    // Inverse of an orthonormal 3x3 plus translation.
    VeMatrix4 RigidInverse() const;
    // Copy with columns 0-2 scaled to unit length.
    VeMatrix4 UnitizeAxes() const;

    // Indices are 0-3; others wrap into that range rather than leave the matrix.
    void SetRow(int r, const VeVector4& v) {
        r &= 3;
        m_e[r] = v.x; m_e[r + 4] = v.y; m_e[r + 8] = v.z; m_e[r + 12] = v.w;
    }
    VeVector4 GetRow(int r) const {
        r &= 3;
        return VeVector4(m_e[r], m_e[r + 4], m_e[r + 8], m_e[r + 12]);
    }
    void SetColumn(int c, const VeVector4& v) {
        float* p = m_e + 4 * (c & 3);
        p[0] = v.x; p[1] = v.y; p[2] = v.z; p[3] = v.w;
    }
    VeVector4 GetColumn(int c) const {
        const float* p = m_e + 4 * (c & 3);
        return VeVector4(p[0], p[1], p[2], p[3]);
    }
    constexpr float Get(int r, int c) const { return m_e[(r & 3) + 4 * (c & 3)]; }
    void Set(int r, int c, float value) { m_e[(r & 3) + 4 * (c & 3)] = value; }

    // The 16 elements in storage order (the effects' 64-byte matrix format).
    void GetAsArray(float* out) const { std::memcpy(out, m_e, sizeof(m_e)); }
    void SetFromArray(const float* in) { std::memcpy(m_e, in, sizeof(m_e)); }
    // Rows 0-2, each as four floats (the 48-byte bone and particle format).
    void Transpose3x4(float* out) const;

    // Splits an affine matrix with orthogonal axes into translation, rotation and
    // (non-negative) scale. Returns false, leaving the outputs alone, when the
    // matrix is not of that kind. Null outputs are skipped.
    bool Decompose(VeVector3* translation, VeQuat* rotation, VeVector3* scale) const;

private:
    float m_e[16];
};

inline constexpr VeMatrix4 VeMatrix4::ZERO(true);
inline constexpr VeMatrix4 VeMatrix4::IDENTITY(false);

#endif
