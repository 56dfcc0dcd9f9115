#include "foundation/VeSHVector.h"

#include <algorithm>
#include <cmath>
#include "foundation/VeLogManager.h"
#include "foundation/VeString.h"

namespace {
// The largest order whose coefficients fit an array (its byte size is 32-bit).
const uint64_t kMaxOrder = 32767;  // 32768^2 floats take 4 GiB

uint32_t OrderFromCount(uint32_t count) {
    for (uint32_t n = 1; n <= VeSHVector::MAX_ORDER; ++n) {
        if (count == n * n) return n;
    }
    return 0;
}

// Sets the count to n. Growing zero-fills the added coefficients and allocates
// exactly n slots when the storage is too small; shrinking drops the tail.
void SetCount(VeArray<float>& a, uint32_t n) {
    const uint32_t count = a.GetCount();
    if (n > count) {
        a.Insert(a.End(), n - count, 0.0f);
    } else {
        for (uint32_t i = n; i < count; ++i) a.PopBack();
    }
}

void ReportBadOrder(uint64_t order) {
    VeString text;
    text.Format("VeSHVector: order %llu is too large.", static_cast<unsigned long long>(order));
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, __LINE__);
}

void ReportBadIndex(const char* function, int index, uint32_t count) {
    VeString text;
    text.Format("VeSHVector::%s: index %d is outside the %u coefficients.", function, index, count);
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, __LINE__);
}
}  // namespace

VeSHVector::VeSHVector(int order) {
    const uint64_t n = static_cast<uint64_t>(order < 0 ? -static_cast<int64_t>(order) : order);
    if (n > kMaxOrder) {
        ReportBadOrder(n);
        return;
    }
    SetCount(m_coefficients, static_cast<uint32_t>(n * n));
}

uint32_t VeSHVector::GetOrder() const { return OrderFromCount(m_coefficients.GetCount()); }

void VeSHVector::SetOrder(uint32_t order) {
    if (order > kMaxOrder) {
        ReportBadOrder(order);
        return;
    }
    SetCount(m_coefficients, order * order);
}

float VeSHVector::GetCoefficient(int index) const {
    if (index < 0 || static_cast<uint32_t>(index) >= m_coefficients.GetCount()) {
        ReportBadIndex("GetCoefficient", index, m_coefficients.GetCount());
        return 0.0f;
    }
    return m_coefficients[static_cast<uint32_t>(index)];
}

void VeSHVector::SetCoefficient(int index, float value) {
    if (index < 0 || static_cast<uint32_t>(index) >= m_coefficients.GetCount()) {
        ReportBadIndex("SetCoefficient", index, m_coefficients.GetCount());
        return;
    }
    m_coefficients[static_cast<uint32_t>(index)] = value;
}

// The projections below are not implemented: callers rely only on the outputs
// being sized to the order and on the error line; other arguments are unread.

// Projection of a single direction.
void VeSHVector::EvalDirection(int order, const VeVector3& direction, VeSHVector& out) {
    (void)direction;
    out.SetOrder(static_cast<uint32_t>(order));
    VeLogManager::GetRef()->Log("VeSHVector::EvalDirection.  IMPLEMENT ME!!!!!", VE_LOG_ERROR, __FILE__, __LINE__);
}

// Projection of a directional light: light of the given colour arriving along
// the direction, one output vector per colour channel (red, green, blue). Each
// output keeps its coefficients below the order's count; coefficients added by
// the sizing are 0.
void VeSHVector::EvalDirectionalLight(int order, const VeVector3& direction, const VeVector3& color,
                                      VeSHVector& outR, VeSHVector& outG, VeSHVector& outB) {
    (void)direction;
    (void)color;
    outR.SetOrder(static_cast<uint32_t>(order));
    outG.SetOrder(static_cast<uint32_t>(order));
    outB.SetOrder(static_cast<uint32_t>(order));
    VeLogManager::GetRef()->Log("VeSHVector::EvalDirectionalLight.  IMPLEMENT ME!!!!!", VE_LOG_ERROR, __FILE__, __LINE__);
}

// Projection of a hemisphere light: topColor over the half of the sphere that
// the direction points into, bottomColor over the other half, one output vector
// per colour channel.
//
// The usual use is a sky-and-ground ambient term: the direction is the up axis,
// the top colour the sky's and the bottom colour the ground's, so that a surface
// sees a blend of the two by how far its normal turns from the up axis.
void VeSHVector::EvalHemisphereLight(int order, const VeVector3& direction, const VeVector3& topColor,
                                     const VeVector3& bottomColor,
                                     VeSHVector& outR, VeSHVector& outG, VeSHVector& outB) {
    (void)direction;
    (void)topColor;
    (void)bottomColor;
    outR.SetOrder(static_cast<uint32_t>(order));
    outG.SetOrder(static_cast<uint32_t>(order));
    outB.SetOrder(static_cast<uint32_t>(order));
    VeLogManager::GetRef()->Log("VeSHVector::EvalHemisphereLight.  IMPLEMENT ME!!!!!", VE_LOG_ERROR, __FILE__, __LINE__);
}

// Projection of a cone light: light of the given colour from every direction
// within radius (an angle in radians) of the direction and none from outside
// it, one output vector per colour channel.
//
// A radius near 0 tends to the directional light above, a radius of pi/2 lights
// the hemisphere about the direction (with no light below it, unlike the
// hemisphere light) and a radius of pi lights the whole sphere evenly, which
// leaves only the band-0 coefficient.
void VeSHVector::EvalConeLight(int order, const VeVector3& direction, float radius, const VeVector3& color,
                               VeSHVector& outR, VeSHVector& outG, VeSHVector& outB) {
    (void)direction;
    (void)radius;
    (void)color;
    outR.SetOrder(static_cast<uint32_t>(order));
    outG.SetOrder(static_cast<uint32_t>(order));
    outB.SetOrder(static_cast<uint32_t>(order));
    VeLogManager::GetRef()->Log("VeSHVector::EvalConeLight.  IMPLEMENT ME!!!!!", VE_LOG_ERROR, __FILE__, __LINE__);
}

float VeSHVector::Dot(const VeSHVector& other) const {
    const uint32_t n = std::min(m_coefficients.GetCount(), other.m_coefficients.GetCount());
    float sum = 0.0f;
    for (uint32_t i = 0; i < n; ++i) sum += m_coefficients[i] * other.m_coefficients[i];
    return sum;
}

VeSHVector VeSHVector::operator+(const VeSHVector& other) const {
    VeSHVector result(*this);
    if (m_coefficients.GetCount() < other.m_coefficients.GetCount()) result.SetOrder(other.GetOrder());
    const uint32_t n = std::min(result.m_coefficients.GetCount(), other.m_coefficients.GetCount());
    for (uint32_t i = 0; i < n; ++i) result.m_coefficients[i] += other.m_coefficients[i];
    return result;
}

VeSHVector VeSHVector::operator*(float factor) const {
    VeSHVector result(*this);
    for (float& c : result.m_coefficients) c *= factor;
    return result;
}

void VeSHVector::SizeOutput(VeSHVector& out) const { SetCount(out.m_coefficients, m_coefficients.GetCount()); }

void VeSHVector::RotateZ(float angle, VeSHVector& out) const {
    if (GetOrder() == 0) return;
    if (&out == this) {
        const VeSHVector source(*this);
        source.RotateZInto(angle, out);
        return;
    }
    RotateZInto(angle, out);
}

void VeSHVector::RotateZInto(float angle, VeSHVector& out) const {
    const uint32_t n = GetOrder();
    SizeOutput(out);
    float c[MAX_ORDER], s[MAX_ORDER];
    for (uint32_t m = 1; m < n; ++m) {
        c[m] = static_cast<float>(std::cos(static_cast<double>(m) * angle));
        s[m] = static_cast<float>(std::sin(static_cast<double>(m) * angle));
    }
    const float* in = m_coefficients.GetData();
    float* o = out.m_coefficients.GetData();
    o[0] = in[0];
    for (uint32_t l = 1; l < n; ++l) {
        const uint32_t k = l * l + l;
        o[k] = in[k];
        for (uint32_t m = 1; m <= l; ++m) {
            o[k - m] = c[m] * in[k - m] + s[m] * in[k + m];
            o[k + m] = -s[m] * in[k - m] + c[m] * in[k + m];
        }
    }
}

void VeSHVector::RotateX90(bool positive, VeSHVector& out) const {
    if (&out == this) {
        const VeSHVector source(*this);
        source.RotateX90Into(positive, out);
        return;
    }
    RotateX90Into(positive, out);
}

void VeSHVector::RotateX90Into(bool positive, VeSHVector& out) const {
    const uint32_t n = GetOrder();
    SizeOutput(out);
    if (n == 0) return;
    const float s = positive ? 1.0f : -1.0f;
    const float* in = m_coefficients.GetData();
    float* o = out.m_coefficients.GetData();
    // The real-SH rotation matrices of a quarter turn about x, band by band, each
    // entry a float constant.
    o[0] = in[0];
    if (n < 2) return;
    o[1] = s * in[2];
    o[2] = -s * in[1];
    o[3] = in[3];
    if (n < 3) return;
    o[4] = s * in[7];
    o[5] = -in[5];
    o[6] = -0.5f * in[6] - 0.866025388f * in[8];
    o[7] = -s * in[4];
    o[8] = -0.866025388f * in[6] + 0.5f * in[8];
    if (n < 4) return;
    o[9] = s * (-0.790569425f * in[12] + 0.612372458f * in[14]);
    o[10] = -in[10];
    o[11] = s * (-0.612372458f * in[12] - 0.790569484f * in[14]);
    o[12] = s * (0.790569365f * in[9] + 0.612372398f * in[11]);
    o[13] = -0.25f * in[13] - 0.968245864f * in[15];
    o[14] = s * (-0.612372458f * in[9] + 0.790569425f * in[11]);
    o[15] = -0.968245864f * in[13] + 0.25f * in[15];
    if (n < 5) return;
    o[16] = s * (-0.935414433f * in[21] + 0.353553385f * in[23]);
    o[17] = -0.75f * in[17] + 0.661437869f * in[19];
    o[18] = s * (-0.353553385f * in[21] - 0.935414314f * in[23]);
    o[19] = 0.661437869f * in[17] + 0.75f * in[19];
    o[20] = 0.375f * in[20] + 0.559017003f * in[22] + 0.73951f * in[24];
    o[21] = s * (0.935414374f * in[16] + 0.353553385f * in[18]);
    o[22] = 0.559017003f * in[20] + 0.5f * in[22] - 0.661437869f * in[24];
    o[23] = s * (-0.353553385f * in[16] + 0.935414374f * in[18]);
    o[24] = 0.73951f * in[20] - 0.661437869f * in[22] + 0.125f * in[24];
    if (n < 6) return;
    o[25] = s * (0.701560795f * in[30] - 0.684653163f * in[32] + 0.197642341f * in[34]);
    o[26] = -0.5f * in[26] + 0.866025388f * in[28];
    o[27] = s * (0.522912502f * in[30] + 0.306186199f * in[32] - 0.795495093f * in[34]);
    o[28] = 0.866025388f * in[26] + 0.5f * in[28];
    o[29] = s * (0.484122932f * in[30] + 0.661437809f * in[32] + 0.572821915f * in[34]);
    o[30] = s * (-0.701560795f * in[25] - 0.522912502f * in[27] - 0.484122932f * in[29]);
    o[31] = 0.125f * in[31] + 0.405046284f * in[33] + 0.905711114f * in[35];
    o[32] = s * (0.684653163f * in[25] - 0.306186199f * in[27] - 0.661437869f * in[29]);
    o[33] = 0.405046284f * in[31] + 0.8125f * in[33] - 0.419262737f * in[35];
    o[34] = s * (-0.197642356f * in[25] + 0.795495093f * in[27] - 0.572821975f * in[29]);
    o[35] = 0.905711114f * in[31] - 0.419262737f * in[33] + 0.0625f * in[35];
}

void VeSHVector::Rotate(const VeMatrix4& rotation, VeSHVector& out) const {
    if (GetOrder() == 0) return;
    if (&out == this) {
        // Rotating in place: work from a copy of the source.
        const VeSHVector source(*this);
        source.Rotate(rotation, out);
        return;
    }
    // Split the rotation into z, x, z turns (the x turns become fixed quarter
    // turns about x around a z turn).
    const VeMatrix4 u = rotation.UnitizeAxes();
    const double u22 = u.Get(2, 2);
    // Rounding can push |U22| just past 1; the clamp keeps the root finite.
    const double y = std::sqrt(std::max(0.0, 1.0 - u22 * u22));
    float alpha, beta, gamma;
    if (std::fabs(y) < 1e-7) {
        // The rotation keeps the z axis.
        alpha = 0.0f;
        beta = u22 < 0.0 ? 3.1415927f : 0.0f;
        gamma = static_cast<float>(std::atan2(-static_cast<double>(u.Get(1, 0)), static_cast<double>(u.Get(1, 1))));
    } else {
        alpha = static_cast<float>(std::atan2(static_cast<double>(u.Get(1, 2)), -static_cast<double>(u.Get(0, 2))));
        beta = static_cast<float>(std::atan2(y, u22));
        gamma = static_cast<float>(std::atan2(static_cast<double>(u.Get(2, 1)), static_cast<double>(u.Get(2, 0))));
    }
    VeSHVector temporary(4);
    RotateZ(alpha, out);
    out.RotateX90(false, temporary);
    temporary.RotateZ(-beta, out);
    out.RotateX90(true, temporary);
    temporary.RotateZ(gamma, out);
}
