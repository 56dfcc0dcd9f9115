#pragma once
// Plays a camera animation recorded as nine animation curves: position,
// orientation, field of view, near and far distances, and the four
// depth-of-field values. Any curve may be empty; the script framework passes
// the curves of a fly-path's animation set in that order.

#include "foundation/VeCountedPtr.h"
#include "scene/VeAnimationCurve.h"
#include "scene/VeCameraController.h"

class VeFlypathCameraController : public VeCameraController
{
public:
    typedef VeCountedPtr<VeAnimationCurve> CurvePtr;

    // Logs an error for every present curve of the wrong type. Such a curve
    // is held (it counts toward the length and answers the cut query) but
    // never evaluated.
    VeFlypathCameraController(CurvePtr position, CurvePtr orientation, CurvePtr fieldOfView, CurvePtr nearDistance,
                              CurvePtr farDistance, CurvePtr depthOfField, CurvePtr focalLength,
                              CurvePtr focusDistance, CurvePtr fStop, bool loop = true);

    // Sets the camera from the curves at speed x time, wrapped by the length
    // when looping. The frustum is set at every update, from the camera's
    // own values where there is no curve.
    void Update(double time) override;

    void SetAnimationSpeed(float speed) { m_speed = speed; }
    // Whether the position or else the orientation curve cuts between the
    // two curve times (neither speed nor loop applies).
    bool DoesCameraCut(float startTime, float endTime) const;
    // The longest present curve's length; -1 without curves.
    float GetFlypathLength() const { return m_length; }
    CurvePtr GetPositionCurve() const { return m_curves[POSITION]; }
    CurvePtr GetOrientationCurve() const { return m_curves[ORIENTATION]; }

private:
    enum Slot
    {
        POSITION = 0,
        ORIENTATION,
        FIELD_OF_VIEW,
        NEAR_DISTANCE,
        FAR_DISTANCE,
        DEPTH_OF_FIELD,
        FOCAL_LENGTH,
        FOCUS_DISTANCE,
        F_STOP,
        SLOT_COUNT
    };

    // The curve of the slot when it is present and of the slot's type.
    const VeAnimationCurve* Usable(Slot slot) const { return m_usable[slot] ? m_curves[slot].get() : nullptr; }

    CurvePtr m_curves[SLOT_COUNT];
    float m_speed;
    float m_length;
    bool m_loop;
    bool m_usable[SLOT_COUNT];
};
