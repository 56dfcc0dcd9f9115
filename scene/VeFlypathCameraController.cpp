/*
 * Moves a camera along a recorded path by reading up to nine optional curves at one common time.
 * The constructor settles for each slot whether its curve may be evaluated, and finds the length
 * of the path. Update then turns the clock time into a curve time and writes the values to the
 * camera. Values are read straight into local variables, so the type check at construction is what
 * lets Update evaluate a curve without checking it again.
 */
#include "scene/VeFlypathCameraController.h"

#include <cmath>

#include "foundation/VeLogManager.h"
#include "scene/VeCamera.h"

namespace
{

struct SlotType
{
    VeAnimationCurve::DataType type;
    const char* error;
};

// The type each slot needs, in slot order.
const SlotType kSlotTypes[] = {
    {VeAnimationCurve::VECTOR3, "Camera position curve is not vector3-valued!"},
    {VeAnimationCurve::QUATERNION, "Camera orientation curve is not quat-valued!"},
    {VeAnimationCurve::FLOAT, "Camera FOV curve is not float-valued!"},
    {VeAnimationCurve::FLOAT, "Camera near plane curve is not float-valued!"},
    {VeAnimationCurve::FLOAT, "Camera far plane curve is not float-valued!"},
    {VeAnimationCurve::BOOL, "Camera DOF enable curve is not bool-valued!"},
    {VeAnimationCurve::FLOAT, "Camera focal length curve is not float-valued!"},
    {VeAnimationCurve::FLOAT, "Camera focus distance curve is not float-valued!"},
    {VeAnimationCurve::FLOAT, "Camera F-stop curve is not float-valued!"},
};

} // namespace

VeFlypathCameraController::VeFlypathCameraController(CurvePtr position, CurvePtr orientation, CurvePtr fieldOfView,
                                                     CurvePtr nearDistance, CurvePtr farDistance,
                                                     CurvePtr depthOfField, CurvePtr focalLength,
                                                     CurvePtr focusDistance, CurvePtr fStop, bool loop)
    : m_curves{position, orientation, fieldOfView, nearDistance, farDistance, depthOfField, focalLength,
               focusDistance, fStop},
      m_speed(1.0f), m_length(-1.0f), m_loop(loop)
{
    // The table is indexed by Slot, so a new slot without a row stops the build. Only the count is
    // checked: the row must also stand at its slot's position.
    static_assert(sizeof(kSlotTypes) / sizeof(kSlotTypes[0]) == SLOT_COUNT, "one type per slot");
    for (int slot = 0; slot < SLOT_COUNT; ++slot)
    {
        // Set before the exit for empty curves, because m_usable has no initialiser and Usable
        // reads the flag of empty slots too.
        m_usable[slot] = false;
        const VeAnimationCurve* curve = m_curves[slot].get();
        if (!curve)
            continue;
        if (curve->GetDataType() == kSlotTypes[slot].type)
            m_usable[slot] = true;
        else
            VeLogManager::GetRef()->Log(kSlotTypes[slot].error, VE_LOG_ERROR, __FILE__, __LINE__);
    }
    // Lengths of 4, 10 and 7 give 10. Without curves the starting -1 stays, which also keeps
    // Update from wrapping.
    for (int slot = 0; slot < SLOT_COUNT; ++slot)
        if (const VeAnimationCurve* curve = m_curves[slot].get())
        {
            const float length = curve->GetAnimationLength();
            if (length > m_length)
                m_length = length;
        }
}

void VeFlypathCameraController::Update(double time)
{
    VeCamera* camera = m_camera;
    if (!camera)
        return;
    // With speed 2, time 7 and length 10, t is 14 and wraps to 4. A t equal to the length is not
    // wrapped, so the end of the path can be shown, and a negative t is passed on unwrapped.
    double t = (double)m_speed * time;
    // A length of 0 (single-key curves) plays the keys; no wrap by zero.
    if (m_loop && m_length > 0.0f && t > m_length)
        t = std::fmod(t, (double)m_length);
    // Narrowed only after the wrap, so a looping path keeps double precision even when the clock
    // has run for long.
    const float at = (float)t;

    // A usable curve is of its slot's type, so its raw value fills exactly
    // the destination of that type.
    if (const VeAnimationCurve* curve = Usable(POSITION))
    {
        float p[3];
        curve->GetValue(at, p);
        camera->SetPosition(VePoint3(p[0], p[1], p[2]));
    }
    if (const VeAnimationCurve* curve = Usable(ORIENTATION))
    {
        VeQuat q;
        curve->GetValue(at, &q);
        camera->SetOrientation(q);
    }

    // The locals start as the camera's current values and a curve overwrites its own, because
    // SetFrustum needs them all at once.
    float fieldOfView = camera->GetFOV();
    float nearDistance = camera->GetNearPlaneDistance();
    float farDistance = camera->GetFarPlaneDistance();
    if (const VeAnimationCurve* curve = Usable(FIELD_OF_VIEW))
        curve->GetValue(at, &fieldOfView);
    if (const VeAnimationCurve* curve = Usable(NEAR_DISTANCE))
        curve->GetValue(at, &nearDistance);
    if (const VeAnimationCurve* curve = Usable(FAR_DISTANCE))
        curve->GetValue(at, &farDistance);
    camera->SetFrustum(fieldOfView, camera->GetAspectRatio(), nearDistance, farDistance);

    if (const VeAnimationCurve* curve = Usable(DEPTH_OF_FIELD))
    {
        uint8_t enabled;
        curve->GetValue(at, &enabled);
        camera->SetDOFEnabled(enabled != 0);
    }
    float value;
    if (const VeAnimationCurve* curve = Usable(FOCAL_LENGTH))
    {
        curve->GetValue(at, &value);
        camera->SetFocalLength(value);
    }
    if (const VeAnimationCurve* curve = Usable(FOCUS_DISTANCE))
    {
        curve->GetValue(at, &value);
        camera->SetFocusDistance(value);
    }
    if (const VeAnimationCurve* curve = Usable(F_STOP))
    {
        curve->GetValue(at, &value);
        camera->SetFStop(value);
    }
}

// The caller converts to curve time itself: at speed 2, clock times 3 to 4 mean the interval 6 to
// 8, before any wrap.
bool VeFlypathCameraController::DoesCameraCut(float startTime, float endTime) const
{
    if (const VeAnimationCurve* position = m_curves[POSITION].get())
        if (position->HasCutInTimeInterval(startTime, endTime))
            return true;
    if (const VeAnimationCurve* orientation = m_curves[ORIENTATION].get())
        if (orientation->HasCutInTimeInterval(startTime, endTime))
            return true;
    return false;
}
