// Oriented plane: the points p with normal . p = constant. The signed distance
// normal . p - constant is positive on the side the normal points to (a true
// distance only for a unit normal). As four floats it reads (normal, constant).
#ifndef VE_PLANE_H
#define VE_PLANE_H

#include "foundation/VeVector.h"

class VePlane {
public:
    VePlane() = default;
    // The plane a x + b y + c z + d = 0: normal (a, b, c), constant -d.
    constexpr VePlane(float a, float b, float c, float d) : m_normal(a, b, c), m_constant(-d) {}
    constexpr VePlane(const VeVector3& normal, float constant) : m_normal(normal), m_constant(constant) {}
    VePlane(const VeVector3& normal, const VeVector3& point)
        : m_normal(normal), m_constant(normal.Dot(point)) {}
    // Through three points; the normal points to the side from which they run
    // counter-clockwise. Collinear points give a zero normal and constant 0.
    VePlane(const VeVector3& p0, const VeVector3& p1, const VeVector3& p2);

    void SetNormal(const VeVector3& n) { m_normal = n; }
    const VeVector3& GetNormal() const { return m_normal; }
    void SetConstant(float d) { m_constant = d; }
    float GetConstant() const { return m_constant; }
    VeVector4 GetAsVector4() const { return VeVector4(m_normal, m_constant); }

    float GetDistanceTo(const VeVector3& p) const { return m_normal.Dot(p) - m_constant; }
    // -1, 0 or 1 by the sign of the distance (NaN gives 0).
    int GetWhichSide(const VeVector3& p) const {
        const float d = GetDistanceTo(p);
        return d < 0.0f ? -1 : (d > 0.0f ? 1 : 0);
    }
    // Scales normal and constant by 1 / |normal|; a zero normal gives non-finite values.
    void Normalize();

private:
    VeVector3 m_normal;
    float m_constant;
};

#endif
