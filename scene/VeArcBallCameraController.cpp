/*
 * Steers a camera that circles a point at a limited radius, by mouse or by an animated move to a
 * new point and orientation. Rotation turns mouse input into damped angular velocities, reads the
 * current angles back from the view matrix and applies the limited result; translation changes the
 * radius and derives the position from the look-at point and the camera's direction. The animated
 * variant replaces either half while its flag is set and otherwise uses the mouse version. The
 * updates need the camera to be set.
 */
#include "scene/VeArcBallCameraController.h"

#include <algorithm>
#include <cmath>

#include "scene/VeCamera.h"

VeArcBallCameraController::VeArcBallCameraController()
    : lookAt(0.0f, 0.0f, 0.0f),
      zoomVelocity(0.0f),
      radius(1.0f),
      radiusMin(0.1f),
      radiusMax(5.0f),
      yawMin(-180.0f),
      yawMax(180.0f),
      pitchMin(-90.0f),
      pitchMax(90.0f)
{
}

// A refused value leaves the old limit in place. The small positive floor keeps the minimum from
// putting the camera onto the look-at point.
bool VeArcBallCameraController::SetRadiusMin(float value)
{
    if (value < 0.00001f)
        return false;
    radiusMin = value;
    return true;
}

bool VeArcBallCameraController::SetRadiusMax(float value)
{
    radiusMax = value;
    return true;
}

bool VeArcBallCameraController::SetPitchMin(float value)
{
    if (value < -90.0f || value > 90.0f)
        return false;
    pitchMin = value;
    return true;
}

bool VeArcBallCameraController::SetPitchMax(float value)
{
    if (value < -90.0f || value > 90.0f)
        return false;
    pitchMax = value;
    return true;
}

bool VeArcBallCameraController::SetYawMin(float value)
{
    if (value < -180.0f || value > 190.0f)
        return false;
    yawMin = value;
    return true;
}

bool VeArcBallCameraController::SetYawMax(float value)
{
    if (value < -180.0f || value > 180.0f)
        return false;
    yawMax = value;
    return true;
}

void VeArcBallCameraController::ApplyPitchAndYaw(float pitch, float yaw)
{
    if (pitch > 89.9f)
        pitch = 89.9f;
    if (pitch < -89.9f)
        pitch = -89.9f;
    // Written as a negated comparison so that a NaN pitch also ends up at the limit.
    if (!(pitch > pitchMin))
        pitch = pitchMin;
    if (!(pitch < pitchMax))
        pitch = pitchMax;
    // Whole turns come off before the limits apply: 730 becomes 10, which the default range
    // accepts, while unreduced it would be cut to 180.
    while (yaw >= 360.0f)
        yaw -= 360.0f;
    while (yaw <= -360.0f)
        yaw += 360.0f;
    // With the minimum above the maximum, the maximum wins.
    if (!(yaw > yawMin))
        yaw = yawMin;
    if (!(yaw < yawMax))
        yaw = yawMax;
    MakePitchYawRotation(m_camera, pitch, yaw);
}

void VeArcBallCameraController::UpdateRotation(float dt)
{
    float mx, my;
    GetMouseRotationInput(mx, my);
    // Unlike free flight, the offset is not divided by the frame time.
    yawVelocity += (mx - yawVelocity * 2.5f) * dt;
    // The damping lets the velocity settle at input / 2.5: a steady input of 10 leads towards 4.
    pitchVelocity += (my - pitchVelocity * 2.5f) * dt;
    float pitch, yaw;
    ComputePitchAndYaw(m_camera->GetViewMatrix(), pitch, yaw);
    pitch -= pitchVelocity * rotationSpeed * dt;
    yaw -= yawVelocity * rotationSpeed * dt;
    ApplyPitchAndYaw(pitch, yaw);
}

// Uses the direction the camera has now, so the orientation must be applied first. With the
// look-at point at the origin, direction (0, 0, -1) and radius 5, the camera goes to (0, 0, 5).
void VeArcBallCameraController::PlaceCamera()
{
    if (!(radius > radiusMin))
        radius = radiusMin;
    if (!(radius < radiusMax))
        radius = radiusMax;
    m_camera->SetPosition(lookAt - m_camera->GetDirection() * radius);
}

void VeArcBallCameraController::UpdateTranslation(float dt)
{
    // The right button moves the camera away, the left one closer, and both together cancel out.
    float z = ((mouseRight ? 1.0f : 0.0f) - (mouseLeft ? 1.0f : 0.0f)) * mouseTranslationAccel;
    float a = z - 0.75f * zoomVelocity;
    // The square is compared with a itself, as the zoom has always done.
    if ((zoomVelocity + a) * (zoomVelocity + a) > a)
        a = a / 0.75f;
    else
        a = a / 0.85f;
    zoomVelocity += a * dt;
    radius += translationSpeed * zoomVelocity * dt;
    PlaceCamera();
}

VeAnimArcBallCameraController::VeAnimArcBallCameraController()
    : rotating(false),
      moving(false),
      targetPitch(0.0f),
      targetYaw(0.0f),
      moveDirection(0.0f, 0.0f, 0.0f),
      remainingDistance(0.0f),
      remainingPitch(0.0f),
      remainingYaw(0.0f)
{
}

bool VeAnimArcBallCameraController::SetDestination(const VePoint3& point, float pitch, float yaw)
{
    float startPitch = 0.0f, startYaw = 0.0f;
    if (m_camera)
        ComputePitchAndYaw(m_camera->GetViewMatrix(), startPitch, startYaw);
    targetPitch = pitch;
    targetYaw = yaw;
    moveDirection = point - lookAt;
    // The length must be taken before Normalize turns the vector into a pure direction.
    remainingDistance = moveDirection.Length();
    moveDirection.Normalize();
    // What is stored is the way still to go: from pitch 10 to 40 it is 30, and it counts down to
    // 0.
    remainingPitch = targetPitch - startPitch;
    remainingYaw = targetYaw - startYaw;
    rotating = moving = true;
    return true;
}

bool VeAnimArcBallCameraController::SetDestination(const VePoint3& point, const VeVector3& direction,
                                                   const VeVector3& up, const VeVector3& right)
{
    // A camera of its own, never registered with the camera manager.
    VeCamera orientation;
    orientation.SetOrientation(direction, up, right);
    float pitch, yaw;
    ComputePitchAndYaw(orientation.GetViewMatrix(), pitch, yaw);
    return SetDestination(point, pitch, yaw);
}

namespace
{
float Sign(float value)
{
    return value > 0.0f ? 1.0f : (value < 0.0f ? -1.0f : 0.0f);
}
}  // namespace

void VeAnimArcBallCameraController::UpdateRotation(float dt)
{
    if (!rotating)
    {
        VeArcBallCameraController::UpdateRotation(dt);
        return;
    }
    float step = rotationSpeed * dt;
    // The step is capped by the remainder, so the target is not overshot: with a step of 2, -30
    // becomes -28 and 1.5 becomes 0. Pitch and yaw use the same step, so the shorter turn ends
    // first.
    remainingPitch -= Sign(remainingPitch) * std::min(std::fabs(remainingPitch), step);
    remainingYaw -= Sign(remainingYaw) * std::min(std::fabs(remainingYaw), step);
    if (std::fabs(remainingPitch) <= 0.0001f && std::fabs(remainingYaw) <= 0.0001f)
        rotating = false;
    // Limits affect only the applied angles, not the remainders, so the animation ends even where
    // a limit holds the camera back.
    ApplyPitchAndYaw(targetPitch - remainingPitch, targetYaw - remainingYaw);
}

void VeAnimArcBallCameraController::UpdateTranslation(float dt)
{
    if (!moving)
    {
        VeArcBallCameraController::UpdateTranslation(dt);
        return;
    }
    // At speed 3 and a frame time of 0.1 the step is 3 / 0.75 * 0.1 = 0.4, or the remaining
    // distance if that is shorter.
    float step = std::min(remainingDistance, translationSpeed / 0.75f * dt);
    lookAt = lookAt + moveDirection * step;
    remainingDistance -= step;
    if (remainingDistance <= 0.0001f)
        moving = false;
    // The look-at point moves and the camera follows it. A zoom already under way goes on at
    // constant velocity, since the damping is in the base update.
    radius += zoomVelocity * translationSpeed * dt;
    PlaceCamera();
}
