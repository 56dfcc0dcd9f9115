#include "scene/VeCamera.h"

#include <cmath>

#include "foundation/VeLogManager.h"
#include "foundation/VeString.h"
#include "foundation/VeToluaObjects.h"
#include "scene/VeCameraController.h"
#include "scene/VeCameraManager.h"

namespace
{

// pi / 360 as a float: half a degree in radians.
const float kHalfDegree = 0.008726646f;
// 360 / pi: twice the degrees of a radian.
const float kTwoDegreesPerRadian = 114.59156f;

void LogError(const VeString& text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

struct CubeFace
{
    VeVector3 direction, up, right;
};

// The cube-face order +X, -X, +Y, -Y, +Z, -Z; right = up x direction, the
// mirror of what SetLookAt would give.
const CubeFace kCubeFaces[6] = {
    {VeVector3(1, 0, 0), VeVector3(0, 1, 0), VeVector3(0, 0, -1)},
    {VeVector3(-1, 0, 0), VeVector3(0, 1, 0), VeVector3(0, 0, 1)},
    {VeVector3(0, 1, 0), VeVector3(0, 0, -1), VeVector3(1, 0, 0)},
    {VeVector3(0, -1, 0), VeVector3(0, 0, 1), VeVector3(1, 0, 0)},
    {VeVector3(0, 0, 1), VeVector3(0, 1, 0), VeVector3(1, 0, 0)},
    {VeVector3(0, 0, -1), VeVector3(0, 1, 0), VeVector3(-1, 0, 0)},
};

} // namespace

VeCamera::VeCamera()
    : m_projection(VeMatrix4::IDENTITY), m_position(0, 0, 0), m_direction(0, 0, -1), m_up(0, 1, 0),
      m_right(1, 0, 0), m_aspectRatio(1.0f), m_fieldOfView(90.0f), m_fStop(1.0f), m_focusDistance(0.0f),
      m_focalLength(3.5f), m_dofEnabled(false), m_near(1.0f), m_far(100000.0f), m_left(0.0f),
      m_rightExtent(0.0f), m_bottom(0.0f), m_top(0.0f), m_orthographic(false)
{
    // The projection starts as the identity so that the first view update
    // forms its product from defined values; SetFrustum replaces it.
    UpdateViewMatrix();
    SetFrustum(90.0f, 1.0f, 1.0f, 100000.0f);
}

VeCamera::~VeCamera()
{
    VeToluaObjectDied(this);
    VeCameraManager::CameraDestroyed(this);
    for (VeCameraController* controller : m_controllers)
        controller->CameraDied();
}

void VeCamera::RemoveController(VeCameraController* controller)
{
    for (uint32_t i = 0; i < m_controllers.GetCount(); ++i)
        if (m_controllers[i] == controller)
        {
            m_controllers[i] = m_controllers.Back();
            m_controllers.PopBack();
            return;
        }
}

void VeCamera::SetPosition(const VePoint3& position)
{
    m_position = position;
    UpdateViewMatrix();
}

void VeCamera::SetOrientation(const VeVector3& direction, const VeVector3& up, const VeVector3& right)
{
    m_direction = direction;
    m_up = up;
    m_right = right;
    NormaliseOrientation();
}

void VeCamera::SetOrientation(const VeQuat& rotation)
{
    // The rows of R are the view-space axes in world space: right, up and
    // the negated direction.
    // The elements as VeQuat::ToRotationMatrix forms them, without the
    // matrix.
    const float w = rotation.W(), x = rotation.X(), y = rotation.Y(), z = rotation.Z();
    m_direction = VeVector3(-(2.0f * (x * z - w * y)), -(2.0f * (y * z + w * x)), -(1.0f - 2.0f * (x * x + y * y)));
    m_up = VeVector3(2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - w * x));
    m_right = VeVector3(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - w * z), 2.0f * (x * z + w * y));
    NormaliseOrientation();
}

void VeCamera::NormaliseOrientation()
{
#if VE_MATRIX_SSE
    // The three at once, each exactly as VeVector3::Normalize does it: the
    // length from x x + y y + z z, zero below 1e-6, else times 1 / length.
    __m128 x = _mm_setr_ps(m_direction.x, m_up.x, m_right.x, 0.0f);
    __m128 y = _mm_setr_ps(m_direction.y, m_up.y, m_right.y, 0.0f);
    __m128 z = _mm_setr_ps(m_direction.z, m_up.z, m_right.z, 0.0f);
    const __m128 length =
        _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z)));
    const __m128 usable = _mm_cmpgt_ps(length, _mm_set1_ps(1e-6f));
    const __m128 r = _mm_and_ps(usable, _mm_div_ps(_mm_set1_ps(1.0f), length));
    x = _mm_and_ps(usable, _mm_mul_ps(x, r));
    y = _mm_and_ps(usable, _mm_mul_ps(y, r));
    z = _mm_and_ps(usable, _mm_mul_ps(z, r));
    alignas(16) float v[3][4];
    _mm_store_ps(v[0], x);
    _mm_store_ps(v[1], y);
    _mm_store_ps(v[2], z);
    m_direction = VeVector3(v[0][0], v[1][0], v[2][0]);
    m_up = VeVector3(v[0][1], v[1][1], v[2][1]);
    m_right = VeVector3(v[0][2], v[1][2], v[2][2]);
#else
    m_direction.Normalize();
    m_up.Normalize();
    m_right.Normalize();
#endif
    UpdateViewMatrix();
}

bool VeCamera::LookAt(const VePoint3& point, const VeVector3& up)
{
    VeVector3 d = point - m_position;
    if (d.Dot(d) < 0.000001f)
    {
        LogError("Lookat point too close to camera position", __LINE__);
        return false;
    }
    d.Normalize();
    VeVector3 u = up;
    u.Normalize();
    const float c = u.Dot(d);
    if (std::fabs(std::fabs(c) - 1.0f) < 0.000001f)
    {
        LogError("View direction and up direction are co-linear", __LINE__);
        return false;
    }
    VeVector3 upOrtho = u - d * c;
    upOrtho.Normalize();
    m_direction = d;
    m_up = upOrtho;
    m_right = d.Cross(upOrtho);
    UpdateViewMatrix();
    return true;
}

void VeCamera::SetLookAt(const VePoint3& point, const VeVector3& up)
{
    LookAt(point, up);
}

void VeCamera::SetFrustum(float fieldOfView, float aspectRatio, float nearDistance, float farDistance)
{
    if (aspectRatio <= 0.0f)
    {
        LogError("Invalid camera aspect ratio", __LINE__);
        return;
    }
    if (fieldOfView <= 0.0f || fieldOfView > 180.0f)
    {
        LogError("Invalid camera field of view", __LINE__);
        return;
    }
    m_fieldOfView = fieldOfView;
    m_aspectRatio = aspectRatio;
    // The field of view is horizontal: it spans left to right.
    const float h = std::tan(fieldOfView * kHalfDegree) * nearDistance;
    SetViewVolume(-h, h, -h / aspectRatio, h / aspectRatio, nearDistance, farDistance, false);
}

void VeCamera::SetFrustum(float left, float right, float bottom, float top, float nearDistance,
                          float farDistance)
{
    SetViewVolume(left, right, bottom, top, nearDistance, farDistance, false);
    m_aspectRatio = (right - left) / (top - bottom);
}

void VeCamera::SetOrthoFrustum(float width, float aspectRatio, float nearDistance, float farDistance)
{
    m_aspectRatio = aspectRatio;
    m_fieldOfView = 0.0f;
    SetViewVolume(-width / 2.0f, width / 2.0f, -width / (2.0f * aspectRatio), width / (2.0f * aspectRatio),
                  nearDistance, farDistance, true);
}

void VeCamera::SetOrthoFrustum(float left, float right, float bottom, float top, float nearDistance,
                               float farDistance)
{
    SetViewVolume(left, right, bottom, top, nearDistance, farDistance, true);
    m_aspectRatio = (right - left) / (top - bottom);
    m_fieldOfView = 0.0f;
}

void VeCamera::SetViewVolume(float left, float right, float bottom, float top, float nearDistance,
                             float farDistance, bool orthographic)
{
    m_left = left;
    m_rightExtent = right;
    m_bottom = bottom;
    m_top = top;
    m_near = nearDistance;
    m_far = farDistance;
    m_orthographic = orthographic;
    UpdateProjectionMatrix();
}

void VeCamera::GetFrustum(float& left, float& right, float& bottom, float& top, float& nearDistance,
                          float& farDistance) const
{
    left = m_left;
    right = m_rightExtent;
    bottom = m_bottom;
    top = m_top;
    nearDistance = m_near;
    farDistance = m_far;
}

void VeCamera::SetCubemapCamera(uint32_t face, const VePoint3& position, float nearDistance, float farDistance)
{
    if (face > 5)
    {
        VeString text;
        text.Format("Invalid cube map face %u: faces are 0 to 5", face);
        LogError(text, __LINE__);
        return;
    }
    m_position = position;
    const CubeFace& f = kCubeFaces[face];
    SetOrientation(f.direction, f.up, f.right);
    SetFrustum(90.0f, 1.0f, nearDistance, farDistance);
}

void VeCamera::ZoomOnSphere(const VePoint3& centre, float radius)
{
    VeVector3 v = m_position - centre;
    const float d = v.Length();
    v.Normalize();
    const float fieldOfView = std::atan2(radius / d, 1.0f) * kTwoDegreesPerRadian;
    const VeVector3 up = (v.x == 0.0f && v.z == 0.0f) ? VeVector3(0, 0, 1) : VeVector3(0, 1, 0);
    // With the camera at the centre there is nothing to look at; the
    // refusal is logged and the view volume is kept.
    if (!LookAt(centre, up))
        return;
    SetFrustum(fieldOfView, m_aspectRatio, d - radius, d + radius);
}

void VeCamera::UpdateViewMatrix()
{
    // Rows right, up and -direction; t is that rotation applied to the
    // position as a point (translation still zero, summed as a matrix-point
    // product is), and -t becomes the translation.
    const VeVector3& r = m_right;
    const VeVector3& u = m_up;
    const VeVector3 b = -m_direction;
    const VePoint3& p = m_position;
#if VE_MATRIX_SSE
    // Built a column at a time in registers and stored whole, so that the
    // product below reads what was just written at full width.
    const __m128 c0 = _mm_setr_ps(r.x, u.x, b.x, 0.0f);
    const __m128 c1 = _mm_setr_ps(r.y, u.y, b.y, 0.0f);
    const __m128 c2 = _mm_setr_ps(r.z, u.z, b.z, 0.0f);
    const __m128 t = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(p.x)), _mm_mul_ps(c1, _mm_set1_ps(p.y))),
                                           _mm_mul_ps(c2, _mm_set1_ps(p.z))),
                                _mm_setzero_ps());
    // -t in lanes 0-2 (a sign flip, as negation is); lane 3 of t is +0,
    // and or-ing in 1 gives the 1 of row 3.
    const __m128 negateXyz = _mm_castsi128_ps(_mm_setr_epi32((int)0x80000000u, (int)0x80000000u, (int)0x80000000u, 0));
    const __m128 c3 = _mm_or_ps(_mm_xor_ps(t, negateXyz), _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f));
    alignas(16) float columns[16];
    _mm_store_ps(columns, c0);
    _mm_store_ps(columns + 4, c1);
    _mm_store_ps(columns + 8, c2);
    _mm_store_ps(columns + 12, c3);
    m_view.SetFromArray(columns);
#else
    const float tx = r.x * p.x + r.y * p.y + r.z * p.z + 0.0f;
    const float ty = u.x * p.x + u.y * p.y + u.z * p.z + 0.0f;
    const float tz = b.x * p.x + b.y * p.y + b.z * p.z + 0.0f;
    m_view = VeMatrix4(r.x, r.y, r.z, -tx,
                       u.x, u.y, u.z, -ty,
                       b.x, b.y, b.z, -tz,
                       0.0f, 0.0f, 0.0f, 1.0f);
#endif
    UpdateViewProjection();
}

void VeCamera::UpdateProjectionMatrix()
{
    const float l = m_left, r = m_rightExtent, b = m_bottom, t = m_top, n = m_near, f = m_far;
    m_projection = VeMatrix4::ZERO;
    if (m_orthographic)
    {
        m_projection.Set(0, 0, 2.0f / (r - l));
        m_projection.Set(0, 3, -(l + r) / (r - l));
        m_projection.Set(1, 1, 2.0f / (t - b));
        m_projection.Set(1, 3, -(b + t) / (t - b));
        m_projection.Set(2, 2, 1.0f / (n - f));
        m_projection.Set(2, 3, n / (n - f));
        m_projection.Set(3, 3, 1.0f);
    }
    else
    {
        m_projection.Set(0, 0, 2.0f * n / (r - l));
        m_projection.Set(0, 2, (r + l) / (r - l));
        m_projection.Set(1, 1, 2.0f * n / (t - b));
        m_projection.Set(1, 2, (t + b) / (t - b));
        m_projection.Set(2, 2, -f / (f - n));
        m_projection.Set(2, 3, -f * n / (f - n));
        m_projection.Set(3, 2, -1.0f);
    }
    UpdateViewProjection();
}

void VeCamera::UpdateViewProjection()
{
    if (m_holds > 0)
        m_stale = true;
    else
        RebuildViewProjection();
}

void VeCamera::RebuildViewProjection() const
{
    m_viewProjection = m_projection * m_view;
    m_frustum.SetFromMatrixD3D(m_viewProjection);
    m_stale = false;
}
