/*
 * Scales vectors of two, three and four floats to unit length in place, multiplying each component
 * by one reciprocal, and hands back the length measured beforehand.
 */
#include "foundation/VeVector.h"

namespace {
// Below this length a vector has no usable direction and is zeroed.
const float kNormalizeEpsilon = 1e-6f;
}

// (3, 4) returns 5 and becomes about (0.6, 0.8).
float VeVector2::Normalize() {
    float length = std::sqrt(x * x + y * y);
    if (length > kNormalizeEpsilon) {
        float r = 1.0f / length;
        x *= r; y *= r;
    } else {
        // A NaN length fails the comparison too and ends here.
        x = y = 0.0f;
    }
    return length;
}

float VeVector3::Normalize() {
    float length = std::sqrt(x * x + y * y + z * z);
    if (length > kNormalizeEpsilon) {
        float r = 1.0f / length;
        x *= r; y *= r; z *= r;
    } else {
        x = y = z = 0.0f;
    }
    return length;
}

float VeVector4::Normalize() {
    float length = std::sqrt(x * x + y * y + z * z + w * w);
    if (length > kNormalizeEpsilon) {
        float r = 1.0f / length;
        x *= r; y *= r; z *= r; w *= r;
    } else {
        x = y = z = w = 0.0f;
    }
    return length;
}
