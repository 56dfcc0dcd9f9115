/*
 * Turns a kind, a local matrix and a time into the current matrix and its inverse, and derives a
 * velocity from two successive evaluations. Edited parts reach the local matrix through
 * UpdateLocalMatrix, and Update then combines it with the camera or the curve. Each evaluation at
 * a new time first moves the current pair into the previous pair. GetVelocity runs Update itself,
 * so it shares this history with other callers of Update.
 */
#include "ParticleSystem/VeTransform.h"

#include <cmath>

#include "foundation/VeLogManager.h"
#include "scene/VeAnimationCurve.h"
#include "scene/VeCamera.h"
#include "scene/VeCameraManager.h"

VeTransform::VeTransform()
    : VeTransform(World, VeVector3::ZERO, VeVector3::ZERO, VeVector3(1.0f, 1.0f, 1.0f), VeVector3::ZERO)
{
}

VeTransform::VeTransform(int32_t kind, const VeVector3& translation, const VeVector3& rotation,
                         const VeVector3& scale, const VeVector3& shear)
    : m_kind(kind),
      m_firstUpdate(true),
      m_local(VeMatrix4::IDENTITY),
      m_localInverse(VeMatrix4::IDENTITY),
      m_current(VeMatrix4::IDENTITY),
      m_currentInverse(VeMatrix4::IDENTITY),
      m_lastTime(0.0),
      m_previous(VeMatrix4::IDENTITY),
      m_previousInverse(VeMatrix4::IDENTITY),
      m_previousTime(0.0),
      m_timeOffset(0.0),
      m_translation(translation),
      m_rotation(rotation),
      m_scale(scale),
      m_shear(shear)
{
    UpdateLocalMatrix();
    // GetMatrix gives the local placement even before the first Update.
    m_current = m_local;
    m_currentInverse = m_localInverse;
}

VeTransform::~VeTransform() {}

void VeTransform::UpdateLocalMatrix()
{
    VeMatrix4 t, rx, ry, rz, s;
    t.MakeTranslation(m_translation.x, m_translation.y, m_translation.z);
    rx.MakeFromAxisAngle(VeVector3::UNIT_X, m_rotation.x);
    ry.MakeFromAxisAngle(VeVector3::UNIT_Y, m_rotation.y);
    rz.MakeFromAxisAngle(VeVector3::UNIT_Z, m_rotation.z);
    s.MakeScaling(m_scale.x, m_scale.y, m_scale.z);
    // Points are scaled first, then turned about x, y and z, and moved last. With no rotation,
    // scale 2 and translation (5, 0, 0), the point (1, 0, 0) lands at (7, 0, 0).
    m_local = t * rz * ry * rx * s;
    m_localInverse = m_local.Inverse();
    // Without the restart, the jump from the old placement to the edited one would count as motion
    // in GetVelocity.
    m_firstUpdate = true;
}

bool VeTransform::SetAnimation(VeCountedPtr<VeAnimationCurve> curve, double timeOffset)
{
    // Both tests come before any member is written, so a refused curve leaves the kind, curve and
    // offset as they were.
    if (!curve.IsValid())
    {
        VeLogManager::GetRef()->Log("Animation curve is NULL", VE_LOG_ERROR, __FILE__, __LINE__);
        return false;
    }
    if (curve->GetDataType() != VeAnimationCurve::MATRIX)
    {
        VeLogManager::GetRef()->Log("Animation curve is not a matrix curve", VE_LOG_ERROR, __FILE__, __LINE__);
        return false;
    }
    m_kind = Animation;
    m_curve = curve;
    m_timeOffset = timeOffset;
    return true;
}

void VeTransform::Update(double time)
{
    // The repeated-time test must wait for a first evaluation: m_lastTime starts at 0, so a first
    // Update at time 0 would otherwise return with nothing evaluated.
    if (!m_firstUpdate)
    {
        if (time == m_lastTime)
            return;
        m_previousTime = m_lastTime;
        m_lastTime = time;
    }
    // Saved before the switch overwrites them. If no camera is active, both pairs end up equal and
    // the velocity is zero.
    m_previous = m_current;
    m_previousInverse = m_currentInverse;

    switch (m_kind)
    {
    case Camera:
    case WorldRotCamPos:
    {
        // Without an active camera the matrix stays as it was.
        const VeCamera* camera =
            VeCameraManager::HasInstance() ? VeCameraManager::GetRef().GetActiveCamera() : nullptr;
        if (!camera)
            break;
        const VeMatrix4 cameraToWorld = camera->GetViewMatrix().Inverse();
        if (m_kind == Camera)
            m_current = cameraToWorld * m_local;
        else
        {
            m_current = m_local;
            // Only the translation column takes the camera's position; rotation and scale stay
            // local. Local (0, 1, 0) with the camera at (10, 2, 0) gives (10, 3, 0).
            for (int r = 0; r < 3; ++r)
                m_current.Set(r, 3, m_local.Get(r, 3) + cameraToWorld.Get(r, 3));
        }
        m_currentInverse = m_current.Inverse();
        break;
    }
    case Animation:
    {
        // The identity stands in when the kind is Animation but no curve was set, which leaves the
        // local matrix alone.
        VeMatrix4 animation = VeMatrix4::IDENTITY;
        if (m_curve.IsValid())
        {
            // A curve of length 0 is read at its start.
            const double length = m_curve->GetAnimationLength();
            // The curve loops: with length 2, time 5 and offset 0.5, it is read at 1.5.
            const double t = length > 0.0 ? std::fmod(time + m_timeOffset, length) : 0.0;
            // SetAnimation took only a matrix curve: its value fills the matrix.
            m_curve->GetValue((float)t, &animation);
        }
        m_current = animation * m_local;
        m_currentInverse = m_current.Inverse();
        break;
    }
    // World comes here, as does a kind outside the enum, since m_kind is a plain integer.
    default:
        m_current = m_local;
        m_currentInverse = m_localInverse;
        break;
    }

    if (m_firstUpdate)
    {
        // A first evaluation has no earlier one to compare with, so previous equals current and
        // the velocity is zero. Setting the previous time a thirtieth of a second back keeps the
        // divisor in GetVelocity from being zero.
        m_previous = m_current;
        m_previousInverse = m_currentInverse;
        m_previousTime = time - 1.0 / 30.0;
        m_lastTime = time;
        m_firstUpdate = false;
    }
}

VeVector3 VeTransform::GetVelocity(double time)
{
    Update(time);
    // After Update the current matrix belongs to time, so this is the span between the two
    // matrices. Moving x from 1 to 3 between times 2.0 and 2.5 gives 4 units per unit of time.
    const double dt = time - m_previousTime;
    if (dt == 0.0)
        return VeVector3::ZERO;
    return VeVector3((float)((m_current.Get(0, 3) - m_previous.Get(0, 3)) / dt),
                     (float)((m_current.Get(1, 3) - m_previous.Get(1, 3)) / dt),
                     (float)((m_current.Get(2, 3) - m_previous.Get(2, 3)) / dt));
}
