// Coefficients of a real spherical-harmonic expansion of order 1 to 6, with the
// few operations scripts need: dot product, sum, scaling, change of order and
// rotation (about z by any angle, or by a rotation matrix split into z turns and
// fixed quarter turns about x).
//
// Order n has n * n coefficients; band l (0 <= l < n) sits at indices l * l to
// l * l + 2l, index l * l + l + m holding order m (-l <= m <= l). The order is
// derived from the coefficient count (1, 4, 9, 16, 25, 36 give 1 to 6, any other
// count gives 0) and never stored.
#ifndef VE_SH_VECTOR_H
#define VE_SH_VECTOR_H

#include <cstdint>
#include "foundation/VeArray.h"
#include "foundation/VeVector.h"
#include "foundation/VeMatrix4.h"

class VeSHVector {
public:
    static constexpr uint32_t MAX_ORDER = 6;

    // order * order coefficients, all 0.
    explicit VeSHVector(int order = 4);
    VeSHVector(const VeSHVector& other) = default;
    VeSHVector& operator=(const VeSHVector& other) = default;

    uint32_t GetOrder() const;
    // order * order coefficients; those below both the old and the new count keep
    // their values, added ones are 0.
    void SetOrder(uint32_t order);

    uint32_t GetNumCoefficients() const { return m_coefficients.GetCount(); }
    // An index outside the coefficients is reported and reads as 0 / is ignored.
    float GetCoefficient(int index) const;
    void SetCoefficient(int index, float value);

    // Sum over the coefficients both vectors have.
    float Dot(const VeSHVector& other) const;
    // Coefficient-wise sum with the larger order; the shorter operand's missing
    // coefficients count as 0.
    VeSHVector operator+(const VeSHVector& other) const;
    VeSHVector operator*(float factor) const;

    // out = this rotated about z by angle (radians). A vector of order 0 leaves
    // out untouched. out may be this vector.
    void RotateZ(float angle, VeSHVector& out) const;
    // out = this turned a quarter about x, the direction chosen by positive.
    void RotateX90(bool positive, VeSHVector& out) const;
    // out = this rotated by the rotation part of the matrix (its axes are
    // unitised first). A vector of order 0 leaves out untouched.
    void Rotate(const VeMatrix4& rotation, VeSHVector& out) const;

    // Projections, not implemented: they size their outputs to the order and
    // report an error.
    static void EvalDirection(int order, const VeVector3& direction, VeSHVector& out);
    static void EvalDirectionalLight(int order, const VeVector3& direction, const VeVector3& color,
                                     VeSHVector& outR, VeSHVector& outG, VeSHVector& outB);
    static void EvalHemisphereLight(int order, const VeVector3& direction, const VeVector3& topColor,
                                    const VeVector3& bottomColor,
                                    VeSHVector& outR, VeSHVector& outG, VeSHVector& outB);
    static void EvalConeLight(int order, const VeVector3& direction, float radius, const VeVector3& color,
                              VeSHVector& outR, VeSHVector& outG, VeSHVector& outB);

private:
    // Gives out this vector's count for a rotation result.
    void SizeOutput(VeSHVector& out) const;
    void RotateZInto(float angle, VeSHVector& out) const;
    void RotateX90Into(bool positive, VeSHVector& out) const;

    VeArray<float> m_coefficients;
};

#endif
