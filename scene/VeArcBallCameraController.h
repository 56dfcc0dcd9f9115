#pragma once
// Orbit cameras. The arc-ball controller turns its camera around a look-at
// point with the mouse, within pitch and yaw limits, and zooms with the mouse
// buttons by changing the orbit radius within limits; after every update the
// camera sits at the radius from the point, looking at it. The animated one
// can also glide to a new look-at point and turn to a new pitch and yaw at
// constant speeds.

#include "foundation/VeVector.h"
#include "scene/VeManualCameraController.h"

class VeArcBallCameraController : public VeManualCameraController
{
public:
    VeArcBallCameraController();

    void UpdateRotation(float dt) override;
    void UpdateTranslation(float dt) override;

    void SetLookAt(const VePoint3& point) { lookAt = point; }
    // Clamped only at the next update.
    void SetRadius(float value) { radius = value; }
    // Each is false, and changes nothing, for a value out of its range. The
    // yaw minimum may go up to 190 while the maximum stops at 180: kept, as
    // scripts may rely on either bound. A minimum above its maximum lets the
    // maximum win at the update.
    bool SetRadiusMin(float value);
    bool SetRadiusMax(float value);
    bool SetPitchMin(float value);
    bool SetPitchMax(float value);
    bool SetYawMin(float value);
    bool SetYawMax(float value);

    const VePoint3& GetLookAt() const { return lookAt; }
    float GetRadius() const { return radius; }
    float GetRadiusMin() const { return radiusMin; }
    float GetRadiusMax() const { return radiusMax; }
    float GetPitchMin() const { return pitchMin; }
    float GetPitchMax() const { return pitchMax; }
    float GetYawMin() const { return yawMin; }
    float GetYawMax() const { return yawMax; }

protected:
    // Clamps, limits, wraps and orients the camera (rotation steps 4 to 6).
    void ApplyPitchAndYaw(float pitch, float yaw);
    // Keeps the radius in its limits and puts the camera on the orbit.
    void PlaceCamera();

    VePoint3 lookAt;
    float zoomVelocity;
    float radius;
    float radiusMin;
    float radiusMax;
    float yawMin;
    float yawMax;
    float pitchMin;
    float pitchMax;
};

class VeAnimArcBallCameraController : public VeArcBallCameraController
{
public:
    VeAnimArcBallCameraController();

    void UpdateRotation(float dt) override;
    void UpdateTranslation(float dt) override;

    // Starts a glide from the current look-at point, pitch and yaw to these
    // (degrees). The turn is not reduced to the shorter way: 170 to -170
    // turns 340 degrees. True.
    bool SetDestination(const VePoint3& point, float pitch, float yaw);
    // The same with the pitch and yaw of that orientation.
    bool SetDestination(const VePoint3& point, const VeVector3& direction, const VeVector3& up,
                        const VeVector3& right);

    bool IsRotating() const { return rotating; }
    bool IsMoving() const { return moving; }

private:
    bool rotating;
    bool moving;
    float targetPitch;
    float targetYaw;
    VeVector3 moveDirection;
    float remainingDistance;
    float remainingPitch;
    float remainingYaw;
};
