/*
 * Converts rotations between quaternion, matrix and axis-angle form, and normalises and
 * interpolates quaternions. Rotate goes through ToRotationMatrix, whose formulas hold for unit
 * quaternions, so a caller normalises first where drift matters; the conversions do not do it
 * themselves.
 */
#include "foundation/VeQuat.h"

#include <cmath>

void VeQuat::FromRotationMatrix(const VeMatrix4& m) {
    const float trace = m.Get(0, 0) + m.Get(1, 1) + m.Get(2, 2);
    // For a rotation matrix the trace is 4w² - 1, so s is 2|w|. The identity has trace 3, which
    // gives s = 2, w = 1 and a zero vector part. A positive trace keeps the divisor s above 1.
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f);
        const float k = 0.5f / s;
        m_q[0] = s * 0.5f;
        m_q[1] = (m.Get(2, 1) - m.Get(1, 2)) * k;
        m_q[2] = (m.Get(0, 2) - m.Get(2, 0)) * k;
        m_q[3] = (m.Get(1, 0) - m.Get(0, 1)) * k;
        return;
    }
    // Build from the largest diagonal element for accuracy.
    static const int next[3] = {1, 2, 0};
    int i = 0;
    if (m.Get(1, 1) > m.Get(0, 0)) i = 1;
    if (m.Get(2, 2) > m.Get(i, i)) i = 2;
    // j and k follow i cyclically, which gives the difference for w below the right sign for each
    // i.
    const int j = next[i], k = next[j];
    // Here s is twice the size of component i. A half turn about x has the diagonal (1, -1, -1): i
    // = 0, s = 2, so x = 1 and w = 0.
    const float s = std::sqrt(m.Get(i, i) - m.Get(j, j) - m.Get(k, k) + 1.0f);
    const float t = 0.5f / s;
    m_q[1 + i] = s * 0.5f;
    m_q[0] = (m.Get(k, j) - m.Get(j, k)) * t;
    m_q[1 + j] = (m.Get(i, j) + m.Get(j, i)) * t;
    m_q[1 + k] = (m.Get(i, k) + m.Get(k, i)) * t;
}

void VeQuat::ToRotationMatrix(VeMatrix4& out) const {
    const float w = W(), x = X(), y = Y(), z = Z();
    out = VeMatrix4(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - w * z), 2.0f * (x * z + w * y), 0.0f,
                    2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - w * x), 0.0f,
                    2.0f * (x * z - w * y), 2.0f * (y * z + w * x), 1.0f - 2.0f * (x * x + y * y), 0.0f,
                    0.0f, 0.0f, 0.0f, 1.0f);
}

void VeQuat::FromAxisAngle(const VeVector3& axis, float angle) {
    const float half = angle * 0.5f;
    const float s = std::sin(half);
    m_q[0] = std::cos(half);
    m_q[1] = axis.x * s;
    m_q[2] = axis.y * s;
    m_q[3] = axis.z * s;
}

void VeQuat::ToAxisAngle(VeVector3& axis, float& angle) const {
    const float ls = X() * X() + Y() * Y() + Z() * Z();
    if (ls > 0.0f) {
        // w is deliberately not clamped: |w| > 1 gives a NaN angle.
        angle = 2.0f * std::acos(W());
        // Dividing by the vector part's own length gives a unit axis even when the quaternion is
        // not unit.
        const float r = 1.0f / std::sqrt(ls);
        axis = VeVector3(X() * r, Y() * r, Z() * r);
    } else {
        angle = 0.0f;
        axis = VeVector3::UNIT_X;
    }
}

float VeQuat::Length() const { return std::sqrt(SquaredLength()); }

float VeQuat::Normalize() {
    const float length = Length();
    if (length > 0.0f) {
        const float r = 1.0f / length;
        for (float& c : m_q) c *= r;
        return length;
    }
    for (float& c : m_q) c = 0.0f;
    return 0.0f;
}

VeVector3 VeQuat::Rotate(const VeVector3& v) const {
    VeMatrix4 m;
    ToRotationMatrix(m);
    return m * v;
}

VeQuat& VeQuat::Slerp(float t, const VeQuat& q0, const VeQuat& q1) {
    // The dot product is not clamped: when rounding pushes it past +-1 the angle is
    // NaN and the result is q0, as for an angle of 0.
    const float angle = std::acos(q0.Dot(q1));
    if (angle > 0.0f) {
        // The weights are sin((1 - t) angle) / sin(angle) and sin(t angle) / sin(angle). For
        // perpendicular inputs and t = 0.5 both are about 0.707, which keeps unit length where a
        // plain average would shorten the result.
        const float a = std::sin((1.0f - t) * angle);
        const float b = std::sin(t * angle);
        const float r = 1.0f / std::sin(angle);
        const VeQuat a0 = q0, a1 = q1;  // this may be q0 or q1
        for (int i = 0; i < 4; ++i) m_q[i] = (a * a0.m_q[i] + b * a1.m_q[i]) * r;
    } else {
        *this = q0;
    }
    return *this;
}
