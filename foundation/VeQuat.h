// Quaternion for rotations, stored scalar first (w, x, y, z). A unit quaternion
// (cos(a/2), n sin(a/2)) turns by a about the unit axis n, right-handed, in the
// column-vector convention of VeMatrix4. The four-float constructor takes w last.
#ifndef VE_QUAT_H
#define VE_QUAT_H

#include "foundation/VeVector.h"
#include "foundation/VeMatrix4.h"

typedef float float32;

class VeQuat {
public:
    VeQuat() = default;
    constexpr VeQuat(float x, float y, float z, float w) : m_q{w, x, y, z} {}
    explicit VeQuat(const VeMatrix4& m) { FromRotationMatrix(m); }
    VeQuat(const VeVector3& axis, float angle) { FromAxisAngle(axis, angle); }

    // Rotation of m's upper-left 3x3; the result is not normalised.
    void FromRotationMatrix(const VeMatrix4& m);
    // Writes all 16 elements: the rotation in the 3x3, identity elsewhere.
    void ToRotationMatrix(VeMatrix4& out) const;
    // The axis is used as given (not normalised).
    void FromAxisAngle(const VeVector3& axis, float angle);
    // Axis (1, 0, 0) and angle 0 when the vector part is zero.
    void ToAxisAngle(VeVector3& axis, float& angle) const;

    float SquaredLength() const { return W() * W() + X() * X() + Y() * Y() + Z() * Z(); }
    float Length() const;
    float Dot(const VeQuat& p) const { return W() * p.W() + X() * p.X() + Y() * p.Y() + Z() * p.Z(); }
    // Scales to unit length and returns the old length; a zero (or NaN) length
    // zeroes all four components and returns 0.
    float Normalize();
    VeVector3 Rotate(const VeVector3& v) const;
    // Spherical interpolation from q0 (t = 0) to q1 (t = 1), along the arc the
    // two inputs span (no shortest-arc flip), not normalised.
    VeQuat& Slerp(float t, const VeQuat& q0, const VeQuat& q1);

    VeQuat operator+(const VeQuat& p) const { return Make(W() + p.W(), X() + p.X(), Y() + p.Y(), Z() + p.Z()); }
    VeQuat operator-(const VeQuat& p) const { return Make(W() - p.W(), X() - p.X(), Y() - p.Y(), Z() - p.Z()); }
    VeQuat operator-() const { return Make(-W(), -X(), -Y(), -Z()); }
    // Hamilton product; p applies first when used on vectors.
    VeQuat operator*(const VeQuat& p) const {
        return Make(W() * p.W() - X() * p.X() - Y() * p.Y() - Z() * p.Z(),
                    W() * p.X() + X() * p.W() + Y() * p.Z() - Z() * p.Y(),
                    W() * p.Y() + Y() * p.W() + Z() * p.X() - X() * p.Z(),
                    W() * p.Z() + X() * p.Y() + Z() * p.W() - Y() * p.X());
    }
    VeQuat operator*(float s) const { return Make(W() * s, X() * s, Y() * s, Z() * s); }
    // Division by 0 leaves the quaternion as it is.
    VeQuat operator/(float s) const {
        if (s == 0.0f) return *this;
        return *this * (1.0f / s);
    }
    VeQuat& operator-=(const VeQuat& p) {
        for (int i = 0; i < 4; ++i) m_q[i] -= p.m_q[i];
        return *this;
    }

    // 0 = w, 1 = x, 2 = y, 3 = z; other indices wrap into that range.
    float operator[](int i) const { return m_q[i & 3]; }
    float& operator[](int i) { return m_q[i & 3]; }
    float W() const { return m_q[0]; }
    float X() const { return m_q[1]; }
    float Y() const { return m_q[2]; }
    float Z() const { return m_q[3]; }
    float& W() { return m_q[0]; }
    float& X() { return m_q[1]; }
    float& Y() { return m_q[2]; }
    float& Z() { return m_q[3]; }
    // The four floats, w first.
    operator const float32*() const { return m_q; }
    operator float32*() { return m_q; }

private:
    static VeQuat Make(float w, float x, float y, float z) { return VeQuat(x, y, z, w); }
    float m_q[4];
};

#endif
