// Small single-precision value types: 2-, 3- and 4-component vectors and 3D points.
// All are plain structs of floats (copyable byte for byte); everything but
// Normalize is inline. A VePoint3 is a position, a VeVector3 a direction: matrices
// move points by their translation and only turn vectors.
#ifndef VE_VECTOR_H
#define VE_VECTOR_H

#include <cmath>

// Every operator but Normalize leaves its operands alone and returns a new value.
class VeVector2 {
public:
    float x, y;

    // A plain declaration, VeVector2 v;, leaves the components unset, while VeVector2() and
    // VeVector2{} zero them, because the constructor is defaulted in the class.
    VeVector2() = default;
    constexpr VeVector2(float fx, float fy) : x(fx), y(fy) {}

    // Only declared here: the class is still incomplete inside its own body, so constexpr objects
    // of its type have to be defined after it.
    static const VeVector2 ZERO;
    static const VeVector2 UNIT_X;
    static const VeVector2 UNIT_Y;

    VeVector2 operator+(const VeVector2& b) const { return VeVector2(x + b.x, y + b.y); }
    VeVector2 operator-(const VeVector2& b) const { return VeVector2(x - b.x, y - b.y); }
    VeVector2 operator-() const { return VeVector2(-x, -y); }
    VeVector2 operator*(float s) const { return VeVector2(x * s, y * s); }
    // One division and two multiplications, so the last bit may differ from x / s. There is no
    // check for zero: s = 0 makes r infinite, which turns nonzero components infinite and zero
    // ones NaN.
    VeVector2 operator/(float s) const { float r = 1.0f / s; return VeVector2(x * r, y * r); }

    // Exact comparison without tolerance: 0 equals -0, and a vector holding NaN is unequal even to
    // itself.
    bool operator==(const VeVector2& b) const { return x == b.x && y == b.y; }
    bool operator!=(const VeVector2& b) const { return !(*this == b); }
    // True only if both components are less. (1, 5) and (2, 3) are thus unordered either way
    // round, which suits bounds tests but not std::sort or the keys of a std::map.
    bool operator<(const VeVector2& b) const { return x < b.x && y < b.y; }
    // Wider than "less or equal" in the usual sense: (1, 2) <= (1, 3) holds although neither < nor
    // == does.
    bool operator<=(const VeVector2& b) const { return x <= b.x && y <= b.y; }

    float Dot(const VeVector2& b) const { return x * b.x + y * b.y; }
    // Enough for comparing lengths, and spares the square root: test against the square of the
    // limit.
    float SquaredLength() const { return x * x + y * y; }
    float Length() const { return std::sqrt(SquaredLength()); }
    // Scales to unit length and returns the old length; a vector of length
    // 1e-6 or less becomes zero instead.
    float Normalize();
};

class VeVector3 {
public:
    float x, y, z;

    VeVector3() = default;
    constexpr VeVector3(float fx, float fy, float fz) : x(fx), y(fy), z(fz) {}

    static const VeVector3 ZERO;
    static const VeVector3 UNIT_X;
    static const VeVector3 UNIT_Y;
    static const VeVector3 UNIT_Z;

    VeVector3 operator+(const VeVector3& b) const { return VeVector3(x + b.x, y + b.y, z + b.z); }
    VeVector3 operator-(const VeVector3& b) const { return VeVector3(x - b.x, y - b.y, z - b.z); }
    VeVector3 operator-() const { return VeVector3(-x, -y, -z); }
    VeVector3 operator*(float s) const { return VeVector3(x * s, y * s, z * s); }
    // Multiplies by the reciprocal, with the same rounding and the same result for zero as
    // VeVector2.
    VeVector3 operator/(float s) const { float r = 1.0f / s; return VeVector3(x * r, y * r, z * r); }

    bool operator==(const VeVector3& b) const { return x == b.x && y == b.y && z == b.z; }
    bool operator!=(const VeVector3& b) const { return !(*this == b); }
    bool operator<(const VeVector3& b) const { return x < b.x && y < b.y && z < b.z; }
    bool operator<=(const VeVector3& b) const { return x <= b.x && y <= b.y && z <= b.z; }

    float Dot(const VeVector3& b) const { return x * b.x + y * b.y + z * b.z; }
    float SquaredLength() const { return x * x + y * y + z * z; }
    float Length() const { return std::sqrt(SquaredLength()); }
    // Same contract as VeVector2::Normalize, zeroing included.
    float Normalize();
    // Right-handed cross product.
    VeVector3 Cross(const VeVector3& b) const {
        // UNIT_X.Cross(UNIT_Y) gives (0, 0, 1 * 1 - 0 * 0), which is UNIT_Z; swapping the operands
        // flips the sign.
        return VeVector3(y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x);
    }
};

class VeVector4 {
public:
    float x, y, z, w;

    VeVector4() = default;
    constexpr VeVector4(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}
    // Explicit, so that a 3D vector never gains a fourth component unnoticed. The default w of 0
    // stands for a direction in homogeneous coordinates; pass 1 for a position.
    constexpr explicit VeVector4(const VeVector3& v, float fw = 0.0f) : x(v.x), y(v.y), z(v.z), w(fw) {}

    static const VeVector4 ZERO;
    static const VeVector4 UNIT_X;
    static const VeVector4 UNIT_Y;
    static const VeVector4 UNIT_Z;
    static const VeVector4 UNIT_W;

    VeVector4 operator+(const VeVector4& b) const { return VeVector4(x + b.x, y + b.y, z + b.z, w + b.w); }
    VeVector4 operator-(const VeVector4& b) const { return VeVector4(x - b.x, y - b.y, z - b.z, w - b.w); }
    VeVector4 operator-() const { return VeVector4(-x, -y, -z, -w); }
    VeVector4 operator*(float s) const { return VeVector4(x * s, y * s, z * s, w * s); }
    VeVector4 operator/(float s) const { float r = 1.0f / s; return VeVector4(x * r, y * r, z * r, w * r); }

    bool operator==(const VeVector4& b) const { return x == b.x && y == b.y && z == b.z && w == b.w; }
    bool operator!=(const VeVector4& b) const { return !(*this == b); }
    bool operator<(const VeVector4& b) const { return x < b.x && y < b.y && z < b.z && w < b.w; }
    bool operator<=(const VeVector4& b) const { return x <= b.x && y <= b.y && z <= b.z && w <= b.w; }

    // Takes w in as well, and so do the lengths: (3, 4, 0, 1) has a squared length of 26, not 25.
    float Dot(const VeVector4& b) const { return x * b.x + y * b.y + z * b.z + w * b.w; }
    float SquaredLength() const { return x * x + y * y + z * z + w * w; }
    float Length() const { return std::sqrt(SquaredLength()); }
    // Scales w along with the rest; it does not divide by w.
    float Normalize();
};

// Has no dot product or length of its own: subtract two points and measure the vector between
// them.
class VePoint3 {
public:
    float x, y, z;

    VePoint3() = default;
    constexpr VePoint3(float fx, float fy, float fz) : x(fx), y(fy), z(fz) {}
    // The position whose coordinates are v's components.
    constexpr explicit VePoint3(const VeVector3& v) : x(v.x), y(v.y), z(v.z) {}

    static const VePoint3 ORIGIN;

    VePoint3 operator+(const VeVector3& v) const { return VePoint3(x + v.x, y + v.y, z + v.z); }
    // Useful as a step of a weighted average: (a + b) * 0.5f is the midpoint, so (0, 0, 0) and (2,
    // 4, 6) give (1, 2, 3).
    VePoint3 operator+(const VePoint3& p) const { return VePoint3(x + p.x, y + p.y, z + p.z); }
    VePoint3 operator-(const VeVector3& v) const { return VePoint3(x - v.x, y - v.y, z - v.z); }
    // The vector leading from p to this point; (4, 6, 3) - (1, 2, 3) is (3, 4, 0), so the points
    // lie 5 apart.
    VeVector3 operator-(const VePoint3& p) const { return VeVector3(x - p.x, y - p.y, z - p.z); }
    VePoint3 operator*(float s) const { return VePoint3(x * s, y * s, z * s); }
    VePoint3 operator/(float s) const { float r = 1.0f / s; return VePoint3(x * r, y * r, z * r); }

    bool operator==(const VePoint3& b) const { return x == b.x && y == b.y && z == b.z; }
    bool operator!=(const VePoint3& b) const { return !(*this == b); }
    bool operator<(const VePoint3& b) const { return x < b.x && y < b.y && z < b.z; }
    bool operator<=(const VePoint3& b) const { return x <= b.x && y <= b.y && z <= b.z; }
};

// Inline gives all source files that include the header one shared object, and constexpr sets it
// at compile time, so initializers of other globals can use these constants in any order.
inline constexpr VeVector2 VeVector2::ZERO(0.0f, 0.0f);
inline constexpr VeVector2 VeVector2::UNIT_X(1.0f, 0.0f);
inline constexpr VeVector2 VeVector2::UNIT_Y(0.0f, 1.0f);

inline constexpr VeVector3 VeVector3::ZERO(0.0f, 0.0f, 0.0f);
inline constexpr VeVector3 VeVector3::UNIT_X(1.0f, 0.0f, 0.0f);
inline constexpr VeVector3 VeVector3::UNIT_Y(0.0f, 1.0f, 0.0f);
inline constexpr VeVector3 VeVector3::UNIT_Z(0.0f, 0.0f, 1.0f);

inline constexpr VeVector4 VeVector4::ZERO(0.0f, 0.0f, 0.0f, 0.0f);
inline constexpr VeVector4 VeVector4::UNIT_X(1.0f, 0.0f, 0.0f, 0.0f);
inline constexpr VeVector4 VeVector4::UNIT_Y(0.0f, 1.0f, 0.0f, 0.0f);
inline constexpr VeVector4 VeVector4::UNIT_Z(0.0f, 0.0f, 1.0f, 0.0f);
inline constexpr VeVector4 VeVector4::UNIT_W(0.0f, 0.0f, 0.0f, 1.0f);

inline constexpr VePoint3 VePoint3::ORIGIN(0.0f, 0.0f, 0.0f);

#endif
